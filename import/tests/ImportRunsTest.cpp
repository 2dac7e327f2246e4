/*
 * Tests how an import run picks its date range, and two smaller run checks: the version-mismatch
 * warning, and the refusal of selected-variable imports in service mode. The fixture resets app
 * services and sets up the run-control keys. It collects activity lines in a vector, records
 * message boxes instead of showing them, fixes the clock at 5 March 2024 14:37, and installs
 * factories that build scripted pickers. TearDown undoes each of these. Both picker fakes share
 * one PickerScript, so a test sets the cancel flag and dates beforehand and reads back show counts
 * and Init arguments afterwards. Results are read from the gatherer's last-run object as formatted
 * text.
 */
#include "import/CommonGlobals.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/MsgBoxPresenter.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/VbError.h"
#include "import/CommonProcedures.h"
#include "import/ConfigKeys.h"
#include "import/RunWindows.h"
#include "target/CommonLastRun.h"
#include "target/CommonVarGatherer.h"

using namespace importing;
using vb::makeDate;

namespace {

// Turns a date into sortable text so expectations compare plain strings, e.g. "2024-03-01
// 10:00:00".
std::string text(vb::VbDate d)
{
    return vb::FormatDate(d, "yyyy-mm-dd hh:nn:ss");
}

// Collector facts for CopyCollectorInfo.
struct Collector
{
    // Offsets are in minutes, as the UTC tests show: a collector offset of -300 moves a 00:00
    // start to 05:00.
    double collectorOffset = 0, interfaceOffset = 0;
    std::string CollectorChangedAuditUSer() const { return ""; }
    vb::VbDate CollectorChangedTimeStamp() const { return {}; }
    double CollectorDateAdjust() const { return 0; }
    std::string CollectorDescription() const { return ""; }
    bool CollectorEnabled() const { return true; }
    int32_t CollectorID() const { return 1; }
    std::string CollectorName() const { return "C"; }
    // The UTC picker test expects this zone to reach the picker's Init unchanged.
    int32_t CollectorTimeZoneID() const { return 7; }
    double CollectorTimeZoneOffset() const { return collectorOffset; }
    std::string CollectorWriteAsUser() const { return ""; }
    double InterfaceTimezoneOffset() const { return interfaceOffset; }
};

// Both picker fakes share this script. It holds the inputs a test sets (cancel, start, end) and
// the outputs a test reads back (shown and the Init arguments).
struct PickerScript
{
    int shown = 0;
    bool cancel = false;
    vb::VbDate start = makeDate(2024, 3, 1), end = makeDate(2024, 3, 2);
    int32_t initZone = 0;
    double initCollector = 0, initInterface = 0;
};

struct FakePicker : DateRangePicker
{
    PickerScript& s;
    explicit FakePicker(PickerScript& script)
        : s(script)
    {
    }
    // Acts as the user closing the dialog: it counts the showing and copies the scripted cancel
    // flag and dates into the picker's result fields.
    void showModal() override
    {
        ++s.shown;
        Cancelled = s.cancel;
        dtStart = s.start;
        dtEnd = s.end;
    }
};

struct FakeUtcPicker : UtcDateRangePicker
{
    PickerScript& s;
    explicit FakeUtcPicker(PickerScript& script)
        : s(script)
    {
    }
    // Keeps the zone and offsets the run passes in, so a test can check what the UTC picker was
    // given.
    void Init(int32_t zone, double collector, double interface) override
    {
        s.initZone = zone;
        s.initCollector = collector;
        s.initInterface = interface;
    }
    void showModal() override
    {
        ++s.shown;
        Cancelled = s.cancel;
        UTCStart = s.start;
        UTCEnd = s.end;
    }
};

struct Presenter : foundation::MsgBoxPresenter
{
    std::vector<foundation::MsgBoxRequest> shown;
    // Records each request and answers 1 at once, so no test ever blocks on a dialog.
    int32_t show(const foundation::MsgBoxRequest& r) override
    {
        shown.push_back(r);
        return 1;
    }
};

// The fixture is also the activity sink, so every line the run logs lands in lines for has() to
// search.
struct RunsFixture : ::testing::Test, foundation::ActivitySink
{
    std::vector<std::string> lines;
    PickerScript picker;
    Presenter presenter;
    target::CommonVarGatherer gatherer;

