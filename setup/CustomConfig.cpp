/*
 * Edits the source-database settings of one configuration form: connection, DBMS type, keep-alive
 * strategy, status values, delimiter and the list of source tables. RefreshUIFromConfig lists the
 * templates, then shows the stored settings through ApplyTemplate(""). Choosing a template refills
 * the same controls from that template's keys, while SaveUIToConfig always writes the keys without
 * a template prefix. Table records live in m_tables and are edited in place as the operator types,
 * with cboTableName's current index choosing the record. The test, tag-export and definition-file
 * buttons open a probe connection from the unsaved controls through openSource.
 */
#include "setup/CustomConfig.h"
#include "ui_CustomConfig.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QSignalBlocker>

#include <optional>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/Variant.h"
#include "foundation/vb/VbError.h"
#include "platform/db/Connection.h"
#include "setup/FieldLabels.h"
#include "setup/Prompts.h"
#include "setup/frmSaveDatabaseDef.h"
#include "target/CommonGlobals.h"
#include "target/ConnectionManager.h"
#include "ui/Guarded.h"

namespace setup {
namespace {

using Box = foundation::NVXmsgBoxHandler;

foundation::NVXConfiguration& config()
{
    return foundation::AppConfig();
}

// A key under prefix; a template's key that was never declared gives nothing.
std::optional<std::string> read(const std::string& prefix, const std::string& name)
{
    return readSourceKey(config(), prefix, name);
}

std::string text(const QLineEdit* box)
{
    return box->text().toStdString();
}

std::string trimmed(const QLineEdit* box)
{
    return vb::Trim(text(box));
}

// A status value as the grid holds it: trimmed, "" for a row never filled.
std::string statusValue(const QTableWidget* sp, int row)
{
    const QTableWidgetItem* cell = sp->item(row, 0);
    return cell ? vb::Trim(cell->text().toStdString()) : "";
}

// The presets of a DBMS type: provider, data source, whether the data source and database frames are
// enabled, and the database name.
struct DbTypePreset
{
    const char* item;
    const char* provider;
    const char* dataSource;
    bool dataSourceEnabled;
    const char* database;
    bool databaseEnabled;
};

const DbTypePreset Presets[] = {
    {"Oracle", "OraOLEDB.Oracle", "", true, "N/A", false},
    {"Microsoft SQL Server", "SQLNCLI", "", true, "", true},
    {"Microsoft Access", "Microsoft.Jet.OLEDB.4.0", "c:\\source.mdb", true, "N/A", false},
    {"Citect", "SQLNCLI", "", true, "", true},
    {"IP21", "MSDASQL", "IP21", true, "", true},
    {"MySQL", "Enter DSN Here", "N/A", false, "N/A", false},
};
const DbTypePreset OdbcPreset = {"ODBC (with DSN)", "Enter DSN Here", "N/A", false, "N/A", false};

// Matched by exact displayed text: "IP21" gives provider MSDASQL and data source IP21. Any text
// not listed, the ODBC entry included, falls back to OdbcPreset.
const DbTypePreset& presetFor(const QString& item)
{
    for (const DbTypePreset& p : Presets) {
        if (item == p.item) {
            return p;
        }
    }
    return OdbcPreset;
}

// Sets the box to value when it is empty or still shows one of the presets of that field.
void fillUnlessTyped(QLineEdit* box, const char* value, const char* DbTypePreset::*field)
{
    const std::string shown = trimmed(box);
    // The shown text is trimmed before comparing. Switching from Oracle to IP21 replaces provider
    // "OraOLEDB.Oracle" with "MSDASQL", but a provider the operator typed, such as a DSN name, is
    // kept.
    bool preset = shown.empty() || shown == OdbcPreset.*field;
    for (const DbTypePreset& p : Presets) {
        preset = preset || shown == p.*field;
    }
    if (preset) {
        box->setText(value);
    }
}

// Restores the mouse pointer and the button on every way out.
class BusyButton
{
  public:
    // Sets the wait pointer and disables the button; the destructor undoes both, so a throw inside
    // the scope still restores them.
    explicit BusyButton(QWidget* button)
        : m_button(button)
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_button->setEnabled(false);
    }
    ~BusyButton()
    {
        m_button->setEnabled(true);
        QApplication::restoreOverrideCursor();
    }
    // Copying is deleted so the pointer is restored once per construction.
    BusyButton(const BusyButton&) = delete;
    BusyButton& operator=(const BusyButton&) = delete;

