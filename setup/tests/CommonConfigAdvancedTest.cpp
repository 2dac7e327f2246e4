/*
 * Tests the advanced-options form CommonConfigAdvanced against the configuration through the
 * SetupFixture helpers. store() writes a key before the form is built, the form's check or save
 * tool action applies the boxes, item() reads keys back, and presenter and prompts() give the
 * messages the form showed. The cases cover clamping of number boxes to their ranges, the values
 * shown for stored texts that are no numbers, and the poll-wait field's own rounding and range
 * messages. They also cover the throttle option enabling its settings, the YES/NO switches,
 * password protection of the configuration, an overflow that ends apply partway, and persistence
 * across restartProgram. A separate test takes a screenshot of every tab.
 */
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "foundation/NVXConfiguration.h"
#include "setup/CommonConfigAdvanced.h"
#include "setup/tests/SetupTesting.h"

using namespace setup;
using namespace setup::testing;

namespace {

using AdvancedForm = SetupFixture;

// The one message expected when a box holds no number: it quotes the key and says the stored value
// is kept.
std::string invalid(const std::string& key)
{
    return "Invalid value provided for '" + key + "'. Will use previous value.";
}

} // namespace

TEST_F(AdvancedForm, NumbersAreClampedAsTheirRangesSay)
{
    struct Case
    {
        const char* box;
        const char* key;
        const char* typed;
        const char* stored; // nullptr: refused
    };
    // Each row types one value and gives the expected stored result. For example, keep-days 3 is
    // raised to 7 and 1001 is lowered to 1000. The log size 100 is raised to 1024 and 100000 is
    // lowered to 99999. A negative attempt count becomes 0. Texts such as "week" and "4k", and an
    // empty box, are refused.
    const Case cases[] = {
        {"o_log_keepdays", "OPTIONS\\KEEP_LOGS_FOR", "3", "7"},
        {"o_log_keepdays", "OPTIONS\\KEEP_LOGS_FOR", "1001", "1000"},
        {"o_log_keepdays", "OPTIONS\\KEEP_LOGS_FOR", "90", "90"},
        {"o_display_status", "OPTIONS\\REFRESH_STATUS_SECONDS", "0", "0"},
        {"o_display_status", "OPTIONS\\REFRESH_STATUS_SECONDS", "100", "99"},
        {"o_display_log", "OPTIONS\\REFRESH_LOG_SECONDS", "-1", "0"},
        {"o_display_bytes", "OPTIONS\\REFRESH_LOGSIZE", "100", "1024"},
        {"o_display_bytes", "OPTIONS\\REFRESH_LOGSIZE", "100000", "99999"},
        {"o_drav_reconnect_total", "TARGET\\RECOVERY\\ATTEMPTS", "1000", "999"},
        {"o_drav_reconnect_second", "TARGET\\RECOVERY\\SECONDS", "0", "1"},
        {"o_source_reconnect_total", "SOURCE\\RECOVERY\\ATTEMPTS", "-4", "0"},
        {"o_source_reconnect_second", "SOURCE\\RECOVERY\\SECONDS", "60", "59"},
        {"o_source_reconnect_second", "SOURCE\\RECOVERY\\SECONDS", "12", "12"},
        {"o_log_keepdays", "OPTIONS\\KEEP_LOGS_FOR", "week", nullptr},
        {"o_display_bytes", "OPTIONS\\REFRESH_LOGSIZE", "4k", nullptr},
        {"o_drav_reconnect_second", "TARGET\\RECOVERY\\SECONDS", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " " + c.typed);
        presenter.messages.clear();
        // Read before the form is built, so a refused value can be compared with the key as it
        // was.
        const std::string before = item(c.key);
        CommonConfigAdvanced form;
        box(&form, c.box)->setText(c.typed);
        form.toolAction("check")->trigger();
        if (c.stored) {
            EXPECT_EQ(item(c.key), c.stored);
            // A clamped value is stored, yet the box keeps the typed text, and no message is
            // shown.
            EXPECT_EQ(box(&form, c.box)->text().toStdString(), c.typed);
            EXPECT_TRUE(presenter.messages.empty());
        } else {
            EXPECT_EQ(item(c.key), before);
            EXPECT_EQ(prompts(), std::vector<std::string>{invalid(c.key)});
            // On refusal the key is unchanged, exactly one message names it, and the box is reset
            // to the stored value.
            EXPECT_EQ(box(&form, c.box)->text().toStdString(), before);
        }
    }
}

