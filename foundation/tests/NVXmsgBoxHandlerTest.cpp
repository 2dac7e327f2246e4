/*
 * Tests NVXmsgBoxHandler. The tests cover the default answer worked out from a button code, silent
 * boxes that log their text and answer without asking, a preset answer that holds for one box
 * only, and a presenter that shows interactive boxes. The fixture fixes the clock at 09:00 and
 * logs to a temporary folder with a buffer of one entry, so each box's log line can be read back
 * at once as "09:00:00 : " followed by the text.
 */
#include "foundation/NVXmsgBoxHandler.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/NVXLoggerTXT.h"
#include "foundation/tests/TempFolder.h"

using foundation::MsgBoxRequest;
using foundation::NVXmsgBoxHandler;

namespace {

class MsgBoxTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        vb::setClock([] { return vb::makeDate(2024, 3, 7, 9, 0, 0); });
        m_log.setLogPath(m_home.path());
        m_log.setEnabled(true);
        m_log.setBufferLength(1);
        m_box.setLogHandler(&m_log);
        m_box.setSilentOperation(true);
    }
    void TearDown() override { vb::setClock({}); }

    std::string logText() const { return readWholeFile(m_log.currentFile()); }

    TempFolder m_home;
    foundation::NVXLoggerTXT m_log;
    NVXmsgBoxHandler m_box;
};

// Records every request it is shown and returns answer. That lets a test tell the presenter's
// reply apart from the default answer.
class ScriptedPresenter : public foundation::MsgBoxPresenter
{
  public:
    int32_t show(const MsgBoxRequest& request) override
    {
        shown.push_back(request);
        return answer;
    }
    int32_t answer = NVXmsgBoxHandler::vbNo;
    std::vector<MsgBoxRequest> shown;
};

} // namespace

TEST(MsgBoxDefaults, DefaultButtonPicksTheAnswer)
{
    struct Case
    {
        int32_t buttons;
        int32_t answer;
    };
    // For the same low value, adding 0x100 or 0x200 can change the answer. 0x300 answers like
    // 0x100, adding 0x30 changes nothing, and where the offset picks no other answer, the answer
    // without an offset holds, as in 1 + 0x200 and 4 + 0x200.
    const Case cases[] = {
        {0, 1},
        {0x100, 1},
        {0x200, 1},
        {1, 1},
        {1 + 0x100, 2},
        {1 + 0x200, 1},
        {2, 3},
        {2 + 0x100, 4},
        {2 + 0x200, 5},
        {3, 6},
        {3 + 0x100, 7},
        {3 + 0x200, 2},
        {3 + 0x300, 7},
        {4, 6},
        {4 + 0x100, 7},
        {4 + 0x200, 6},
        {5, 4},
        {5 + 0x100, 2},
        {5 + 0x200, 4},
        {6, 1},
        {7 + 0x100, 1},
        {0x30, 1},
        {4 + 0x30 + 0x100, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        EXPECT_EQ(NVXmsgBoxHandler::defaultAnswer(c.buttons), c.answer);
    }
}

TEST_F(MsgBoxTest, SilentBoxLogsItsTitleAndTextAsOneLineAndAnswersTheDefault)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> title;
        std::string prompt;
        const char* line;
    };
    // A title is joined to the text with ": ". CR, LF and runs of them inside the text each
    // collapse to one space, and an absent or empty title leaves the text alone.
    const Case cases[] = {
        {"no title", std::nullopt, "Overwrite?", "Overwrite?"},
        {"title and a text of several lines",
         std::string("Failed to connect to Kest DRAV"),
         "Error :\n1045 - Access denied\r\n\r\nThe password was read from 'x'.",
         "Failed to connect to Kest DRAV: Error : 1045 - Access denied The password was read from 'x'."},
        {"empty title", std::string(), "text", "text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log size is taken first, so only this box's new line is compared.
        const size_t before = logText().size();
        // Buttons 4 + 0x100 give 7 in the default table, and a silent box returns exactly that.
        EXPECT_EQ(m_box.NvxMsgBox(c.prompt, 4 + 0x100, c.title, std::string("help.chm"), 7), 7);
        EXPECT_EQ(logText().substr(before), "09:00:00 : " + std::string(c.line) + "\n");
    }
}

TEST_F(MsgBoxTest, PresetAnswerHoldsForTheNextSilentBoxOnly)
{
    m_box.setAnswer(2);
    EXPECT_EQ(m_box.NvxMsgBox(std::string("q"), 4), 2);
    // The preset was used up by the previous box, so the default for 4, which is 6, answers.
    EXPECT_EQ(m_box.NvxMsgBox(std::string("q"), 4), 6);
    m_box.setAnswer(0);
    // 0 is accepted as a preset answer and returned as it is.
    EXPECT_EQ(m_box.NvxMsgBox(std::string("q"), 4), 0);
    m_box.setAnswer(9); // not an answer code: the default button answers
    EXPECT_EQ(m_box.NvxMsgBox(std::string("q"), 5), 4);
}

TEST_F(MsgBoxTest, PresenterShowsInteractiveBoxesButNeverSilentOnes)
{
    ScriptedPresenter presenter;
    m_box.setPresenter(&presenter);
    // The box is silent, so the presenter is skipped and the default 6 answers.
    EXPECT_EQ(m_box.NvxMsgBox(std::string("silent"), 4), 6);
    EXPECT_TRUE(presenter.shown.empty());

    m_box.setSilentOperation(false);
    // 7 comes from the presenter, not from the default, which is 6 for these buttons.
    EXPECT_EQ(m_box.NvxMsgBox(std::string("Save?"), 4, std::string("Title")), 7);
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(presenter.shown[0].prompt, "Save?");
    EXPECT_EQ(presenter.shown[0].buttons, 4);
    EXPECT_EQ(presenter.shown[0].title, std::optional<std::string>("Title"));
    // No help file was passed, so the request carries none.
    EXPECT_FALSE(presenter.shown[0].helpFile.has_value());

    // Without a presenter nothing can wait for a person: the box answers like a silent one.
    m_box.setPresenter(nullptr);
    EXPECT_EQ(m_box.NvxMsgBox(std::string("no window"), 3), 6);
}

TEST(MsgBoxWithoutLog, SilentBoxStillAnswers)
{
    NVXmsgBoxHandler box;
    box.setSilentOperation(true);
    // With no log handler set, a silent box still returns the default answer from the table.
    EXPECT_EQ(box.NvxMsgBox(std::string("x"), 1 + 0x100), 2);
}
