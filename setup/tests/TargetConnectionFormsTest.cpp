/*
 * Drives the target connection form and the collector form through the setup fixture, checking
 * what they show, what they store and what the operator is told. Settings are written with store
 * and read back with item, and storedKeys snapshots the six connection keys, so a test can show
 * that a failed or cancelled command left them unchanged. Messages are gathered by the fixture's
 * presenter and compared through prompts. A replaced connection-progress factory plays the
 * operator pressing Cancel. Widgets and actions are found by object name, so renaming one in a
 * form breaks these tests.
 */
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "foundation/NVXConfiguration.h"
#include "foundation/vb/AppInfo.h"
#include "foundation/vb/VbError.h"
#include "platform/db/Connection.h"
#include "setup/CommonConfigCollector.h"
#include "setup/CommonConfigKestDRAV.h"
#include "setup/CustomConfig.h"
#include "setup/tests/ActivityLines.h"
#include "setup/tests/SetupTesting.h"
#include "target/CommonGlobals.h"

using namespace setup;
using namespace setup::testing;

namespace {

using Box = foundation::NVXmsgBoxHandler;
using TargetForm = SetupFixture;
using CollectorForm = SetupFixture;

// The tests index this array: 0 type, 1 provider, 2 data source, 3 customizations, 4 time-out, 5
// command time-out.
constexpr const char* Keys[] = {
    "KESTDRAV\\KESTDRAV_CONNECTION_DBTYPE",
    "KESTDRAV\\KESTDRAV_CONNECTION_PROVIDER",
    "KESTDRAV\\KESTDRAV_CONNECTION_DATASOURCE",
    "KESTDRAV\\KESTDRAV_CONNECTION_CUSTOMIZATIONS",
    "KESTDRAV\\KESTDRAV_CONNECTION_TIMEOUT",
    "KESTDRAV\\KESTDRAV_CONNECTION_COMMAND_TIMEOUT",
};

// Reads the keys in the order of Keys, so two snapshots compare entry by entry.
std::vector<std::string> storedKeys()
{
    std::vector<std::string> values;
    for (const char* key : Keys) {
        values.push_back(item(key));
    }
    return values;
}

// Sets the named line edit's text as if typed; no command of the form runs until one is triggered.
void typeInto(QWidget* form, const char* box, const std::string& text)
{
    child<QLineEdit>(form, box)->setText(QString::fromStdString(text));
}

} // namespace

TEST_F(TargetForm, ShowsTheStoredSettingsNotThePresets)
{
    // The values are chosen so they cannot come from presets: "abc" is not a number and "45.4" has
    // a fraction.
    store(Keys[0], "1");
    store(Keys[1], "MyOracleProvider");
    store(Keys[2], "db-host:1521");
    store(Keys[3], " FetchSize=100 ");
    store(Keys[4], "abc");
    store(Keys[5], "45.4");
    CommonConfigKestDRAV form;
    EXPECT_EQ(child<QComboBox>(&form, "dbType")->currentText(), "Oracle");
    // The stored provider shows, even though choosing a type presets a different one.
    EXPECT_EQ(shown(&form, "provider"), "MyOracleProvider");
    EXPECT_EQ(shown(&form, "datasource"), "db-host:1521");
    EXPECT_EQ(shown(&form, "customization"), " FetchSize=100 ");
    EXPECT_EQ(shown(&form, "connection_timeout"), "15") << "not a number: the default";
    // The fractional time-out is shown as the whole number 45.
    EXPECT_EQ(shown(&form, "command_timeout"), "45");
    // A non-numeric time-out falls back to 15 without any message.
    EXPECT_TRUE(presenter.messages.empty());

    // Choosing a type presets its provider at once.
    child<QComboBox>(&form, "dbType")->setCurrentIndex(1);
    EXPECT_EQ(shown(&form, "provider"), "SQLNCLI");
    child<QComboBox>(&form, "dbType")->setCurrentIndex(0);
    EXPECT_EQ(shown(&form, "provider"), "OraOLEDB.Oracle");

    // A type that is no number is named and its choice marked; the other settings are shown.
    store(Keys[0], "two");
    // A type that cannot be read yields one prompt naming the key and its text, while the provider
    // still shows its stored value.
    CommonConfigKestDRAV broken;
    EXPECT_EQ(prompts(),
              std::vector<std::string>{"Failed to refresh UI from CONFIG\nKESTDRAV\\KESTDRAV_CONNECTION_DBTYPE holds "
                                       "\"two\", which could not be read.\nEnter a valid value in the marked field "
                                       "and save; the other settings work as usual."});
    EXPECT_EQ(shown(&broken, "provider"), "MyOracleProvider");
}