  private:
    QWidget* m_button;
};

constexpr const char* ConnectionFailed = "Connection to database failed";

} // namespace

CustomConfig::CustomConfig(QWidget* owner)
    : ConfigFormFrame(owner, "Source Configuration", "12203")
    , m_ui(std::make_unique<Ui::CustomConfig>())
{
    setObjectName("CustomConfig");
    m_ui->setupUi(body());
    // Option arrays keep their index in the name.
    m_ui->optDataType_0->setObjectName("optDataType(0)");
    m_ui->optDataType_1->setObjectName("optDataType(1)");
    m_ui->txtAdvancedAliveCustomSQL->setVisible(false);
    // A fresh form has no DBMS type until the stored one selects it.
    m_ui->dbType->setCurrentIndex(-1);
    for (QWidget* browser : {m_ui->Frame13, m_ui->Frame2, m_ui->Frame4}) {
        browser->setProperty("browseOnly", true);
    }
    // Handlers are connected before Form_Load runs, so changes the load makes to connected
    // controls already reach them.
    connectControls();
    // Keys this form stores by hand, so that questions about them name these fields.
    Ui::CustomConfig& u = *m_ui;
    const std::pair<QWidget*, const char*> fields[] = {
        {u.optAdvancedAliveTOP, "V58237\\CONNECTION_ALIVE_STRATEGY_TOP"},
        {u.optAdvancedAliveCUSTOM, "V58237\\CONNECTION_ALIVE_STRATEGY_CUSTOM"},
        {u.chkSourceDatesUTC, "V58237\\SOURCE_DATES_UTC"},
        {u.txtSEP1, "V58237\\SEP1"},
        {u.cboTemplates, "V58237\\TEMPLATE"},
        {u.datasource, "V58237\\DB_CONN_SOURCE"},
        {u.txtDatabase, "V58237\\DB_CONN_NAME"},
        {u.txtUsername, "V58237\\DB_CONN_USERNAME"},
        {u.txtPassword, "V58237\\DB_CONN_PASSWORD"},
        {u.dbType, "V58237\\DB_CONN_DBMS_TYPE"},
        {u.provider, "V58237\\DB_CONN_OLE_DB_PROVIDER"},
        {u.connection_timeout, "V58237\\DB_CONN_TIMEOUT"},
        {u.command_timeout, "V58237\\DB_CONN_COMMAND_TIMEOUT"},
        {u.customization, "V58237\\DB_CONN_CUSTOMIZATION"},
        {u.optDataType_0, "V58237\\STATUS_TYPE"},
    };
    for (const auto& [control, key] : fields) {
        bindKey(control, key);
    }
    Form_Load();
}

// Appends each table record's seven text fields and its format, in record order, so the state also
// reflects edits held only in m_tables, not just the controls.
QStringList CustomConfig::formState() const
{
    QStringList state = ConfigFormFrame::formState();
    for (const SourceTableRecord& r : m_tables.records()) {
        for (const std::string* text :
             {&r.Name, &r.Owner, &r.DateCol, &r.TagCol, &r.ValueCol, &r.SourceCol, &r.StatusCol}) {
            state << QString::fromStdString(*text);
        }
        state << QString::number(r.Format);
    }
    return state;
}

CustomConfig::~CustomConfig() = default;

