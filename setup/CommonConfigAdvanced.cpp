/*
 * Builds the advanced configuration page inside a ConfigFormFrame: its own fields plus a CSV
 * options tab. RefreshUIFromConfig loads them from the shared configuration and ApplyUIToConfig
 * writes them back, each inside trapped(). The CSV tab is refreshed and applied in the same
 * sequence as the other fields, after a cross-check that can stop the apply before anything is
 * written. Poll wait and the protection switch are handled by hand: poll wait is clamped with
 * warnings, and turning protection on or off goes through the password dialogs.
 */
#include "setup/CommonConfigAdvanced.h"
#include "ui_CommonConfigAdvanced.h"

#include <algorithm>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/Variant.h"
#include "import/ConfigKeys.h"
#include "setup/CommonAskForConfigPassword.h"
#include "setup/CommonChangeConfigPassword.h"
#include "setup/CsvOptionsTab.h"
#include "setup/FieldLabels.h"
#include "ui/Guarded.h"

namespace setup {
namespace {

namespace key = importing::key;
using Box = foundation::NVXmsgBoxHandler;

// Field name used in every poll-wait warning.
constexpr const char* PollWaitName = "Artificial Wait between Source Polling";

} // namespace

CommonConfigAdvanced::CommonConfigAdvanced(QWidget* owner)
    : ConfigFormFrame(owner, "Advanced Configuration", "12045")
    , m_ui(std::make_unique<Ui::CommonConfigAdvanced>())
{
    setObjectName("CommonConfigAdvanced");
    m_ui->setupUi(body());
    // The tab gets a callback that runs this form's applyFromForm and returns its result.
    m_csv = new CsvOptionsTab(m_ui->tabMain, [this] { return applyFromForm(); });
    m_csv->setObjectName("tabOutputToCsv");
    m_ui->tabMain->addTab(m_csv, "Output to CSV");
    // Keys this form stores by hand, so that questions about them name these fields.
    bindKey(m_ui->o_log_level, key::LogVerbosity);
    bindKey(m_ui->txtPollWait, key::PollWait);
    bindKey(m_ui->o_protect_change, key::PasswordProtectConfig);
    // Only the button that becomes checked acts. The toggled(false) of its partner is ignored, so
    // each switch calls setThrottleControls once.
    ui::connectGuarded(m_ui->optThrottleEnabled, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            setThrottleControls(true);
        }
    });
    ui::connectGuarded(m_ui->optThrottleDisabled, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            setThrottleControls(false);
        }
    });
    // Comes after m_csv is created and the keys are bound, so any refresh it starts finds them in
    // place; RefreshUIFromConfig dereferences m_csv.
    Form_Load();
}

CommonConfigAdvanced::~CommonConfigAdvanced() = default;

void CommonConfigAdvanced::setThrottleControls(bool enabled)
{
    // These are the poll-wait field and the before and after message option pairs that depend on
    // the throttle.
    for (QWidget* w : std::initializer_list<QWidget*>{m_ui->frameSourcePolling,
                                                      m_ui->txtPollWait,
                                                      m_ui->lblPollWait1,
                                                      m_ui->lblPollWait2,
                                                      m_ui->frameBeforeMessages,
                                                      m_ui->optMsgBeforeEnabled,
                                                      m_ui->optMsgBeforeDisabled,
                                                      m_ui->frameAfterMessages,
                                                      m_ui->optMsgAfterEnabled,
                                                      m_ui->optMsgAfterDisabled}) {
        w->setEnabled(enabled);
    }
}

