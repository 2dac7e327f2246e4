/*
 * Tests of the date boxes and the date-range pickers. They cover typed and stepped NVXdtPicker
 * values, how each window holding date boxes takes or refuses typed dates, keyboard reach of the
 * toolbars, the clock-driven shortcuts, the run seam, and the UTC picker's conversions between a
 * collector's offset, this computer's zone and UTC. PickerFixture gives each test a fresh
 * application folder, records operator messages and opened URLs, and installs the run windows;
 * afterwards it clears the stopped clock and the factories. UtcPicker adds a fixed zone and
 * records zone lookups. Most checks compare dates through text(), so a mismatch prints a readable
 * date to the second.
 */
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QToolTip>
#include <QKeyEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/TimeUtils.h"
#include "foundation/tests/ScopedTimeZone.h"
#include "import/RunWindows.h"
#include "ui/CommonUIDatePicker.h"
#include "ui/CommonUIDatePickerUTC.h"
#include "ui/CommonLastRunViewer.h"
#include "ui/CommonTestSource.h"
#include "ui/InteractiveProgram.h"
#include "ui/LastRunDates.h"
#include "ui/NVXdtPicker.h"
#include "ui/PickerSupport.h"
#include "ui/testing/GuiTesting.h"

using namespace ui;
using vb::makeDate;

namespace {

// Dates are compared as text to the second, so a failed expectation prints a readable date rather
// than a serial.
std::string text(vb::VbDate d)
{
    return vb::FormatDate(d, "yyyy-mm-dd hh:nn:ss");
}

// The named label must exist in w.
std::string label(QWidget& w, const char* name)
{
    return w.findChild<QLabel*>(name)->text().toStdString();
}

// The program's windows and help behind the run seams, a clock stopped at now and a zone of its own.
struct PickerFixture : ::testing::Test
{
    // Installs the program's run windows, so the run seam hands out real windows in these tests.
    PickerFixture() { installRunWindows(); }
    ~PickerFixture() override
    {
        // Clears the stopped clock and the run-window factories, so the next test starts with
        // neither.
        vb::setClock({});
        importing::setRunWindowFactories({});
    }
    void stopClockAt(vb::VbDate now)
    {
        // The captured date is returned on every call, so time stands still until the test sets
        // another clock.
        vb::setClock([now] { return now; });
    }
    // Triggers a toolbar action found by object name, as a click on its button would.
    static void press(QWidget& w, const char* key) { w.findChild<QAction*>(key)->trigger(); }

    // Members are built in order, so the program has started up in the fresh folder before the
    // presenter and URL recorder install themselves. They are destroyed in reverse.
    guitest::AppFolder folder;
    guitest::RecordingPresenter presenter;
    guitest::UrlRecorder urls;
};

// A date-range picker in New York whose collector keeps Chicago's standard offset (three zones apart).
struct UtcPicker : PickerFixture
{
    UtcPicker()
        : zone("America/New_York")
    {
        // Resets the server clock offset, so conversions depend only on the zones set here.
        foundation::TimeUtils::ResetServerClockOffset();
    }
    void load(int32_t zoneId = 7)
    {
        // The collector's offset is in minutes with local = UTC + offset, so -360 puts the
        // collector six hours behind UTC.
        window.Init(zoneId, -360, -300);
        window.Form_Load();
    }

    // zone is declared before window, so New York is in force while the window is built and still
    // in force while it is destroyed.
    ScopedTimeZone zone;
    std::vector<int32_t> lookedUp;
    // Records each zone id asked for and names only id 7. Any other id gets an empty name.
    CommonUIDatePickerUTC window{[this](int32_t id) {
        lookedUp.push_back(id);
        return id == 7 ? std::string("Central Standard Time") : std::string();
    }};
};

} // namespace

TEST(NVXdtPicker, KeepsValuesToTheSecondAndWallClockTimesInADaylightSavingGap)
{
    ScopedTimeZone berlin("Europe/Berlin");
    NVXdtPicker picker;
    QSignalSpy changed(&picker, &NVXdtPicker::dateValueChanged);
    // Covers a fractional serial, the 02:30 wall time Berlin skipped when clocks went forward, the
    // 02:30 it repeated when they went back, and two far-apart dates. Each must read back
    // unchanged.
    for (vb::VbDate d : {vb::VbDate(45000.5),
                         makeDate(2024, 3, 31, 2, 30, 17),
                         makeDate(2024, 10, 27, 2, 30, 0),
                         makeDate(1970, 1, 1),
                         makeDate(2099, 12, 31, 23, 59, 59)}) {
        // Set through the DateValue property by serial rather than setDateValue, so the property
        // route is checked too.
        picker.setProperty("DateValue", d.serial);
        EXPECT_EQ(text(picker.DateValue()), text(d));
    }
    EXPECT_EQ(changed.count(), 0) << "values set by code are not announced";
    EXPECT_EQ(picker.displayFormat(), "MM/dd/yyyy HH:mm:ss");
}

TEST(NVXdtPicker, AnOperatorEditIsAnnounced)
{
    NVXdtPicker picker;
    picker.setDateValue(makeDate(2024, 1, 15, 8, 0, 0));
    QSignalSpy changed(&picker, &NVXdtPicker::dateValueChanged);
    picker.show();
    picker.setFocus();
    picker.setCurrentSection(NVXdtPicker::DaySection);
    // Up on the day section steps one day, from 15 to 16 January, and the signal carries the new
    // serial.
    QTest::keyClick(&picker, Qt::Key_Up);
    ASSERT_GE(changed.count(), 1);
    EXPECT_EQ(text(picker.DateValue()), "2024-01-16 08:00:00");
    EXPECT_EQ(changed.last().at(0).toDouble(), picker.DateValue().serial);
}