TEST_F(TargetForm, NothingIsStoredUnlessTheTestConnectionOpens)
{
    const std::string timeoutMessage =
        "Invalid value provided for 'KESTDRAV\\KESTDRAV_CONNECTION_TIMEOUT'. Will use previous value.";
    struct Case
    {
        const char* name;
        const char* box;
        std::string typed;
        std::vector<std::string> prompts; // before the frame's own message
    };
    // Only spaces counts as a blank data source. Each case also changes the customization first,
    // so any store would show in the snapshot.
    const Case cases[] = {
        {"blank data source", "datasource", "  ", {"Connection Init Failed"}},
        {"blank provider", "provider", "", {"Connection Init Failed"}},
        {"time-out without a number", "connection_timeout", "ten", {timeoutMessage}},
        {"empty time-out", "connection_timeout", "", {timeoutMessage}},
    };
    // A stored time-out of 20 lets the test see the box return to it after a rejected entry.
    store(Keys[4], "20");
    const std::vector<std::string> before = storedKeys();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so prompts holds only this case's messages.
        presenter.messages.clear();
        CommonConfigKestDRAV form;
        typeInto(&form, "customization", "changed");
        typeInto(&form, c.box, c.typed);
        form.toolAction("check")->trigger();
        std::vector<std::string> expected = c.prompts;
        // Each failure ends with the frame's own message after the specific one.
        expected.push_back("Unable to apply settings");
        EXPECT_EQ(prompts(), expected);
        // The title tells a failed check of the fields from a failed connection opening.
        EXPECT_EQ(presenter.messages.front().title,
                  c.prompts.front() == timeoutMessage ? "Validation failed" : "Connection test failed");
        EXPECT_EQ(storedKeys(), before);
        if (std::string(c.box) == "connection_timeout") {
            EXPECT_EQ(shown(&form, "connection_timeout"), "20") << "the stored value back in the box";
        }
    }

    // The test command alone reports the same and nothing more.
    presenter.messages.clear();
    CommonConfigKestDRAV form;
    typeInto(&form, "datasource", "");
    form.findChild<QAction*>("connect")->trigger();
    // Unlike check, the connect command does not add the frame's "Unable to apply settings".
    EXPECT_EQ(prompts(), std::vector<std::string>{"Connection Init Failed"});
}

// The progress window's Cancel, pressed at once.
struct CancelledProgress : target::ConnectionProgress
{
    // Showing and hiding do nothing, so no window appears; openModal fails at once with the
    // interrupt error number in errText, as Cancel does.
    void showModeless() override {}
    void hide() override {}
    bool openModal(platform::db::Connection&, std::string& errText, void*) override
    {
        errText = std::to_string(vb::err::UserInterrupt) + " - Cancelled by the operator";
        return false;
    }
};