    void addActivityLine(const std::string& t) override { lines.push_back(t); }
    void SetUp() override
    {
        // Resets before defining keys, so settings written by an earlier test do not carry into
        // this one.
        foundation::resetAppServices();
        defineRunControlKeys(foundation::AppConfig(), makeDate(2024, 3, 5));
        foundation::setActivitySink(this);
        foundation::AppMsgBox().setPresenter(&presenter);
        // With a fixed now, the service range's end is predictable: 14:37 on 5 March.
        vb::setClock([] { return makeDate(2024, 3, 5, 14, 37, 0); });
        RunWindowFactories f;
        f.datePicker = [this] { return std::make_unique<FakePicker>(picker); };
        f.utcDatePicker = [this] { return std::make_unique<FakeUtcPicker>(picker); };
        setRunWindowFactories(f);
    }
    void TearDown() override
    {
        // Empty factories leave no picker to build; the no-picker test relies on this state.
        setRunWindowFactories({});
        vb::setClock({});
        foundation::setActivitySink(nullptr);
        foundation::setServiceMode(false);
        foundation::resetAppServices();
    }
    void set(const char* k, const std::string& v) { foundation::AppConfig().setItem(k, v); }
    // The last-run object keeps a facility's start once asked, so each check asks for a new facility.
    std::string start(const char* facility = "F") { return text(gatherer.LookupLastRun->startdate(facility)); }
    // Always reads facility F. Only start() needs a new facility each time, per its comment.
    std::string end() { return text(gatherer.LookupLastRun->enddate("F")); }
    bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

} // namespace

TEST_F(RunsFixture, ServiceRangeRunsFromTheDefaultLastRunToNow)
{
    foundation::setServiceMode(true);
    set(key::DefaultLastRun, "03-01-2024 10:00:00");
    // In service mode no picker is shown; the range runs from the stored default last run up to
    // the fixed clock.
    ASSERT_TRUE(SelectDateRange(gatherer));
    EXPECT_EQ(start(), "2024-03-01 10:00:00");
    EXPECT_EQ(end(), "2024-03-05 14:37:00");
    EXPECT_EQ(picker.shown, 0);
}

TEST_F(RunsFixture, AServiceStartThatCannotBeReadStopsTheRunWithTheSettingNamed)
{
    foundation::setServiceMode(true);
    struct Case
    {
        const char* stored;
        bool read;
    };
    // A year before 1000 would walk centuries of slots from the earliest date the run can start at.
    const Case cases[] = {{"12-13-2026 1x:00:00", false},
                          {"12-31-0999 23:59:59", false},
                          {"01-01-1000 00:00:00", true},
                          {"12-31-9999 23:59:59", true}};
    // Each stored value is tried with both indirect settings, so the plain range and the UTC range
    // must reject the same inputs.
    for (const char* indirect : {"false", "true"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(indirect) + " " + c.stored);
            set(key::IndirectType, indirect);
            set(key::DefaultLastRun, c.stored);
            int32_t number = 0;
            std::string description;
            // trap runs the call and passes any raised error's number and description to the
            // handler. When nothing is raised, number stays 0 and description stays empty.
            vb::trap([&] { SelectDateRange(gatherer); },
                     [&](int32_t n, const std::string& d) {
                         number = n;
                         description = d;
                     });
            EXPECT_EQ(number, c.read ? 0 : 13);
            EXPECT_EQ(description,
                      c.read ? ""
                             : std::string("Type mismatch: a date from 01/01/1000 to 12/31/9999, written MM-dd-yyyy "
                                           "HH:mm:ss, is expected (setting OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN "
                                           "is '") +
                                   c.stored + "')");
            // A rejected value is reported but left in the configuration as it was stored.
            EXPECT_EQ(foundation::AppConfig().item(key::DefaultLastRun), c.stored);
        }
    }
}