// The box always holds a date, so its placeholder never shows: the format must appear before typing.
TEST(NVXdtPicker, ShowsItsFormatOnEntryAndWhileTheTextIsNoDate)
{
    QWidget window;
    // A second focusable widget lets the box be entered from outside, once by click and once by
    // Tab.
    auto* other = new QLineEdit(&window);
    auto* box = new NVXdtPicker(&window);
    box->move(0, 40);
    box->setDateValue(makeDate(2026, 12, 12, 0, 0, 0));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    // The tooltip is hidden before each entry, so a visible one proves that entering the box
    // showed it.
    QToolTip::hideText();

    QTest::mouseClick(box->findChild<QLineEdit*>(), Qt::LeftButton);
    ASSERT_TRUE(box->hasFocus());
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().contains("MM/dd/yyyy HH:mm:ss")) << QToolTip::text().toStdString();

    other->setFocus();
    QToolTip::hideText();
    QTest::keyClick(other, Qt::Key_Tab);
    ASSERT_TRUE(box->hasFocus());
    EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); })) << "entered with Tab";

    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    // A partial date keeps the format in view. The second keyClicks completes it to 12/13/2026
    // 06:00:00, a whole date, and the tooltip goes.
    QTest::keyClicks(box, "12/13/20");
    EXPECT_TRUE(QToolTip::isVisible()) << "still no date: the format stays in sight";
    QTest::keyClicks(box, "26 06:00:00");
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); })) << "a whole date needs no more help";
}

