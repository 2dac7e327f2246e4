/*
 * Shows and stores the CSV output, CSV input and cloud-upload settings of one options page,
 * binding each control to its configuration key. refreshFromConfig fills the controls from
 * AppConfig. crossCheck refuses bad combinations before anything is written, and applyToConfig
 * then stores every key and reloads the process-wide CSV settings and password. Most buttons act
 * only on the controls. The login test first applies the whole form through the callback given at
 * construction.
 */
#include "setup/CsvOptionsTab.h"
#include "ui_CsvOptionsTab.h"

#include <QApplication>

#include "cloud/CloudLogin.h"
#include "cloud/OperationsLoad.h"
#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/ScopeExit.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/Variant.h"
#include "foundation/vb/VbError.h"
#include "import/CsvRuns.h"
#include "import/ProcessSettings.h"
#include "setup/ConfigFormFrame.h"
#include "setup/FieldLabels.h"
#include "setup/Prompts.h"
#include "ui/Guarded.h"

namespace setup {
namespace {

constexpr const char* PasswordKey = "CSV\\CSV_EXP_PWD";

void showSwitch(QAbstractButton* box, const char* key)
{
    // A switch is on only when its key holds exactly "YES"; an absent or different value shows it
    // off.
    box->setChecked(foundation::AppConfig().item(key) == "YES");
}

void storeSwitch(QAbstractButton* box, const char* key)
{
    // Binding before the write lets a question raised while storing name this control.
    bindKey(box, key);
    foundation::AppConfig().setItem(key, box->isChecked() ? "YES" : "NO");
}

void showText(QLineEdit* box, const char* key)
{
    box->setText(QString::fromStdString(foundation::AppConfig().item(key)));
}

void storeText(QLineEdit* box, const char* key)
{
    bindKey(box, key);
    foundation::AppConfig().setItem(key, box->text().toStdString());
}

// A folder ends in "/" so the box shows a folder; empty stays empty: the application folder.
void storeFolder(QLineEdit* box, const char* key)
{
    bindKey(box, key);
    QString folder = box->text();
    // The box is rewritten too: "C:/out" becomes "C:/out/" both on screen and in the key.
    if (!folder.isEmpty() && !folder.endsWith('/')) {
        folder += '/';
        box->setText(folder);
    }
    foundation::AppConfig().setItem(key, folder.toStdString());
}

// The CSV writer reads the limit as a whole number of 32 bits (rounded as vb::CLng does); a limit it
// cannot convert ends every later CSV run, so it is refused as the frame refuses a number. Empty means
// no limit; 0 or less puts every line in a file of its own, as a limit of 1 nearly does.
void storeRowLimit(QLineEdit* box, const char* key)
{
    bindKey(box, key);
    const std::string text = box->text().toStdString();
    if (!text.empty()) {
        int32_t rows = 0;
        // vb::trap returns false when the conversion throws, for text such as "abc"; "2.6"
        // converts to 3 and passes, yet the key keeps the text as typed.
        const bool whole = vb::trap([&] { rows = vb::CLng(vb::Variant(text)); }, [](int32_t, const std::string&) {});
        // Below one row a file the writer would leave a file with its header alone.
        if (!whole || rows < 1) {
            // The early return skips setItem, so the key keeps its earlier value.
            ConfigFormFrame::refuseValue(box, key);
            return;
        }
    }
    foundation::AppConfig().setItem(key, text);
}

// The stored form carries Windows-1252 codes from 32 up; anything else would come back as another text.
bool scramblable(const std::string& plain)
{
    std::string back;
    const bool ok =
        vb::trap([&] { back = cloud::UnscrambleText(cloud::ScrambleText(plain)); }, [](int32_t, const std::string&) {});
    return ok && back == plain;
}

} // namespace

CsvOptionsTab::CsvOptionsTab(QWidget* parent, std::function<bool()> applyForm)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::CsvOptionsTab>())
    , m_applyForm(std::move(applyForm))
{
    m_ui->setupUi(this);
    // These keys are written directly in applyToConfig rather than through a store helper, so they
    // are bound once here.
    bindKey(m_ui->txtVEYPwd, PasswordKey);
    bindKey(m_ui->cboVEYPlant, "CSV\\CSV_EXP_PLANT");
    bindKey(m_ui->cboVEYPlant, "CSV\\CSV_EXP_PLANT_ID");
    ui::connectGuarded(m_ui->btnOutCSVBrowse, &QPushButton::clicked, this, &CsvOptionsTab::btnOutCSVBrowse_Click);
    ui::connectGuarded(m_ui->btnInCSVBrowse, &QPushButton::clicked, this, &CsvOptionsTab::btnInCSVBrowse_Click);
    ui::connectGuarded(m_ui->btnDefaultURL, &QPushButton::clicked, this, &CsvOptionsTab::btnDefaultURL_Click);
    ui::connectGuarded(m_ui->btnTest, &QPushButton::clicked, this, &CsvOptionsTab::btnTest_Click);
    ui::connectGuarded(m_ui->btnLoadTennant, &QPushButton::clicked, this, &CsvOptionsTab::btnLoadTennant_Click);
}

