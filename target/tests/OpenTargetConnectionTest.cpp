/*
 * Tests OpenTargetConnection in interactive and service mode, the masking of passwords in
 * connection errors, and how InitTargetConnectionManager reads its settings. Lines records the
 * activity lines, and Window is a progress window that counts how often it is shown and hidden.
 * Window's modal open always fails with fixed text. The OpenTarget fixture points the target at a
 * server the tests expect to refuse and installs both fakes. TearDown clears the fakes and the
 * service mode, since all three are process-wide.
 */
#include "target/CommonGlobals.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/vb/VbError.h"
#include "platform/db/Connection.h"
#include "target/ConnectionManager.h"
#include "target/tests/TargetDbFixture.h"

namespace {

struct Lines : foundation::ActivitySink
{
    std::vector<std::string> lines;
    void addActivityLine(const std::string& text) override { lines.push_back(text); }
};

// Counts into the fixture's fields, because the factory creates a new window for each open.
struct Window : target::ConnectionProgress
{
    int* shown;
    int* hidden;
    bool* modal;
    Window(int* s, int* h, bool* m)
        : shown(s)
        , hidden(h)
        , modal(m)
    {
    }
    void showModeless() override { ++*shown; }
    void hide() override { ++*hidden; }
    bool openModal(platform::db::Connection&, std::string& errText, void* owner) override
    {
        *modal = owner != nullptr;
        errText = "from the window";
        return false;
    }
};

class OpenTarget : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_folder = freshAppFolder();
        configureTarget("MariaDB", "127.0.0.1:1");
        // A short time-out keeps the refused connection from stalling the tests.
        foundation::AppConfig().setItem("KESTDRAV\\KESTDRAV_CONNECTION_TIMEOUT", "2");
        foundation::setActivitySink(&m_sink);
        target::setConnectionProgressFactory(
            [this] { return std::make_unique<Window>(&m_shown, &m_hidden, &m_modal); });
    }
    void TearDown() override
    {
        foundation::setActivitySink(nullptr);
        target::setConnectionProgressFactory({});
        foundation::setServiceMode(false);
        removeAppFolder(m_folder);
    }

    void configure(platform::db::Connection& cnn)
    {
        target::ConnectionManager cm;
        ASSERT_TRUE(target::InitTargetConnectionManager(cm));
        cm.ConfigCnn4NVXROOT(cnn);
    }

    std::string m_folder;
    Lines m_sink;
    int m_shown = 0;
    int m_hidden = 0;
    bool m_modal = false;
};

} // namespace

TEST_F(OpenTarget, InteractiveOpenReportsFailureAndAlwaysHidesTheWindow)
{
    platform::db::Connection cnn;
    configure(cnn);
    std::string errText;
    // A modeless open with no owner shows the window once and hides it once even though the open
    // fails. The error text starts with the Provider error number and " - " and never shows the
    // password.
    EXPECT_FALSE(target::OpenTargetConnection(cnn, errText, false, nullptr));
    EXPECT_EQ(errText.rfind(std::to_string(vb::err::Provider) + " - ", 0), 0u) << errText;
    EXPECT_EQ(errText.find("Password"), std::string::npos);
    const std::vector<std::string> expected = {
        "Connecting to Kest DRAV server '127.0.0.1:1' ...", "Failed to Connect to Kest DRAV.", "Error : " + errText};
    EXPECT_EQ(m_sink.lines, expected);
    EXPECT_EQ(m_shown, 1);
    EXPECT_EQ(m_hidden, 1);

    int owner = 0;
    // A modal open with an owner goes through openModal and returns that window's error text.
    EXPECT_FALSE(target::OpenTargetConnection(cnn, errText, true, &owner));
    EXPECT_TRUE(m_modal);
    EXPECT_EQ(errText, "from the window");
}

TEST_F(OpenTarget, ServiceModeOpensDirectlyWithoutActivityLinesOrWindow)
{
    foundation::setServiceMode(true);
    platform::db::Connection cnn;
    configure(cnn);
    std::string errText;
    // In service mode, even a modal request opens directly: no activity lines and no window,
    // though the error text is still filled.
    EXPECT_FALSE(target::OpenTargetConnection(cnn, errText, true, nullptr));
    EXPECT_FALSE(errText.empty());
    EXPECT_TRUE(m_sink.lines.empty());
    EXPECT_EQ(m_shown + m_hidden, 0);
}

