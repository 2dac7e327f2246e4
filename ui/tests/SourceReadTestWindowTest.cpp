#include <QTime>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <optional>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "import/ProgramEntryPoint.h"
#include "import/tests/CsvTargetRoadFixture.h"
#include "ui/CommonTestSource.h"
#include "ui/NVXdtPicker.h"
#include "ui/testing/GuiTesting.h"

using namespace ui;

namespace {

// The source read test against the MySQL-dialect source of the road fixture, with a few more tags:
// FT101 (2 before 10:00, then 6, 4 and 8 inside 10:00-11:00, 100 after), LVL (a level falling from
// 100 to 90) and a text table with MSG.
class SourceReadWindow : public CsvTargetRoadFixture
{
  protected:
    SourceReadWindow()
        : CsvTargetRoadFixture("UISRC")
    {
    }

    void SetUp() override
    {
        CsvTargetRoadFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        sql("INSERT INTO " + m_sourceDb +
            ".hist (ts, tag, val) VALUES ('2024-03-05 09:30:00','FT101',2), ('2024-03-05 10:10:00','FT101',6), "
            "('2024-03-05 10:30:00','FT101',4), ('2024-03-05 10:50:00','FT101',8), ('2024-03-05 "
            "11:10:00','FT101',100), "
            "('2024-03-05 10:00:00','LVL',100), ('2024-03-05 10:01:00','LVL',97), ('2024-03-05 10:02:00','LVL',97.5), "
            "('2024-03-05 10:03:00','LVL',90)");
        sql("CREATE TABLE " + m_sourceDb + ".notes (ts DATETIME NOT NULL, tag VARCHAR(64) NOT NULL, val VARCHAR(64))");
        sql("INSERT INTO " + m_sourceDb +
            ".notes (ts, tag, val) VALUES ('2024-03-05 10:05:00','MSG','first'), ('2024-03-05 10:45:00','MSG','last "
            "one')");
        ASSERT_TRUE(importing::startUp(""));
        for (const auto& [key, value] : std::map<std::string, std::string>{{"V58237\\TABLE_COUNT", "2"},
                                                                           {"V58237\\TABLE2\\NAME", "notes"},
                                                                           {"V58237\\TABLE2\\DATE_COL", "ts"},
                                                                           {"V58237\\TABLE2\\TAG_COL", "tag"},
                                                                           {"V58237\\TABLE2\\VALUE_COL", "val"}}) {
            foundation::AppConfig().setItem(key, value);
        }
        presenter.emplace();
    }
    void TearDown() override
    {
        presenter.reset();
        CsvTargetRoadFixture::TearDown();
    }

    struct Read
    {
        const char* button;
        const char* tag;
        const char* statistic;
        const char* from;
        const char* to;
        const char* high;
        const char* deadBand;
    };

    // Fills the boxes as an operator would, clicks and returns the message shown.
    foundation::MsgBoxRequest read(CommonTestSource& window, const Read& r)
    {
        const auto at = [](const char* time) {
            const QTime t = QTime::fromString(time, "HH:mm");
            return vb::makeDate(2024, 3, 5, t.hour(), t.minute());
        };
        window.findChild<QLineEdit*>("stag")->setText(r.tag);
        window.findChild<QLineEdit*>("stat")->setText(r.statistic);
        window.findChild<NVXdtPicker*>("dateS")->setDateValue(at(r.from));
        window.findChild<NVXdtPicker*>("dateE")->setDateValue(at(r.to));
        window.findChild<QLineEdit*>("HighRange")->setText(r.high);
        window.findChild<QLineEdit*>("DeadBand")->setText(r.deadBand);
        presenter->messages.clear();
        window.findChild<QPushButton*>(r.button)->click();
        EXPECT_EQ(presenter->messages.size(), 1u);
        return presenter->messages.empty() ? foundation::MsgBoxRequest{} : presenter->messages.back();
    }

    std::optional<guitest::RecordingPresenter> presenter;
};

} // namespace

TEST_F(SourceReadWindow, ReadsEveryStatisticFamilyFromTheSource)
{
    CommonTestSource window;
    struct Case
    {
        const char* name;
        Read read;
        const char* answer;
        std::optional<std::string> title;
    };
    const char* invalid = "Input Validation Failed. Try different input.";
    const Case cases[] = {
        {"average", {"Command1", "FT101", "AVERAGE", "10:00", "11:00", "", ""}, "6", "Double Result"},
        {"hold", {"Command1", "FT101", "FIRSTHOLD", "10:00", "11:00", "", ""}, "6", "Double Result"},
        {"time-weighted average", {"Command1", "FT101", "TWA", "10:00", "11:00", "", ""}, "5", "Double Result"},
        {"time in state", {"Command1", "FT101", "TIMEGT(5)", "10:00", "11:00", "", ""}, "30", "Double Result"},
        {"inventory", {"Command1", "LVL", "INVENTORY", "10:00", "11:00", "", ""}, "10.5", "Double Result"},
        {"inventory with a dead band",
         {"Command1", "LVL", "INVENTORY", "10:00", "11:00", "", "5"},
         "7.5",
         "Double Result"},
        {"text", {"Command2", "hist@@FT101", "LAST", "10:00", "11:00", "", ""}, "8", "Text Result"},
        {"text of a text table",
         {"Command2", "notes@@MSG", "LAST", "10:00", "11:00", "", ""},
         "last one",
         "Text Result"},
        {"a high range filter", {"Command1", "FT101", "AVERAGE", "10:00", "11:00", "5", ""}, "4", "Double Result"},
        // A fresh engine per click: the filter of the last read is gone, and an empty box is no bound, not 0.
        {"an empty high range box", {"Command1", "FT101", "AVERAGE", "10:00", "11:00", "", ""}, "6", "Double Result"},
        {"an empty window", {"Command1", "FT101", "AVERAGE", "13:00", "14:00", "", ""}, "[NULL]", "Double Result"},
        {"an empty window of text",
         {"Command2", "notes@@MSG", "LAST", "13:00", "14:00", "", ""},
         "[NULL]",
         "Text Result"},
        {"no statistic", {"Command1", "FT101", "", "10:00", "11:00", "", ""}, invalid, std::nullopt},
        {"no tag", {"Command2", "", "LAST", "10:00", "11:00", "", ""}, invalid, std::nullopt},
        {"a range that is not a number",
         {"Command1", "FT101", "AVERAGE", "10:00", "11:00", "abc", ""},
         invalid,
         std::nullopt},
        {"a dead band that is not a number",
         {"Command1", "LVL", "INVENTORY", "10:00", "11:00", "", "x5"},
         invalid,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const foundation::MsgBoxRequest shown = read(window, c.read);
        EXPECT_EQ(shown.prompt, c.answer);
        EXPECT_EQ(shown.title, c.title);
    }
}

TEST_F(SourceReadWindow, AFailedConnectionDoesNotStick)
{
    CommonTestSource window;
    const std::string dsn = foundation::AppConfig().item("V58237\\DB_CONN_OLE_DB_PROVIDER");
    foundation::AppConfig().setItem("V58237\\DB_CONN_OLE_DB_PROVIDER", "nvx_no_such_dsn");
    const Read average{"Command1", "FT101", "AVERAGE", "10:00", "11:00", "", ""};
    EXPECT_EQ(read(window, average).prompt, "Unable to Connect To Source");
    foundation::AppConfig().setItem("V58237\\DB_CONN_OLE_DB_PROVIDER", dsn);
    EXPECT_EQ(read(window, average).prompt, "6");
}