TEST_F(AdvancedForm, RefreshShowsFallbacksForStoredTextsThatAreNoNumbers)
{
    struct Case
    {
        const char* key;
        const char* stored;
        const char* box;
        const char* shown;
    };
    // Stored values above a range are shown clamped: a log size of 120000 shows 99999. A stored
    // log size of 100 is shown as 100, although applying it stores 1024. For texts that are no
    // numbers each box shows its own fallback, except keep-days, which shows the stored text
    // unchanged.
    const Case cases[] = {
        {"OPTIONS\\REFRESH_LOGSIZE", "120000", "o_display_bytes", "99999"},
        {"OPTIONS\\REFRESH_LOGSIZE", "100", "o_display_bytes", "100"},
        {"OPTIONS\\REFRESH_LOGSIZE", "big", "o_display_bytes", "4096"},
        {"OPTIONS\\REFRESH_STATUS_SECONDS", "x", "o_display_status", "5"},
        {"OPTIONS\\REFRESH_LOG_SECONDS", "x", "o_display_log", "30"},
        {"TARGET\\RECOVERY\\ATTEMPTS", "x", "o_drav_reconnect_total", "99"},
        {"SOURCE\\RECOVERY\\SECONDS", "x", "o_source_reconnect_second", "5"},
        {"OPTIONS\\PERFORMANCE\\POLL_WAIT", "x", "txtPollWait", "500"},
        {"OPTIONS\\KEEP_LOGS_FOR", "x", "o_log_keepdays", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.stored);
        store(c.key, c.stored);
        CommonConfigAdvanced form;
        EXPECT_EQ(box(&form, c.box)->text().toStdString(), c.shown);
    }
    // Building the form from stored values shows no message, whatever those values are.
    EXPECT_TRUE(presenter.messages.empty());
}

