// Separate processes saving one configuration file: what each changed survives the others' saves.
#include "foundation/NVXConfiguration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/tests/TempFolder.h"
#include "platform/xml/XmlDocumentElement.h"

using foundation::NVXConfiguration;

namespace {

constexpr const char* LastRun = "OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN";
constexpr const char* LineRetry = "CSV\\CSV_LINE_RETRY";
constexpr const char* DailyHour = "OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_HOUR";

// One end of a pipe pair: the parent and a child take turns by passing a byte.
struct Turns
{
    int toChild[2];
    int toParent[2];
    Turns()
    {
        if (::pipe(toChild) != 0 || ::pipe(toParent) != 0) {
            ADD_FAILURE() << "no pipes";
        }
    }
    ~Turns()
    {
        for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) {
            ::close(fd);
        }
    }
    static void pass(int fd)
    {
        const char c = 1;
        (void)!::write(fd, &c, 1);
    }
    static bool await(int fd)
    {
        char c = 0;
        return ::read(fd, &c, 1) == 1;
    }
};

class ConfigMerge : public ::testing::Test
{
  protected:
    void SetUp() override { platform::xml::installXmlComponent(); }

    std::unique_ptr<NVXConfiguration> load() const
    {
        auto config = std::make_unique<NVXConfiguration>();
        config->setPath(m_home.file("v58237.xml"));
        config->DefineTree(LastRun, "12-12-2026 00:00:00");
        config->DefineTree(LineRetry, "");
        config->DefineTree(DailyHour, "0");
        for (int n = 1; n <= 4; ++n) {
            config->DefineTree("OPTIONS\\PEER" + std::to_string(n), "0");
        }
        EXPECT_TRUE(config->ReadConfig());
        return config;
    }

    // Runs body in a child process with a configuration of its own; the child's exit code is body's
    // result (0 for success).
    pid_t inChild(const std::function<int(NVXConfiguration&)>& body)
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            int rc = 1;
            {
                auto config = load();
                rc = body(*config);
            }
            ::_exit(rc);
        }
        return pid;
    }

    static int exitCode(pid_t pid)
    {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    TempFolder m_home;
};

// The service stores its last run after each run; the interactive program saves a schedule.
int storeLastRun(NVXConfiguration& service, const char* lastRun)
{
    service.setItem(LastRun, lastRun);
    service.setItem(LineRetry, "3");
    return service.SaveConfig() ? 0 : 1;
}

TEST_F(ConfigMerge, EachProcessKeepsWhatTheOtherStored)
{
    load(); // the file as the first start leaves it

    // A service run between the interactive program's start and its save.
    auto interactive = load();
    ASSERT_EQ(exitCode(inChild([](NVXConfiguration& c) { return storeLastRun(c, "12-13-2026 01:00:00"); })), 0);
    interactive->setItem(DailyHour, "7");
    EXPECT_TRUE(interactive->changedByOthers().empty()) << "the program changed no key the service stored";
    ASSERT_TRUE(interactive->SaveConfig());
    EXPECT_EQ(interactive->item(LastRun), "12-13-2026 01:00:00") << "read back after the save";
    EXPECT_EQ(interactive->takenAtLastSave(), (std::vector<std::string>{LineRetry, LastRun}));
    EXPECT_EQ(load()->item(LastRun), "12-13-2026 01:00:00");
    EXPECT_EQ(load()->item(LineRetry), "3");

    // A save during a service run: the service loaded before it and stores its last run after it.
    Turns turns;
    const pid_t service = inChild([&](NVXConfiguration& c) {
        Turns::pass(turns.toParent[1]);
        return Turns::await(turns.toChild[0]) ? storeLastRun(c, "12-13-2026 02:00:00") : 2;
    });
    ASSERT_TRUE(Turns::await(turns.toParent[0]));
    interactive->setItem(DailyHour, "9");
    ASSERT_TRUE(interactive->SaveConfig());
    Turns::pass(turns.toChild[1]);
    ASSERT_EQ(exitCode(service), 0);

    auto after = load();
    EXPECT_EQ(after->item(DailyHour), "9") << "the operator's change survives the service's save";
    EXPECT_EQ(after->item(LastRun), "12-13-2026 02:00:00");
}

TEST_F(ConfigMerge, AKeyBothChangedIsReportedAndTheLaterWriterWins)
{
    load();
    auto interactive = load();
    ASSERT_EQ(exitCode(inChild([](NVXConfiguration& c) {
                  c.setItem(DailyHour, "3");
                  return c.SaveConfig() ? 0 : 1;
              })),
              0);
    interactive->setItem(DailyHour, "5");
    interactive->setItem(LineRetry, ""); // unchanged: the stored value it was loaded with
    EXPECT_EQ(interactive->changedByOthers(), std::vector<std::string>{DailyHour});
    ASSERT_TRUE(interactive->SaveConfig());
    EXPECT_EQ(load()->item(DailyHour), "5");
    EXPECT_TRUE(interactive->changedByOthers().empty());
}

TEST_F(ConfigMerge, ProcessesSavingAtOnceLoseNoUpdate)
{
    load();
    constexpr int Saves = 25;
    std::vector<pid_t> peers;
    for (int n = 1; n <= 4; ++n) {
        peers.push_back(inChild([n](NVXConfiguration& c) {
            for (int i = 1; i <= Saves; ++i) {
                c.setItem("OPTIONS\\PEER" + std::to_string(n), std::to_string(i));
                if (!c.SaveConfig()) {
                    return 1;
                }
            }
            return 0;
        }));
    }
    for (pid_t peer : peers) {
        EXPECT_EQ(exitCode(peer), 0);
    }
    auto after = load();
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(after->item("OPTIONS\\PEER" + std::to_string(n)), std::to_string(Saves)) << n;
    }
}

} // namespace

TEST_F(ConfigMerge, ASaveThatCannotTakeTheLockWritesNothing)
{
    load();
    const std::string before = readWholeFile(m_home.file("v58237.xml"));
    std::filesystem::create_directory(m_home.file("v58237.xml.lock"));
    auto config = load();
    config->setItem(DailyHour, "4");
    EXPECT_FALSE(config->SaveConfig());
    EXPECT_TRUE(config->ChangeWasMade());
    EXPECT_EQ(readWholeFile(m_home.file("v58237.xml")), before);
}