void CustomConfig::connectControls()
{
    Ui::CustomConfig& u = *m_ui;
    // The custom SQL box is visible only while the custom option is checked; the constructor hid
    // it to match the unchecked start.
    connect(u.optAdvancedAliveCUSTOM, &QRadioButton::toggled, u.txtAdvancedAliveCustomSQL, &QWidget::setVisible);
    ui::connectGuarded(u.cboTemplates, &QComboBox::currentIndexChanged, this, &CustomConfig::cboTemplates_Click);
    ui::connectGuarded(u.dbType, &QComboBox::currentIndexChanged, this, &CustomConfig::dbType_Click);
    ui::connectGuarded(u.btnTestConnection, &QPushButton::clicked, this, &CustomConfig::btnTestConnection_Click);
    ui::connectGuarded(u.btnTestMappings, &QPushButton::clicked, this, &CustomConfig::btnTestMappings_Click);
    ui::connectGuarded(u.btnGenBrowserTables, &QPushButton::clicked, this, &CustomConfig::btnGenBrowserTables_Click);
    ui::connectGuarded(u.btnGenerateXMLFile, &QPushButton::clicked, this, &CustomConfig::btnGenerateXMLFile_Click);
    // showTables blocks this signal while it refills the list, so only its final selection shows a
    // record.
    ui::connectGuarded(u.cboTableName, &QComboBox::currentIndexChanged, this, &CustomConfig::ShowTableRecord);
    ui::connectGuarded(u.btnAddTable, &QPushButton::clicked, this, &CustomConfig::btnAddTable_Click);
    ui::connectGuarded(u.btnDeleteTable, &QPushButton::clicked, this, &CustomConfig::btnDeleteTable_Click);
    // Only the operator's choice changes a record's format; showing a table does not.
    ui::connectGuarded(u.optDTV, &QRadioButton::clicked, this, [this] { setFormat(1); });
    ui::connectGuarded(u.optDSTV, &QRadioButton::clicked, this, [this] { setFormat(2); });
    // Edits reach the record as they are typed: a toolbar click takes no focus.
    const std::pair<QLineEdit*, std::string SourceTableRecord::*> fields[] = {
        {u.txtTableOwner, &SourceTableRecord::Owner},
        {u.txtDateCol, &SourceTableRecord::DateCol},
        {u.txtTagCol, &SourceTableRecord::TagCol},
        {u.txtValueCol, &SourceTableRecord::ValueCol},
        {u.txtSourceCol, &SourceTableRecord::SourceCol},
        {u.txtStatusCol, &SourceTableRecord::StatusCol},
    };
    for (const auto& [box, field] : fields) {
        // Each lambda captures its own member pointer. textEdited fires only on the operator's
        // typing, so setText from ShowTableRecord never writes back into a record.
        ui::connectGuarded(
            box, &QLineEdit::textEdited, this, [this, field = field](const QString& t) { commitField(field, t); });
    }
    ui::connectGuarded(u.txtTableName, &QLineEdit::textEdited, this, &CustomConfig::commitTableName);
    // The filter catches txtSEP1's focus loss for the delimiter check in eventFilter.
    u.txtSEP1->installEventFilter(this);
}

bool CustomConfig::eventFilter(QObject* watched, QEvent* event)
{
    // Only the operator moving to another control checks the box: a focus lost to a message box or
    // to the toolbar's apply (which checks on its own) would ask twice.
    if (watched == m_ui->txtSEP1 && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        const bool moved = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                           reason == Qt::MouseFocusReason || reason == Qt::ShortcutFocusReason;
        ui::runGuarded([&] {
            if (moved && !txtSEP1_Validate()) {
                m_ui->txtSEP1->setFocus();
            }
        });
    }
    // The event is passed on to the frame in every case; the filter never consumes it.
    return ConfigFormFrame::eventFilter(watched, event);
}

