/*
 * Runs whole imports against a test database and checks the activity lines and operator messages
 * they produce. InteractiveRun sets up a collector and one facility with one enabled variable, and
 * installs fake login, date and variable pickers through the run window factories. The pickers
 * record their calls and answer as each test sets loginCancel, pick and duringPicker; the date
 * picker always cancels. ServiceGathering switches to service mode, records message boxes and
 * supplies a FakeSource that has no values. Each test arranges some database or configuration
 * trouble, runs an import, undoes the change and inspects the lines.
 */
#include "import/CommonGlobals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/MsgBoxPresenter.h"
#include "import/CommonImport.h"
#include "import/ConfigKeys.h"
#include "import/tests/FakeSource.h"
#include "import/RunWindows.h"
#include "target/CommonVarGatherer.h"
#include "platform/db/Connection.h"
#include "target/tests/TargetDbFixture.h"

using namespace importing;

namespace {

class InteractiveRun : public TargetDbFixture, public foundation::ActivitySink
{
  protected:
    // Every activity line of the current test, in order; tests clear it between runs.
    std::vector<std::string> lines;
    // Called inside the date picker, while the import that opened it is still in progress.
    std::function<void()> duringPicker;
    bool loginCancel = false;
    // Records whether the root connection was open when the login dialog was shown.
    bool loginSawOpenRoot = false;
    int logins = 0;
    int pickers = 0;
    // Sets how the variable picker answers: Cancel cancels, Nothing confirms but returns no
    // gatherer, and First returns the first preloaded variable.
    enum class Pick
    {
        Cancel,
        Nothing,
        First
    } pick = Pick::Cancel;
    // The gatherer the run hands to the variable picker before showing it; the First answer is
    // built from it.
    std::shared_ptr<target::CommonVarGatherer> preloaded;

    void addActivityLine(const std::string& t) override { lines.push_back(t); }
    bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

    // Stands in for the login dialog: it counts calls, records the state of the root connection,
    // and answers with the test's cancel choice and the user name admin, which the run reports as
    // ADMIN.
    struct Login : SuperUserLogin
    {
        InteractiveRun& t;
        explicit Login(InteractiveRun& test)
            : t(test)
        {
        }
        void showModal() override
        {
            ++t.logins;
            t.loginSawOpenRoot = RootConnection && RootConnection->isOpen();
            Cancelled = t.loginCancel;
            username = "admin";
        }
    };
    // Stands in for the date picker: it counts calls, runs duringPicker, then always cancels.
    struct Picker : DateRangePicker
    {
        InteractiveRun& t;
        explicit Picker(InteractiveRun& test)
            : t(test)
        {
        }
        void showModal() override
        {
            ++t.pickers;
            if (t.duringPicker) {
                t.duringPicker();
            }
            Cancelled = true;
        }
    };

    struct VarPicker : VariablePicker
    {
        InteractiveRun& t;
        explicit VarPicker(InteractiveRun& test)
            : t(test)
        {
        }
        void PreLoadVariables(std::shared_ptr<target::CommonVarGatherer> g) override { t.preloaded = g; }
        void showModal() override { Cancelled = t.pick == Pick::Cancel; }
        std::shared_ptr<target::CommonVarGatherer> resultVarGatherer() override
        {
            if (t.pick != Pick::First) {
                return nullptr;
            }
            auto result = std::make_shared<target::CommonVarGatherer>();
            // The result copies the facility names, last-run lookup and collector info of the
            // preloaded gatherer, then takes the variable at its first position, so MoveFirst must
            // come before the Current_ calls.
            result->FacilID2FacilNameHash = t.preloaded->FacilID2FacilNameHash;
            result->LookupLastRun = t.preloaded->LookupLastRun;
            result->CopyCollectorInfo(*t.preloaded);
            t.preloaded->MoveFirst();
            result->ADHOCAddVariable(t.preloaded->Current_Facility(), t.preloaded->Current_Variable());
            return result;
        }
    };

