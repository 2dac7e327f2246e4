#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include "foundation/NVXConfiguration.h"
#include "import/ConfigKeys.h"
#include "setup/CommonConfigNTSvc.h"
#include "ui/NVXdtPicker.h"
#include "setup/tests/SetupTesting.h"

using namespace setup;
using namespace setup::testing;

namespace {

using ScheduleForm = SetupFixture;

// The prefix shared by every key this form writes.
constexpr const char* Base = "OPTIONS\\AUTOMATED_IMPORT\\";

std::string schedule(const std::string& name)
{
    return item(std::string(Base) + "SCHEDULE\\" + name);
}

void typeInto(QWidget* form, const char* box, const char* text)
{
    child<QLineEdit>(form, box)->setText(text);
}

// Types a date over the whole content of the form's date box, as an operator does.
void typeDate(QWidget* form, const char* text)
{
    auto* box = child<ui::NVXdtPicker>(form, "dtStart");
    box->setFocus();
    // Ctrl+A selects the whole text first, so the typed date replaces it instead of being inserted
    // into it.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
}

std::string shownDate(QWidget* form)
{
    // A fixed year-first pattern, so comparisons do not depend on the picker's own display format.
    return vb::FormatDate(child<ui::NVXdtPicker>(form, "dtStart")->DateValue(), "yyyy-mm-dd hh:nn:ss");
}

const std::string LastRunKey = "OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN";

} // namespace

TEST_F(ScheduleForm, ShowsTheScheduleTheServiceRunsAndAnApplyKeepsIt)
{
    struct Case
    {
        const char* daily;
        const char* hourly;
        const char* minutely;
        const char* selected;
        const char* stored; // DAILY, HOURLY, MINUTELY after an unchanged apply
    };
    // An exact HOURLY "YES" wins over the others, and MINUTELY wins over DAILY. Daily is selected
    // when no flag matches, so a lower-case "yes" counts as no. Apply then writes YES only for the
    // selected option.
    const Case cases[] = {
        {"NO", "NO", "NO", "optDaily", "YES NO NO"},
        {"YES", "NO", "NO", "optDaily", "YES NO NO"},
        {"YES", "YES", "NO", "optHourly", "NO YES NO"},
        {"NO", "YES", "YES", "optHourly", "NO YES NO"},
        {"YES", "NO", "YES", "optMinutely", "NO NO YES"},
        {"NO", "yes", "NO", "optDaily", "YES NO NO"}, // exact comparison
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.daily) + " " + c.hourly + " " + c.minutely);
        store(std::string(Base) + "SCHEDULE\\DAILY", c.daily);
        store(std::string(Base) + "SCHEDULE\\HOURLY", c.hourly);
        store(std::string(Base) + "SCHEDULE\\MINUTELY", c.minutely);
        CommonConfigNTSvc form;
        EXPECT_TRUE(child<QRadioButton>(&form, c.selected)->isChecked());
        form.toolAction("check")->trigger();
        EXPECT_EQ(schedule("DAILY") + " " + schedule("HOURLY") + " " + schedule("MINUTELY"), c.stored);
    }
    EXPECT_TRUE(presenter.messages.empty());
}