bool CommonConfigAdvanced::RefreshUIFromConfig()
{
    // Disabled on every refresh, before the trapped block, so they stay off even when reading the
    // configuration fails.
    for (QPushButton* launch : {m_ui->LaunchCacheConfig, m_ui->LaunchUnitConfig, m_ui->LaunchAInfoConfig}) {
        launch->setEnabled(false);
    }
    return trapped([&] {
        foundation::NVXConfiguration& config = foundation::AppConfig();
        readingKey(key::LogVerbosity);
        // A stored level missing from the list makes findText return -1, which clears the combo
        // box's selection.
        m_ui->o_log_level->setCurrentIndex(
            m_ui->o_log_level->findText(QString::fromStdString(config.item(key::LogVerbosity))));
        showText(m_ui->o_log_keepdays, key::KeepLogsFor);
        showWhole(m_ui->o_display_bytes, key::RefreshLogSize, 4096, 99999);
        showText(m_ui->o_ntservice_name, key::InstanceServiceName);
        showWhole(m_ui->o_display_log, key::RefreshLogSeconds, 30);
        showWhole(m_ui->o_display_status, key::RefreshStatusSeconds, 5);
        // Passing nullptr means the check box has no off partner, unlike the option pairs further
        // down.
        showSwitch(m_ui->chkPathToCaption, nullptr, key::AppPathToCaption, "YES", Match::TrimUpper);
        showSwitch(
            m_ui->o_require_interactive, nullptr, key::PasswordProtectInteractiveImport, "YES", Match::TrimUpper);
        showSwitch(m_ui->o_protect_encrypt, nullptr, key::EncryptProtectConfig, "YES", Match::TrimUpper);
        showSwitch(m_ui->o_protect_change, nullptr, key::PasswordProtectConfig, "YES", Match::TrimUpper);
        showWhole(m_ui->o_source_reconnect_total, key::SourceAttempts, 99);
        showWhole(m_ui->o_source_reconnect_second, key::SourceSeconds, 5);
        showWhole(m_ui->o_drav_reconnect_total, key::TargetAttempts, 99);
        showWhole(m_ui->o_drav_reconnect_second, key::TargetSeconds, 5);
        // When this changes which button is checked, the toggled handlers from the constructor
        // enable or disable the dependants.
        showSwitch(m_ui->optThrottleEnabled, m_ui->optThrottleDisabled, key::Throttle, "TRUE", Match::TrimUpper);
        showWhole(m_ui->txtPollWait, key::PollWait, 500);
        showSwitch(m_ui->optMsgBeforeEnabled, m_ui->optMsgBeforeDisabled, key::MsgBefore, "TRUE", Match::TrimUpper);
        showSwitch(m_ui->optMsgAfterEnabled, m_ui->optMsgAfterDisabled, key::MsgAfter, "TRUE", Match::TrimUpper);
        // Values the tab finds out of range are reported through this form's markOutOfRange, so
        // they are flagged like the form's own fields.
        m_csv->refreshFromConfig([this](const std::string& note, QWidget* box) { markOutOfRange(note, box); });
        showSwitch(m_ui->chkOverwriteDRAV, nullptr, key::DontOverwriteDrav, "YES", Match::Exact);
    });
}

bool CommonConfigAdvanced::ApplyUIToConfig()
{
    // Runs before the trapped block, so a failed cross-check stores nothing at all, not even the
    // fields listed before the CSV ones.
    if (!m_csv->crossCheck()) {
        return false;
    }
    return trapped([&] {
        // Stored as the combo box's text, the same text RefreshUIFromConfig looks up with
        // findText.
        foundation::AppConfig().setItem(key::LogVerbosity, m_ui->o_log_level->currentText().toStdString());
        applyText(m_ui->o_ntservice_name, key::InstanceServiceName, true);
        applyWhole(m_ui->o_log_keepdays, key::KeepLogsFor, 16, 7, 1000);
        applyWhole(m_ui->o_display_status, key::RefreshStatusSeconds, 32, 0, 99);
        applyWhole(m_ui->o_display_log, key::RefreshLogSeconds, 32, 0, 99);
        applyWhole(m_ui->o_display_bytes, key::RefreshLogSize, 32, 1024, 99999);
        applySwitch(m_ui->chkPathToCaption, key::AppPathToCaption, "YES", "NO");
        applySwitch(m_ui->o_protect_encrypt, key::EncryptProtectConfig, "YES", "NO");
        applySwitch(m_ui->o_require_interactive, key::PasswordProtectInteractiveImport, "YES", "NO");
        // Runs mid-sequence: the fields above are already set when a password dialog opens, and a
        // cancelled dialog does not stop the fields after it.
        applyProtection();
        applyWhole(m_ui->o_source_reconnect_total, key::SourceAttempts, 32, 0, 999);
        applyWhole(m_ui->o_source_reconnect_second, key::SourceSeconds, 32, 1, 59);
        applyWhole(m_ui->o_drav_reconnect_total, key::TargetAttempts, 32, 0, 999);
        applyWhole(m_ui->o_drav_reconnect_second, key::TargetSeconds, 32, 1, 59);
        applySwitch(m_ui->optThrottleEnabled, key::Throttle, "TRUE", "FALSE");
        // Validated by hand rather than with applyWhole, so a bad value is corrected with a
        // warning and the apply goes on.
        applyPollWait();
        applySwitch(m_ui->optMsgBeforeEnabled, key::MsgBefore, "TRUE", "FALSE");
        applySwitch(m_ui->optMsgAfterEnabled, key::MsgAfter, "TRUE", "FALSE");
        m_csv->applyToConfig();
        applySwitch(m_ui->chkOverwriteDRAV, key::DontOverwriteDrav, "YES", "NO");
    });
}