    void SetUp() override
    {
        TargetDbFixture::SetUp();
        // Without a database the base fixture skips the test, and nothing below may run.
        if (IsSkipped()) {
            return;
        }
        auto& config = foundation::AppConfig();
        // The run control keys depend on the current time, read once here.
        defineRunControlKeys(config, vb::Now());
        config.setItem(key::InterfaceId, std::to_string(collectorId()));
        // Message boxes are silenced here; ServiceGathering turns them back on with a presenter
        // that records them.
        foundation::AppMsgBox().setSilentOperation(true);
        foundation::setActivitySink(this);
        RunWindowFactories f;
        f.superUserLogin = [this] { return std::make_unique<Login>(*this); };
        f.datePicker = [this] { return std::make_unique<Picker>(*this); };
        f.variablePicker = [this] { return std::make_unique<VarPicker>(*this); };
        setRunWindowFactories(f);
        const std::string fac = facility("RUN");
        createFacilities({fac});
        ownCollector(collectorId());
        // The collector row is enabled with -1 and carries the name Runs, which the activity lines
        // quote.
        sql("INSERT INTO NVXROOT.g2_server (interface_id, name, enabled, lu_version, audituser, audittimestamp) "
            "VALUES (" +
            std::to_string(collectorId()) + ", 'Runs', -1, '1.0.0', 'TEST', NOW())");
        // One variable, A on tag T1 with AVERAGE, linked to this collector and enabled, so the run
        // finds exactly one variable in one facility.
        sql("INSERT INTO " + fac +
            ".Vardesc (Varid, varnum, name, vartype, scadatag, statistic, G2_Interface_ID, G2_Enabled) VALUES "
            "(1, 1, 'A', 'H', 'T1', 'AVERAGE', " +
            std::to_string(collectorId()) + ", -1)");
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order before the base fixture tears down the database.
        setRunWindowFactories({});
        foundation::setActivitySink(nullptr);
        TargetDbFixture::TearDown();
    }
};

// Service runs of the same collector, with the operator messages recorded and a source that has no
// values (nothing is written, no last run is stored).
class ServiceGathering : public InteractiveRun, public foundation::MsgBoxPresenter
{
  protected:
    std::vector<foundation::MsgBoxRequest> messages;

    int32_t show(const foundation::MsgBoxRequest& request) override
    {
        // Every request is kept and answered with 1, without showing anything.
        messages.push_back(request);
        return 1;
    }
    void SetUp() override
    {
        InteractiveRun::SetUp();
        if (IsSkipped()) {
            return;
        }
        // Service mode, with message boxes no longer silent, so every message reaches show.
        foundation::setServiceMode(true);
        foundation::AppMsgBox().setSilentOperation(false);
        foundation::AppMsgBox().setPresenter(this);
        // Each run gets a new FakeSource whose values map is empty, so every read returns Null.
        setSourceEngineFactory([] { return std::make_shared<FakeSource>(); });
    }
    void TearDown() override
    {
        setSourceEngineFactory({});
        // Drops the source kept by the last run, so no FakeSource outlives its factory.
        myCustomSource().reset();
        foundation::AppMsgBox().setPresenter(nullptr);
        foundation::setServiceMode(false);
        InteractiveRun::TearDown();
    }
    bool startsALine(const std::string& prefix) const
    {
        // Starts-with match, for lines that end in database error text.
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
};

} // namespace

TEST_F(ServiceGathering, GatheringTroubleStopsOrNarrowsTheRunAndSaysSo)
{
    const std::string fac = facility("RUN");
    const std::string gone = facility("GONE");
    const char* dataSourceKey = "KESTDRAV\\KESTDRAV_CONNECTION_DATASOURCE";
    const std::string datasource = foundation::AppConfig().item(dataSourceKey);
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> undo;
        const char* title;   // of the operator message, "" for none
        std::string line;    // an activity line that starts so
        const char* outcome; // the run's last line, "" when the import does not start
    };
    // The cases are a data source on port 1 that cannot connect, no enabled variable, a stored
    // last run that is NULL, a dropped Settings table, and an extra facility row whose database
    // cannot be opened.
    const Case cases[] = {
        {"target unreachable",
         [&] { foundation::AppConfig().setItem(dataSourceKey, "127.0.0.1:1"); },
         [&] { foundation::AppConfig().setItem(dataSourceKey, datasource); },
         "Failed to connect to Kest DRAV",
         "",
         ""},
        {"no enabled variable",
         [&] { sql("UPDATE " + fac + ".Vardesc SET G2_Enabled = 0"); },
         [&] { sql("UPDATE " + fac + ".Vardesc SET G2_Enabled = -1"); },
         "",
         "Nothing to import into at this time.",
         ""},
        {"last runs unreadable: the run starts at the default and fails",
         [&] {
             // A NULL LASTRUN makes the last run unreadable, so the run falls back to the default
             // start and then fails.
             sql("INSERT INTO NVXROOT.g2_server_run (interface_id, FileName, LASTRUN) VALUES (" +
                 std::to_string(collectorId()) + ", '" + fac + "', NULL)");
         },
         [&] { sql("DELETE FROM NVXROOT.g2_server_run WHERE interface_id = " + std::to_string(collectorId())); },
         "",
         "The last run of facility '",
         "Import terminated with error(s)."},
        {"lock date unreadable: the facility is skipped",
         [&] { sql("DROP TABLE " + fac + ".Settings"); },
         [&] {
             sql("CREATE TABLE " + fac +
                 ".Settings (Setting VARCHAR(64) NOT NULL, curvalue VARCHAR(255) NULL, PRIMARY KEY (Setting))");
         },
         "",
         lockDateUnreadableLine(fac),
         "Import terminated with error(s)."},
        {"a facility database that cannot be opened, which this collector never imported, is only named",
         [&] { sql("INSERT INTO NVXROOT.Facility (filename, name) VALUES ('" + gone + "', 'Gone')"); },
         [&] { sql("DELETE FROM NVXROOT.Facility WHERE filename = '" + gone + "'"); },
         "",
         "Unable to read the variables of facility '" + gone + "' from Kest DRAV: ",
         "Import was successful."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        messages.clear();
        c.arrange();
        ImportAllVariables(false);
        // The fault is undone right after the run and before any assertion, so an ASSERT that ends
        // the test early still leaves the database and configuration restored for the tests that
        // follow.
        c.undo();
        // An empty title or line skips that check; an empty outcome means the import must not
        // start.
        if (*c.title) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].title.value_or(""), c.title);
            EXPECT_EQ(messages[0].prompt.rfind("Error :\n", 0), 0u) << messages[0].prompt;
        }
        if (!c.line.empty()) {
            EXPECT_TRUE(startsALine(c.line));
        }
        if (*c.outcome) {
            EXPECT_TRUE(has("Import started."));
            EXPECT_EQ(lines.back(), c.outcome);
        } else {
            EXPECT_FALSE(has("Import started."));
        }
        // A run stopped by an operator message must still end with the failure line.
        if (*c.title) {
            EXPECT_EQ(lines.back(), "Import terminated with error(s).") << "a run that could not start failed";
        }
    }
}

