/*
 * Runs the connection progress and super-user login windows and checks what they write into the
 * activity list, which messages they raise and what they leave open. ListFixture routes both the
 * ui activity list and the foundation activity sink into one plain list widget, so a test can read
 * back the lines in the order they were written. The first two tests need no server because they
 * aim at a closed local port. ReferenceTargetWindows seeds three users in the target's user table,
 * removes them at tear-down and opens the root connection that the login windows query through.
 * Each test that installs the connection progress factory clears it right after the call, so later
 * tests open connections without the window.
 */
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include "foundation/ActivityLog.h"

#include "foundation/vb/Text.h"
#include "import/RunWindows.h"
#include "platform/db/Connection.h"
#include "target/CommonGlobals.h"
#include "target/ConnectionManager.h"
#include "target/tests/TargetDbFixture.h"
#include "ui/ActivityList.h"
#include "ui/CommonUIConnectProgress.h"
#include "ui/CommonUISuperUserLogin.h"
#include "ui/testing/GuiTesting.h"

using namespace ui;

namespace {

// The main window's activity list, as the progress window writes into it.
struct ListFixture
{
    // Declared before list on purpose: members are built in declaration order, and list is
    // constructed with the widget's address.
    QListWidget widget;
    ActivityList list{&widget};
    ListFixture()
    {
        // Both registrations are undone in reverse order by the destructor, so no global keeps
        // pointing at this list once the fixture leaves scope.
        setActivityList(&list);
        foundation::setActivitySink(&list);
    }
    ~ListFixture()
    {
        foundation::setActivitySink(nullptr);
        setActivityList(nullptr);
    }
    // Copies item texts from top to bottom; an empty widget gives an empty vector, which the test
    // that never connects relies on.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < widget.count(); ++i) {
            out.push_back(widget.item(i)->text().toStdString());
        }
        return out;
    }
};

constexpr const char* Secret = "Zq7s3cret";

// Port 1 on the loopback address is used as a port nothing listens on. The short timeout keeps the
// failing attempt quick, and the password is appended from Secret so the tests can search the
// error text for it.
void closedPort(platform::db::Connection& cnn)
{
    cnn.setConnectionString(std::string("Provider=MariaDB;Data Source=127.0.0.1:1;Initial Catalog=NVXROOT;"
                                        "User ID=NVXDBA;Password=") +
                            Secret);
    cnn.setConnectionTimeout(2);
}

} // namespace

TEST(CommonUIConnectProgress, ModalOpeningOfAClosedPortReportsTheFailureWithoutThePassword)
{
    ListFixture list;
    // The window is installed as the progress shown by OpenTargetConnection; the true third
    // argument is the case these tests call modal.
    ui::installConnectionProgress();
    platform::db::Connection cnn;
    closedPort(cnn);
    std::string errText;
    EXPECT_FALSE(target::OpenTargetConnection(cnn, errText, true, nullptr));
    // Cleared before the checks so that no later test opens its connections through the window.
    target::setConnectionProgressFactory({});

    // The error must read as a number, optionally negative, then " - " and a message, for example
    // "-42 - refused".
    EXPECT_TRUE(QRegularExpression("^-?\\d+ - .+").match(QString::fromStdString(errText)).hasMatch()) << errText;
    EXPECT_EQ(errText.find(Secret), std::string::npos) << errText;
    // The third line embeds errText verbatim, so the list carries the same text that was checked
    // for the password.
    const std::vector<std::string> expected = {
        "Connecting to Kest DRAV server '127.0.0.1:1' ...", "Failed to Connect to Kest DRAV.", "Error : " + errText};
    EXPECT_EQ(list.lines(), expected);
    // No modal widget may remain once the call returns.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the window ended its modal show";
}

TEST(CommonUIConnectProgress, ShownWithoutWaitingItNeverOpensTheConnection)
{
    ListFixture list;
    platform::db::Connection cnn;
    closedPort(cnn);
    CommonUIConnectProgress window;
    window.Connection = &cnn;
    window.show();
    // Gives the event loop time to run; with only show() and no modal wait, nothing may be logged
    // and no error recorded.
    QTest::qWait(20);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(list.lines().empty());
    EXPECT_TRUE(window.ErrorText.empty());
}

class ReferenceTargetWindows : public TargetDbFixture
{
  protected:
    void SetUp() override
    {
        TargetDbFixture::SetUp();
        // Without a database the fixture skips, and SetUp returns before seeding, leaving the
        // names empty and root_ null.
        if (IsSkipped()) {
            return;
        }
        // Every stored password below is SUPER in the target's encoding.
        const std::string tag = std::to_string(testTag());
        admin_ = "UIADM" + tag;
        low_ = "UILOW" + tag;
        bad_ = "UIBAD" + tag;
        // The admin row has usertype 'Super', the low row the same word in lower case, and the bad
        // row a stored password too short to decode.
        sql("REPLACE INTO NVXROOT.`USER` (USERNAME, Password, usertype) VALUES ('" + admin_ +
            "', 'AB2&287XYZ', 'Super'), ('" + low_ + "', 'AB2&287XYZ', 'super'), ('" + bad_ + "', 'abc', 'Super')");
        // Registered for tear-down so the seeded rows go even when a test fails.
        atTearDown("DELETE FROM NVXROOT.`USER` WHERE USERNAME IN ('" + admin_ + "', '" + low_ + "', '" + bad_ + "')");
        root_ = openRoot();
    }