CsvOptionsTab::~CsvOptionsTab() = default;

void CsvOptionsTab::refreshFromConfig(const std::function<void(const std::string&, QWidget*)>& outOfRange)
{
    foundation::NVXConfiguration& config = foundation::AppConfig();
    showSwitch(m_ui->chkOutputCSV, "CSV\\CSV_OUTPUT");
    showText(m_ui->txtOutputCSVPath, "CSV\\CSV_OUT_PATH");
    showText(m_ui->txtOutputCSVFilename, "CSV\\CSV_OUT_FILENAME");
    // Only an exact "YES" selects the first (overwrite) option; anything else selects the second,
    // the append choice crossCheck refers to.
    const bool overwrite = config.item("CSV\\CSV_OUT_OVERWRITE") == "YES";
    (overwrite ? m_ui->optOutputFileExist_0 : m_ui->optOutputFileExist_1)->setChecked(true);
    showSwitch(m_ui->chkOutScadaStat, "CSV\\CSV_OUT_SCADA_STAT");
    showText(m_ui->txtCSVMaxRows, "CSV\\CSV_OUT_MAXROWS");
    importing::CsvRowLimit limit;
    // The box first shows the stored text. When readCsvRowLimit attaches a note, the box is
    // replaced with the rows it will actually use and outOfRange is told. A throw from the reader
    // leaves the stored text and reports nothing.
    if (vb::trap([&] { limit = importing::readCsvRowLimit(config.item("CSV\\CSV_OUT_MAXROWS")); },
                 [](int32_t, const std::string&) {}) &&
        !limit.note.empty()) {
        m_ui->txtCSVMaxRows->setText(QString::number(limit.rows));
        if (outOfRange) {
            outOfRange(limit.note, m_ui->txtCSVMaxRows);
        }
    }
    showSwitch(m_ui->chkInputCSV, "CSV\\CSV_INPUT");
    showText(m_ui->txtInputCSVPath, "CSV\\CSV_IN_PATH");
    showText(m_ui->txtInputCSVFilename, "CSV\\CSV_IN_FILENAME");
    showSwitch(m_ui->chkAutoUpload, "CSV\\CSV_EXPORT");
    showSwitch(m_ui->chkAutoUploadSubTenants, "CSV\\CSV_EXPORT_SUBTENANTS");
    showText(m_ui->txtVEYURL, "CSV\\CSV_EXP_URL");
    showText(m_ui->txtVEYUser, "CSV\\CSV_EXP_USER");
    // The key holds the scrambled form, so the box receives the unscrambled text.
    m_ui->txtVEYPwd->setText(QString::fromStdString(cloud::UnscrambleText(config.item(PasswordKey))));
    showText(m_ui->txtVEYProxy, "CSV\\CSV_EXP_PROXY");
    m_ui->cboVEYPlant->setEditText(QString::fromStdString(config.item("CSV\\CSV_EXP_PLANT")));
    // The id is kept apart from the combo so applyToConfig can pass it to LookupPlantId as the
    // starting value.
    m_operationId = config.item("CSV\\CSV_EXP_PLANT_ID");
}