TEST_F(RunsFixture, UtcServiceRangeIsShiftedByTheOffsets)
{
    foundation::setServiceMode(true);
    Collector c;
    c.collectorOffset = -300;
    c.interfaceOffset = 60;
    gatherer.CopyCollectorInfo(c);
    // "true", "1" and "-1" must all select the UTC range.
    for (const char* indirect : {"true", "1", "-1"}) {
        SCOPED_TRACE(indirect);
        set(key::IndirectType, indirect);
        set(key::DefaultLastRun, "03-01-2024 00:00:00");
        ASSERT_TRUE(SelectDateRange(gatherer));
        // The indirect text doubles as the facility name, giving each loop pass a start that has
        // not been asked for before.
        EXPECT_EQ(start(indirect), "2024-03-01 05:00:00");
        EXPECT_EQ(end(), "2024-03-05 13:00:00") << "14:37 cut to the hour, less the interface's 60 minutes";
    }
}

TEST_F(RunsFixture, InteractiveRangeComesFromThePickerOrTheFixedRange)
{
    // Lowercase "true" still shows the picker. Cancelling it makes the selection fail and logs
    // both the waiting and the cancel lines.
    picker.cancel = true;
    set(key::HideUi, "true");
    EXPECT_FALSE(SelectDateRange(gatherer)) << "only TRUE in capitals hides the picker";
    EXPECT_EQ(picker.shown, 1);
    EXPECT_TRUE(has("Waiting for user to select import date range ..."));
    EXPECT_TRUE(has("Import cancelled by user."));

    picker.cancel = false;
    ASSERT_TRUE(SelectDateRange(gatherer));
    EXPECT_EQ(start(), "2024-03-01 00:00:00");
    EXPECT_EQ(end(), "2024-03-02 00:00:00");
    EXPECT_TRUE(has("Date Range selected : from 03/01/2024 00:00:00 to 03/02/2024 00:00:00"));

    set(key::HideUi, "TRUE");
    set(key::FixStartDate, "02-01-2024 06:00:00");
    set(key::FixEndDate, "02-02-2024 06:00:00");
    // With HideUi set to "TRUE", the fixed start and end are used and the picker is not shown, so
    // its count stays at 2.
    ASSERT_TRUE(SelectDateRange(gatherer));
    EXPECT_EQ(picker.shown, 2);
    // Facility G, because F's start was already asked for above.
    EXPECT_EQ(start("G"), "2024-02-01 06:00:00");
    EXPECT_EQ(end(), "2024-02-02 06:00:00");
}

TEST_F(RunsFixture, InteractiveUtcPickerIsGivenTheCollectorsZone)
{
    Collector c;
    c.collectorOffset = -300;
    c.interfaceOffset = 60;
    gatherer.CopyCollectorInfo(c);
    set(key::IndirectType, "TRUE");
    ASSERT_TRUE(SelectDateRange(gatherer));
    // The picker gets the collector's zone ID and both offsets copied in through
    // CopyCollectorInfo.
    EXPECT_EQ(picker.initZone, 7);
    EXPECT_EQ(picker.initCollector, -300);
    EXPECT_EQ(picker.initInterface, 60);
    EXPECT_EQ(start(), "2024-03-01 00:00:00");
}

TEST_F(RunsFixture, WithoutAPickerAnInteractiveRunIsCancelledNotBlocked)
{
    // Clearing the factories means no picker can be made. The run must report a cancel instead of
    // waiting.
    setRunWindowFactories({});
    EXPECT_FALSE(SelectDateRange(gatherer));
    EXPECT_TRUE(has("Import cancelled by user."));
}

TEST_F(RunsFixture, VersionMismatchOnlyWarns)
{
    // An empty version and the running version both pass without a message box.
    ShowVersionMismatch("");
    ShowVersionMismatch(runningVersion());
    EXPECT_TRUE(presenter.shown.empty());
    // Any other version shows one box and logs a warning; nothing stops the run.
    ShowVersionMismatch("0.0.1");
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(presenter.shown[0].title.value_or(""), "Version Validation Failed");
    EXPECT_EQ(presenter.shown[0].context.value_or(0), 12230);
    EXPECT_TRUE(has("Warning : The collector that you selected links to a different version (0.0.1)  of the "
                    "interface than the inteface that is current running (" +
                    runningVersion() + ")"));
}

TEST_F(RunsFixture, SelectedVariablesAreRefusedInServiceMode)
{
    foundation::setServiceMode(true);
    // Service mode refuses this import with a single activity line and no other output.
    ImportSelectedVariables(false);
    EXPECT_EQ(lines, std::vector<std::string>{"Operation is not supported in NTSERVICE mode."});
}