// Runs on the real-display lane too: focus, selection and key handling differ from offscreen there.
TEST_F(PickerFixture, EveryDateBoxTakesATypedDateExactlyOrRefusesItOnARealDisplay)
{
    enum How
    {
        SelectAll, // Ctrl+A, then the text
        Home,      // the cursor at the start of the shown date, then the text
        Cleared    // every character deleted first
    };
    struct Case
    {
        const char* name;
        vb::VbDate previous;
        How how;
        const char* typed;
        const char* expected; // nullptr: refused, naming the format, and the previous value kept
    };
    const vb::VbDate dec1 = makeDate(2026, 12, 1, 6, 0, 0);
    // Accepted rows cover single-digit fields, a missing time or missing seconds, 29 February of a
    // leap year, and both four-digit calendar ends. Refused rows cover day-first order, impossible
    // dates and hours, years without four digits, ISO order, text typed before the shown date,
    // 12-hour times, words and an empty box.
    const Case cases[] = {
        {"a whole date", dec1, SelectAll, "12/12/2026 06:00:00", "2026-12-12 06:00:00"},
        {"the same date again", makeDate(2026, 12, 12), SelectAll, "12/12/2026 00:00:00", "2026-12-12 00:00:00"},
        {"after deleting everything", dec1, Cleared, "12/12/2026 06:00:00", "2026-12-12 06:00:00"},
        {"single digits and no seconds", dec1, SelectAll, "1/5/2024 8:07", "2024-01-05 08:07:00"},
        {"a date alone is midnight", dec1, SelectAll, "02/29/2024", "2024-02-29 00:00:00"},
        {"first and last four-digit years", dec1, SelectAll, "01/01/1000 00:00:00", "1000-01-01 00:00:00"},
        {"last second", dec1, SelectAll, "12/31/9999 23:59:59", "9999-12-31 23:59:59"},
        {"day first", dec1, SelectAll, "31/02/2026 99:00:00", nullptr},
        {"no 29 February", dec1, SelectAll, "02/29/2025 00:00:00", nullptr},
        {"hour 24", dec1, SelectAll, "12/12/2026 24:00:00", nullptr},
        {"three-digit year", dec1, SelectAll, "12/31/999 00:00:00", nullptr},
        {"two-digit year", dec1, SelectAll, "12/31/26 00:00:00", nullptr},
        {"two-digit year of this century", dec1, SelectAll, "12/12/26 06:00:00", nullptr},
        {"two-digit year a century could be guessed for", dec1, SelectAll, "12/12/69 06:00:00", nullptr},
        {"ISO text", dec1, SelectAll, "2026-12-12 06:00:00", nullptr},
        {"typed in front of the shown date", dec1, Home, "12/12/2026 06:00:00", nullptr},
        {"12-hour time", dec1, SelectAll, "12/12/2026 2:07 PM", nullptr},
        {"a 12-hour time alone", dec1, SelectAll, "6:00 PM", nullptr},
        {"a word", dec1, SelectAll, "tomorrow", nullptr},
        {"nothing left", dec1, Cleared, "", nullptr},
    };
    // A date box as the table drives it: its value set, the widget typed into, the confirmation, the
    // value it holds, and whether a refusal kept what it held.
    struct DateBox
    {
        std::string name;
        QWidget* window;
        std::function<void(vb::VbDate)> set;
        std::function<QWidget*()> typedInto;
        std::function<bool()> accept;
        std::function<std::string()> value;
        std::function<bool(vb::VbDate)> kept;
        QString toolTip;
        NVXdtPicker* picker; // a date box that steps; the grid does not
    };
    CommonUIDatePicker range;
    CommonUIDatePickerUTC utc([](int32_t) { return std::string(); });
    CommonTestSource readTest;
    std::vector<DateBox> boxes;
    for (const auto& [window, name] : {std::pair<QWidget*, const char*>{&range, "dtStart"},
                                       {&range, "dtEnd"},
                                       {&utc, "dtStart"},
                                       {&utc, "dtEnd"},
                                       {&readTest, "dateS"},
                                       {&readTest, "dateE"}}) {
        // The same table runs over six boxes in three windows, and each box must show the format
        // as its placeholder.
        auto* box = window->findChild<NVXdtPicker*>(name);
        ASSERT_NE(box, nullptr) << name;
        EXPECT_EQ(box->findChild<QLineEdit*>()->placeholderText(), "MM/dd/yyyy HH:mm:ss");
        // kept compares to the second, the same precision the value is read with.
        boxes.push_back({window->objectName().toStdString() + " " + name,
                         window,
                         [box](vb::VbDate d) { box->setDateValue(d); },
                         [box] { return box; },
                         [box] { return box->acceptTyped(); },
                         [box] { return text(box->DateValue()); },
                         [box](vb::VbDate previous) { return text(box->DateValue()) == text(previous); },
                         box->toolTip(),
                         box});
    }
    // The last-run grid: a refused cell stays as typed and the grid unsaved.
    CommonLastRunViewer lastRuns;
    auto* grid = lastRuns.findChild<QTableWidget*>("fpSpread");
    // Reads the last-run cell's current text, which stays as typed even when refused.
    const auto cellText = [grid] { return grid->item(0, CommonLastRunViewer::LastRun)->text(); };
    boxes.push_back({"last-run grid",
                     &lastRuns,
                     [&](vb::VbDate d) {
                         // Shows one row whose last run is d, then opens that cell's editor.
                         // Typing then goes to the editor, which typedInto finds as the focus
                         // widget.
                         lastRuns.showRows({{"North plant", "NORTH1", lastRunText(d), "", "", "", "", ""}});
                         grid->setCurrentCell(0, CommonLastRunViewer::LastRun);
                         grid->editItem(grid->item(0, CommonLastRunViewer::LastRun));
                     },
                     [] { return QApplication::focusWidget(); },
                     [&] { return lastRuns.acceptTyped(); },
                     [&] {
                         // The grid holds text, so its value is the cell parsed as a date.
                         // Unparsable text is reported as such rather than failing the lambda.
                         const std::optional<vb::VbDate> d = NVXdtPicker::parseTyped(cellText());
                         return d ? text(*d) : "not a date: " + cellText().toStdString();
                     },
                     [&](vb::VbDate) { return lastRuns.hasUnsavedEdits(); },
                     grid->horizontalHeaderItem(CommonLastRunViewer::LastRun)->toolTip(),
                     nullptr});
    for (const DateBox& box : boxes) {
        // Each window is shown and activated, so focus and key events reach its boxes as they
        // would on a real display.
        box.window->show();
        box.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.window));
        EXPECT_TRUE(box.toolTip.contains("MM/dd/yyyy HH:mm:ss")) << box.name;
        for (const Case& c : cases) {
            SCOPED_TRACE(box.name + ": " + c.name);
            // Clearing messages for each case means exactly one refusal, or none, is counted for
            // that case.
            presenter.messages.clear();
            box.set(c.previous);
            QWidget* typed = box.typedInto();
            ASSERT_NE(typed, nullptr);
            typed->setFocus();
            // Lets the focus change settle before any keys are sent.
            QApplication::processEvents();
            if (c.how == SelectAll) {
                QTest::keyClick(typed, Qt::Key_A, Qt::ControlModifier);
            } else if (c.how == Home) {
                QTest::keyClick(typed, Qt::Key_Home);
            } else {
                QTest::keyClick(typed, Qt::Key_End);
                // Twenty backspaces after End clear the nineteen characters of MM/dd/yyyy HH:mm:ss
                // with one to spare.
                for (int i = 0; i < 20; ++i) {
                    QTest::keyClick(typed, Qt::Key_Backspace);
                }
            }
            QTest::keyClicks(typed, c.typed);
            // accept confirms the typed text now and returns false on a refusal.
            const bool accepted = box.accept();
            if (c.expected) {
                EXPECT_TRUE(accepted);
                EXPECT_EQ(box.value(), c.expected);
                EXPECT_TRUE(presenter.messages.empty());
            } else {
                EXPECT_FALSE(accepted);
                EXPECT_TRUE(box.kept(c.previous)) << box.value();
                // A refusal must show exactly one message, and it must name the format.
                ASSERT_EQ(presenter.messages.size(), 1u);
                EXPECT_NE(presenter.messages[0].prompt.find("Type the date as MM/dd/yyyy HH:mm:ss"), std::string::npos)
                    << presenter.messages[0].prompt;
            }
        }
        // The grid has no picker, so only the date boxes get the stepping checks.
        if (NVXdtPicker* picker = box.picker) {
            // At the calendar's ends a step in any field, by arrow key, held key or wheel, leaves the date.
            const std::pair<vb::VbDate, int> ends[] = {{makeDate(9999, 12, 31, 23, 59, 59), 1},
                                                       {makeDate(1000, 1, 1, 0, 0, 0), -1}};
            for (const auto& [end, outwards] : ends) {
                // Steps each section from MonthSection to SecondSection outwards: up from the last
                // second of 9999, down from the first second of 1000.
                for (int section = NVXdtPicker::MonthSection; section <= NVXdtPicker::SecondSection; ++section) {
                    SCOPED_TRACE(box.name + ": " + text(end) + ", field " + std::to_string(section));
                    presenter.messages.clear();
                    picker->setDateValue(end);
                    picker->setFocus();
                    picker->setCurrentSection(static_cast<NVXdtPicker::Section>(section));
                    const Qt::Key key = outwards > 0 ? Qt::Key_Up : Qt::Key_Down;
                    QTest::keyClick(picker, key);
                    // One plain press, then three presses flagged as auto-repeat, as a held key
                    // sends them.
                    for (bool repeated : {false, true, true, true}) { // held down
                        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeated);
                        QApplication::sendEvent(picker, &press);
                    }
                    QTest::keyRelease(picker, key);
                    const QPoint at = picker->rect().center();
                    // One wheel notch of 120 units, up when stepping past the last date and down
                    // past the first.
                    QWheelEvent wheel(at,
                                      picker->mapToGlobal(at),
                                      QPoint(),
                                      QPoint(0, 120 * outwards),
                                      Qt::NoButton,
                                      Qt::NoModifier,
                                      Qt::NoScrollPhase,
                                      false);
                    QApplication::sendEvent(picker, &wheel);
                    // The date stays at its end and no message appears, so a step beyond the
                    // calendar is dropped silently.
                    EXPECT_EQ(text(picker->DateValue()), text(end));
                    EXPECT_TRUE(presenter.messages.empty()) << presenter.messages[0].prompt;
                }
            }
        }
        // Hidden again, so the next window can take focus.
        box.window->hide();
    }
}