// The operator's call-off reads as one, without a warning, whichever form and command opened the target.
TEST_F(TargetForm, ACallOffInTheProgressWindowReadsAsOneAndStoresNothing)
{
    // Every connection opened from here on gets the cancelling progress window, until the empty
    // factory is set at the end.
    target::setConnectionProgressFactory([] { return std::make_unique<CancelledProgress>(); });
    // Returns a runner for the command, so each case builds a fresh form.
    const auto onTargetForm = [](const char* command) {
        return [command] {
            CommonConfigKestDRAV form;
            typeInto(&form, "customization", "changed");
            form.findChild<QAction*>(command)->trigger();
        };
    };
    struct Case
    {
        const char* name;
        std::function<void()> run;
        const char* said;
    };
    // Apply and Save add that nothing was stored, Test Connection says only that it was cancelled,
    // and the source form's tag browser button reports in its own words.
    const Case cases[] = {
        {"target form, Apply", onTargetForm("check"), "The connection test was cancelled. Nothing was stored."},
        {"target form, Save", onTargetForm("save"), "The connection test was cancelled. Nothing was stored."},
        {"target form, Test Connection", onTargetForm("connect"), "The connection test was cancelled."},
        {"source form, tag browser table",
         [] {
             CustomConfig form;
             child<QPushButton>(&form, "btnGenBrowserTables")->click();
         },
         "Generating the tag browser table was cancelled."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> before = storedKeys();
        presenter.messages.clear();
        plainMessages.clear();
        c.run();
        std::vector<std::string> said = prompts();
        // Prompts and plain messages are merged, so exactly one message must reach the operator,
        // whichever channel carries it.
        said.insert(said.end(), plainMessages.begin(), plainMessages.end());
        EXPECT_EQ(said, std::vector<std::string>{c.said});
        for (const auto& m : presenter.messages) {
            // Every presenter message must use plain OK buttons, with no warning icon.
            EXPECT_EQ(m.buttons, Box::vbOKOnly) << "no warning icon";
        }
        EXPECT_EQ(storedKeys(), before);
    }
    // An empty factory brings back the default progress window for later tests.
    target::setConnectionProgressFactory({});
}

TEST_F(TargetForm, TabReachesTestConnectionWhereItSitsAboveTheFields)
{
    CommonConfigKestDRAV form;
    form.show();
    // Test Connection sits on Toolbar1, while close is on the frame's own toolbar.
    QWidget* test = form.findChild<QToolBar*>("Toolbar1")->widgetForAction(form.findChild<QAction*>("connect"));
    QWidget* close = form.toolBar()->widgetForAction(form.toolAction("close"));
    std::vector<std::string> order;
    // Walks the focus chain round to the form again, keeping only visible, enabled widgets that
    // Tab can reach.
    for (QWidget* w = form.nextInFocusChain(); w != &form; w = w->nextInFocusChain()) {
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            order.push_back(w == test ? "Test Connection" : w == close ? "close" : w->objectName().toStdString());
        }
    }
    const auto at = [&](const std::string& name) {
        // A missing name yields order.size(), which is why the last check proves command_timeout
        // is reached at all.
        return std::find(order.begin(), order.end(), name) - order.begin();
    };
    EXPECT_LT(at("close"), at("Test Connection")) << "the frame's toolbar first";
    // Tab must go from Test Connection straight to the type choice.
    EXPECT_EQ(at("Test Connection") + 1, at("dbType"));
    EXPECT_LT(at("dbType"), at("command_timeout"));
    EXPECT_LT(at("command_timeout"), static_cast<long>(order.size()));
}

TEST_F(TargetForm, AnUnreachableServerIsReportedWithTheOpeningsError)
{
    CommonConfigKestDRAV form;
    const std::vector<std::string> before = storedKeys();
    // The provider's driver is not registered here: the opening fails at once.
    form.toolAction("save")->trigger();
    // Exactly two messages: the opening's error text first, then the frame's own message.
    ASSERT_EQ(presenter.messages.size(), 2u);
    // rfind from position 0 checks the prefix, and the next check makes sure some error text
    // follows it.
    EXPECT_EQ(presenter.messages[0].prompt.rfind("Connection Error :\n", 0), 0u) << presenter.messages[0].prompt;
    EXPECT_GT(presenter.messages[0].prompt.size(), std::string("Connection Error :\n").size());
    EXPECT_EQ(presenter.messages[0].title, "Connection test failed");
    EXPECT_EQ(presenter.messages[1].prompt, "Unable to apply settings");
    EXPECT_EQ(storedKeys(), before);
}