bool CustomConfig::RefreshUIFromConfig()
{
    Ui::CustomConfig& u = *m_ui;
    // Returns false when filling throws or when ApplyTemplate fails.
    const bool filled = trapped([&] {
        auto& c = config();
        // Keep-alive choice: TOP wins when its key is "TRUE"; otherwise a non-empty custom SQL
        // selects CUSTOM; otherwise DATE.
        if (c.item("V58237\\CONNECTION_ALIVE_STRATEGY_TOP") == "TRUE") {
            u.optAdvancedAliveTOP->setChecked(true);
        } else if (const std::string custom = c.item("V58237\\CONNECTION_ALIVE_STRATEGY_CUSTOM"); !custom.empty()) {
            u.optAdvancedAliveCUSTOM->setChecked(true);
            u.txtAdvancedAliveCustomSQL->setText(QString::fromStdString(custom));
        } else {
            u.optAdvancedAliveDATE->setChecked(true);
        }
        u.chkSourceDatesUTC->setChecked(c.item("V58237\\SOURCE_DATES_UTC") == "TRUE");
        u.txtSEP1->setText(QString::fromStdString(c.item("V58237\\SEP1")));
        {
            const QSignalBlocker block(u.cboTemplates);
            u.cboTemplates->clear();
            u.cboTemplates->addItem("User Defined");
            // A missing or unreadable count lists no templates.
            const int32_t n = readWhole("V58237\\TEMPLATE_COUNT", u.cboTemplates).value_or(0);
            // Only templates this program knows can be listed, whatever count the file holds.
            for (int32_t i = 1; i <= n; ++i) {
                const std::string name = "V58237\\TEMPLATE" + std::to_string(i) + "_NAME";
                // Listing stops at the first missing name, so with a count of 5 and TEMPLATE3_NAME
                // absent only templates 1 and 2 appear, at indexes 1 and 2.
                if (!c.ItemExists(name)) {
                    break;
                }
                u.cboTemplates->addItem(QString::fromStdString(c.item(name)));
            }
            // Left unselected until a valid stored choice is found below.
            u.cboTemplates->setCurrentIndex(-1);
        }
        const int32_t chosen = readWhole("V58237\\TEMPLATE", u.cboTemplates).value_or(-1);
        if (chosen >= 0 && chosen < u.cboTemplates->count()) {
            // Outside the blocker this fires cboTemplates_Click, whose values ApplyTemplate("")
            // below then overwrites with the plain keys.
            u.cboTemplates->setCurrentIndex(chosen);
        }
    });
    // The stored settings are shown whatever the template.
    return filled && ApplyTemplate("");
}

void CustomConfig::cboTemplates_Click()
{
    // Index 0 maps to the plain keys; index 3 maps to prefix "TEMPLATE3\\", matching the
    // TEMPLATEn_NAME entries listed at refresh.
    const int p = m_ui->cboTemplates->currentIndex();
    if (p < 0) {
        return;
    }
    ApplyTemplate(p == 0 ? "" : "TEMPLATE" + std::to_string(p) + "\\");
}

bool CustomConfig::ApplyTemplate(const std::string& prefix)
{
    Ui::CustomConfig& u = *m_ui;
    return trapped([&] {
        // Every box is filled from prefix's keys, and a key the template lacks blanks its box. The
        // DBMS type and status type are different: they keep their current choice when absent.
        if (read(prefix, "DB_CONN_DBMS_TYPE")) {
            // The stored type is 1-based: 1 selects index 0 ("Oracle"). Selecting fires
            // dbType_Click, whose presets the boxes below then overwrite with stored values; a
            // value above the item count is ignored.
            const std::optional<int32_t> n = readWhole(vb::UCase("V58237\\" + prefix + "DB_CONN_DBMS_TYPE"), u.dbType);
            if (n && *n <= u.dbType->count()) {
                u.dbType->setCurrentIndex(*n - 1);
            }
        }
        const std::pair<QLineEdit*, const char*> boxes[] = {
            {u.datasource, "DB_CONN_SOURCE"},
            {u.txtDatabase, "DB_CONN_NAME"},
            {u.txtUsername, "DB_CONN_USERNAME"},
            {u.txtPassword, "DB_CONN_PASSWORD"},
            {u.provider, "DB_CONN_OLE_DB_PROVIDER"},
            {u.connection_timeout, "DB_CONN_TIMEOUT"},
            {u.command_timeout, "DB_CONN_COMMAND_TIMEOUT"},
            {u.customization, "DB_CONN_CUSTOMIZATION"},
        };
        for (const auto& [box, name] : boxes) {
            box->setText(QString::fromStdString(read(prefix, name).value_or("")));
        }
        // No template declares a status type: the current choice stays.
        if (const auto statusType = read(prefix, "STATUS_TYPE")) {
            (*statusType == "TEXT" ? u.optDataType_0 : u.optDataType_1)->setChecked(true);
        }
        // Replaced, not merged: an absent list clears the grid.
        SplitStatusValues(read(prefix, "STATUS_VALUES").value_or(""));
        m_tables.load(config(), prefix, [&](const std::string& key) {
            // Problems in a TABLE_COUNT key are reported against the table combo; other
            // whole-number keys are reported against the format option.
            return readWhole(key, key.ends_with("TABLE_COUNT") ? static_cast<QWidget*>(u.cboTableName) : u.optDTV);
        });
        // Shows the first record, or clears the fields when there are no tables.
        showTables(0);
    });
}