    std::string admin_, low_, bad_;
    std::unique_ptr<platform::db::Connection> root_;
};

TEST_F(ReferenceTargetWindows, SuperUserLoginChecksTheUserTable)
{
    const std::string invalid = "Access Denied - Invalid Username or Password";
    const std::string notSuper = "Access Denied - You need to have Super User priviledges";
    struct Case
    {
        std::string name;
        std::string user;
        std::string password;
        bool passes;
        std::string message; // "" for none
    };
    // The first case shows that the name is trimmed and matched without regard to case, and that
    // the password is trimmed too. The apostrophe and union cases must end exactly like an unknown
    // user. An undecodable stored password is refused without any message.
    const Case cases[] = {
        {"lower case name with blanks, password in another case", " " + vb::LCase(admin_) + " ", " Super ", true, ""},
        {"wrong password", admin_, "supper", false, invalid},
        {"unknown user", "NOBODY" + admin_, "super", false, invalid},
        {"usertype super in lower case", low_, "super", false, notSuper},
        {"stored password that cannot be decoded", bad_, "super", false, ""},
        {"name with an apostrophe", "o'" + admin_, "super", false, invalid},
        {"union injection",
         "x' union select 'X', 'AB2&287XYZ', usertype from \"USER\" where usertype = 'SUPER",
         "super",
         false,
         invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh recorder and window per case, so each case sees only its own prompts.
        guitest::RecordingPresenter presenter;
        CommonUISuperUserLogin window;
        window.RootConnection = root_.get();
        window.show();
        QTest::keyClicks(window.findChild<QLineEdit*>("username"), QString::fromStdString(c.user));
        QTest::keyClicks(window.findChild<QLineEdit*>("password"), QString::fromStdString(c.password));
        QTest::mouseClick(window.findChild<QPushButton*>("btnOK"), Qt::LeftButton);
        // A pass hides the window and clears Cancelled; a refusal keeps both.
        EXPECT_EQ(window.isVisible(), !c.passes);
        EXPECT_EQ(window.Cancelled(), !c.passes);
        std::vector<std::string> prompts;
        for (const auto& m : presenter.messages) {
            prompts.push_back(m.prompt);
        }
        EXPECT_EQ(prompts, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
        if (!c.passes) {
            EXPECT_EQ(window.findChild<QLineEdit*>("password")->text().toStdString(), c.password)
                << "a refusal keeps the typed texts";
        }
    }
    // Checked after every case has run, because the windows only borrow root_.
    EXPECT_TRUE(root_->isOpen()) << "the caller's connection stays open";
}

TEST_F(ReferenceTargetWindows, LoginAsTheImportSeesIt)
{
    // The import's login interface wraps the same window; whenModalShown runs its callback once
    // the modal appears, which fills the fields and clicks OK.
    std::unique_ptr<importing::SuperUserLogin> login = makeSuperUserLogin();
    login->RootConnection = root_.get();
    guitest::whenModalShown([&](QWidget* modal) {
        modal->findChild<QLineEdit*>("username")->setText(QString::fromStdString(vb::LCase(admin_)));
        modal->findChild<QLineEdit*>("password")->setText("super");
        QTest::mouseClick(modal->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    });
    login->showModal();
    EXPECT_FALSE(login->Cancelled);
    EXPECT_EQ(login->username, vb::LCase(admin_));

    // Reassigning destroys the first login before the second run, so the two runs share nothing.
    login = makeSuperUserLogin();
    login->RootConnection = root_.get();
    guitest::whenModalShown([&](QWidget* modal) {
        modal->findChild<QLineEdit*>("username")->setText(QString::fromStdString(admin_));
        modal->findChild<QLineEdit*>("password")->setText("super");
        modal->close();
    });
    login->showModal();
    // Closing without OK counts as Cancel and must leave username empty even though a name was
    // typed.
    EXPECT_TRUE(login->Cancelled) << "closing the window is Cancel";
    EXPECT_TRUE(login->username.empty());
}

TEST_F(ReferenceTargetWindows, ModalOpeningOfTheTargetSucceeds)
{
    ListFixture list;
    ui::installConnectionProgress();
    target::ConnectionManager cm;
    // The manager supplies the root connection settings, so this test needs the configured target
    // rather than the closed port.
    ASSERT_TRUE(target::InitTargetConnectionManager(cm));
    platform::db::Connection cnn;
    cm.ConfigCnn4NVXROOT(cnn);
    std::string errText;
    EXPECT_TRUE(target::OpenTargetConnection(cnn, errText, true, nullptr)) << errText;
    target::setConnectionProgressFactory({});
    EXPECT_TRUE(cnn.isOpen());
    EXPECT_TRUE(errText.empty());
    // Asserted so that reading the second line cannot index past the end.
    ASSERT_EQ(list.lines().size(), 2u);
    EXPECT_EQ(list.lines()[1], "Connection to Kest DRAV was established.");
}