TEST_F(ServiceGathering, AnInteractiveRunThatCannotListAFacilityItImportedBeforeFails)
{
    const std::string fac = facility("RUN");
    const std::string collector = std::to_string(collectorId());
    const std::string accounts = " 'NVXDBA'@'%', 'NVXDBA'@'localhost'";
    // ServiceGathering turned service mode on; this test runs interactively.
    foundation::setServiceMode(false);
    // A stored last run marks this facility as one the collector imported before.
    sql("INSERT INTO NVXROOT.g2_server_run (interface_id, FileName, LASTRUN) VALUES (" + collector + ", '" + fac +
        "', '2024-03-04 23:00:00')");
    // Revoking every privilege on the facility makes its variables unreadable. Unlike a facility
    // that was never imported, this failure must end the run with an error.
    sql("REVOKE ALL PRIVILEGES ON " + fac + ".* FROM" + accounts);
    ImportAllVariables(false);
    // Privileges and the stored last run are restored before any check.
    sql("GRANT ALL PRIVILEGES ON " + fac + ".* TO" + accounts);
    sql("DELETE FROM NVXROOT.g2_server_run WHERE interface_id = " + collector);
    EXPECT_TRUE(startsALine("Unable to read the variables of facility '" + fac + "' from Kest DRAV: "));
    EXPECT_TRUE(has("Nothing to import into at this time."));
    EXPECT_EQ(lines.back(), "Import terminated with error(s).") << testing::PrintToString(lines);
}