TEST_F(CollectorForm, AnUnreachableTargetKeepsTheStoredCollector)
{
    // Captures the activity lines written while the form is open.
    ActivityLines activity;
    store("KESTDRAV\\G2_SERVER_INTERFACE_ID", "100000");
    CommonConfigCollector form;
    // The form fails to reach the target while it is being built and reports that once.
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_EQ(presenter.messages[0].prompt.rfind("Error :\n", 0), 0u) << presenter.messages[0].prompt;
    EXPECT_EQ(presenter.messages[0].title, "Failed to connect to Kest DRAV");
    auto* list = child<QComboBox>(&form, "dbCollector");
    // Only the not-assigned entry is listed, although an interface id is stored.
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->currentText().toStdString(), CommonConfigCollector::NotAssigned);

    // Check must keep the stored id as it is, add no message and log no line saying a collector
    // was designated.
    form.toolAction("check")->trigger();
    EXPECT_EQ(item("KESTDRAV\\G2_SERVER_INTERFACE_ID"), "100000");
    EXPECT_EQ(presenter.messages.size(), 1u) << "no further message";
    for (const std::string& line : activity.lines()) {
        EXPECT_EQ(line.find("designated"), std::string::npos) << line;
    }
}

TEST_F(CollectorForm, TheLauncherShowsOnlyForANamedCollectorProgram)
{
    {
        CommonConfigCollector form;
        EXPECT_FALSE(child<QGroupBox>(&form, "Frame1")->isVisibleTo(&form)) << "the key is not declared";
    }
    ActivityLines activity;
    // The key is declared but left empty; only a stored id makes the launcher frame visible.
    foundation::AppConfig().DefineTree("COLLECTOR_OPTIONS\\COLLECTOR_ID", "");
    {
        CommonConfigCollector form;
        EXPECT_FALSE(child<QGroupBox>(&form, "Frame1")->isVisibleTo(&form)) << "declared but empty";
    }
    store("COLLECTOR_OPTIONS\\COLLECTOR_ID", "7");
    CommonConfigCollector form;
    EXPECT_TRUE(child<QGroupBox>(&form, "Frame1")->isVisibleTo(&form));
    child<QPushButton>(&form, "btnLaunch")->click();
    // The expected path is built from the application path and the collector id 7.
    const std::string path = vb::AppInfo::path() + "/collector/v7.exe";
    const std::vector<std::string> lines = activity.lines();
    ASSERT_FALSE(lines.empty());
    // The failed launch is logged as the last activity line.
    EXPECT_EQ(lines.back(), "Unable to launch " + path + ", program not available");
}

TEST(Screenshots, CommonConfigKestDRAV)
{
    // The screenshot is taken from a form built over the stored connection values.
    ui::guitest::AppFolder folder;
    store(Keys[1], "MariaDB");
    store(Keys[2], "plant-db.example.net:3306");
    store(Keys[3], "Charset=utf8mb4");
    CommonConfigKestDRAV form;
    ui::guitest::screenshot(&form, "CommonConfigKestDRAV");
}

TEST(Screenshots, CommonConfigCollector)
{
    ui::guitest::AppFolder folder;
    ui::guitest::RecordingPresenter presenter; // the target is not reachable here
    CommonConfigCollector form;
    auto* list = child<QComboBox>(&form, "dbCollector");
    list->addItem("Boiler house historian", 101);
    list->addItem("Water treatment narrow table", 102);
    // Selects the third list entry, one of the two added by hand.
    list->setCurrentIndex(2);
    ui::guitest::screenshot(&form, "CommonConfigCollector");
}