// The command that confirms a window reads the end box too, while the operator is still in it.
TEST_F(PickerFixture, ATypedEndDateIsTakenOrRefusedWhenTheWindowIsConfirmedFromTheEndBox)
{
    struct Window
    {
        const char* name;
        std::function<QWidget*()> open;
        const char* endBox;
        std::function<void(QWidget*)> confirm;
        std::function<bool(QWidget*)> confirmed;     // the window went on with the dates
        std::function<vb::VbDate(QWidget*)> endUsed; // the end date the window went on with
        bool ordersRange;                            // an end before the start is refused
    };
    // Owns the window that each open creates. Resetting it at the end of a case destroys that
    // window before the next one opens.
    std::unique_ptr<QWidget> window;
    const Window windows[] = {
        {"date range",
         [&] {
             window = std::make_unique<CommonUIDatePicker>();
             return window.get();
         },
         "dtEnd",
         [](QWidget* w) { w->findChild<QAction*>("wizard")->trigger(); },
         [](QWidget* w) { return !static_cast<CommonUIDatePicker*>(w)->Cancelled(); },
         [](QWidget* w) { return static_cast<CommonUIDatePicker*>(w)->dtEnd()->DateValue(); },
         true},
        {"UTC",
         [&] {
             auto utc = std::make_unique<CommonUIDatePickerUTC>([](int32_t) { return std::string(); });
             utc->Init(7, -360, -300);
             utc->Form_Load();
             utc->findChild<QComboBox*>("cboTimeZone")->setCurrentIndex(0); // UTC: the range as typed
             window = std::move(utc);
             return window.get();
         },
         "dtEnd",
         [](QWidget* w) { w->findChild<QAction*>("wizard")->trigger(); },
         [](QWidget* w) { return !static_cast<CommonUIDatePickerUTC*>(w)->Cancelled(); },
         [](QWidget* w) { return static_cast<CommonUIDatePickerUTC*>(w)->UTCEnd(); },
         true},
        // A range box that is no number stops the test read after the dates, before any connection.
        {"Source Read Test",
         [&] {
             window = std::make_unique<CommonTestSource>();
             // The low range holds a letter O where a zero would be, so it is not a number.
             window->findChild<QLineEdit*>("LowRange")->setText("1O");
             return window.get();
         },
         "dateE",
         [](QWidget* w) { w->findChild<QPushButton*>("Command1")->click(); },
         [&](QWidget*) {
             // Counts as confirmed when the only message is the range validation failure, which
             // comes after the dates were read.
             return presenter.messages.size() == 1 &&
                    presenter.messages[0].prompt == "Input Validation Failed. Try different input.";
         },
         [](QWidget* w) { return static_cast<CommonTestSource*>(w)->request(false).end; },
         true},
    };
    struct Case
    {
        const char* typed;
        const char* expected; // nullptr: refused by name
    };
    // The window closes once confirmed, and the box then takes a whole date as it loses the focus: an
    // end before the start shows whether the confirmation itself read it.
    const Case cases[] = {{"12/31/2026 23:59:00", "2026-12-31 23:59:00"},
                          {"11/29/2026 00:00:00", "2026-11-29 00:00:00"},
                          {"12/31/26 23:59", nullptr}};
    // The clock is stopped, so each window's shortcut fills the same dates before the test sets
    // its own.
    stopClockAt(makeDate(2026, 12, 1, 8, 0, 0));
    for (const Window& w : windows) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(w.name) + ": " + c.typed);
            presenter.messages.clear();
            QWidget* shown = w.open();
            shown->show();
            shown->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
            // The start box follows the end box's naming: dtStart goes with dtEnd, and dateS with
            // dateE.
            auto* start = shown->findChild<NVXdtPicker*>(std::string(w.endBox) == "dtEnd" ? "dtStart" : "dateS");
            start->setDateValue(makeDate(2026, 11, 30));
            auto* end = shown->findChild<NVXdtPicker*>(w.endBox);
            // The end box holds 1 December 2026 before typing, the value a refused entry must
            // leave in place.
            const vb::VbDate before = makeDate(2026, 12, 1);
            end->setDateValue(before);
            end->setFocus();
            QApplication::processEvents();
            QTest::keyClick(end, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(end, c.typed);
            // The end box still has focus, so confirming must read its typed text without a
            // focus-out.
            ASSERT_TRUE(end->hasFocus());
            w.confirm(shown);
            // Dates compare as text. 2026-11-29 sorts before the 2026-11-30 start, so it makes a
            // backwards range. A refused entry has no expected date and is never counted as
            // backwards.
            const bool backwards = c.expected && std::string(c.expected) < "2026-11-30";
            // All three windows order their range, so a backwards end gets the range message under
            // the refusal title.
            if (backwards && w.ordersRange) {
                EXPECT_FALSE(w.confirmed(shown));
                ASSERT_EQ(presenter.messages.size(), 1u);
                EXPECT_NE(presenter.messages[0].prompt.find("after the end"), std::string::npos)
                    << presenter.messages[0].prompt;
                EXPECT_EQ(presenter.messages[0].title, std::optional<std::string>("Validation failed"));
            } else if (c.expected) {
                EXPECT_TRUE(w.confirmed(shown));
                EXPECT_EQ(text(w.endUsed(shown)), c.expected);
            } else {
                EXPECT_FALSE(w.confirmed(shown));
                ASSERT_EQ(presenter.messages.size(), 1u);
                // The prompt must match refusalText for the typed text exactly, and the end box
                // keeps 1 December.
                EXPECT_EQ(presenter.messages[0].prompt, NVXdtPicker::refusalText(c.typed));
                EXPECT_EQ(presenter.messages[0].title, std::optional<std::string>("Validation failed"))
                    << "titled as every refusal of typed input";
                EXPECT_EQ(text(end->DateValue()), text(before));
            }
            // Destroys this window before the next case opens a fresh one.
            window.reset();
        }
    }
}