bool CsvOptionsTab::crossCheck()
{
    const QString maxRows = m_ui->txtCSVMaxRows->text();
    const char* broken = nullptr;
    // Rules are tested in order and only the first broken one is shown. With auto upload on and
    // output off, that rule is reported before any row-limit problem.
    if (m_ui->chkAutoUpload->isChecked() && !m_ui->chkOutputCSV->isChecked()) {
        broken = "If Auto Uploading CSV file, Output to CSV must be checked!";
    } else if (m_ui->chkInputCSV->isChecked() && !m_ui->chkOutputCSV->isChecked()) {
        broken = "If importing Variables from CSV file, Output to CSV must be checked!";
    } else if (m_ui->chkAutoUploadSubTenants->isChecked() && !m_ui->chkAutoUpload->isChecked()) {
        broken = "If Uploading to Sub Tenants, AutoUpload must be checked!";
    } else if (!maxRows.isEmpty() && !vb::IsNumeric(vb::Variant(maxRows.toStdString()))) {
        broken = "CSV Maximum Rows must be numeric or blank!";
    } else if (!maxRows.isEmpty() && m_ui->optOutputFileExist_1->isChecked()) {
        broken = "CSV Maximum Rows can't be used if Appending to CSV Files!";
    } else if (!m_ui->txtVEYPwd->text().isEmpty() && !scramblable(m_ui->txtVEYPwd->text().toStdString())) {
        broken = "The Vey password can only hold letters, digits, blanks and the signs of the Western "
                 "European character set!";
    }
    if (broken) {
        plainMessage(this, broken);
        return false;
    }
    return true;
}

void CsvOptionsTab::applyToConfig()
{
    foundation::NVXConfiguration& config = foundation::AppConfig();
    // Each helper writes as it goes, so a row limit refused by storeRowLimit still lets the keys
    // before and after it be stored.
    storeSwitch(m_ui->chkOutputCSV, "CSV\\CSV_OUTPUT");
    storeFolder(m_ui->txtOutputCSVPath, "CSV\\CSV_OUT_PATH");
    storeText(m_ui->txtOutputCSVFilename, "CSV\\CSV_OUT_FILENAME");
    // Only the overwrite option is stored: "YES" when it is checked, "NO" when append is chosen.
    storeSwitch(m_ui->optOutputFileExist_0, "CSV\\CSV_OUT_OVERWRITE");
    storeSwitch(m_ui->chkOutScadaStat, "CSV\\CSV_OUT_SCADA_STAT");
    storeRowLimit(m_ui->txtCSVMaxRows, "CSV\\CSV_OUT_MAXROWS");
    storeSwitch(m_ui->chkInputCSV, "CSV\\CSV_INPUT");
    storeFolder(m_ui->txtInputCSVPath, "CSV\\CSV_IN_PATH");
    storeText(m_ui->txtInputCSVFilename, "CSV\\CSV_IN_FILENAME");
    storeSwitch(m_ui->chkAutoUpload, "CSV\\CSV_EXPORT");
    storeSwitch(m_ui->chkAutoUploadSubTenants, "CSV\\CSV_EXPORT_SUBTENANTS");
    storeText(m_ui->txtVEYURL, "CSV\\CSV_EXP_URL");
    storeText(m_ui->txtVEYUser, "CSV\\CSV_EXP_USER");
    // An empty box never erases the stored password.
    if (!m_ui->txtVEYPwd->text().isEmpty()) {
        config.setItem(PasswordKey, cloud::ScrambleText(m_ui->txtVEYPwd->text().toStdString()));
    }
    storeText(m_ui->txtVEYProxy, "CSV\\CSV_EXP_PROXY");
    const std::string operation = m_ui->cboVEYPlant->currentText().toStdString();
    config.setItem("CSV\\CSV_EXP_PLANT", operation);
    // m_operationId is passed to the lookup and then written, so the stored id is whatever the
    // lookup left in it, starting from the value read at refresh.
    cloud::LookupPlantId(operation, m_operationId);
    config.setItem("CSV\\CSV_EXP_PLANT_ID", m_operationId);

    // The process-wide CSV settings are reloaded from the keys just written. The exported password
    // comes from the stored value, not the box, so an empty box keeps the old password in use.
    importing::reloadCsvFormSettings(config);
    importing::csvGlobals().CsvExpPassword = cloud::UnscrambleText(config.item(PasswordKey));
}

