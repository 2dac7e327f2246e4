// The target's catalogue written to CSV files and uploaded to the fake cloud: two facilities of the
// reference target on the private MariaDB server, each with a row limit that makes a follow-on file.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "cloud/CloudActivity.h"
#include "cloud/CloudLogin.h"
#include "cloud/tests/FakeCloud.h"
#include "foundation/ActivityLog.h"
#include "foundation/tests/TempFolder.h"
#include "import/CsvOutputState.h"
#include "import/tests/CsvTargetRoadFixture.h"

namespace {

using cloud::testing::FakeCloud;
using platform::http::testing::RecordedRequest;

// Records every activity line in arrival order. has() matches whole lines exactly, so a prefix or
// substring does not count.
class Lines : public foundation::ActivitySink
{
  public:
    void addActivityLine(const std::string& text) override { lines.push_back(text); }
    bool has(const std::string& text) const { return std::find(lines.begin(), lines.end(), text) != lines.end(); }
    std::vector<std::string> lines;
};

class CloudTargetRoadTest : public CsvTargetRoadFixture
{
  protected:
    CloudTargetRoadTest()
        : CsvTargetRoadFixture("UP")
    {
    }
    // Every step after the base SetUp is skipped when the fixture is skipped, so a skipped test
    // never creates a fake or registers the sink.
    void SetUp() override
    {
        CsvTargetRoadFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        m_cloud = std::make_unique<FakeCloud>();
        // Registered after the base SetUp, so the lines of this test's run are captured.
        foundation::setActivitySink(&m_lines);
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            // The global sink points at the member m_lines, so it is cleared before the fixture
            // and its member are destroyed.
            foundation::setActivitySink(nullptr);
            m_cloud.reset();
            cloud::setActivitySink({});
        }
        CsvTargetRoadFixture::TearDown();
    }
    // These keys are passed to the fixture on top of its own. The password is scrambled the same
    // way the configuration stores it, and the fake checks it at login.
    std::map<std::string, std::string> extraKeys() const override
    {
        return {
            {"CSV\\CSV_EXPORT", "YES"},
            {"CSV\\CSV_EXP_URL", FakeCloud::PortalUrl},
            {"CSV\\CSV_EXP_USER", "alice@example.test"},
            {"CSV\\CSV_EXP_PWD", cloud::ScrambleText("pa ss&=+é")},
            {"CSV\\CSV_EXP_PLANT", "Plant X"},
            {"CSV\\CSV_EXP_PLANT_ID", "OP-X"},
        };
    }

    std::unique_ptr<FakeCloud> m_cloud;
    Lines m_lines;
};

TEST_F(CloudTargetRoadTest, EveryFacilitysFilesAreUploaded)
{
    // runServiceImport asserts internally, so a fatal failure there must stop this test too.
    ASSERT_NO_FATAL_FAILURE(runServiceImport());

    ASSERT_TRUE(m_lines.has("Import was successful.")) << testing::PrintToString(m_lines.lines);
    EXPECT_TRUE(m_lines.has("File upload succeeded.")) << testing::PrintToString(m_lines.lines);
    // Three quarter-hours a facility at two rows a file: two files each, all four sent in the order written.
    const std::vector<std::string>& files = importing::csvOutputState().CsvFileList;
    ASSERT_EQ(files.size(), 4u) << testing::PrintToString(files);
    std::vector<std::vector<std::string>> written;
    for (const std::string& path : files) {
        // Each file is expected at the plant's upload path, with OP-X taken from CSV_EXP_PLANT_ID.
        written.push_back(
            {"/operations/spreadsheet/v1/OP-X/importfile", path.substr(path.rfind('/') + 1), readWholeFile(path)});
    }
    std::vector<std::vector<std::string>> received;
    for (const RecordedRequest& r : m_cloud->requests()) {
        // Only single-part uploads are compared; a malformed request would show up as a missing
        // entry.
        if (FakeCloud::routeOf(r) == "upload" && r.parts.size() == 1) {
            received.push_back({r.path, r.parts[0].filename, r.parts[0].content});
        }
    }
    EXPECT_EQ(received, written);
    // The first file belongs to the first facility (FLOW0) and the last to the second (FLOW1),
    // which confirms facility order.
    EXPECT_NE(written[0][2].find("\"FLOW0\""), std::string::npos);
    EXPECT_NE(written[3][2].find("\"FLOW1\""), std::string::npos);
    // One token serves all four uploads; no second login happens between files.
    EXPECT_EQ(m_cloud->routes(), (std::vector<std::string>{"token", "upload", "upload", "upload", "upload"}));
}

} // namespace