TEST_F(ScheduleForm, NumbersAreClampedAsTheirRangesSay)
{
    struct Case
    {
        const char* box;
        const char* key;
        const char* typed;
        const char* stored; // nullptr: refused, key unchanged
    };
    // Hours are clamped to 0..23, minutes to 0..59, the minutely interval to 0..1440 and the time
    // shift to -86400..86400. 30.5 is stored as 30. Texts that are no numbers are refused and the
    // box shows the stored value again.
    const Case cases[] = {
        {"dayTimeHour", "SCHEDULE\\DAILY_HOUR", "7", "7"},
        {"dayTimeHour", "SCHEDULE\\DAILY_HOUR", "24", "23"},
        {"dayTimeHour", "SCHEDULE\\DAILY_HOUR", "-1", "0"},
        {"dayTimeMinutes", "SCHEDULE\\DAILY_MINUTE", "60", "59"},
        {"HourTimeMinutes", "SCHEDULE\\HOURLY_MINUTE", "30.5", "30"},
        {"MinutelyMinutes", "SCHEDULE\\MINUTELY_MINUTE", "0", "0"},
        {"MinutelyMinutes", "SCHEDULE\\MINUTELY_MINUTE", "2000", "1440"},
        {"txtTimeShift", "STARTDATE_SHIFT_MINUTE", "90000", "86400"},
        {"txtTimeShift", "STARTDATE_SHIFT_MINUTE", "-90000", "-86400"},
        {"txtTimeShift", "STARTDATE_SHIFT_MINUTE", "45000", "45000"},
        {"txtTimeShift", "STARTDATE_SHIFT_MINUTE", "soon", nullptr},
        {"dayTimeMinutes", "SCHEDULE\\DAILY_MINUTE", "x", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " " + c.typed);
        presenter.messages.clear();
        const std::string key = std::string(Base) + c.key;
        const std::string before = item(key);
        CommonConfigNTSvc form;
        typeInto(&form, c.box, c.typed);
        form.toolAction("check")->trigger();
        if (c.stored) {
            EXPECT_EQ(item(key), c.stored);
            EXPECT_EQ(shown(&form, c.box), c.typed) << "the box keeps what was typed";
            EXPECT_TRUE(presenter.messages.empty());
        } else {
            EXPECT_EQ(item(key), before);
            EXPECT_EQ(prompts(),
                      std::vector<std::string>{"Invalid value provided for '" + key + "'. Will use previous value."});
            EXPECT_EQ(shown(&form, c.box), before);
        }
    }
}

TEST_F(ScheduleForm, RefreshShowsFallbacksAndHoldsMinutelyInItsRange)
{
    struct Case
    {
        const char* stored;
        const char* minutely;
        const char* note; // nullptr: in range, nothing to say
    };
    const std::string key = std::string(Base) + "SCHEDULE\\MINUTELY_MINUTE";
    // A stored minutely interval outside 0 to 1440 shows the nearer limit, and a text that is no
    // number shows 10. Either case raises one note naming the key; an in-range value raises none.
    for (const Case& c : {Case{"-5", "10", "holds \"-5\", outside 0 to 1440: 10 is used."},
                          Case{"2000", "1440", "holds \"2000\", outside 0 to 1440: 1440 is used."},
                          Case{"never", "10", "holds \"never\", which is not a number: 10 is used."},
                          Case{"15", "15", nullptr}}) {
        SCOPED_TRACE(c.stored);
        presenter.messages.clear();
        store(key, c.stored);
        CommonConfigNTSvc form;
        EXPECT_EQ(shown(&form, "MinutelyMinutes"), c.minutely) << "what the service runs with";
        if (c.note) {
            EXPECT_EQ(prompts(),
                      std::vector<std::string>{"Stored values outside what this form accepts:\n" + key + " " + c.note +
                                               "\nThe marked fields show the values in use; save to store them."});
        } else {
            EXPECT_TRUE(presenter.messages.empty());
        }
    }
}