bool CustomConfig::SaveUIToConfig()
{
    Ui::CustomConfig& u = *m_ui;
    // Only the plain keys are written, whatever template is chosen; any throw makes it return
    // false.
    return trapped([&] {
        auto& c = config();
        if (u.optAdvancedAliveTOP->isChecked()) {
            c.setItem("V58237\\CONNECTION_ALIVE_STRATEGY_TOP", "TRUE");
        } else {
            // With TOP off, the custom SQL is written only while CUSTOM is checked. Choosing DATE
            // writes an empty custom key, which RefreshUIFromConfig reads back as DATE.
            c.setItem("V58237\\CONNECTION_ALIVE_STRATEGY_TOP", "FALSE");
            c.setItem("V58237\\CONNECTION_ALIVE_STRATEGY_CUSTOM",
                      u.optAdvancedAliveCUSTOM->isChecked() ? trimmed(u.txtAdvancedAliveCustomSQL) : "");
        }
        c.setItem("V58237\\SOURCE_DATES_UTC", u.chkSourceDatesUTC->isChecked() ? "TRUE" : "FALSE");
        c.setItem("V58237\\SEP1", trimmed(u.txtSEP1));
        // Stored as shown: -1 when nothing is selected, 0 for User Defined.
        c.setItem("V58237\\TEMPLATE", std::to_string(u.cboTemplates->currentIndex()));
        c.setItem("V58237\\DB_CONN_SOURCE", trimmed(u.datasource));
        c.setItem("V58237\\DB_CONN_NAME", trimmed(u.txtDatabase));
        c.setItem("V58237\\DB_CONN_USERNAME", trimmed(u.txtUsername));
        c.setItem("V58237\\DB_CONN_PASSWORD", trimmed(u.txtPassword));
        // Written 1-based, the inverse of ApplyTemplate; no selection writes 0.
        c.setItem("V58237\\DB_CONN_DBMS_TYPE", std::to_string(u.dbType->currentIndex() + 1));
        c.setItem("V58237\\DB_CONN_OLE_DB_PROVIDER", trimmed(u.provider));
        c.setItem("V58237\\DB_CONN_TIMEOUT", trimmed(u.connection_timeout));
        c.setItem("V58237\\DB_CONN_COMMAND_TIMEOUT", trimmed(u.command_timeout));
        c.setItem("V58237\\DB_CONN_CUSTOMIZATION", trimmed(u.customization));
        c.setItem("V58237\\STATUS_TYPE", u.optDataType_0->isChecked() ? "TEXT" : "NUMBER");
        c.setItem("V58237\\STATUS_VALUES", JoinStatusValues());
        m_tables.save(c);
    });
}

bool CustomConfig::validateBeforeApply()
{
    // Status values are checked first; if they fail, the delimiter check is skipped, so only one
    // message appears.
    return ValidateStatusValues() && txtSEP1_Validate();
}

void CustomConfig::dbType_Click()
{
    Ui::CustomConfig& u = *m_ui;
    if (u.dbType->currentIndex() < 0) {
        return;
    }
    const DbTypePreset& p = presetFor(u.dbType->currentText());
    // What the operator typed (a DSN, a host) stays; only an empty box or another type's preset is replaced.
    fillUnlessTyped(u.provider, p.provider, &DbTypePreset::provider);
    fillUnlessTyped(u.datasource, p.dataSource, &DbTypePreset::dataSource);
    // The frames follow the preset alone, whatever text stays in the boxes.
    u.frmDataSource->setEnabled(p.dataSourceEnabled);
    fillUnlessTyped(u.txtDatabase, p.database, &DbTypePreset::database);
    u.frmDatabase->setEnabled(p.databaseEnabled);
}

bool CustomConfig::txtSEP1_Validate()
{
    const QString typed = m_ui->txtSEP1->text();
    // "@@" is refused, and so is one character after trimming: "; " trims to ";". An empty box
    // passes, and so does any longer text such as "abc".
    if (typed == "@@" || typed.trimmed().size() == 1) {
        message("Delimiter must be 2 characters and cannot be '@@'", Box::vbExclamation, "Delimiter");
        return false;
    }
    return true;
}

