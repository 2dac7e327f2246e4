#include <QAction>
#include <QDateTimeEdit>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

#include "foundation/NVXConfiguration.h"
#include "setup/CommonConfigNTSvc.h"
#include "setup/tests/SetupTesting.h"

using namespace setup;
using namespace setup::testing;

namespace {

using ScheduleForm = SetupFixture;

constexpr const char* Base = "OPTIONS\\AUTOMATED_IMPORT\\";

std::string schedule(const std::string& name)
{
    return item(std::string(Base) + "SCHEDULE\\" + name);
}

void typeInto(QWidget* form, const char* box, const char* text)
{
    child<QLineEdit>(form, box)->setText(text);
}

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
        const char* hour;
    };
    for (const Case& c :
         {Case{"-5", "10", "0"}, Case{"2000", "1440", "0"}, Case{"never", "10", "0"}, Case{"15", "15", "0"}}) {
        SCOPED_TRACE(c.stored);
        store(std::string(Base) + "SCHEDULE\\MINUTELY_MINUTE", c.stored);
        store(std::string(Base) + "SCHEDULE\\DAILY_HOUR", "late");
        CommonConfigNTSvc form;
        EXPECT_EQ(shown(&form, "MinutelyMinutes"), c.minutely);
        EXPECT_EQ(shown(&form, "dayTimeHour"), c.hour);
    }
}

TEST_F(ScheduleForm, LastRunDateIsWrittenAndReadInTheFixedForm)
{
    CommonConfigNTSvc form;
    child<QDateTimeEdit>(&form, "dtStart")->setDateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    form.toolAction("check")->trigger();
    EXPECT_EQ(item(std::string(Base) + "DEFAULT_LAST_RUN"), "03-05-2024 14:07:09");
    CommonConfigNTSvc reopened;
    EXPECT_EQ(child<QDateTimeEdit>(&reopened, "dtStart")->dateTime(), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    EXPECT_TRUE(presenter.messages.empty());
}

TEST_F(ScheduleForm, EveryLastRunDateTheServiceReadsIsShownAndSavedUnchanged)
{
    struct Case
    {
        const char* stored;
        QDateTime shown;
    };
    const QDateTime at1407(QDate(2024, 3, 5), QTime(14, 7, 9));
    const Case cases[] = {
        {"03-05-2024 14:07:09", at1407},
        {"2024-03-05 14:07:09", at1407},
        {"3/5/2024 2:07:09 PM", at1407},
        {"5-Mar-2024 14:07:09", at1407},
        {" 03/05/24 14:07:09 ", at1407},
        {"03-05-2024", QDateTime(QDate(2024, 3, 5), QTime(0, 0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        presenter.messages.clear();
        store(std::string(Base) + "DEFAULT_LAST_RUN", c.stored);
        {
            CommonConfigNTSvc form;
            EXPECT_EQ(child<QDateTimeEdit>(&form, "dtStart")->dateTime(), c.shown);
            child<QRadioButton>(&form, "optHourly")->setChecked(true); // something to save
            form.toolAction("save")->trigger();
            EXPECT_EQ(prompts(), std::vector<std::string>{"Saved successfully"});
        }
        restartProgram();
        EXPECT_EQ(item(std::string(Base) + "DEFAULT_LAST_RUN"), c.stored);
        EXPECT_EQ(schedule("HOURLY"), "YES");
        store(std::string(Base) + "SCHEDULE\\HOURLY", "NO");
    }
}

TEST_F(ScheduleForm, AfterAFailedRefreshApplyAndSaveStoreNothing)
{
    for (const char* text : {"yesterday", "13-05-2024 14:07:09", "02-30-2024 00:00:00", ""}) {
        SCOPED_TRACE(text);
        presenter.messages.clear();
        store(std::string(Base) + "DEFAULT_LAST_RUN", text);
        store(std::string(Base) + "SCHEDULE\\HOURLY", "YES");
        store(std::string(Base) + "SCHEDULE\\DAILY_HOUR", "5");
        ASSERT_TRUE(foundation::AppConfig().SaveConfig());
        QFile file(QString::fromStdString(configFile()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        CommonConfigNTSvc form;
        EXPECT_EQ(shown(&form, "dayTimeHour"), "") << "boxes after the date keep their design values";
        form.toolAction("check")->trigger();
        form.toolAction("save")->trigger();
        const std::string refused = "Unable to apply settings: the form could not show the stored configuration "
                                    "when it opened, so nothing was stored.";
        EXPECT_EQ(prompts(), (std::vector<std::string>{"Failed to refresh UI from CONFIG", refused, refused}));
        EXPECT_FALSE(foundation::AppConfig().ChangeWasMade());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
    }
}

TEST_F(ScheduleForm, OverflowEndsApplyAfterTheKeysBeforeIt)
{
    CommonConfigNTSvc form;
    typeInto(&form, "dayTimeHour", "5");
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
    EXPECT_EQ(item(std::string(Base) + "SUBMIT_CALC_REQUEST"), "YES");
    EXPECT_EQ(item(std::string(Base) + "REAL_OPERATION_MODE"), "NO");
    CommonConfigNTSvc reopened;
    EXPECT_TRUE(child<QRadioButton>(&reopened, "optHourly")->isChecked());
    EXPECT_EQ(shown(&reopened, "HourTimeMinutes"), "25");
    EXPECT_TRUE(child<QRadioButton>(&reopened, "optCalcAll")->isChecked());
    EXPECT_TRUE(child<QRadioButton>(&reopened, "modeTest")->isChecked());
}

TEST(Screenshots, CommonConfigNTSvc)
{
    ui::guitest::AppFolder folder;
    CommonConfigNTSvc form;
    ui::guitest::screenshot(&form, "CommonConfigNTSvc");
}
