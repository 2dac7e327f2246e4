/*
 * Drives the two configuration-password dialogs through their named child widgets, as an operator
 * would, and checks what they report through the fixture's recorded messages. The change form must
 * check that the current password matches, that the two new entries match and that the new
 * password is long enough, counted in characters. Every exit other than an accepted OK must read
 * as cancelled on both forms. The ask form is driven through SaveConfigurationProtected, which
 * must keep it open until the exact stored password is typed and then finish the save.
 */
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "foundation/NVXConfiguration.h"
#include "import/CommonProcedures.h"
#include "setup/CommonAskForConfigPassword.h"
#include "setup/CommonChangeConfigPassword.h"
#include "setup/tests/SetupTesting.h"

using namespace setup;
using namespace setup::testing;

namespace {

using ConfigPassword = SetupFixture;

// Sets the text without key events, converting the UTF-8 literal so that a non-ASCII entry such as
// é arrives as a single character.
void type(QWidget* form, const char* name, const char* text)
{
    child<QLineEdit>(form, name)->setText(QString::fromUtf8(text));
}

void clickOk(QWidget* form)
{
    QTest::mouseClick(child<QPushButton>(form, "btnOK"), Qt::LeftButton);
}

} // namespace

TEST_F(ConfigPassword, ChangeFormChecksCurrentPasswordMatchAndLength)
{
    struct Case
    {
        const char* name;
        const char* old;
        const char* new1;
        const char* new2;
        const char* message; // nullptr: accepted
    };
    // Every case must match the current password 60728, and a trailing blank already makes it
    // differ. ééééé is ten UTF-8 bytes but five characters and is accepted, so the length rule
    // counts characters.
    const Case cases[] = {
        {"accepted at 5 characters", "60728", "abcde", "abcde", nullptr},
        {"wrong current password", "60729", "abcde", "abcde", "Provided Current Password is invalid"},
        {"current password compared with case", "60728 ", "abcde", "abcde", "Provided Current Password is invalid"},
        {"entries differing in case", "60728", "abcde", "abcdE", "New passwords do not match."},
        {"4 characters", "60728", "abcd", "abcd", "Password must be at least 5 characters long."},
        {"empty", "60728", "", "", "Password must be at least 5 characters long."},
        {"5 characters beyond ASCII", "60728", "ééééé", "ééééé", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter.messages.clear();
        CommonChangeConfigPassword form;
        form.show();
        type(&form, "pOld", c.old);
        type(&form, "pNew1", c.new1);
        type(&form, "pnew2", c.new2);
        clickOk(&form);
        if (c.message) {
            // A refusal shows exactly one message and keeps the dialog open for another try.
            // Cancelled() stays true until an OK is accepted.
            ASSERT_EQ(prompts(), std::vector<std::string>{c.message});
            EXPECT_EQ(presenter.messages[0].title, "Unable to change password");
            EXPECT_TRUE(form.isVisible()) << "stays open";
            EXPECT_TRUE(form.Cancelled());
        } else {
            EXPECT_TRUE(presenter.messages.empty());
            EXPECT_FALSE(form.isVisible());
            EXPECT_FALSE(form.Cancelled());
            EXPECT_EQ(form.newPassword(), c.new1);
        }
    }
    EXPECT_EQ(foundation::AppConfig().item("OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD"), "60728")
        << "the form stores nothing";
}

TEST_F(ConfigPassword, EveryWayOutButOkCountsAsCancel)
{
    // The three exits are the Cancel button, the Escape key and a direct close(). Each is applied
    // to both forms after valid entries are typed, so correct entries alone never make a form
    // report success.
    const std::function<void(QDialog&)> ways[] = {
        [](QDialog& d) { QTest::mouseClick(child<QPushButton>(&d, "btnCancel"), Qt::LeftButton); },
        [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); },
        [](QDialog& d) { d.close(); },
    };
    for (const auto& leave : ways) {
        CommonChangeConfigPassword change;
        change.show();
        type(&change, "pOld", "60728");
        type(&change, "pNew1", "abcde");
        type(&change, "pnew2", "abcde");
        leave(change);
        EXPECT_TRUE(change.Cancelled());
        CommonAskForConfigPassword ask;
        ask.show();
        type(&ask, "pOld", "60728");
        leave(ask);
        EXPECT_TRUE(ask.Cancelled());
    }
}

TEST_F(ConfigPassword, AskFormStaysOpenUntilTheRightPasswordAndTheSaveGoesOn)
{
    foundation::NVXConfiguration& config = foundation::AppConfig();
    config.setItem("OPTIONS\\PASSWORD_PROTECT_CONFIG", "YES");
    config.setItem("OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD", "Sesame");
    config.setItem("OPTIONS\\INSTANCE_SERVICE_NAME", "protected-save");
    // Counts how often the modal hook fires, so a second prompt after the right password would
    // show up here.
    int shown = 0;
    ui::guitest::whenModalShown([&](QWidget* modal) {
        ++shown;
        EXPECT_EQ(modal->windowTitle(), "Configuration is password protected");
        // These entries differ in case, are empty, or have a trailing blank. Each is refused while
        // the dialog stays up, so the comparison is exact.
        for (const char* wrong : {"sesame", "", "Sesame "}) {
            type(modal, "pOld", wrong);
            clickOk(modal);
            EXPECT_TRUE(modal->isVisible());
        }
        type(modal, "pOld", "Sesame");
        clickOk(modal);
    });
    // Returns true only after the right password is given and the save it guards has run.
    EXPECT_TRUE(importing::SaveConfigurationProtected());
    EXPECT_EQ(shown, 1);
    ASSERT_EQ(prompts(), std::vector<std::string>(3, "Provided Current Password is invalid"));
    EXPECT_EQ(presenter.messages[0].title, "Invalid Password");
    // Reloading from disk shows that the service name was written to the file and not only held in
    // memory.
    restartProgram();
    EXPECT_EQ(foundation::AppConfig().item("OPTIONS\\INSTANCE_SERVICE_NAME"), "protected-save");
}

TEST(Screenshots, PasswordForms)
{
    // A plain TEST without the fixture, so it sets up its own application folder. The forms are
    // rendered without being shown.
    ui::guitest::AppFolder folder;
    CommonChangeConfigPassword change;
    type(&change, "pOld", "60728");
    type(&change, "pNew1", "secret");
    ui::guitest::screenshot(&change, "CommonChangeConfigPassword");
    CommonAskForConfigPassword ask;
    type(&ask, "pOld", "abc");
    ui::guitest::screenshot(&ask, "CommonAskForConfigPassword");
}