// Without a focusable button, a keyboard alone could not start the import a date-range picker is for.
TEST_F(PickerFixture, TabReachesEveryToolbarButtonOfTheDateRangePickers)
{
    CommonUIDatePicker range;
    CommonUIDatePickerUTC utc([](int32_t) { return std::string(); });
    for (QWidget* window : {static_cast<QWidget*>(&range), static_cast<QWidget*>(&utc)}) {
        SCOPED_TRACE(window->objectName().toStdString());
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        std::set<QWidget*> reached;
        // Twenty Tab presses, each from the current focus widget or from the window when nothing
        // has focus, gather the widgets that focus passes through.
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
            reached.insert(QApplication::focusWidget());
        }
        auto* bar = window->findChild<QToolBar*>("myToolBar");
        ASSERT_NE(bar, nullptr);
        // The button of every action that is not a separator must be among the widgets reached.
        for (QAction* action : bar->actions()) {
            if (!action->isSeparator()) {
                EXPECT_EQ(reached.count(bar->widgetForAction(action)), 1u) << action->objectName().toStdString();
            }
        }
        window->hide();
    }
}

TEST_F(PickerFixture, ArrowsStepTheFieldAtTheCursorWithinFourDigitYears)
{
    NVXdtPicker box;
    box.show();
    box.setFocus();
    box.setDateValue(makeDate(2024, 1, 31, 8, 0, 0));
    box.setCurrentSection(NVXdtPicker::MonthSection);
    // Up on the month from 31 January 2024 clamps to the last day of February, the 29th in a leap
    // year. Down on the year then gives 28 February 2023.
    QTest::keyClick(&box, Qt::Key_Up);
    EXPECT_EQ(text(box.DateValue()), "2024-02-29 08:00:00") << "a month on from 31 January";
    box.setCurrentSection(NVXdtPicker::YearSection);
    QTest::keyClick(&box, Qt::Key_Down);
    EXPECT_EQ(text(box.DateValue()), "2023-02-28 08:00:00");
    box.setDateValue(makeDate(1000, 1, 1));
    box.setCurrentSection(NVXdtPicker::DaySection);
    // Down on the day from the first date stays put, and the box still accepts what it holds
    // without a message.
    QTest::keyClick(&box, Qt::Key_Down);
    EXPECT_EQ(text(box.DateValue()), "1000-01-01 00:00:00") << "no step below the first four-digit year";
    EXPECT_TRUE(box.acceptTyped());
    EXPECT_TRUE(presenter.messages.empty());
}

TEST_F(PickerFixture, DateRangePickerFillsTheShortcutFromTheClockAndConfirmsAnOrderedRange)
{
    ScopedTimeZone berlin("Europe/Berlin");
    stopClockAt(makeDate(2024, 3, 31, 3, 10, 0)); // the morning clocks went forward
    CommonUIDatePicker window;
    auto* shortcuts = window.findChild<QComboBox*>("cboRelDateSetting");
    // With the clock at 03:10, the default shortcut runs from midnight on 30 March to now.
    ASSERT_EQ(shortcuts->count(), 36);
    EXPECT_EQ(shortcuts->currentText(), "YESTERDAY AND TODAY");
    EXPECT_EQ(text(window.dtStart()->DateValue()), "2024-03-30 00:00:00");
    EXPECT_EQ(text(window.dtEnd()->DateValue()), "2024-03-31 03:10:00");

    // LAST HOUR ends at the whole hour, 03:00, and starts an hour earlier at 02:00. That wall time
    // was skipped in Berlin that day, and it is kept as is.
    shortcuts->setCurrentIndex(shortcuts->findText("LAST HOUR"));
    EXPECT_EQ(text(window.dtStart()->DateValue()), "2024-03-31 02:00:00") << "an hour Berlin skipped stays";
    EXPECT_EQ(text(window.dtEnd()->DateValue()), "2024-03-31 03:00:00");
    stopClockAt(makeDate(2024, 3, 31, 4, 0, 5));
    // Emitting activated for the same index makes the shortcut recompute from the clock, now
    // 04:00:05, even though the choice did not change.
    emit shortcuts->activated(shortcuts->currentIndex()); // the same entry chosen again, an hour later
    EXPECT_EQ(text(window.dtStart()->DateValue()), "2024-03-31 03:00:00");

    window.show();
    // A start of 1 April falls after the 04:00 end on 31 March. It is refused with one message,
    // the window stays up, and it still counts as cancelled.
    window.dtStart()->setDateValue(makeDate(2024, 4, 1));
    press(window, "wizard");
    ASSERT_EQ(presenter.messages.size(), 1u) << "a start after the end is refused";
    EXPECT_NE(presenter.messages[0].prompt.find("after the end"), std::string::npos) << presenter.messages[0].prompt;
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.Cancelled());

    window.dtStart()->setDateValue(makeDate(2024, 3, 31, 4, 0, 0)); // start equal to the end
    // Help opens its page through the URL recorder and leaves the window up. The wizard then takes
    // the equal dates and hides the window.
    press(window, "help");
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(urls.urls.size(), 1u);
    EXPECT_NE(urls.urls[0].find("12058.html"), std::string::npos) << urls.urls[0];
    press(window, "wizard");
    EXPECT_FALSE(window.Cancelled());
    EXPECT_TRUE(window.isHidden());
}