void CustomConfig::SplitStatusValues(const std::string& list)
{
    QTableWidget* sp = m_ui->sp;
    // Rows of an earlier list must not be saved with this one.
    sp->clearContents();
    if (list.empty()) {
        return;
    }
    // Items are not trimmed here; statusValue trims them when they are read back.
    const std::vector<std::string> items = vb::Split(list, ",");
    // The grid only grows: a list of 3 in a 10-row grid fills rows 0 to 2 and leaves rows 3 to 9
    // empty after clearContents.
    if (static_cast<int>(items.size()) > sp->rowCount()) {
        sp->setRowCount(static_cast<int>(items.size()));
    }
    for (size_t k = 0; k < items.size(); ++k) {
        sp->setItem(static_cast<int>(k), 0, new QTableWidgetItem(QString::fromStdString(items[k])));
    }
}

std::string CustomConfig::JoinStatusValues() const
{
    std::string joined;
    for (int r = 0; r < m_ui->sp->rowCount(); ++r) {
        const std::string value = statusValue(m_ui->sp, r);
        if (!value.empty()) {
            // Rows "1", "", " 2 " join to "1,2".
            joined += (joined.empty() ? "" : ",") + value;
        }
    }
    return joined;
}

bool CustomConfig::ValidateStatusValues()
{
    // A text status type accepts anything; only the number type checks each non-empty row with
    // IsNumeric.
    if (m_ui->optDataType_0->isChecked()) {
        return true;
    }
    for (int r = 0; r < m_ui->sp->rowCount(); ++r) {
        const std::string value = statusValue(m_ui->sp, r);
        if (!value.empty() && !vb::IsNumeric(vb::Variant(value))) {
            message("Status Values Data Type is set to Numeric\nand the list contains non-numeric data!",
                    Box::vbExclamation);
            return false;
        }
    }
    return true;
}

SourceProbeSettings CustomConfig::probeSettings() const
{
    const Ui::CustomConfig& u = *m_ui;
    SourceProbeSettings s;
    // Built from the controls as shown, untrimmed, so tests use unsaved edits; dbType is the same
    // 1-based number SaveUIToConfig writes.
    s.dbType = static_cast<int16_t>(u.dbType->currentIndex() + 1);
    s.provider = text(u.provider);
    s.dataSource = text(u.datasource);
    s.databaseName = text(u.txtDatabase);
    s.userName = text(u.txtUsername);
    s.password = text(u.txtPassword);
    s.customization = text(u.customization);
    s.connectionTimeout = text(u.connection_timeout);
    s.commandTimeout = text(u.command_timeout);
    return s;
}

std::string CustomConfig::openSource(DBSourceConn& probe, const std::string& what)
{
    const SourceProbeSettings s = probeSettings();
    // Returns "" on success. Timeouts that are not whole numbers fail before any connection is
    // tried, and a call-off gives the called-off text instead of the connection error.
    if (!s.timeouts()) {
        return "Connection and command timeouts must be whole numbers of seconds";
    }
    if (!s.open(probe)) {
        return probe.calledOff() ? Box::calledOffText(what) : std::string(ConnectionFailed) + ":\n" + probe.lastError();
    }
    return {};
}

void CustomConfig::btnTestConnection_Click()
{
    DBSourceConn probe;
    if (const std::string failure = openSource(probe, "The connection test"); !failure.empty()) {
        plainMessage(this, failure);
    } else {
        plainMessage(this, "Connection to database was successful.", "Connection successful");
    }
    // Destroyed on both paths, after the message has been shown.
    probe.DestroyConnection();
}

void CustomConfig::btnTestMappings_Click()
{
    const Ui::CustomConfig& u = *m_ui;
    DBSourceConn probe;
    const char* const what = "The mapping test";
    if (const std::string failure = openSource(probe, what); !failure.empty()) {
        plainMessage(this, failure);
        return;
    }
    // Verified against the table boxes as shown, which the edit handlers keep equal to the
    // selected record.
    if (probe.VerifyTableMappings(text(u.txtTableName),
                                  text(u.txtTableOwner),
                                  text(u.txtDateCol),
                                  text(u.txtTagCol),
                                  text(u.txtValueCol),
                                  text(u.txtSourceCol),
                                  text(u.txtStatusCol))) {
        plainMessage(this, "Test Database mappings was successful.", "Mappings successful");
    } else if (probe.calledOff()) {
        plainMessage(this, Box::calledOffText(what));
    } else {
        plainMessage(this, "Test Database mappings failed:\n" + probe.lastError());
    }
    probe.DestroyConnection();
}

