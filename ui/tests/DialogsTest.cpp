/*
 * Exercises the about box, the super-user login window and the connection progress window without
 * a database: the about grid and its link, stored-password decoding, every way of closing the
 * login, the refusal of an empty field and the help button, and a screenshot of each window.
 * Controls are looked up by object name; control() records a failure for a missing name but still
 * returns null. A test that replaces the run-window factories restores empty ones at its end.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include "foundation/vb/AppInfo.h"
#include "foundation/vb/VbError.h"
#include "import/RunWindows.h"
#include "ui/Branding.h"
#include "ui/CommonHelpAbout.h"
#include "ui/CommonUIConnectProgress.h"
#include "ui/CommonUISuperUserLogin.h"
#include "ui/testing/GuiTesting.h"

using namespace ui;

namespace {

// A cell of the about box's grid, addressed as its design does: column and row from 1.
std::string cell(QWidget& box, int col, int row)
{
    // Converts to the table's 0-based indexes, so cell(box, 2, 2) reads item(1, 1); a missing item
    // yields "<empty>" so the comparison fails with readable text.
    const QTableWidgetItem* item = box.findChild<QTableWidget*>("mySpread")->item(row - 1, col - 1);
    return item ? item->text().toStdString() : std::string("<empty>");
}

template <class T> T* control(QWidget& window, const char* name)
{
    T* found = window.findChild<T*>(name);
    // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions returning
    // void.
    EXPECT_NE(found, nullptr) << name;
    return found;
}

} // namespace

TEST(CommonHelpAbout, FillsTheGridFromTheVersionInformation)
{
    guitest::UrlRecorder urls;
    CommonHelpAbout box;
    box.show();
    EXPECT_EQ(box.windowTitle(), "About ...");
    EXPECT_EQ(cell(box, 2, 2), "Product Information:");
    EXPECT_EQ(cell(box, 3, 7), "Identifier :");
    EXPECT_EQ(cell(box, 4, 4), vb::AppInfo::comments());
    // The version cell joins major, minor and revision with dots, for example "3.1.42".
    EXPECT_EQ(cell(box, 4, 5),
              std::to_string(vb::AppInfo::versionMajor()) + "." + std::to_string(vb::AppInfo::versionMinor()) + "." +
                  std::to_string(vb::AppInfo::versionRevision()));
    // The build line is "I" plus the build date, followed by fixed text.
    EXPECT_EQ(cell(box, 4, 6), "I" + vb::AppInfo::buildDate() + " (Application)  66 (Type) 149 (Platform)");
    EXPECT_EQ(cell(box, 4, 7), "58237");
    EXPECT_EQ(control<QLabel>(box, "lblCopyright")->text().toStdString(), vb::AppInfo::legalCopyright());

    // Emitting the signal stands in for clicking the link; UrlRecorder captures the URL the box
    // opens.
    emit control<QLabel>(box, "lblMeetOnline")->linkActivated(branding::WebSite);
    EXPECT_EQ(urls.urls, std::vector<std::string>{branding::WebSite});
    QTest::mouseClick(control<QPushButton>(box, "btnExit"), Qt::LeftButton);
    EXPECT_FALSE(box.isVisible());
}

TEST(CommonUISuperUserLogin, DecodeStoredPassword)
{
    struct Case
    {
        const char* name;
        const char* stored;
        const char* decoded; // nullptr: raises 5
    };
    const Case cases[] = {
        {"five characters decode to nothing", "ab123", ""},
        {"eight characters: fifth, fourth, third raised by 28, 29, 30", "xx6$'yyy", "CAT"},
        {"the target's own example", "AB2&287XYZ", "SUPER"},
        {"codes are Windows-1252: 100 + 28 is the euro sign", "xxdyyy", "\xE2\x82\xAC"},
        {"four characters cannot be decoded", "abcd", nullptr},
        {"a code raised past 255", "xx\xC3\xBFyyy", nullptr}, // U+00FF, code 255
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.decoded) {
            EXPECT_EQ(CommonUISuperUserLogin::DecodeStoredPassword(c.stored), c.decoded);
        } else {
            // try and catch rather than EXPECT_THROW, so the error number is checked as well;
            // ADD_FAILURE fires when nothing is thrown.
            try {
                CommonUISuperUserLogin::DecodeStoredPassword(c.stored);
                ADD_FAILURE() << "no error";
            } catch (const vb::VbError& e) {
                EXPECT_EQ(e.number, vb::err::InvalidProcedureCall);
            }
        }
    }
}

TEST(CommonUISuperUserLogin, EveryCloseButACheckedOkIsCancelAndForgetsThePassword)
{
    struct Case
    {
        const char* name;
        std::function<void(CommonUISuperUserLogin&)> close;
    };
    const Case cases[] = {
        {"Cancel",
         [](CommonUISuperUserLogin& w) { QTest::mouseClick(control<QPushButton>(w, "btnCancel"), Qt::LeftButton); }},
        {"Escape", [](CommonUISuperUserLogin& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"frame close box", [](CommonUISuperUserLogin& w) { w.close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window per case, so a password left over from one case cannot hide a failure in
        // the next.
        CommonUISuperUserLogin window;
        window.show();
        QTest::keyClicks(control<QLineEdit>(window, "username"), "admin");
        QTest::keyClicks(control<QLineEdit>(window, "password"), "super");
        c.close(window);
        EXPECT_TRUE(window.Cancelled());
        EXPECT_FALSE(window.isVisible());
        EXPECT_TRUE(control<QLineEdit>(window, "password")->text().isEmpty());
    }
}

TEST(CommonUISuperUserLogin, EmptyFieldIsRefusedDirectlyAndHelpOpensItsTopic)
{
    std::vector<std::string> topics;
    importing::RunWindowFactories factories;
    // Records only the topic; the first argument is ignored.
    factories.showHelp = [&](const std::string&, const std::string& topic) { topics.push_back(topic); };
    importing::setRunWindowFactories(factories);

    CommonUISuperUserLogin window;
    window.show();
    QTest::keyClicks(control<QLineEdit>(window, "username"), "admin");
    std::string shown;
    // Answers the message box when it shows, so the click on OK does not block; the text is kept
    // for the check below.
    guitest::whenModalShown([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        shown = box->text().toStdString();
        box->accept();
    });
    QTest::mouseClick(control<QPushButton>(window, "btnOK"), Qt::LeftButton);
    EXPECT_EQ(shown, "Access Denied - Invalid Username or Password");
    EXPECT_TRUE(window.isVisible()) << "a refusal leaves the window open";
    EXPECT_EQ(control<QLineEdit>(window, "username")->text(), "admin");
    // Still Cancelled, because no OK was accepted.
    EXPECT_TRUE(window.Cancelled());

    QTest::mouseClick(control<QPushButton>(window, "btnHelpMe"), Qt::LeftButton);
    EXPECT_EQ(topics, std::vector<std::string>{"12057"});
    // Restores empty factories so later tests do not record help topics here.
    importing::setRunWindowFactories({});
}

TEST(Screenshots, AboutBox)
{
    CommonHelpAbout box;
    guitest::screenshot(&box, "CommonHelpAbout");
}

TEST(Screenshots, ConnectionProgress)
{
    CommonUIConnectProgress window;
    guitest::screenshot(&window, "CommonUIConnectProgress");
}

TEST(Screenshots, SuperUserLogin)
{
    CommonUISuperUserLogin window;
    // Filled in before the shot, so the image shows both fields with text.
    window.findChild<QLineEdit*>("username")->setText("admin");
    window.findChild<QLineEdit*>("password")->setText("secret");
    guitest::screenshot(&window, "CommonUISuperUserLogin");
}
