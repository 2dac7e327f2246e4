/*
 * Edits the connection settings for the Kest DRAV target and tests them with a toolbar button.
 * TryConnect builds a ConnectionManager from the fields as typed, not the stored values, and opens
 * a root connection. TestConnection reports the outcome, while ApplyUIToConfig stores the fields
 * only after the same test succeeds. m_testCancelled, reset on each TryConnect, tells an operator
 * cancel apart from a failure.
 */
#include "setup/CommonConfigKestDRAV.h"
#include "ui_CommonConfigKestDRAV.h"

#include <QAction>

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/Variant.h"
#include "import/ConfigKeys.h"
#include "platform/db/Connection.h"
#include "setup/FieldLabels.h"
#include "target/CommonGlobals.h"
#include "target/ConnectionManager.h"
#include "ui/Guarded.h"
#include "ui/IconManager.h"

namespace setup {
namespace {

using Box = foundation::NVXmsgBoxHandler;

constexpr const char* DbType = importing::key::TargetDbType;
constexpr const char* Provider = importing::key::TargetProvider;
constexpr const char* DataSource = importing::key::TargetDataSource;
constexpr const char* Customizations = importing::key::TargetCustomizations;
constexpr const char* Timeout = importing::key::TargetTimeout;
constexpr const char* CommandTimeout = importing::key::TargetCommandTimeout;
constexpr const char* TestFailed = "Connection test failed";

std::string text(const QLineEdit* box)
{
    return box->text().toStdString();
}

} // namespace

CommonConfigKestDRAV::CommonConfigKestDRAV(QWidget* owner)
    : ConfigFormFrame(owner, "Connection To Kest DRAV", "12037")
    , m_ui(std::make_unique<Ui::CommonConfigKestDRAV>())
{
    setObjectName("CommonConfigKestDRAV");
    m_ui->setupUi(body());
    m_ui->Toolbar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The action's object name is the key Toolbar1_ButtonClick matches, compared in lower case.
    QAction* test = m_ui->Toolbar1->addAction("Test Connection");
    test->setObjectName("connect");
    test->setToolTip("Attempts to connect to Kest DRAV");
    ui::connectGuarded(test, &QAction::triggered, this, [this, test] { Toolbar1_ButtonClick(test->objectName()); });
    // Changing the type presets the provider, which the operator can still edit afterwards.
    ui::connectGuarded(m_ui->dbType, &QComboBox::currentIndexChanged, this, &CommonConfigKestDRAV::dbType_Click);
    bindKey(m_ui->dbType, DbType);
    ui::AppIcons().initToolbar(m_ui->Toolbar1);
    // Added after the fields, the button would come last; Tab follows the layout: it sits above them.
    QWidget* testButton = m_ui->Toolbar1->widgetForAction(test);
    // With TabFocus the button joins the Tab chain, but clicking it does not take focus away from
    // a field.
    testButton->setFocusPolicy(Qt::TabFocus);
    QWidget* previous = testButton;
    for (QWidget* field : std::initializer_list<QWidget*>{m_ui->dbType,
                                                          m_ui->provider,
                                                          m_ui->datasource,
                                                          m_ui->customization,
                                                          m_ui->connection_timeout,
                                                          m_ui->command_timeout}) {
        // Chains each field after the previous one, starting from the test button.
        QWidget::setTabOrder(previous, field);
        previous = field;
    }
    Form_Load();
}

CommonConfigKestDRAV::~CommonConfigKestDRAV() = default;

void CommonConfigKestDRAV::Toolbar1_ButtonClick(const QString& key)
{
    if (key.toLower() == "connect") {
        TestConnection();
    }
}

bool CommonConfigKestDRAV::isOracle() const
{
    return m_ui->dbType->currentText() == "Oracle";
}

void CommonConfigKestDRAV::dbType_Click()
{
    // Oracle gets OraOLEDB.Oracle and any other type gets SQLNCLI.
    m_ui->provider->setText(isOracle() ? "OraOLEDB.Oracle" : "SQLNCLI");
}

bool CommonConfigKestDRAV::RefreshUIFromConfig()
{
    return trapped([&] {
        // The selection presets the provider; the stored provider replaces it right after.
        if (const std::optional<int32_t> type = readWhole(DbType, m_ui->dbType)) {
            // A stored 1 selects row 0 and any other number selects row 1. When readWhole gives no
            // value, the selection stays as it is.
            m_ui->dbType->setCurrentIndex(*type == 1 ? 0 : 1);
        }
        showText(m_ui->provider, Provider);
        showText(m_ui->datasource, DataSource);
        showText(m_ui->customization, Customizations);
        showWhole(m_ui->connection_timeout, Timeout, 15);
        showWhole(m_ui->command_timeout, CommandTimeout, 30);
    });
}

bool CommonConfigKestDRAV::testTimeout(QLineEdit* box, const char* key, int32_t& seconds)
{
    // A value that checkWhole rejects ends the test before any connection is attempted.
    if (!checkWhole(box, key)) {
        return false;
    }
    // The same range as stored: 0 would mean waiting for ever.
    seconds = std::clamp(vb::CLng(vb::Variant(text(box))), 1, 99);
    return true;
}

bool CommonConfigKestDRAV::TryConnect()
{
    bool connected = false;
    m_testCancelled = false;
    trapped([&] {
        int32_t connectionSeconds = 0;
        int32_t commandSeconds = 0;
        // A timeout failing its check ends the test with connected false and m_testCancelled
        // false.
        if (!testTimeout(m_ui->connection_timeout, Timeout, connectionSeconds) ||
            !testTimeout(m_ui->command_timeout, CommandTimeout, commandSeconds)) {
            return;
        }
        target::ConnectionManager manager;
        // Uses 1 for Oracle and 2 otherwise, the same codes ApplyUIToConfig stores.
        if (!manager.Init(isOracle() ? 1 : 2,
                          text(m_ui->provider),
                          text(m_ui->datasource),
                          text(m_ui->customization),
                          false,
                          connectionSeconds,
                          commandSeconds)) {
            message("Connection Init Failed", Box::vbExclamation, TestFailed);
            return;
        }
        platform::db::Connection cnn; // closed when the test ends
        manager.ConfigCnn4NVXROOT(cnn);
        std::string errText;
        if (!target::OpenTargetConnection(cnn, errText, true, this)) {
            if (target::ConnectionCancelled(errText)) {
                // The operator called the test off: no failure to report; whoever asked for the test says so.
                m_testCancelled = true;
                return;
            }
            // The box also explains where the password came from, through passwordSourceText.
            message("Connection Error :\n" + errText + "\n\n" + manager.passwordSourceText(),
                    Box::vbExclamation,
                    TestFailed);
            return;
        }
        connected = true;
    });
    return connected;
}

bool CommonConfigKestDRAV::TestConnection()
{
    // A failure has already shown its own box inside TryConnect, so only a cancel needs a box
    // here.
    if (!TryConnect()) {
        if (m_testCancelled) {
            message(Box::calledOffText("The connection test"), Box::vbOKOnly);
        }
        return false;
    }
    message("Connection to Kest DRAV was successful.", Box::vbInformation, "Connection successful");
    return true;
}

bool CommonConfigKestDRAV::ApplyUIToConfig()
{
    // A save ends in "Saved successfully"; the test's own success box would make it two.
    if (!TryConnect()) {
        // A cancel is explained through explainApplyCancelled instead of a plain box, and no field
        // is stored.
        if (m_testCancelled) {
            explainApplyCancelled(Box::calledOffText("The connection test") + " Nothing was stored.");
        }
        return false;
    }
    // Outside a save the success box still appears, just as it does for TestConnection.
    if (!saving()) {
        message("Connection to Kest DRAV was successful.", Box::vbInformation, "Connection successful");
    }
    return trapped([&] {
        // The type is stored as 1 for Oracle and 2 otherwise.
        foundation::AppConfig().setItem(DbType, isOracle() ? "1" : "2");
        applyText(m_ui->provider, Provider, true);
        applyText(m_ui->datasource, DataSource, true);
        applyText(m_ui->customization, Customizations, true);
        // Stores the timeouts within 1 to 99, the same range the test clamped to.
        applyWhole(m_ui->connection_timeout, Timeout, 16, 1, 99);
        applyWhole(m_ui->command_timeout, CommandTimeout, 16, 1, 99);
    });
}

} // namespace setup