void CustomConfig::btnGenBrowserTables_Click()
{
    // Shown only once the pointer and the button are back, so the operator can act on it.
    std::function<void()> tell;
    {
        // The scope ends before tell runs, so the pointer and button are already restored when the
        // message appears.
        BusyButton busy(m_ui->btnGenBrowserTables);
        tell = exportTagList();
    }
    tell();
}

std::function<void()> CustomConfig::exportTagList()
{
    // Returns the message to show instead of showing it, so the caller can drop the busy state
    // first. The prompt is copied into each closure.
    const auto boxed = [](std::string prompt, int32_t code, const char* title = nullptr) {
        return std::function<void()>([prompt, code, title] { message(prompt, code, title); });
    };
    std::function<void()> tell;
    int32_t number = 0;
    std::string description;
    const bool ok = vb::trap(
        [&] {
            auto& c = config();
            // The delimiter and table name come from the stored keys, not the unsaved box. A type
            // key that cannot convert throws into the trap's handler.
            const std::string delimiter = tagDelimiter(c.item("V58237\\SEP1"));
            const std::string table = tagListTableName(c.item("KESTDRAV\\G2_SERVER_INTERFACE_ID"));
            const int targetType = vb::CInt(vb::Variant(c.item("KESTDRAV\\KESTDRAV_CONNECTION_DBTYPE")));
            target::ConnectionManager cm;
            if (!target::InitTargetConnectionManager(cm)) {
                tell = boxed("Unable to init Kest DRAV Connection Manager", Box::vbExclamation);
                return;
            }
            platform::db::Connection root;
            // The manager configures the root connection before it is opened.
            cm.ConfigCnn4NVXROOT(root);
            std::string errText;
            if (!target::OpenTargetConnection(root, errText, true, this)) {
                if (target::ConnectionCancelled(errText)) {
                    tell = [this] { plainMessage(this, Box::calledOffText("Generating the tag browser table")); };
                    return;
                }
                tell = boxed(target::TargetConnectionFailureText(errText, cm),
                             Box::vbExclamation,
                             "Failed to connect to Kest DRAV");
                return;
            }
            // The source is read whole before the old list is touched: a source that cannot be
            // reached leaves the list as it was.
            std::string failure;
            const auto found = readSourceTags(failure);
            if (!found) {
                tell = [this, failure] { plainMessage(this, failure); };
                return;
            }
            replaceTagList(root, targetType, table, tagListRows(*found, delimiter));
            tell = [this, table] { plainMessage(this, "Tag List pushed to NVXROOT." + table + " for Browsers"); };
        },
        [&](int32_t n, const std::string& d) {
            number = n;
            description = d;
        });
    if (!ok) {
        // A throw anywhere inside becomes one numbered error message, replacing any tell set
        // before it.
        return boxed("Error in GenTagstoDRAV:" + std::to_string(number) + " - " + description, 0);
    }
    // Every path returns something callable, an empty lambda when tell was never set.
    return tell ? tell : [] {};
}

void CustomConfig::btnGenerateXMLFile_Click()
{
    frmSaveDatabaseDef dialog(this);
    dialog.exec();
    // Only a Save result writes the file; any other close does nothing.
    if (dialog.Result() == frmSaveDatabaseDef::Save) {
        GenerateXMLFile(dialog.location(), dialog.fileName());
    }
}

bool CustomConfig::GenerateXMLFile(const std::string& Path, const std::string& FileName)
{
    std::string failure;
    // Tags are read afresh from the source, and the file is written only when the whole read
    // succeeded.
    const auto found = readSourceTags(failure);
    if (!found) {
        plainMessage(this, failure);
        return false;
    }
    std::string reason;
    if (!writeTagDefinitionFile(Path, FileName, *found, reason)) {
        plainMessage(this,
                     "The tag-definition file " + vb::joinPath(Path, FileName) + " could not be written: " + reason);
        return false;
    }
    return true;
}

std::optional<std::vector<TableTags>> CustomConfig::readSourceTags(std::string& failure)
{
    DBSourceConn probe;
    const char* const what = "Reading the source's tags";
    failure = openSource(probe, what);
    if (!failure.empty()) {
        return std::nullopt;
    }
    // The DBMS type passed is the unsaved combo's, matching the connection openSource just made.
    auto found = discoverTags(probe, probeSettings().dbType, m_tables.records());
    probe.DestroyConnection();
    // Called off, what was found is incomplete: nothing of it is used.
    if (probe.calledOff()) {
        failure = Box::calledOffText(what);
        return std::nullopt;
    }
    return found;
}