TEST_F(ScheduleForm, TypedLastRunDatesAreStoredWithFourDigitYearsTheServiceReadsOrRefused)
{
    struct Case
    {
        const char* typed;
        const char* stored; // nullptr: refused, nothing stored
    };
    // Typed dates are stored with dashes instead of slashes. Years below 1000 are refused whether
    // typed with three or four digits; 1000 and 9999 are the accepted limits.
    const Case cases[] = {
        {"03/05/2024 14:07:09", "03-05-2024 14:07:09"},
        {"01/01/100 00:00:00", nullptr},
        {"01/01/0100 00:00:00", nullptr},
        {"12/31/999 00:00:00", nullptr},
        {"12/31/0999 23:59:59", nullptr},
        {"01/01/1000 00:00:00", "01-01-1000 00:00:00"},
        {"12/31/9999 23:59:59", "12-31-9999 23:59:59"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        presenter.messages.clear();
        store(LastRunKey, "02-01-2024 00:00:00");
        // DAILY_HOUR changes in the same save, which shows that a refused date stops the whole
        // apply.
        store(std::string(Base) + "SCHEDULE\\DAILY_HOUR", "3");
        CommonConfigNTSvc form;
        typeDate(&form, c.typed);
        typeInto(&form, "dayTimeHour", "4");
        form.toolAction("save")->trigger();
        if (c.stored) {
            EXPECT_EQ(prompts(), std::vector<std::string>{"Saved successfully"});
            restartProgram();
            EXPECT_EQ(item(LastRunKey), c.stored);
            EXPECT_EQ(schedule("DAILY_HOUR"), "4");
            CommonConfigNTSvc reopened;
            // The stored text must parse back through the service's reader and format to the same
            // text.
            EXPECT_EQ(importing::configDateText(importing::defaultLastRunDate(item(LastRunKey))), c.stored)
                << "the service reads it back";
            EXPECT_EQ(importing::configDateText(child<ui::NVXdtPicker>(&reopened, "dtStart")->DateValue()), c.stored);
        } else {
            ASSERT_EQ(presenter.messages.size(), 1u);
            EXPECT_NE(prompts()[0].find("Type the date as MM/dd/yyyy HH:mm:ss"), std::string::npos) << prompts()[0];
            EXPECT_EQ(item(LastRunKey), "02-01-2024 00:00:00");
            EXPECT_EQ(schedule("DAILY_HOUR"), "3") << "nothing is applied";
        }
    }
}

TEST_F(ScheduleForm, EveryLastRunDateTheServiceReadsIsShownAndSavedUnchanged)
{
    struct Case
    {
        const char* stored;
        const char* shown;
    };
    const char* at1407 = "2024-03-05 14:07:09";
    // Stored texts in several layouts, including one with spaces around it and a two-digit year,
    // all read as the same moment. A date without a time reads as midnight. Saving another change
    // must leave the stored text as it was, not rewrite it in the form's layout.
    const Case cases[] = {
        {"03-05-2024 14:07:09", at1407},
        {"2024-03-05 14:07:09", at1407},
        {"3/5/2024 2:07:09 PM", at1407},
        {"5-Mar-2024 14:07:09", at1407},
        {" 03/05/24 14:07:09 ", at1407},
        {"03-05-2024", "2024-03-05 00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        presenter.messages.clear();
        store(std::string(Base) + "DEFAULT_LAST_RUN", c.stored);
        {
            CommonConfigNTSvc form;
            EXPECT_EQ(shownDate(&form), c.shown);
            child<QRadioButton>(&form, "optHourly")->setChecked(true); // something to save
            form.toolAction("save")->trigger();
            EXPECT_EQ(prompts(), std::vector<std::string>{"Saved successfully"});
        }
        restartProgram();
        EXPECT_EQ(item(std::string(Base) + "DEFAULT_LAST_RUN"), c.stored);
        EXPECT_EQ(schedule("HOURLY"), "YES");
        // HOURLY is put back so the next case's radio click is again a change to save.
        store(std::string(Base) + "SCHEDULE\\HOURLY", "NO");
    }
}

TEST_F(ScheduleForm, AStoredDateTheServiceCannotReadIsNamedMarkedAndRepairedThroughTheForm)
{
    // A "T" separator, a three-digit year, a day the month lacks and an empty text all fail to be
    // read.
    for (const char* text : {"2024-03-05T14:07:09", "01-01-100 00:00:00", "02-30-2024 00:00:00", ""}) {
        SCOPED_TRACE(text);
        presenter.messages.clear();
        store(LastRunKey, text);
        store(std::string(Base) + "SCHEDULE\\HOURLY", "YES");
        store(std::string(Base) + "SCHEDULE\\DAILY_HOUR", "5");
        ASSERT_TRUE(foundation::AppConfig().SaveConfig());

        CommonConfigNTSvc form;
        ASSERT_EQ(presenter.messages.size(), 1u);
        EXPECT_EQ(prompts()[0],
                  "Failed to refresh UI from CONFIG\n" + LastRunKey + " holds \"" + text +
                      "\", which could not be read.\nEnter a valid value in the marked field and save; the other "
                      "settings work as usual.");
        auto* box = child<ui::NVXdtPicker>(&form, "dtStart");
        // The picker's inner line edit keeps the raw stored text, and the picker carries the
        // "refused" mark.
        EXPECT_EQ(box->findChild<QLineEdit*>()->text().toStdString(), text) << "the stored text is shown";
        EXPECT_TRUE(box->property("refused").toBool());
        EXPECT_EQ(shown(&form, "dayTimeHour"), "5") << "the other fields are filled";
        EXPECT_TRUE(child<QRadioButton>(&form, "optHourly")->isChecked());

        presenter.messages.clear();
        form.toolAction("save")->trigger();
        // Save stays refused while the unreadable text remains, and the key keeps it.
        ASSERT_EQ(presenter.messages.size(), 1u) << "a save with the unreadable date is refused";
        EXPECT_NE(prompts()[0].find("Type the date as MM/dd/yyyy HH:mm:ss"), std::string::npos);
        EXPECT_EQ(item(LastRunKey), text);

        presenter.messages.clear();
        typeDate(&form, "03/05/2024 14:07:09");
        typeInto(&form, "dayTimeHour", "6");
        form.toolAction("save")->trigger();
        EXPECT_EQ(prompts(), std::vector<std::string>{"Saved successfully"});
        // Once a valid date is stored, the tooltip goes back to the input-format hint.
        EXPECT_EQ(box->toolTip().toStdString(), "Month/day/year and 24-hour time: MM/dd/yyyy HH:mm:ss")
            << "the mark goes once the value is stored";
        restartProgram();
        EXPECT_EQ(item(LastRunKey), "03-05-2024 14:07:09");
        EXPECT_EQ(schedule("DAILY_HOUR"), "6");
        EXPECT_EQ(schedule("HOURLY"), "YES");
    }
}

TEST_F(ScheduleForm, AStoredYearBeforeOneThousandIsNamedAndMustBeRetyped)
{
    // A four-digit year below 1000 can be read, unlike the three-digit form, but it is outside the
    // form's range. So it gets the out-of-range note, not the unreadable-date message.
    store(LastRunKey, "01-01-0100 00:00:00");
    CommonConfigNTSvc form;
    EXPECT_EQ(prompts(),
              std::vector<std::string>{"Stored values outside what this form accepts:\n" + LastRunKey +
                                       " holds \"01-01-0100 00:00:00\", a year before 1000: enter a four-digit "
                                       "year.\nThe marked fields show the values in use; save to store them."});
    presenter.messages.clear();
    // Check keeps refusing until a year of 1000 or more is typed.
    form.toolAction("check")->trigger();
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_NE(prompts()[0].find("Type the date as MM/dd/yyyy HH:mm:ss"), std::string::npos) << prompts()[0];
    EXPECT_EQ(item(LastRunKey), "01-01-0100 00:00:00");
    presenter.messages.clear();
    typeDate(&form, "01/01/2000 00:00:00");
    form.toolAction("check")->trigger();
    EXPECT_TRUE(presenter.messages.empty());
    EXPECT_EQ(item(LastRunKey), "01-01-2000 00:00:00");
}

TEST_F(ScheduleForm, OverflowEndsApplyAfterTheKeysBeforeIt)
{
    CommonConfigNTSvc form;
    typeInto(&form, "dayTimeHour", "5");
    // Unlike 2000, which is clamped, 40000 makes apply fail with one message. The daily hour
    // before it is stored; the time shift after it is not.
    typeInto(&form, "MinutelyMinutes", "40000");
    typeInto(&form, "txtTimeShift", "12");
    form.toolAction("check")->trigger();
    EXPECT_EQ(prompts(), std::vector<std::string>{"Unable to apply settings"});
    EXPECT_EQ(schedule("DAILY_HOUR"), "5");
    EXPECT_NE(item(std::string(Base) + "STARTDATE_SHIFT_MINUTE"), "12");
}

TEST_F(ScheduleForm, SavedValuesAreInTheFileAndInTheNextOpening)
{
    {
        CommonConfigNTSvc form;
        child<QRadioButton>(&form, "optHourly")->setChecked(true);
        typeInto(&form, "HourTimeMinutes", "25");
        child<QRadioButton>(&form, "optCalcAll")->setChecked(true);
        child<QRadioButton>(&form, "modeTest")->setChecked(true);
        form.toolAction("save")->trigger();
        EXPECT_EQ(prompts(), std::vector<std::string>{"Saved successfully"});
    }
    restartProgram();
    EXPECT_EQ(schedule("HOURLY"), "YES");
    EXPECT_EQ(schedule("HOURLY_MINUTE"), "25");
    // optCalcAll stores SUBMIT_CALC_REQUEST as YES, and modeTest stores REAL_OPERATION_MODE as NO.
    EXPECT_EQ(item(std::string(Base) + "SUBMIT_CALC_REQUEST"), "YES");
    EXPECT_EQ(item(std::string(Base) + "REAL_OPERATION_MODE"), "NO");
    CommonConfigNTSvc reopened;
    EXPECT_TRUE(child<QRadioButton>(&reopened, "optHourly")->isChecked());
    EXPECT_EQ(shown(&reopened, "HourTimeMinutes"), "25");
    EXPECT_TRUE(child<QRadioButton>(&reopened, "optCalcAll")->isChecked());
    EXPECT_TRUE(child<QRadioButton>(&reopened, "modeTest")->isChecked());
}

// Without the key in the file every process would start from its own "yesterday", not the date shown.
TEST_F(ScheduleForm, ADefaultLastRunTheFileLacksIsStoredAsShown)
{
    // Reads the file as raw text, empty when it cannot be opened, to see which keys were written.
    const auto fileText = [this] {
        QFile file(QString::fromStdString(configFile()));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    };
    {
        QFile file(QString::fromStdString(configFile()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A minimal file with one option and no DEFAULT_LAST_RUN key.
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<nvxconfigurationxml><spec version=\"1\" "
                   "encrypted=\"False\"/><data><OPTIONS><LOG_VERBOSITY>1</LOG_VERBOSITY></OPTIONS></data>"
                   "</nvxconfigurationxml>\n");
    }
    restartProgram();
    ASSERT_EQ(fileText().find("DEFAULT_LAST_RUN"), std::string::npos) << "as the shipped sample";
    std::string shown;
    {
        CommonConfigNTSvc form;
        shown = shownDate(&form);
        // Save writes the shown default last run into the file even though nothing on the form was
        // changed.
        form.toolAction("save")->trigger();
        EXPECT_EQ(prompts(), std::vector<std::string>{"Saved successfully"});
    }
    EXPECT_NE(fileText().find("DEFAULT_LAST_RUN"), std::string::npos);
    // Another process, started days later, starts from the date the form showed.
    const vb::VbDate later = vb::DateAdd("d", 3, vb::Now());
    // The clock is moved three days ahead only while the configuration reloads and is then
    // restored. The stored key must still give the date the form showed.
    vb::setClock([later] { return later; });
    restartProgram();
    vb::setClock({});
    EXPECT_EQ(vb::FormatDate(importing::defaultLastRunDate(item(LastRunKey)), "yyyy-mm-dd hh:nn:ss"), shown);
}

// The mode is stored and shown only: a line of its own beside the choice says that the service writes
// whatever is chosen, whole and apart from the choices' own captions.
TEST_F(ScheduleForm, TheModeChoiceSaysTheServiceImportsForRealWhicheverIsChosen)
{
    CommonConfigNTSvc form;
    // Shown, with events processed, so geometry and visibility reflect a real layout.
    form.show();
    QApplication::processEvents();
    auto* real = child<QRadioButton>(&form, "modeReal");
    auto* test = child<QRadioButton>(&form, "modeTest");
    auto* note = child<QLabel>(&form, "modeNote");
    EXPECT_EQ(real->text(), "Real");
    EXPECT_EQ(test->text(), "Test (Kest DRAV is NEVER modified)");
    EXPECT_EQ(note->text(),
              "Whichever is chosen, the service imports for real:\nit writes into Kest DRAV and moves the last runs.");
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->parentWidget(), child<QGroupBox>(&form, "frameMode")) << "beside the choice";
    for (const QRadioButton* choice : {real, test}) {
        // The note must not overlap either option button.
        EXPECT_FALSE(note->geometry().intersects(choice->geometry())) << choice->objectName().toStdString();
    }
    // At least its size hint in both directions, so none of its text is cut off.
    EXPECT_GE(note->height(), note->sizeHint().height()) << "its text whole";
    EXPECT_GE(note->width(), note->sizeHint().width()) << "its text whole";
}

TEST(Screenshots, CommonConfigNTSvc)
{
    ui::guitest::AppFolder folder;
    CommonConfigNTSvc form;
    ui::guitest::screenshot(&form, "CommonConfigNTSvc");
}

TEST(Screenshots, CommonConfigNTSvcWithAnUnreadableDate)
{
    ui::guitest::AppFolder folder;
    ui::guitest::RecordingPresenter presenter;
    // An unreadable last-run date and a minutely interval of -5 together, so the screenshot shows
    // the form with both problems at once.
    foundation::AppConfig().setItem(LastRunKey, "2024-03-05T14:07:09");
    foundation::AppConfig().setItem(std::string(Base) + "SCHEDULE\\MINUTELY_MINUTE", "-5");
    CommonConfigNTSvc form;
    ui::guitest::screenshot(&form, "CommonConfigNTSvcWithAnUnreadableDate");
}