TEST_F(PickerFixture, ClosingAPickerAnyOtherWayThanImportIsCancel)
{
    for (const char* how : {"cancel", "escape", "frame"}) {
        SCOPED_TRACE(how);
        // A new window for each way out, so one close cannot decide the next result.
        CommonUIDatePicker window;
        window.show();
        if (std::string(how) == "cancel") {
            press(window, "cancel");
        } else if (std::string(how) == "escape") {
            QTest::keyClick(&window, Qt::Key_Escape);
        } else {
            window.close();
        }
        EXPECT_TRUE(window.Cancelled());
        EXPECT_TRUE(window.isHidden());
    }
}

TEST_F(PickerFixture, DateRangePickerAnsweredThroughTheRunSeam)
{
    stopClockAt(makeDate(2024, 5, 31, 14, 20, 0));
    // The factory installed by the fixture builds the picker. showModal runs a modal loop, so
    // whenModalShown is queued first and acts from inside that loop.
    std::unique_ptr<importing::DateRangePicker> picker = importing::runWindowFactories().datePicker();
    guitest::whenModalShown([](QWidget* modal) {
        EXPECT_EQ(modal->objectName(), "CommonUIDatePicker");
        auto* shortcuts = modal->findChild<QComboBox*>("cboRelDateSetting");
        // With the clock at 14:20 on 31 May, this shortcut gives midnight on 24 April to midnight
        // on 24 May.
        shortcuts->setCurrentIndex(shortcuts->findText("30 DAYS 7 DAYS AGO"));
        modal->findChild<QAction*>("wizard")->trigger();
    });
    picker->showModal();
    EXPECT_FALSE(picker->Cancelled);
    EXPECT_EQ(text(picker->dtStart), "2024-04-24 00:00:00");
    EXPECT_EQ(text(picker->dtEnd), "2024-05-24 00:00:00");

    // Closing the modal any other way than import must come back through the seam as Cancelled.
    guitest::whenModalShown([](QWidget* modal) { modal->close(); });
    picker = importing::runWindowFactories().datePicker();
    picker->showModal();
    EXPECT_TRUE(picker->Cancelled);
}

TEST_F(UtcPicker, ShowsEachZoneInUtcAndMeasuresShortcutsInTheChosenZone)
{
    stopClockAt(makeDate(2024, 1, 15, 10, 20, 0)); // New York; 15:20 UTC, 09:20 in the collector's zone
    load();
    auto* zones = window.findChild<QComboBox*>("cboTimeZone");
    // The collector's name comes from one lookup of zone 7. The interface entry must carry a
    // non-empty name, and the collector entry starts chosen.
    ASSERT_EQ(zones->count(), 3);
    EXPECT_EQ(zones->itemText(0), "UTC [Greenwich Mean Time]");
    EXPECT_EQ(zones->itemText(1), "Collector [Central Standard Time]");
    EXPECT_TRUE(zones->itemText(2).startsWith("Interface [")) << zones->itemText(2).toStdString();
    EXPECT_FALSE(zones->itemText(2).endsWith("[]"));
    EXPECT_EQ(zones->currentIndex(), 1);
    EXPECT_EQ(lookedUp, std::vector<int32_t>{7});

    // Yesterday and today on the collector's clock, shown there and in UTC.
    EXPECT_EQ(text(window.dtStart()->DateValue()), "2024-01-14 00:00:00");
    EXPECT_EQ(text(window.dtEnd()->DateValue()), "2024-01-15 09:20:00");
    // Midnight at UTC-6 is 06:00 UTC, and the collector's 09:20 end is 15:20 UTC, the stopped
    // clock itself.
    EXPECT_EQ(label(window, "UTC_Start"), "01/14/2024 06:00:00");
    EXPECT_EQ(label(window, "UTC_End"), "01/15/2024 15:20:00") << "the range ends now, not hours away";

    window.dtStart()->setDateValue(makeDate(2024, 1, 15, 0, 0, 0));
    window.dtEnd()->setDateValue(makeDate(2024, 7, 15, 0, 0, 0));
    struct Case
    {
        int zone;
        const char* start;
        const char* end;
    };
    // New York is UTC-5 in January and UTC-4 under daylight saving in July, which gives 05:00 and
    // 04:00 for the interface zone. The collector's six hours hold for both dates.
    const Case cases[] = {
        {0, "01/15/2024 00:00:00", "07/15/2024 00:00:00"},
        {1, "01/15/2024 06:00:00", "07/15/2024 06:00:00"}, // the collector's fixed offset
        {2, "01/15/2024 05:00:00", "07/15/2024 04:00:00"}, // this computer's rules at each date
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        // A zone change only relabels the UTC times. The boxes keep their values.
        zones->setCurrentIndex(c.zone);
        EXPECT_EQ(label(window, "UTC_Start"), c.start);
        EXPECT_EQ(label(window, "UTC_End"), c.end);
        EXPECT_EQ(text(window.dtStart()->DateValue()), "2024-01-15 00:00:00") << "a zone change keeps the controls";
    }

    zones->setCurrentIndex(0);
    auto* shortcuts = window.findChild<QComboBox*>("cboRelDateSetting");
    // With UTC chosen, LAST HOUR from a 15:20 UTC clock spans 14:00 to 15:00 UTC.
    shortcuts->setCurrentIndex(shortcuts->findText("LAST HOUR"));
    EXPECT_EQ(label(window, "UTC_Start"), "01/15/2024 14:00:00");
    EXPECT_EQ(label(window, "UTC_End"), "01/15/2024 15:00:00");
}