// The table editor.

void CustomConfig::showTables(int select)
{
    QComboBox* list = m_ui->cboTableName;
    {
        // Blocked so refilling does not fire ShowTableRecord per item; the selection made after
        // the blocker fires it once.
        const QSignalBlocker block(list);
        list->clear();
        for (const SourceTableRecord& r : m_tables.records()) {
            list->addItem(QString::fromStdString(r.Name));
        }
        list->setCurrentIndex(-1);
    }
    if (m_tables.count() == 0) {
        ClearTableFields();
        return;
    }
    list->setCurrentIndex(select);
}

void CustomConfig::ShowTableRecord(int index)
{
    Ui::CustomConfig& u = *m_ui;
    // Out-of-range indexes and nameless records are skipped, leaving the fields as they were.
    if (index < 0 || index >= m_tables.count() || m_tables.at(index).Name.empty()) {
        return;
    }
    const SourceTableRecord& r = m_tables.at(index);
    (r.Format == 1 ? u.optDTV : u.optDSTV)->setChecked(true);
    setSourceColumnEnabled(r.Format != 1);
    // Taken from the combo item, which commitTableName keeps equal to the record's name.
    u.txtTableName->setText(u.cboTableName->itemText(index));
    u.txtTableOwner->setText(QString::fromStdString(r.Owner));
    u.txtDateCol->setText(QString::fromStdString(r.DateCol));
    u.txtTagCol->setText(QString::fromStdString(r.TagCol));
    u.txtValueCol->setText(QString::fromStdString(r.ValueCol));
    u.txtSourceCol->setText(QString::fromStdString(r.SourceCol));
    u.txtStatusCol->setText(QString::fromStdString(r.StatusCol));
}

void CustomConfig::ClearTableFields()
{
    Ui::CustomConfig& u = *m_ui;
    u.optDTV->setChecked(true);
    setSourceColumnEnabled(false);
    u.txtTableName->setText(u.cboTableName->currentText());
    for (QLineEdit* box : {u.txtTableOwner, u.txtDateCol, u.txtTagCol, u.txtValueCol, u.txtSourceCol, u.txtStatusCol}) {
        box->clear();
    }
}

void CustomConfig::btnAddTable_Click()
{
    // The new record's index, or a negative value when MaxTables records already exist.
    const int p = m_tables.AddTable();
    if (p < 0) {
        message("A source holds at most " + std::to_string(SourceTableList::MaxTables) + " tables.",
                Box::vbExclamation);
        return;
    }
    showTables(p);
    ClearTableFields();
}

void CustomConfig::btnDeleteTable_Click()
{
    const int p = m_ui->cboTableName->currentIndex();
    if (p < 0) {
        return;
    }
    // remove returns the index to show next; showTables clears the fields when no table is left.
    showTables(m_tables.remove(p));
}

void CustomConfig::setSourceColumnEnabled(bool on)
{
    m_ui->lblSourceCol->setEnabled(on);
    m_ui->txtSourceCol->setEnabled(on);
}

void CustomConfig::setFormat(int16_t format)
{
    const int p = m_ui->cboTableName->currentIndex();
    // With no table selected, nothing is recorded and the source column is left as it is.
    if (p < 0) {
        return;
    }
    m_tables.at(p).Format = format;
    setSourceColumnEnabled(format != 1);
}

void CustomConfig::commitField(std::string SourceTableRecord::*field, const QString& typed)
{
    const int p = m_ui->cboTableName->currentIndex();
    // Typing while no record is selected is dropped.
    if (p >= 0) {
        m_tables.at(p).*field = typed.toStdString();
    }
}

void CustomConfig::commitTableName(const QString& typed)
{
    const int p = m_ui->cboTableName->currentIndex();
    if (p < 0) {
        return;
    }
    m_tables.at(p).Name = typed.toStdString();
    // The combo item is renamed too, so the list shows the new name as it is typed.
    m_ui->cboTableName->setItemText(p, typed);
}

} // namespace setup
