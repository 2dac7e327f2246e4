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

TEST_F(MsgBoxTest, SilentBoxLogsABannerAndAnswersTheDefault)
{
    EXPECT_EQ(m_box.NvxMsgBox(std::string("Overwrite?"), 4 + 0x100), 7);
    const std::string banner =
        "09:00:00 : " + std::string(31, '=') + " SILENT NVXMSGBOX " + std::string(31, '=') + "\n";
    const std::string closing = "09:00:00 : " + std::string(77, '=') + "\n";
    EXPECT_EQ(logText(),
              banner + "09:00:00 : PROMPT= Overwrite?\n09:00:00 : BUTTONS= 260\n" + "09:00:00 : ANSWER= NO\n" +
                  closing);
    EXPECT_EQ(std::string(31, '=').size() * 2 + std::string(" SILENT NVXMSGBOX ").size(), 80u);
}

TEST_F(MsgBoxTest, OptionalArgumentsAreLoggedOnlyWhenPassed)
{
    m_box.NvxMsgBox(vb::Variant(int32_t(42)), 0x30, std::string("Unable to start"), std::string("help.chm"), 7);
    const std::string text = logText();
    EXPECT_NE(text.find("PROMPT= 42\n09:00:00 : BUTTONS= 48\n09:00:00 : TITLE= Unable to start\n"
                        "09:00:00 : HELPFILE= help.chm\n09:00:00 : CONTEXT= 7\n09:00:00 : ANSWER= OK\n"),
              std::string::npos)
        << text;

    m_box.NvxMsgBox(std::string("no extras"), 0, std::nullopt, std::nullopt, 3);
    const std::string second = logText().substr(text.size());
    EXPECT_EQ(second.find("TITLE="), std::string::npos);
    EXPECT_EQ(second.find("HELPFILE="), std::string::npos);
    EXPECT_NE(second.find("CONTEXT= 3"), std::string::npos);
}

TEST_F(MsgBoxTest, PresetAnswerHoldsForTheNextSilentBoxOnly)
{
    m_box.setAnswer(2);
    EXPECT_EQ(m_box.NvxMsgBox(std::string("q"), 4), 2);
    EXPECT_EQ(m_box.NvxMsgBox(std::string("q"), 4), 6);
    m_box.setAnswer(0);
    EXPECT_EQ(m_box.NvxMsgBox(std::string("q"), 4), 0);
    EXPECT_NE(logText().find("ANSWER= \n"), std::string::npos);
    m_box.setAnswer(9); // not an answer code: the default button answers
    EXPECT_EQ(m_box.NvxMsgBox(std::string("q"), 5), 4);
}

TEST_F(MsgBoxTest, PresenterShowsInteractiveBoxesButNeverSilentOnes)
{
    ScriptedPresenter presenter;
    m_box.setPresenter(&presenter);
    EXPECT_EQ(m_box.NvxMsgBox(std::string("silent"), 4), 6);
    EXPECT_TRUE(presenter.shown.empty());

    m_box.setSilentOperation(false);
    EXPECT_EQ(m_box.NvxMsgBox(std::string("Save?"), 4, std::string("Title")), 7);
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(presenter.shown[0].prompt, "Save?");
    EXPECT_EQ(presenter.shown[0].buttons, 4);
    EXPECT_EQ(presenter.shown[0].title, std::optional<std::string>("Title"));
    EXPECT_FALSE(presenter.shown[0].helpFile.has_value());

    // Without a presenter nothing can wait for a person: the box answers like a silent one.
    m_box.setPresenter(nullptr);
    EXPECT_EQ(m_box.NvxMsgBox(std::string("no window"), 3), 6);
}

TEST(MsgBoxWithoutLog, SilentBoxStillAnswers)
{
    NVXmsgBoxHandler box;
    box.setSilentOperation(true);
    EXPECT_EQ(box.NvxMsgBox(std::string("x"), 1 + 0x100), 2);
}