TEST_F(UtcPicker, AHandEditUpdatesItsLabelAndImportReturnsTheLabels)
{
    stopClockAt(makeDate(2024, 1, 15, 10, 20, 0));
    load();
    window.show();
    window.dtEnd()->setFocus();
    window.dtEnd()->setCurrentSection(NVXdtPicker::HourSection);
    // Down on the hour takes the end from 09:20 to 08:20 collector time, which is 14:20 UTC. The
    // label follows while the box still has focus.
    QTest::keyClick(window.dtEnd(), Qt::Key_Down);
    EXPECT_EQ(text(window.dtEnd()->DateValue()), "2024-01-15 08:20:00");
    EXPECT_EQ(label(window, "UTC_End"), "01/15/2024 14:20:00");

    window.findChild<QAction*>("wizard")->trigger();
    EXPECT_FALSE(window.Cancelled());
    // Import hands on exactly the UTC times the labels show.
    EXPECT_EQ(vb::FormatDate(window.UTCStart(), "mm/dd/yyyy HH:nn:ss"), label(window, "UTC_Start"));
    EXPECT_EQ(vb::FormatDate(window.UTCEnd(), "mm/dd/yyyy HH:nn:ss"), label(window, "UTC_End"));
}

TEST_F(UtcPicker, ABoxHoldingNoDateShowsNoUtcTimeBesideIt)
{
    stopClockAt(makeDate(2024, 1, 15, 10, 20, 0));
    load();
    auto* typed = window.dtStart()->findChild<QLineEdit*>();
    // No month 13 exists, so the start box holds no date and its label says so.
    typed->setText("13/45/2024");
    EXPECT_EQ(label(window, "UTC_Start"), "(not a date)") << "not the last date's UTC time";
    EXPECT_EQ(label(window, "UTC_End"), "01/15/2024 15:20:00");
    window.findChild<QComboBox*>("cboTimeZone")->setCurrentIndex(0);
    EXPECT_EQ(label(window, "UTC_Start"), "(not a date)") << "another zone does not bring it back";

    // With UTC chosen, a whole date's label shows the typed time unchanged.
    typed->setText("01/14/2024 12:00:00");
    EXPECT_EQ(label(window, "UTC_Start"), "01/14/2024 12:00:00") << "a whole date shows its UTC time at once";
}