void CsvOptionsTab::btnOutCSVBrowse_Click()
{
    const std::string folder = chooseFolder(this, "Browse for the destination folder for the exported file");
    // An empty result leaves the box unchanged.
    if (folder.empty()) {
        return;
    }
    // Trimmed and given a trailing "/", matching what storeFolder writes.
    QString path = QString::fromStdString(vb::Trim(folder));
    if (!path.endsWith('/')) {
        path += '/';
    }
    m_ui->txtOutputCSVPath->setText(path);
}

void CsvOptionsTab::btnInCSVBrowse_Click()
{
    const QString file = QString::fromStdString(chooseOpenFile(this, "Select Folder", "CSV (*.csv)"));
    const qsizetype slash = file.lastIndexOf('/');
    // Without a "/" (an empty result included) both boxes stay as they are. For "C:/in/data.csv",
    // the path gets "C:/in/" and, only if the name box is empty, the name gets "data.csv".
    if (slash < 0) {
        return;
    }
    m_ui->txtInputCSVPath->setText(file.left(slash + 1));
    if (m_ui->txtInputCSVFilename->text().isEmpty()) {
        m_ui->txtInputCSVFilename->setText(file.mid(slash + 1));
    }
}

void CsvOptionsTab::btnDefaultURL_Click()
{
    m_ui->txtVEYURL->setText(DefaultCloudUrl);
}

void CsvOptionsTab::btnTest_Click()
{
    // The login test reads the stored settings, so the whole form is applied first; when applying
    // stores nothing, no login is tried.
    if (!m_applyForm()) {
        return;
    }
    std::string token;
    // Only a failure is reported; a successful token request shows nothing from this method.
    vb::trap([&] { cloud::GetCloudAccessToken(importing::cloudSettings(), token, true); },
             [this](int32_t number, const std::string& description) {
                 plainMessage(this, "Error " + std::to_string(number) + ": " + description);
             });
}

void CsvOptionsTab::btnLoadTennant_Click()
{
    QComboBox* combo = m_ui->cboVEYPlant;
    combo->setEnabled(false);
    // A failure anywhere in the exchange (an address without an API host, no answer) is reported, and the
    // window is left usable.
    cloud::OperationsLoad load;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The ScopeExit restores the pointer when the block ends, including after trap has caught
        // an error.
        const foundation::ScopeExit restore([] { QApplication::restoreOverrideCursor(); });
        vb::trap(
            [&] { load = cloud::LoadOperations(importing::cloudSettings(), m_ui->txtVEYUser->text().toStdString()); },
            [&](int32_t number, const std::string& description) {
                load.failed = true;
                load.error = "Error " + std::to_string(number) + ": " + description;
            });
    }
    if (load.calledOff) { // the request's own box has said so; the list stays as it was
        combo->setEnabled(true);
        return;
    }
    if (load.usersFailed) {
        plainMessage(this, "Error occured in GetUsers. Unable to load Operations!");
        return;
    }
    if (load.failed) {
        plainMessage(this, load.error);
        combo->setEnabled(true);
        return;
    }
    // The typed text is saved before clear() and put back, so reloading the list keeps the
    // operation name shown; names are added in the order LoadOperations returns them.
    const QString typed = combo->currentText();
    combo->clear();
    for (const std::string& name : load.operationNames) {
        combo->addItem(QString::fromStdString(name));
    }
    combo->setEditText(typed);
    plainMessage(this, "Load Completed!");
    combo->setEnabled(true);
}

} // namespace setup