TEST_F(AdvancedForm, PollWaitHasItsOwnMessagesAndShowsWhatWasStored)
{
    const std::string name = "Artificial Wait between Source Polling";
    struct Case
    {
        const char* typed;
        const char* stored;
        std::vector<std::string> messages;
    };
    // 12.5 is stored as 12 after one rounding message. 0.4 becomes 0 and is then raised to the
    // minimum 1, giving both messages in that order. 10000 is lowered to the maximum 9999. A text
    // that is no number keeps the previous value 700. Unlike the other number boxes, this box
    // always shows what was stored.
    const Case cases[] = {
        {"250", "250", {}},
        {"12.5", "12", {name + " field can only accept whole numbers. 12.5 will be rounded to nearest whole number"}},
        {"0", "1", {"Invalid value provided for " + name + ". Will use minimum value of 1."}},
        {"10000", "9999", {"Invalid value provided for " + name + ". Will use maximum value of 9999."}},
        {"0.4",
         "1",
         {name + " field can only accept whole numbers. 0.4 will be rounded to nearest whole number",
          "Invalid value provided for " + name + ". Will use minimum value of 1."}},
        {"soon", "700", {"Invalid value provided for " + name + ". Will use previous value."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        presenter.messages.clear();
        // Stored again each round, so "previous value" is always 700 whatever the last case
        // stored.
        store("OPTIONS\\PERFORMANCE\\POLL_WAIT", "700");
        store("OPTIONS\\PERFORMANCE\\THROTTLE", "FALSE"); // applied even while the throttle is off
        CommonConfigAdvanced form;
        box(&form, "txtPollWait")->setText(c.typed);
        form.toolAction("check")->trigger();
        EXPECT_EQ(item("OPTIONS\\PERFORMANCE\\POLL_WAIT"), c.stored);
        EXPECT_EQ(prompts(), c.messages);
        EXPECT_EQ(box(&form, "txtPollWait")->text().toStdString(), c.stored) << "the box shows what was stored";
        for (const auto& m : presenter.messages) {
            // Every poll-wait message carries the same title.
            EXPECT_EQ(m.title, "Validation failed");
        }
    }
}

TEST_F(AdvancedForm, ThrottleOptionDecidesWhetherItsSettingsCanBeEdited)
{
    // The stored text " true " turns throttling on despite its spaces and lower case; "FALSE" and
    // "no" leave it off.
    for (const char* stored : {"FALSE", " true ", "no"}) {
        SCOPED_TRACE(stored);
        store("OPTIONS\\PERFORMANCE\\THROTTLE", stored);
        CommonConfigAdvanced form;
        const bool on = std::string(stored) == " true ";
        EXPECT_EQ(child<QRadioButton>(&form, "optThrottleEnabled")->isChecked(), on);
        // These four widgets follow the throttle state when the form opens.
        for (const char* name : {"frameSourcePolling", "txtPollWait", "frameBeforeMessages", "optMsgAfterDisabled"}) {
            EXPECT_EQ(child<QWidget>(&form, name)->isEnabled(), on) << name;
        }
        // Flipping the option pair toggles the dependent boxes through its handler, opposite to
        // the state the form opened with.
        child<QRadioButton>(&form, on ? "optThrottleDisabled" : "optThrottleEnabled")->setChecked(true);
        EXPECT_EQ(child<QWidget>(&form, "txtPollWait")->isEnabled(), !on) << "the option pair's handler";
        // The three launch buttons stay disabled in every throttle state.
        for (const char* launch : {"LaunchCacheConfig", "LaunchUnitConfig", "LaunchAInfoConfig"}) {
            EXPECT_FALSE(child<QPushButton>(&form, launch)->isEnabled()) << launch;
        }
    }
}

TEST_F(AdvancedForm, SwitchesCompareAsTheirKeysSayAndStoreYesOrNo)
{
    struct Case
    {
        const char* key;
        const char* box;
        const char* stored;
        bool ticked;
    };
    // Each key compares in its own way. " yes " and "Yes" tick their boxes. DONT_OVERWRITE_DRAV
    // ticks only for an exact "YES", so a lower-case "yes" leaves it unticked. Apply then writes
    // upper-case YES or NO from the box.
    const Case cases[] = {
        {"OPTIONS\\APP_PATH_TO_CAPTION", "chkPathToCaption", " yes ", true},
        {"OPTIONS\\ENCRYPT_PROTECT_CONFIG", "o_protect_encrypt", "Yes", true},
        {"OPTIONS\\PASSWORD_PROTECT_INTERACTIVE_IMPORT", "o_require_interactive", "NO", false},
        {"OPTIONS\\DONT_OVERWRITE_DRAV", "chkOverwriteDRAV", "yes", false},
        {"OPTIONS\\DONT_OVERWRITE_DRAV", "chkOverwriteDRAV", "YES", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.stored);
        store(c.key, c.stored);
        CommonConfigAdvanced form;
        EXPECT_EQ(child<QCheckBox>(&form, c.box)->isChecked(), c.ticked);
        form.toolAction("check")->trigger();
        EXPECT_EQ(item(c.key), c.ticked ? "YES" : "NO");
    }
    EXPECT_TRUE(presenter.messages.empty());
}

TEST_F(AdvancedForm, ProtectionSwitchAsksThePasswordFormsAndCancelChangesNothing)
{
    struct Case
    {
        const char* name;
        const char* storedSwitch;
        bool tick;
        std::function<void(QWidget*)> answer;
        const char* modal;
        const char* switchAfter;
        const char* passwordAfter;
        std::vector<std::string> messages;
    };
    // Answers the change-password form: the current password, the new password twice, then OK.
    const auto changeTo = [](const char* password) {
        return [password](QWidget* m) {
            child<QLineEdit>(m, "pOld")->setText("60728");
            child<QLineEdit>(m, "pNew1")->setText(password);
            child<QLineEdit>(m, "pnew2")->setText(password);
            QTest::mouseClick(child<QPushButton>(m, "btnOK"), Qt::LeftButton);
        };
    };
    // Answers the ask-password form with one password and OK.
    const auto ask = [](const char* password) {
        return [password](QWidget* m) {
            child<QLineEdit>(m, "pOld")->setText(password);
            QTest::mouseClick(child<QPushButton>(m, "btnOK"), Qt::LeftButton);
        };
    };
    // Closes either password form without an answer.
    const auto cancel = [](QWidget* m) { QTest::mouseClick(child<QPushButton>(m, "btnCancel"), Qt::LeftButton); };
    const std::vector<std::string> refused{"Unable to apply settings"};
    // Turning protection on opens the change-password form, which stores the new password. Turning
    // it off asks for the current password. Cancelling on the way on changes nothing and shows
    // nothing. Cancelling on the way off also shows "Unable to apply settings".
    const Case cases[] = {
        {"switched on", "NO", true, changeTo("opensesame"), "CommonChangeConfigPassword", "YES", "opensesame", {}},
        {"switching on cancelled", "NO", true, cancel, "CommonChangeConfigPassword", "NO", "60728", {}},
        {"switched off", "YES", false, ask("60728"), "CommonAskForConfigPassword", "NO", "60728", {}},
        {"switching off cancelled", "YES", false, cancel, "CommonAskForConfigPassword", "YES", "60728", refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter.messages.clear();
        store("OPTIONS\\PASSWORD_PROTECT_CONFIG", c.storedSwitch);
        store("OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD", "60728");
        CommonConfigAdvanced form;
        child<QCheckBox>(&form, "o_protect_change")->setChecked(c.tick);
        std::vector<std::string> shown;
        // Runs for every modal shown during the apply and records its object name, so the test can
        // require exactly one modal of the expected kind.
        ui::guitest::whenModalShown([&](QWidget* m) {
            shown.push_back(m->objectName().toStdString());
            c.answer(m);
        });
        form.toolAction("check")->trigger();
        EXPECT_EQ(shown, std::vector<std::string>{c.modal}) << "asked once";
        EXPECT_EQ(item("OPTIONS\\PASSWORD_PROTECT_CONFIG"), c.switchAfter);
        EXPECT_EQ(item("OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD"), c.passwordAfter);
        // The checkbox is not reset after a cancel; only the stored keys show what happened.
        EXPECT_EQ(child<QCheckBox>(&form, "o_protect_change")->isChecked(), c.tick) << "the box stays as set";
        EXPECT_EQ(prompts(), c.messages);
    }
}

TEST_F(AdvancedForm, ProtectedConfigurationAppliesNothingWithoutItsPassword)
{
    struct Case
    {
        const char* name;
        const char* storedSwitch;
        bool givePassword;
    };
    // A switch stored as " yes", with a leading space and in lower case, still counts as on, so
    // the password is asked.
    const Case cases[] = {
        {"cancelled", "YES", false},
        {"switch stored in lower case, cancelled", " yes", false},
        {"password given", "yes", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter.messages.clear();
        store("OPTIONS\\PASSWORD_PROTECT_CONFIG", c.storedSwitch);
        store("OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD", "sesame");
        store("OPTIONS\\PASSWORD_PROTECT_INTERACTIVE_IMPORT", "YES");
        store("OPTIONS\\INSTANCE_SERVICE_NAME", "before");
        // Cleared so the test can tell whether a cancelled apply marked the configuration as
        // changed.
        foundation::AppConfig().setChangeWasMade(false);
        CommonConfigAdvanced form;
        EXPECT_TRUE(child<QCheckBox>(&form, "o_protect_change")->isChecked());
        // Two ordinary changes, so a refused apply can be seen to store neither.
        child<QCheckBox>(&form, "o_require_interactive")->setChecked(false);
        box(&form, "o_ntservice_name")->setText("after");
        int asked = 0;
        ui::guitest::whenModalShown([&](QWidget* m) {
            ++asked;
            child<QLineEdit>(m, "pOld")->setText("sesame");
            QTest::mouseClick(child<QPushButton>(m, c.givePassword ? "btnOK" : "btnCancel"), Qt::LeftButton);
        });
        form.toolAction("check")->trigger();
        EXPECT_EQ(asked, 1);
        if (c.givePassword) {
            EXPECT_TRUE(presenter.messages.empty());
            EXPECT_EQ(item("OPTIONS\\PASSWORD_PROTECT_INTERACTIVE_IMPORT"), "NO");
            EXPECT_EQ(item("OPTIONS\\INSTANCE_SERVICE_NAME"), "after");
        } else {
            EXPECT_EQ(prompts(), std::vector<std::string>{"Unable to apply settings"});
            EXPECT_EQ(item("OPTIONS\\PASSWORD_PROTECT_INTERACTIVE_IMPORT"), "YES");
            EXPECT_EQ(item("OPTIONS\\INSTANCE_SERVICE_NAME"), "before");
            // Without the password, no key and not the change flag is touched.
            EXPECT_FALSE(foundation::AppConfig().ChangeWasMade());
        }
    }
}

TEST_F(AdvancedForm, SixteenBitOverflowEndsApplyAfterTheKeysBeforeIt)
{
    CommonConfigAdvanced form;
    child<QComboBox>(&form, "o_log_level")->setCurrentText("4");
    box(&form, "o_ntservice_name")->setText("  other-service ");
    // 40000 does not fit in 16 bits, so apply ends with one message. The log level and the service
    // name, applied before keep-days, are already stored, the name with its spaces trimmed. The
    // refresh seconds after keep-days are not stored.
    box(&form, "o_log_keepdays")->setText("40000");
    box(&form, "o_display_status")->setText("42");
    form.toolAction("check")->trigger();
    EXPECT_EQ(prompts(), std::vector<std::string>{"Unable to apply settings"});
    EXPECT_EQ(item("OPTIONS\\LOG_VERBOSITY"), "4");
    EXPECT_EQ(item("OPTIONS\\INSTANCE_SERVICE_NAME"), "other-service");
    EXPECT_NE(item("OPTIONS\\REFRESH_STATUS_SECONDS"), "42");
}

TEST_F(AdvancedForm, SavedValuesAreInTheFileAndInTheNextOpening)
{
    {
        CommonConfigAdvanced form;
        child<QComboBox>(&form, "o_log_level")->setCurrentText("6");
        // 3 is stored as the minimum 7, and the reopened form shows 7.
        box(&form, "o_log_keepdays")->setText("3");
        child<QRadioButton>(&form, "optThrottleEnabled")->setChecked(true);
        // Both message switches default to on: turning only "after" off shows which key each one writes.
        child<QRadioButton>(&form, "optMsgBeforeEnabled")->setChecked(true);
        child<QRadioButton>(&form, "optMsgAfterDisabled")->setChecked(true);
        box(&form, "o_source_reconnect_total")->setText("12");
        form.toolAction("save")->trigger();
        EXPECT_EQ(prompts(), std::vector<std::string>{"Saved successfully"});
    }
    // Reloads the configuration, so the reads below show what save wrote to the file.
    restartProgram();
    EXPECT_EQ(item("OPTIONS\\LOG_VERBOSITY"), "6");
    EXPECT_EQ(item("OPTIONS\\KEEP_LOGS_FOR"), "7");
    EXPECT_EQ(item("OPTIONS\\PERFORMANCE\\THROTTLE"), "TRUE");
    EXPECT_EQ(item("OPTIONS\\PERFORMANCE\\MSG_BEFORE"), "TRUE");
    EXPECT_EQ(item("OPTIONS\\PERFORMANCE\\MSG_AFTER"), "FALSE");
    EXPECT_EQ(item("SOURCE\\RECOVERY\\ATTEMPTS"), "12");
    CommonConfigAdvanced reopened;
    EXPECT_EQ(child<QComboBox>(&reopened, "o_log_level")->currentText(), "6");
    EXPECT_EQ(box(&reopened, "o_log_keepdays")->text(), "7");
    EXPECT_TRUE(child<QRadioButton>(&reopened, "optMsgBeforeEnabled")->isChecked());
    EXPECT_TRUE(child<QRadioButton>(&reopened, "optMsgAfterDisabled")->isChecked());
    // Throttling was saved as on, so the reopened form enables the poll-wait box.
    EXPECT_TRUE(box(&reopened, "txtPollWait")->isEnabled());
}

TEST(Screenshots, CommonConfigAdvancedEveryTab)
{
    // Runs without the fixture, so it sets up its own application folder; the CSV keys give the
    // CSV tab content to show.
    ui::guitest::AppFolder folder;
    foundation::AppConfig().setItem("CSV\\CSV_OUTPUT", "YES");
    foundation::AppConfig().setItem("CSV\\CSV_OUT_PATH", "/var/lib/v58237/csv/");
    foundation::AppConfig().setItem("CSV\\CSV_OUT_FILENAME", "values_{yyyy}{mm}{dd}.csv");
    foundation::AppConfig().setItem("CSV\\CSV_EXP_URL", "https://portal-vey.example.com");
    foundation::AppConfig().setItem("CSV\\CSV_EXP_USER", "operator@plant.example");
    foundation::AppConfig().setItem("CSV\\CSV_EXP_PLANT", "North Mill");
    CommonConfigAdvanced form;
    auto* tabs = child<QTabWidget>(&form, "tabMain");
    auto* csvTabs = child<QTabWidget>(&form, "tabCsv");
    // Eight tabs: the first seven are shot in turn, and the eighth holds the three CSV sub-tabs,
    // which are shot one by one.
    ASSERT_EQ(tabs->count(), 8);
    const char* const names[] = {
        "Monitoring", "Protection", "Recovery", "SourceCaching", "UnitConversion", "AdditionalInfo", "Performance"};
    for (int i = 0; i < 7; ++i) {
        tabs->setCurrentIndex(i);
        ui::guitest::screenshot(&form, std::string("CommonConfigAdvanced-") + names[i]);
    }
    tabs->setCurrentIndex(7);
    const char* const csvNames[] = {"OutputCsvFile", "InputCsvFile", "Connection"};
    for (int i = 0; i < 3; ++i) {
        csvTabs->setCurrentIndex(i);
        ui::guitest::screenshot(&form, std::string("CommonConfigAdvanced-Csv-") + csvNames[i]);
    }
}