// Each row: a zone, a value typed into one box, the UTC time beside it, and whether Import takes it.
TEST_F(UtcPicker, ConvertsEveryDateOfTheCalendarExactlyAndRefusesOneWhoseUtcTimeLeavesIt)
{
    stopClockAt(makeDate(2024, 1, 15, 10, 20, 0));
    struct Case
    {
        const char* name;
        const char* tz;         // this computer's zone
        double collectorOffset; // minutes, local = UTC + offset
        int zone;               // 1 Collector, 2 Interface
        bool end;               // typed into the end box, else the start box
        vb::VbDate typed;
        const char* utc;     // beside the box
        const char* refusal; // the start of Import's refusal; nullptr: taken
    };
    // UTC is local minus the offset. At -360, an end of 23:00 on 31 December 9999 becomes 05:00
    // the next day, past the calendar, while 17:59:59 becomes exactly 23:59:59. At +60, a start of
    // 00:30 on 1 January 1000 falls half an hour before the calendar. New York's UTC-5 in December
    // pushes 20:00 past the end, and Etc/GMT-1, one hour east, turns 01:00 on 1 January 1000 into
    // its first second.
    const Case cases[] = {
        {"west of UTC, the last hour",
         "America/New_York",
         -360,
         1,
         true,
         makeDate(9999, 12, 31, 23, 0, 0),
         "(after 12/31/9999)",
         "End Date and Time 12/31/9999 23:00:00 (Collector [Central Standard Time]) is after 12/31/9999 in UTC; "
         "a run imports only 01/01/1000 00:00:00 to 12/31/9999 23:59:59 UTC. Choose an end whose UTC time lies"},
        {"west of UTC by this computer's rules",
         "America/New_York",
         -360,
         2,
         true,
         makeDate(9999, 12, 31, 20, 0, 0),
         "(after 12/31/9999)",
         "End Date and Time 12/31/9999 20:00:00 (Interface ["},
        {"west of UTC, the last hour it can take",
         "America/New_York",
         -360,
         1,
         true,
         makeDate(9999, 12, 31, 17, 59, 59),
         "12/31/9999 23:59:59",
         nullptr},
        {"east of UTC, the first hour",
         "America/New_York",
         60,
         1,
         false,
         makeDate(1000, 1, 1, 0, 30, 0),
         "(before 01/01/1000)",
         "Start Date and Time 01/01/1000 00:30:00 (Collector [Central Standard Time]) is "
         "before 01/01/1000 in UTC"},
        {"east of UTC before 30 December 1899",
         "America/New_York",
         60,
         1,
         false,
         makeDate(1899, 12, 29, 12, 0, 0),
         "12/29/1899 11:00:00",
         nullptr},
        {"east of UTC across the serials' day 0",
         "America/New_York",
         60,
         1,
         false,
         makeDate(1899, 12, 30, 0, 30, 0),
         "12/29/1899 23:30:00",
         nullptr},
        {"this computer east of UTC before 1899",
         "Etc/GMT-1",
         0,
         2,
         false,
         makeDate(1899, 12, 29, 12, 0, 0),
         "12/29/1899 11:00:00",
         nullptr},
        {"this computer east of UTC in the year 1000",
         "Etc/GMT-1",
         0,
         2,
         false,
         makeDate(1000, 1, 1, 1, 0, 0),
         "01/01/1000 00:00:00",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets its own zone and builds a fresh picker under it, so the interface zone
        // follows c.tz.
        ScopedTimeZone here(c.tz);
        CommonUIDatePickerUTC picker([](int32_t) { return std::string("Central Standard Time"); });
        picker.Init(7, c.collectorOffset, 0);
        picker.Form_Load();
        picker.findChild<QComboBox*>("cboTimeZone")->setCurrentIndex(c.zone);
        NVXdtPicker* box = c.end ? picker.dtEnd() : picker.dtStart();
        NVXdtPicker* other = c.end ? picker.dtStart() : picker.dtEnd();
        // The other box gets a 2024 date that keeps the range in order, so any refusal concerns
        // the typed box alone.
        other->setDateValue(c.end ? makeDate(2024, 1, 1) : makeDate(2024, 1, 15));
        // Setting the line edit's text in the box's own format drives the label without a focus
        // change.
        box->findChild<QLineEdit*>()->setText(NVXdtPicker::formatted(c.typed));
        EXPECT_EQ(label(picker, c.end ? "UTC_End" : "UTC_Start"), c.utc);

        presenter.messages.clear();
        press(picker, "wizard");
        if (c.refusal) {
            ASSERT_EQ(presenter.messages.size(), 1u);
            // rfind at position 0 checks that the prompt begins with the expected refusal.
            EXPECT_EQ(presenter.messages[0].prompt.rfind(c.refusal, 0), 0u) << presenter.messages[0].prompt;
            EXPECT_EQ(presenter.messages[0].title, std::string(foundation::NVXmsgBoxHandler::RefusalTitle));
            EXPECT_TRUE(picker.UTCStart().isZero() && picker.UTCEnd().isZero()) << "nothing handed to a run";
        } else {
            EXPECT_TRUE(presenter.messages.empty()) << presenter.messages[0].prompt;
            // A taken date reaches the run as the same UTC text shown beside the box.
            EXPECT_EQ(pickers::dateText(c.end ? picker.UTCEnd() : picker.UTCStart()), c.utc);
        }
    }
}

TEST_F(UtcPicker, AnUnknownCollectorZoneHasNoNameAndAFrameCloseIsCancel)
{
    stopClockAt(makeDate(2024, 1, 15, 10, 20, 0));
    // Zone 99 gets an empty name from the lookup, so the collector entry shows empty brackets.
    load(99);
    EXPECT_EQ(window.findChild<QComboBox*>("cboTimeZone")->itemText(1), "Collector []");
    window.show();
    window.close();
    EXPECT_TRUE(window.Cancelled());
    EXPECT_TRUE(window.UTCStart().isZero()) << "nothing to run from";
}

TEST(Screenshots, DateRangePicker)
{
    guitest::AppFolder folder;
    // A fixed clock gives the shortcut fixed dates, so each run produces the same picture.
    vb::setClock([] { return makeDate(2024, 3, 5, 14, 20, 0); });
    CommonUIDatePicker window;
    guitest::screenshot(&window, "date-range-picker");
    vb::setClock({});
}

TEST(Screenshots, UtcDateRangePicker)
{
    guitest::AppFolder folder;
    ScopedTimeZone zone("America/New_York");
    vb::setClock([] { return makeDate(2024, 3, 5, 14, 20, 0); });
    CommonUIDatePickerUTC window([](int32_t) { return std::string("Central Standard Time"); });
    window.Init(7, -360, -300);
    window.Form_Load();
    guitest::screenshot(&window, "utc-date-range-picker");
    // A partial date in the start box gives the no-date picture.
    window.dtStart()->findChild<QLineEdit*>()->setText("03/04/20");
    guitest::screenshot(&window, "utc-date-range-picker-no-date");
    window.dtStart()->setDateValue(makeDate(2024, 3, 4));
    // At the collector's -360 offset, 23:00 on the last day falls past the calendar in UTC, as in
    // the conversion table.
    window.dtEnd()->findChild<QLineEdit*>()->setText("12/31/9999 23:00:00");
    guitest::screenshot(&window, "utc-date-range-picker-after-the-calendar");
    // These tests have no fixture, so the clock is cleared here.
    vb::setClock({});
}
