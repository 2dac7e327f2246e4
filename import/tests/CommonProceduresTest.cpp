/*
 * Tests three groups of helpers: date-token expansion in file-name templates, configuration saving
 * behind an optional password form, and program entry-point helpers for command lines, numeric
 * settings and window captions. The save tests run in a fixture that points the application
 * configuration at a temporary XML file and swaps in a fake password form through the run-window
 * factories. The fake form's counters are static, so the test reads them after the code under test
 * has created and shown its own instance.
 */
#include "import/CommonProcedures.h"

#include <gtest/gtest.h>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/tests/TempFolder.h"
#include "import/ConfigKeys.h"
#include "import/ProgramEntryPoint.h"
#include "import/RunWindows.h"
#include "platform/xml/XmlDocumentElement.h"

using importing::ExpandDateTemplate;

TEST(CommonProcedures, ExpandDateTemplateReplacesTheFirstTokenOfEachGroup)
{
    const vb::VbDate d = vb::makeDate(2024, 3, 5, 7, 8, 9);
    struct Case
    {
        const char* name;
        const char* in;
        const char* out;
    };
    // With the date 2024-03-05 07:08:09, only the first token of each group is replaced: in
    // "{m}-{mm}" the short month token becomes 3 and the later "{mm}" stays literal, while
    // "{hh}{nn}{yy}" expands fully to 070824 because each token is the first of its group.
    const Case cases[] = {
        {"upper-case tokens", "Data_{YYYY}{MM}{DD}.csv", "Data_20240305.csv"},
        {"the short form wins and the long stays", "{m}-{mm}", "3-{mm}"},
        {"four digits before two", "{yy}{yyyy}", "{yy}2024"},
        {"only the first occurrence", "{dd}{dd}", "05{dd}"},
        {"hours and minutes", "{h}{hh}_{nn}{n}", "7{hh}_{nn}8"},
        {"two-digit forms alone", "{hh}{nn}{yy}", "070824"},
        {"no tokens", "plain.csv", "plain.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExpandDateTemplate(c.in, d), c.out);
    }
}

namespace {

// Each showModal call adds one to shown and copies the static cancel flag into Cancelled, so a
// test chooses the user's answer before calling the code that opens the form.
struct FakePasswordForm : importing::ConfigPasswordForm
{
    static inline int shown = 0;
    static inline bool cancel = false;
    void showModal() override
    {
        ++shown;
        Cancelled = cancel;
    }
};

struct SaveFixture : ::testing::Test
{
    TempFolder folder;
    // The configuration path is set and the run-control keys are defined before ReadConfig, and
    // shown is reset because static counts carry over between tests.
    void SetUp() override
    {
        foundation::resetAppServices();
        platform::xml::installXmlComponent();
        auto& config = foundation::AppConfig();
        config.setPath(folder.file("v58237.xml"));
        importing::defineRunControlKeys(config, vb::makeDate(2024, 3, 1));
        ASSERT_TRUE(config.ReadConfig());
        FakePasswordForm::shown = 0;
        importing::RunWindowFactories f;
        f.configPassword = [] { return std::make_unique<FakePasswordForm>(); };
        importing::setRunWindowFactories(f);
    }
    void TearDown() override
    {
        // Clearing the factories stops later tests from receiving the fake form.
        importing::setRunWindowFactories({});
        foundation::resetAppServices();
    }
};

} // namespace

TEST_F(SaveFixture, ProtectedSaveAsksInteractivelyAndNeverInSilentOperation)
{
    auto& config = foundation::AppConfig();
    // Saving with nothing changed succeeds without opening the form.
    EXPECT_TRUE(importing::SaveConfigurationProtected()) << "nothing changed";
    config.setItem(importing::key::PasswordProtectConfig, "YES");
    FakePasswordForm::cancel = true;
    EXPECT_FALSE(importing::SaveConfigurationProtected());
    EXPECT_EQ(FakePasswordForm::shown, 1);
    FakePasswordForm::cancel = false;
    EXPECT_TRUE(importing::SaveConfigurationProtected());
    EXPECT_EQ(FakePasswordForm::shown, 2);

    // In silent operation the save succeeds without the form, and the new last-run value is
    // checked in the written file.
    foundation::AppMsgBox().setSilentOperation(true);
    config.setItem(importing::key::DefaultLastRun, "03-01-2024 10:00:00");
    EXPECT_TRUE(importing::SaveConfigurationProtected());
    EXPECT_EQ(FakePasswordForm::shown, 2) << "no form in silent operation";
    EXPECT_NE(readWholeFile(folder.file("v58237.xml")).find("03-01-2024 10:00:00"), std::string::npos);
}

TEST(ProgramEntryPoint, ServiceModeNeedsExactlyNtservice)
{
    EXPECT_TRUE(importing::isServiceCommandLine("NTSERVICE"));
    EXPECT_TRUE(importing::isServiceCommandLine("ntservice"));
    EXPECT_FALSE(importing::isServiceCommandLine(" NTSERVICE"));
    EXPECT_FALSE(importing::isServiceCommandLine("NTSERVICE "));
    EXPECT_FALSE(importing::isServiceCommandLine("NTSERVICE now"));
    EXPECT_FALSE(importing::isServiceCommandLine(""));
    // commandLineOf drops argv[0] and joins the remaining arguments with single spaces.
    char a0[] = "v58237", a1[] = "NTSERVICE", a2[] = "x";
    char* argv[] = {a0, a1, a2};
    EXPECT_EQ(importing::commandLineOf(3, argv), "NTSERVICE x");
}

TEST(ProgramEntryPoint, NumericSettingsAreClampedBeforeNarrowing)
{
    struct Case
    {
        const char* text;
        int16_t verbosity, keepDays;
    };
    // Verbosity is clamped to 0..9, and keep-days to 7..1000 with 30 for text that is not a
    // number; "5000" gives 9 and 1000, and even a value too large for int16_t clamps rather than
    // wraps.
    const Case cases[] = {
        {"12", 9, 12},
        {"-3", 0, 7},
        {"abc", 0, 30},
        {"", 0, 30},
        {"3", 3, 7},
        {"5000", 9, 1000},
        {"99999999999999999999", 9, 1000},
        {"2.5", 2, 7},
        {"1e300", 9, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(importing::clampedVerbosity(c.text), c.verbosity);
        EXPECT_EQ(importing::clampedKeepLogs(c.text), c.keepDays);
    }
}

TEST(ProgramEntryPoint, CaptionEndsWithTheFolderOnlyWhenAsked)
{
    const std::string base = importing::interactiveCaption("NO");
    EXPECT_NE(base.find(" - Interactive Mode"), std::string::npos);
    // The suffix " - Interactive Mode" is 19 characters long, so it must end the caption.
    EXPECT_EQ(base.substr(base.size() - 19), " - Interactive Mode");
    EXPECT_NE(importing::interactiveCaption("  yes ").find(" - Interactive Mode - /"), std::string::npos);
    EXPECT_EQ(importing::serviceCaption(), "58237");
}
