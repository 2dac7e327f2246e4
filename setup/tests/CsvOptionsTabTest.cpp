/*
 * Exercises the CSV page of the advanced configuration form against the process-wide configuration
 * and a fake cloud. Each test opens a fresh form, fills boxes by object name and triggers the
 * form's check or save action. It then reads back the stored keys, the refreshed CSV globals and
 * the recorded messages. A broken rule must refuse the whole apply, while an out-of-range row
 * limit is refused on its own. The Load and Test buttons log in to the fake cloud, whose held or
 * scripted replies drive the failure and call-off paths.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "cloud/CloudLogin.h"
#include "cloud/CloudLookupState.h"
#include "cloud/tests/FakeCloud.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/EventLoop.h"
#include "import/CsvOutputState.h"
#include "import/ProcessSettings.h"
#include "setup/CommonConfigAdvanced.h"
#include "setup/CsvOptionsTab.h"
#include "setup/tests/SetupTesting.h"

using namespace setup;
using namespace setup::testing;
using cloud::testing::FakeCloud;

namespace {

// The advanced form on its CSV page, the cloud's look-ups forgotten, the process-wide settings as loaded.
struct CsvOptions : SetupFixture
{
    // Each test starts with no cloud look-ups remembered from an earlier test and with the CSV
    // globals reloaded from the configuration. Comparisons against the globals therefore start
    // from stored values.
    void SetUp() override
    {
        SetupFixture::SetUp();
        cloud::lookupState() = cloud::CloudLookupState{};
        importing::loadCsvGlobals(foundation::AppConfig());
    }

    // Builds a fresh form on each call. Stored values are read when it is built, so store() calls
    // must come before open().
    std::unique_ptr<CommonConfigAdvanced> open() { return std::make_unique<CommonConfigAdvanced>(); }

    // QAbstractButton covers both the check boxes and the radio buttons addressed by name.
    static void tick(QWidget* form, const char* name, bool on) { child<QAbstractButton>(form, name)->setChecked(on); }

    // The fake cloud's account typed in and applied.
    void applyFakeAccount(QWidget* form)
    {
        box(form, "txtVEYURL")->setText(FakeCloud::PortalUrl);
        box(form, "txtVEYUser")->setText("alice@example.test");
        box(form, "txtVEYPwd")->setText("pa ss&=+é");
        // The password holds a blank, &, =, + and a non-ASCII letter. It is applied through the
        // check action, as the tests do before any Load or Test.
        static_cast<CommonConfigAdvanced*>(form)->toolAction("check")->trigger();
    }
};

} // namespace

TEST_F(CsvOptions, BrokenRulesStoreNothingOnAnyPage)
{
    struct Case
    {
        const char* name;
        std::function<void(QWidget*)> set;
        const char* message;
    };
    // Each case breaks one rule. The refused password holds a check mark, which lies outside the
    // Western European character set.
    const Case cases[] = {
        {"upload without output",
         [](QWidget* f) { tick(f, "chkAutoUpload", true); },
         "If Auto Uploading CSV file, Output to CSV must be checked!"},
        {"input without output",
         [](QWidget* f) { tick(f, "chkInputCSV", true); },
         "If importing Variables from CSV file, Output to CSV must be checked!"},
        {"sub-tenants without upload",
         [](QWidget* f) {
             tick(f, "chkOutputCSV", true);
             tick(f, "chkAutoUploadSubTenants", true);
         },
         "If Uploading to Sub Tenants, AutoUpload must be checked!"},
        {"row limit not a number",
         [](QWidget* f) {
             tick(f, "chkOutputCSV", true);
             box(f, "txtCSVMaxRows")->setText("many");
         },
         "CSV Maximum Rows must be numeric or blank!"},
        {"row limit while appending",
         [](QWidget* f) {
             tick(f, "chkOutputCSV", true);
             tick(f, "optOutputFileExist_1", true);
             box(f, "txtCSVMaxRows")->setText("100");
         },
         "CSV Maximum Rows can't be used if Appending to CSV Files!"},
        {"password the stored form cannot carry",
         [](QWidget* f) {
             tick(f, "chkOutputCSV", true);
             box(f, "txtVEYPwd")->setText("pass✓word");
         },
         "The Vey password can only hold letters, digits, blanks and the signs of the Western European character "
         "set!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter.messages.clear();
        plainMessages.clear();
        auto form = open();
        c.set(form.get());
        // Gives a field on another page a valid value that a partial apply would store, so the
        // case shows that the refusal covers every page.
        box(form.get(), "o_log_keepdays")->setText("90");
        // Reset so that any key written by the apply shows in ChangeWasMade afterwards.
        foundation::AppConfig().setChangeWasMade(false);
        form->toolAction("check")->trigger();
        // A broken rule shows its own plain message, followed by the single prompt saying the
        // apply failed.
        EXPECT_EQ(plainMessages, std::vector<std::string>{c.message});
        EXPECT_EQ(prompts(), std::vector<std::string>{"Unable to apply settings"});
        EXPECT_FALSE(foundation::AppConfig().ChangeWasMade()) << "no key changed";
        EXPECT_EQ(item("CSV\\CSV_OUTPUT"), "NO");
    }
}

TEST_F(CsvOptions, ApplyStoresTheKeysAndRefreshesTheProcessSettingsButNotTheStartUpOnes)
{
    // Stored before the form opens. With no Load in this process there is no name-to-id map, so
    // the apply must keep this id.
    store("CSV\\CSV_EXP_PLANT_ID", "OP-STORED");
    auto form = open();
    QWidget* f = form.get();
    tick(f, "chkOutputCSV", true);
    box(f, "txtOutputCSVPath")->setText("/data/out");
    box(f, "txtOutputCSVFilename")->setText("v_{yyyy}.csv");
    tick(f, "optOutputFileExist_0", true);
    box(f, "txtCSVMaxRows")->setText("500");
    tick(f, "chkInputCSV", true);
    box(f, "txtInputCSVPath")->setText("");
    box(f, "txtInputCSVFilename")->setText("list.csv");
    tick(f, "chkAutoUpload", true);
    tick(f, "chkAutoUploadSubTenants", true);
    box(f, "txtVEYURL")->setText("https://portal-x.example");
    box(f, "txtVEYUser")->setText("bob");
    box(f, "txtVEYPwd")->setText("s3cret é");
    box(f, "txtVEYProxy")->setText("http://proxy:3128");
    child<QComboBox>(f, "cboVEYPlant")->setEditText("Some Mill");
    // Written straight to the configuration after the form opened. This shows that the refreshed
    // globals do not pick up this start-up-only key.
    store("CSV\\CSV_IN_VARLIST_FROM_VEY", "TRUE");
    // The row limit in force before the apply, compared afterwards, because the writer's limit is
    // only read at start.
    const int32_t rowsAtStart = importing::csvOutputState().CsvMaxRows;
    form->toolAction("check")->trigger();
    EXPECT_TRUE(presenter.messages.empty());
    EXPECT_TRUE(plainMessages.empty());

    // The folder gains a trailing separator: /data/out is stored and shown as /data/out/.
    EXPECT_EQ(item("CSV\\CSV_OUT_PATH"), "/data/out/");
    EXPECT_EQ(box(f, "txtOutputCSVPath")->text(), "/data/out/") << "the box shows the stored folder";
    EXPECT_EQ(item("CSV\\CSV_IN_PATH"), "") << "empty: the application folder";
    EXPECT_EQ(item("CSV\\CSV_OUT_OVERWRITE"), "YES");
    EXPECT_EQ(item("CSV\\CSV_OUT_MAXROWS"), "500");
    // UnscrambleText must give back the typed text, é included.
    EXPECT_NE(item("CSV\\CSV_EXP_PWD"), "s3cret é") << "stored scrambled";
    EXPECT_EQ(cloud::UnscrambleText(item("CSV\\CSV_EXP_PWD")), "s3cret é");
    EXPECT_EQ(item("CSV\\CSV_EXP_PLANT"), "Some Mill");
    EXPECT_EQ(item("CSV\\CSV_EXP_PLANT_ID"), "OP-STORED") << "no Load in this process: the id is kept";

    // The apply refreshes the process-wide CSV settings, which hold the password in plain form.
    const importing::CsvGlobals& g = importing::csvGlobals();
    EXPECT_TRUE(g.CsvOutput);
    EXPECT_TRUE(g.CsvInput);
    EXPECT_TRUE(g.CsvExport);
    EXPECT_TRUE(g.CsvExportSubTenants);
    EXPECT_TRUE(g.CsvOutOverwrite);
    EXPECT_EQ(g.CsvOutPath, "/data/out/");
    EXPECT_EQ(g.CsvInFileName, "list.csv");
    EXPECT_EQ(g.CsvExpUrl, "https://portal-x.example");
    EXPECT_EQ(g.CsvExpPassword, "s3cret é");
    EXPECT_EQ(g.CsvExpProxy, "http://proxy:3128");
    EXPECT_EQ(g.CsvExpPlantId, "OP-STORED");
    EXPECT_FALSE(g.CsvVarListFromVey) << "changes only at the next start";
    EXPECT_EQ(importing::csvOutputState().CsvMaxRows, rowsAtStart) << "changes only at the next start";

    // An empty password box keeps the stored password.
    const std::string scrambled = item("CSV\\CSV_EXP_PWD");
    box(f, "txtVEYPwd")->clear();
    form->toolAction("save")->trigger();
    EXPECT_EQ(prompts(), std::vector<std::string>{"Saved successfully"});
    // The save writes the same scrambled bytes back, and the globals still hold the plain
    // password.
    EXPECT_EQ(item("CSV\\CSV_EXP_PWD"), scrambled);
    EXPECT_EQ(g.CsvExpPassword, "s3cret é");

    // After a restart, the reopened form unscrambles the stored password into the box and shows
    // the other values as saved.
    restartProgram();
    auto reopened = open();
    EXPECT_EQ(box(reopened.get(), "txtVEYPwd")->text(), "s3cret é");
    EXPECT_EQ(box(reopened.get(), "txtOutputCSVPath")->text(), "/data/out/");
    EXPECT_TRUE(child<QCheckBox>(reopened.get(), "chkAutoUploadSubTenants")->isChecked());
    EXPECT_EQ(child<QComboBox>(reopened.get(), "cboVEYPlant")->currentText(), "Some Mill");
}

TEST_F(CsvOptions, RowLimitsTheCsvWriterCannotTakeAreRefused)
{
    struct Case
    {
        const char* typed;
        bool stored;
    };
    // Limits are bounded by int32. 2147483647.4 rounds down to the bound and is stored as typed,
    // while 2147483647.5 rounds past it and is refused, as are 1e12, 0 and negatives.
    const Case cases[] = {
        {"", true},
        {"1", true},
        {"2147483647", true},
        {"2147483647.4", true}, // the writer rounds it to the bound
        {"2147483647.5", false},
        {"2147483648", false},
        {"3000000000", false},
        {"1e12", false},
        {"1", true},
        {"0", false}, // the writer would leave files with a header alone
        {"-5", false},
    };
    const std::string invalid = "Invalid value provided for 'CSV\\CSV_OUT_MAXROWS'. Will use previous value.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        presenter.messages.clear();
        // Each case starts from a stored limit of 250 and a stored file name of before.csv, so a
        // refusal can be seen putting 250 back.
        store("CSV\\CSV_OUT_MAXROWS", "250");
        store("CSV\\CSV_OUT_FILENAME", "before.csv");
        auto form = open();
        tick(form.get(), "chkOutputCSV", true);
        tick(form.get(), "optOutputFileExist_0", true);
        box(form.get(), "txtCSVMaxRows")->setText(c.typed);
        box(form.get(), "txtOutputCSVFilename")->setText("after.csv");
        form->toolAction("check")->trigger();
        // A refused limit does not stop the apply. The other keys are stored, and only the limit
        // keeps its previous value, both in the configuration and in the box.
        EXPECT_EQ(item("CSV\\CSV_OUT_FILENAME"), "after.csv") << "the other keys are stored";
        if (c.stored) {
            EXPECT_TRUE(presenter.messages.empty());
            EXPECT_EQ(item("CSV\\CSV_OUT_MAXROWS"), c.typed);
        } else {
            ASSERT_EQ(prompts(), std::vector<std::string>{invalid});
            EXPECT_EQ(presenter.messages[0].title, "Validation failed");
            EXPECT_EQ(item("CSV\\CSV_OUT_MAXROWS"), "250");
            EXPECT_EQ(box(form.get(), "txtCSVMaxRows")->text(), "250");
        }
    }
    EXPECT_TRUE(plainMessages.empty());
}

TEST_F(CsvOptions, AStoredRowLimitBelowOneIsShownAsTheOneTheWriterUsesAndNamed)
{
    // Stored before open(), since the form checks stored values when it is built and reports them
    // in one prompt.
    store("CSV\\CSV_OUT_MAXROWS", "0");
    auto form = open();
    EXPECT_EQ(box(form.get(), "txtCSVMaxRows")->text(), "1");
    EXPECT_EQ(
        prompts(),
        std::vector<std::string>{"Stored values outside what this form accepts:\nCSV\\CSV_OUT_MAXROWS holds \"0\", "
                                 "below 1: 1 is used.\nThe marked fields show the values in use; save to store them."});
}

TEST_F(CsvOptions, BrowseButtonsAndDefaultAddressFillTheBoxes)
{
    std::vector<std::string> asked;
    std::string chosenFile = "/srv/lists/vars.csv";
    // There are three choosers: a folder chooser, a file chooser and one left empty. The folder
    // answer has blanks on both sides, and the box must show it trimmed with a trailing separator.
    setFileChoosers({[&](const std::string& prompt) {
                         asked.push_back(prompt);
                         return std::string(" /srv/export ");
                     },
                     [&](const std::string& title, const std::string& filter) {
                         asked.push_back(title + "|" + filter);
                         return chosenFile;
                     },
                     {}});
    auto form = open();
    QWidget* f = form.get();
    click(f, "btnOutCSVBrowse");
    EXPECT_EQ(box(f, "txtOutputCSVPath")->text(), "/srv/export/");
    // Emptied so that the first file choice also fills in the name. A later choice moves only the
    // folder.
    box(f, "txtInputCSVFilename")->clear();
    click(f, "btnInCSVBrowse");
    EXPECT_EQ(box(f, "txtInputCSVPath")->text(), "/srv/lists/");
    EXPECT_EQ(box(f, "txtInputCSVFilename")->text(), "vars.csv");
    chosenFile = "/srv/other/second.csv";
    click(f, "btnInCSVBrowse");
    EXPECT_EQ(box(f, "txtInputCSVPath")->text(), "/srv/other/");
    EXPECT_EQ(box(f, "txtInputCSVFilename")->text(), "vars.csv") << "a name already there stays";
    // An empty answer counts as cancelled and changes neither box.
    chosenFile = "";
    click(f, "btnInCSVBrowse");
    EXPECT_EQ(box(f, "txtInputCSVPath")->text(), "/srv/other/") << "cancelled";
    // One folder prompt, then one file prompt for each of the three input browses, the cancelled
    // one included.
    EXPECT_EQ(asked,
              (std::vector<std::string>{"Browse for the destination folder for the exported file",
                                        "Select Folder|CSV (*.csv)",
                                        "Select Folder|CSV (*.csv)",
                                        "Select Folder|CSV (*.csv)"}));
    click(f, "btnDefaultURL");
    EXPECT_EQ(box(f, "txtVEYURL")->text(), CsvOptionsTab::DefaultCloudUrl);
    EXPECT_EQ(cloud::BuildApiHostUrl(CsvOptionsTab::DefaultCloudUrl, "api"), "https://api-vey.example.com");
}

TEST_F(CsvOptions, LoadListsTheOperationsAndApplyTurnsTheChosenNameIntoItsId)
{
    // The fake cloud answers for as long as this object lives.
    FakeCloud fake;
    auto form = open();
    QWidget* f = form.get();
    applyFakeAccount(f);
    // Load logs in with the applied account and lists the two operations it gets back. It leaves
    // the list enabled and the cursor restored.
    click(f, "btnLoadTennant");
    EXPECT_EQ(plainMessages, std::vector<std::string>{"Load Completed!"});
    auto* combo = child<QComboBox>(f, "cboVEYPlant");
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "Root Plant");
    EXPECT_EQ(combo->itemText(1), "Root Mill");
    EXPECT_TRUE(combo->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    combo->setCurrentIndex(1);
    // The apply turns the chosen name into the id that Load returned for it, stores both, and
    // passes the id on to the globals.
    form->toolAction("check")->trigger();
    EXPECT_EQ(item("CSV\\CSV_EXP_PLANT"), "Root Mill");
    EXPECT_EQ(item("CSV\\CSV_EXP_PLANT_ID"), "OP-R2");
    EXPECT_EQ(importing::csvGlobals().CsvExpPlantId, "OP-R2");
}

TEST_F(CsvOptions, LoadFailuresAreReportedAndTheWindowStaysUsable)
{
    auto fake = std::make_unique<FakeCloud>();
    auto form = open();
    QWidget* f = form.get();
    applyFakeAccount(f);
    auto* combo = child<QComboBox>(f, "cboVEYPlant");
    combo->addItem("Kept");

    // The users look-up is answered with 403, so Load fails after the login, and the message names
    // that step.
    fake->script("users", cloud::testing::Reply{403, "{}"});
    click(f, "btnLoadTennant");
    EXPECT_EQ(plainMessages, std::vector<std::string>{"Error occured in GetUsers. Unable to load Operations!"});
    // After the failure the list stays disabled with its items unchanged. It is enabled again by
    // hand for the next step.
    EXPECT_FALSE(combo->isEnabled()) << "stays disabled";
    EXPECT_EQ(combo->count(), 1) << "the list is not changed";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    plainMessages.clear();
    combo->setEnabled(true);
    // With the fake gone no request is answered. The failure is reported as one message starting
    // with Error, and the list ends enabled.
    fake.reset(); // nobody answers any more
    click(f, "btnLoadTennant");
    ASSERT_EQ(plainMessages.size(), 1u);
    EXPECT_EQ(plainMessages[0].rfind("Error ", 0), 0u) << plainMessages[0];
    EXPECT_TRUE(combo->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    plainMessages.clear();
    // The new address is applied before Load, so Load works from an address it cannot build an API
    // host from.
    box(f, "txtVEYURL")->setText("https://nohyphen.example"); // no API host can be made from it
    form->toolAction("check")->trigger();
    click(f, "btnLoadTennant");
    ASSERT_EQ(plainMessages.size(), 1u);
    EXPECT_EQ(plainMessages[0].rfind("Error 5", 0), 0u) << plainMessages[0];
    EXPECT_TRUE(combo->isEnabled());
}

// The operator's call-off of Load while the cloud is silent (Escape, the close box or the Cancel of the strip at
// the form's foot), at the login or at the users' look-up, reads as one: one box without a warning icon, no
// failure after it, no further request, and the list as it was.
TEST_F(CsvOptions, ACallOffOfLoadReadsAsOneAndChangesNothing)
{
    FakeCloud fake;
    auto form = open();
    QWidget* f = form.get();
    applyFakeAccount(f);
    auto* combo = child<QComboBox>(f, "cboVEYPlant");
    combo->addItem("Kept");
    // Runs the Qt event loop inside waits, so the call-off timer below fires while Load waits for
    // the cloud.
    vb::setDoEvents([] { QApplication::processEvents(); });
    std::string held;
    QTimer callOff;
    callOff.setInterval(10);
    // Every 10 ms, once a cancellable wait is running and the last request the fake received is
    // the held route, the wait is cancelled. The call-off therefore lands while that very request
    // is unanswered.
    QObject::connect(&callOff, &QTimer::timeout, [&] {
        const std::vector<std::string> routes = fake.routes();
        if (vb::CancellableWaitRunning() && !routes.empty() && routes.back() == held) {
            vb::CancelWait();
        }
    });
    callOff.start();
    for (const char* route : {"token", "users"}) {
        SCOPED_TRACE(route);
        held = route;
        fake.clear();
        // The held route gets no answer until release(), which comes only after Load has returned.
        fake.hold(route);
        presenter.messages.clear();
        plainMessages.clear();
        click(f, "btnLoadTennant");
        fake.release();
        // The call-off shows one prompt with only an OK button. No failure message follows and no
        // other request is made.
        EXPECT_EQ(prompts(), std::vector<std::string>{"The request to the cloud was cancelled."});
        EXPECT_EQ(presenter.messages.back().buttons, foundation::NVXmsgBoxHandler::vbOKOnly);
        EXPECT_EQ(plainMessages, std::vector<std::string>{}) << "no failure after the call-off";
        EXPECT_EQ(fake.routes().back(), route) << "nothing asked after the call-off";
        EXPECT_EQ(combo->count(), 1);
        EXPECT_TRUE(combo->isEnabled());
    }
    vb::setDoEvents({});
}

TEST_F(CsvOptions, TestConnectionAppliesFirstAndLogsInWithTheFormsValues)
{
    FakeCloud fake;
    auto form = open();
    QWidget* f = form.get();
    box(f, "txtVEYURL")->setText(FakeCloud::PortalUrl);
    box(f, "txtVEYUser")->setText("alice@example.test");
    box(f, "txtVEYPwd")->setText("pa ss&=+é");
    // Auto upload without CSV output breaks a rule, so Test applies first and stops before any
    // request.
    tick(f, "chkAutoUpload", true); // without CSV output: refused before any login
    click(f, "btnTest");
    EXPECT_EQ(plainMessages, std::vector<std::string>{"If Auto Uploading CSV file, Output to CSV must be checked!"});
    EXPECT_EQ(prompts(), std::vector<std::string>{"Unable to apply settings"});
    EXPECT_TRUE(fake.requests().empty());

    presenter.messages.clear();
    tick(f, "chkOutputCSV", true);
    click(f, "btnTest");
    EXPECT_EQ(prompts(), std::vector<std::string>{"Successfully connected and logged into Vey"});
    // Test only logs in, so the token route is the sole request.
    EXPECT_EQ(fake.routes(), std::vector<std::string>{"token"});
    EXPECT_EQ(item("CSV\\CSV_OUTPUT"), "YES") << "the test leaves the form applied";

    presenter.messages.clear();
    box(f, "txtVEYPwd")->setText("wrong");
    click(f, "btnTest");
    ASSERT_EQ(presenter.messages.size(), 1u);
    // A wrong password yields exactly one prompt starting with Login Failed.
    EXPECT_EQ(presenter.messages[0].prompt.rfind("Login Failed", 0), 0u);
}