TEST(ConnectionErrorText, MasksThePasswordADriverEchoes)
{
    platform::db::Connection cnn;
    // The quoted password "s3;cr" must be found unquoted in driver text.
    cnn.setConnectionString("Provider=MariaDB;Data Source=db1;User ID=u;Password=\"s3;cr\"");
    struct Case
    {
        const char* name;
        const char* description;
        const char* expected;
    };
    // An echoed PWD={...} loses its braces along with the password, a bare occurrence in free text
    // is masked too, and text without the password passes through unchanged.
    const Case cases[] = {
        {"echoed ODBC string",
         "no route: DRIVER={MariaDB};UID={u};PWD={s3;cr};PORT={1}",
         "no route: DRIVER={MariaDB};UID={u};PWD=****;PORT={1}"},
        {"password in free text", "login with s3;cr refused", "login with **** refused"},
        {"nothing to mask", "Can't connect to server on 'db1' (111)", "Can't connect to server on 'db1' (111)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(target::ConnectionErrorText(vb::VbError(vb::err::Provider, c.description), cnn),
                  std::to_string(vb::err::Provider) + " - " + c.expected);
    }
}

TEST(InitTargetConnectionManager, KeepsTheTypeAndRaisesOnTextThatIsNoNumber)
{
    const std::string folder = freshAppFolder();
    configureTarget("MariaDB", "db1");
    target::ConnectionManager cm;
    EXPECT_TRUE(target::InitTargetConnectionManager(cm));
    EXPECT_EQ(target::TargetDbType, 2);
    // With no time-outs configured, the defaults are 15 s to connect and 30 s per command.
    EXPECT_EQ(cm.CONNECTION_TIMEOUT_s(), 15);
    EXPECT_EQ(cm.COMMAND_TIMEOUT_s(), 30);

    foundation::AppConfig().setItem("KESTDRAV\\KESTDRAV_CONNECTION_DBTYPE", "1");
    foundation::AppConfig().setItem("KESTDRAV\\KESTDRAV_CONNECTION_PROVIDER", " ");
    EXPECT_FALSE(target::InitTargetConnectionManager(cm));
    // The configured type is stored in TargetDbType even when a blank provider makes Init fail.
    EXPECT_EQ(target::TargetDbType, 1) << "stored whether or not the settings were usable";

    foundation::AppConfig().setItem("KESTDRAV\\KESTDRAV_CONNECTION_TIMEOUT", "soon");
    try {
        target::InitTargetConnectionManager(cm);
        FAIL() << "a time-out that is no number raises";
    } catch (const vb::VbError& e) {
        // A non-numeric time-out raises TypeMismatch instead of returning false. TargetDbType is
        // reset afterwards because other tests share it.
        EXPECT_EQ(e.number, vb::err::TypeMismatch);
    }
    target::TargetDbType = 0;
    removeAppFolder(folder);
}

class OpenReferenceTarget : public TargetDbFixture
{
};

// Without a progress factory, an interactive open against the fixture's database succeeds and logs
// two lines, the second confirming the connection.
TEST_F(OpenReferenceTarget, InteractiveOpenWithoutAWindowLogsTheEstablishedConnection)
{
    Lines sink;
    foundation::setActivitySink(&sink);
    platform::db::Connection cnn;
    target::ConnectionManager cm;
    ASSERT_TRUE(target::InitTargetConnectionManager(cm));
    cm.ConfigCnn4NVXROOT(cnn);
    std::string errText;
    const bool ok = target::OpenTargetConnection(cnn, errText, false, nullptr);
    foundation::setActivitySink(nullptr);
    ASSERT_TRUE(ok) << errText;
    ASSERT_EQ(sink.lines.size(), 2u);
    EXPECT_EQ(sink.lines[1], "Connection to Kest DRAV was established.");
}