TEST_F(InteractiveRun, ProtectedImportAsksForASuperUserWithTheOpenRootConnection)
{
    // The switch is on and the first login is cancelled, so the run stops before the date picker.
    foundation::AppConfig().setItem(key::PasswordProtectInteractiveImport, "YES");
    loginCancel = true;
    ImportAllVariables(false);
    EXPECT_EQ(logins, 1);
    EXPECT_TRUE(loginSawOpenRoot);
    EXPECT_TRUE(has("Waiting for user to provide Kest DRAV Super User credentials ..."));
    EXPECT_TRUE(has("Import cancelled by user."));
    EXPECT_EQ(pickers, 0);

    loginCancel = false;
    ImportAllVariables(false);
    EXPECT_TRUE(has("Kest DRAV user 'ADMIN' credentials were provided."));
    EXPECT_TRUE(has("Found 1 variable(s) in 1 facility(s) that are linked to Collector 'Runs'"));
    EXPECT_EQ(pickers, 1);

    lines.clear();
    foundation::AppConfig().setItem(key::PasswordProtectInteractiveImport, " yes");
    ImportAllVariables(false);
    EXPECT_EQ(logins, 3) << "the switch reads as the options form shows it: any case, blanks around";
}

TEST_F(InteractiveRun, ASecondImportIsRefusedWhileOneRuns)
{
    // Started from inside the date picker of the outer run, this nested call must be refused.
    duringPicker = [] {
        EXPECT_TRUE(importRunning());
        ImportAllVariables(false);
    };
    ImportAllVariables(false);
    EXPECT_TRUE(has(alreadyRunningLine()));
    // The running flag is cleared once the outer run ends, and the nested run never opened a
    // picker.
    EXPECT_FALSE(importRunning());
    EXPECT_EQ(pickers, 1);
}

TEST_F(InteractiveRun, MissingOrDisabledCollectorStopsTheRun)
{
    // A collector row that could not be read is not called deleted.
    sql("RENAME TABLE NVXROOT.g2_server TO NVXROOT.g2_server_away");
    // With the table renamed, the collector row cannot be read; the line must carry the database
    // error that names the table and must not claim the collector was deleted.
    ImportAllVariables(false);
    sql("RENAME TABLE NVXROOT.g2_server_away TO NVXROOT.g2_server");
    const std::string unread = "Unable to read collector (id=" + std::to_string(collectorId()) + ") from Kest DRAV: ";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.rfind(unread, 0) == 0 && l.find("g2_server") != std::string::npos;
    })) << testing::PrintToString(lines);
    EXPECT_TRUE(has("Cannot import without valid collector information."));
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("does not exist or has been deleted") != std::string::npos;
    }));

    lines.clear();
    // Id 0 is reported as a collector that does not exist.
    foundation::AppConfig().setItem(key::InterfaceId, "0");
    ImportAllVariables(false);
    EXPECT_TRUE(has("Collector (id=0) does not exist or has been deleted. Use 'Configuration \\ Collector "
                    "Configuration' to select a collector."));
    EXPECT_TRUE(has("Unable to import at this time"));

    lines.clear();
    foundation::AppConfig().setItem(key::InterfaceId, std::to_string(collectorId()));
    // A disabled collector is refused with the user and time taken from its audit columns.
    sql("UPDATE NVXROOT.g2_server SET enabled = 0, audituser = 'JDOE' WHERE interface_id = " +
        std::to_string(collectorId()));
    ImportAllVariables(false);
    const std::string disabled = "Collector 'Runs' was marked as DISABLED by Kest DRAV user 'JDOE' on '";
    EXPECT_TRUE(
        std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(disabled, 0) == 0; }));
    EXPECT_TRUE(has("Unable to import at this time"));
    // None of the three runs got as far as the date picker.
    EXPECT_EQ(pickers, 0);
}

TEST_F(InteractiveRun, SelectedVariablesComeFromThePicker)
{
    struct Case
    {
        Pick pick;
        const char* line;
        int pickersAfter;
    };
    foundation::AppLog().setVerbosity(1); // the detail lines are level 1
    // pickersAfter is cumulative: Cancel and Nothing end before the date picker, and First reaches
    // it once.
    const Case cases[] = {
        {Pick::Cancel, "Import cancelled by user.", 0},
        {Pick::Nothing, "Nothing returned. Unable to import.", 0},
        {Pick::First, "User Selected Variable Detail : ", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        lines.clear();
        pick = c.pick;
        ImportSelectedVariables(false);
        EXPECT_TRUE(
            std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(c.line, 0) == 0; }));
        EXPECT_EQ(pickers, c.pickersAfter) << "the date range is asked only for a picked set";
    }
    // For selected variables, this line names the collector by its id rather than by its name.
    EXPECT_TRUE(has("User selected 1 variable(s) in 1 facility(s) that are linked to Collector " +
                    std::to_string(collectorId())));
}