void CommonConfigAdvanced::applyPollWait()
{
    foundation::NVXConfiguration& config = foundation::AppConfig();
    const std::string text = m_ui->txtPollWait->text().toStdString();
    const vb::Variant typed(text);
    const auto warn = [](const std::string& prompt) { message(prompt, Box::vbExclamation, "Validation failed"); };
    // For empty or non-numeric text, the stored value is put back in the box and the configuration
    // is left unchanged.
    if (text.empty() || !vb::IsNumeric(typed)) {
        warn(std::string("Invalid value provided for ") + PollWaitName + ". Will use previous value.");
        m_ui->txtPollWait->setText(QString::fromStdString(config.item(key::PollWait)));
        return;
    }
    // A decimal point only warns. The CLng conversion below does the rounding the message
    // announces.
    if (text.find('.') != std::string::npos) {
        warn(std::string(PollWaitName) + " field can only accept whole numbers. " + text +
             " will be rounded to nearest whole number");
    }
    int32_t value = vb::CLng(typed);
    // Out-of-range values are clamped with a warning, for example 0 becomes 1 and 15000 becomes
    // 9999. The clamped value is both stored and shown.
    if (value < 1) {
        warn(std::string("Invalid value provided for ") + PollWaitName + ". Will use minimum value of 1.");
        value = 1;
    } else if (value > 9999) {
        warn(std::string("Invalid value provided for ") + PollWaitName + ". Will use maximum value of 9999.");
        value = 9999;
    }
    config.setItem(key::PollWait, std::to_string(value));
    // The box is rewritten so it shows exactly what was stored, for example 0042 is shown as 42.
    m_ui->txtPollWait->setText(QString::number(value));
}

void CommonConfigAdvanced::applyProtection()
{
    foundation::NVXConfiguration& config = foundation::AppConfig();
    // A dialog opens only when the box and the stored switch differ. An unchanged box stores
    // nothing here.
    const bool switchOn = importing::protectionSwitchOn(key::PasswordProtectConfig);
    const bool ticked = m_ui->o_protect_change->isChecked();
    if (ticked && !switchOn) {
        // Turning protection on: the new password and YES are stored together only when the change
        // dialog is confirmed. A cancel leaves protection off while the box stays ticked.
        CommonChangeConfigPassword form(this);
        form.exec();
        if (!form.Cancelled()) {
            config.setItem(key::PasswordProtectConfigPassword, form.newPassword());
            config.setItem(key::PasswordProtectConfig, "YES");
        }
    } else if (!ticked && switchOn) {
        // The frame asks once per apply; ask here only when it did not.
        bool given = configPasswordGiven();
        if (!given) {
            // Turning protection off needs the current password. A cancelled prompt keeps the
            // stored switch at YES.
            CommonAskForConfigPassword form(this);
            form.exec();
            given = !form.Cancelled();
        }
        if (given) {
            config.setItem(key::PasswordProtectConfig, "NO");
        }
    }
}

} // namespace setup
