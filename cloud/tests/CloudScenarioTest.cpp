// Whole procedures against the fake cloud: the order of the exchanges and what they leave behind.
#include "cloud/CloudLookups.h"
#include "cloud/CommonVarList.h"
#include "cloud/CsvUpload.h"
#include "cloud/OperationsLoad.h"
#include "cloud/tests/CloudFixture.h"
#include "foundation/vb/EventLoop.h"

#include "foundation/NVXLoggerTXT.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace cloud;
using cloud::testing::FakeCloud;
using cloud::testing::Reply;

namespace {

using Routes = std::vector<std::string>;

// Scenario tests run whole procedures against the fixture's fake cloud, then check the routes the
// fake saw, the lines added to the activity list and the messages shown. The two helpers only
// build or read data and change nothing in the fake.
class CloudScenario : public cloud::testing::CloudFixture
{
  protected:
    // Builds a scripted answer; passed to fake->script it becomes the next answer of one route, so
    // scripting several in a row sets the answers of successive requests on that route.
    Reply reply(int status, std::string body = "{}")
    {
        Reply r;
        r.status = status;
        r.body = std::move(body);
        return r;
    }

    // Operation id and file name of each upload, in order.
    std::vector<std::string> uploads() const
    {
        std::vector<std::string> out;
        for (const auto& r : fake->requests()) {
            if (FakeCloud::routeOf(r) == "upload") {
                // The operation id is the path segment after the spreadsheet prefix:
                // "/operations/spreadsheet/v1/OP-X/..." gives "OP-X"; with no further slash the
                // whole rest is taken.
                std::string id = r.path.substr(std::string("/operations/spreadsheet/v1/").size());
                id = id.substr(0, id.find('/'));
                // Only the first multipart part's file name is reported; a request without parts
                // gives the id followed by a blank.
                out.push_back(id + " " + (r.parts.empty() ? std::string() : r.parts[0].filename));
            }
        }
        return out;
    }
};

// In single-operation mode one login serves the whole run, and every file goes to the one
// configured operation, OP-X, in list order.
TEST_F(CloudScenario, SingleOperationUploadSendsEveryFileOfTheRun)
{
    std::vector<std::string> files = {
        writeFile("out_1.csv", "a"), writeFile("out_2.csv", "b"), writeFile("out_3.csv", "c")};
    EXPECT_TRUE(UploadCsvFiles(settings, files));
    // A single token request comes before all three uploads, so the run does not log in again for
    // each file.
    EXPECT_EQ(fake->routes(), (Routes{"token", "upload", "upload", "upload"}));
    EXPECT_EQ(uploads(), (std::vector<std::string>{"OP-X out_1.csv", "OP-X out_2.csv", "OP-X out_3.csv"}));
    // The run first logs the last file of the list, then one "File to Upload" line and one success
    // line per file. The text before " - Plant X" is empty here, where a sub-tenant run puts the
    // tenant's name.
    EXPECT_EQ(activity,
              (std::vector<std::string>{"File to Upload " + files[2],
                                        "File to Upload " + files[0],
                                        "Upload succeeded for  - Plant X",
                                        "File to Upload " + files[1],
                                        "Upload succeeded for  - Plant X",
                                        "File to Upload " + files[2],
                                        "Upload succeeded for  - Plant X"}));
    // A fully successful run shows no message at all.
    EXPECT_TRUE(messages().empty());
}

// Each case scripts the answers of the two uploads in order; only two 201s make the run a success,
// so a 200 fails it just as a 500 does.
TEST_F(CloudScenario, UploadResultIsTrueOnlyWhenEveryUploadSucceeded)
{
    std::vector<std::string> files = {writeFile("a.csv", "a"), writeFile("b.csv", "b")};
    const std::pair<std::vector<int>, bool> cases[] = {
        {{500, 201}, false}, {{201, 500}, false}, {{201, 201}, true}, {{200, 201}, false}};
    for (const auto& [statuses, ok] : cases) {
        SCOPED_TRACE(::testing::PrintToString(statuses));
        for (int s : statuses) {
            fake->script("upload", reply(s));
        }
        EXPECT_EQ(UploadCsvFiles(settings, files), ok);
    }
    // An empty list of files also yields false, not a success with nothing done.
    EXPECT_FALSE(UploadCsvFiles(settings, {}));
}

TEST_F(CloudScenario, FailedLoginFailsEveryUpload)
{
    // The fake rejects this password at the token route, so each login attempt fails with status
    // 400.
    settings.CsvExpPassword = "wrong";
    std::vector<std::string> files = {writeFile("a.csv", "a")};
    EXPECT_FALSE(UploadCsvFiles(settings, files));
    // The upload refused for its token is sent once more after one more login.
    EXPECT_EQ(fake->routes(), (Routes{"token", "upload", "token", "upload"}));
    EXPECT_EQ(activity.back(), "Upload failed for  - Plant X");
    // Two messages are shown for this one file; the first is recognised by its prefix through
    // rfind(prefix, 0), which only matches at position 0.
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[0].rfind("Login Failed\r\nReturn Status: 400: ", 0), 0u);
}

// Only 201 takes a file. refusesFile tells whether a refusal is held against the file itself: the
// listed 4xx answers are, except 408, 429 and a second 401 or 403, while 200, 399 and 5xx are not.
// 401 and 403 bring one fresh login and one resend whose own answer decides: {401, 400} ends
// refused, {401, 201} taken.
TEST_F(CloudScenario, OnlyAnAnswerThatRefusesTheFileCountsAgainstIt)
{
    struct Case
    {
        const char* name;
        std::vector<int> statuses; // of the uploads, in order
        // Expected return value of UploadCsvFiles for the case.
        bool taken;
        // Expected flag of the single refused callback; it is checked only when the file is not
        // taken.
        bool refusesFile;
        // Every request the fake should see, so one retry too many shows up as an extra route.
        Routes routes;
    };
    const Routes once = {"token", "upload"};
    const Routes renewed = {"token", "upload", "token", "upload"};
    const Case cases[] = {
        {"201 created", {201}, true, false, once},
        {"200 is no acceptance", {200}, false, false, once},
        {"399", {399}, false, false, once},
        {"400 bad request", {400}, false, true, once},
        {"401 twice", {401, 401}, false, false, renewed},
        {"401, then taken with a fresh token", {401, 201}, true, false, renewed},
        {"401, then refused with a fresh token", {401, 400}, false, true, renewed},
        {"402", {402}, false, true, once},
        {"403 twice", {403, 403}, false, false, renewed},
        {"404", {404}, false, true, once},
        {"407", {407}, false, true, once},
        {"408 time-out", {408}, false, false, once},
        {"409", {409}, false, true, once},
        {"428", {428}, false, true, once},
        {"429 too many requests", {429}, false, false, once},
        {"430", {430}, false, true, once},
        {"499", {499}, false, true, once},
        {"500", {500}, false, false, once},
        {"503", {503}, false, false, once},
    };
    const std::string file = writeFile("a.csv", "a");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake is cleared before each case so its route record starts empty; the scripted
        // statuses are then consumed in order by the upload requests.
        fake->clear();
        for (int status : c.statuses) {
            fake->script("upload", reply(status));
        }
        std::vector<bool> refusals;
        UploadProgress progress;
        // Records the refusesFile flag of each call: a taken file must leave the list empty, and a
        // refused one must add exactly one entry, even after a retry.
        progress.refused = [&](const std::string&, const std::string&, bool refusesFile) {
            refusals.push_back(refusesFile);
        };
        EXPECT_EQ(UploadCsvFiles(settings, {file}, progress), c.taken);
        EXPECT_EQ(fake->routes(), c.routes) << "a retry too many would take the default 201";
        EXPECT_EQ(refusals, c.taken ? std::vector<bool>{} : std::vector<bool>{c.refusesFile});
    }
}

// The reason handed to the refused callback names the operation alone in single-operation mode and
// "tenant - operation" in sub-tenant mode; only the first upload is scripted to 400, and a single
// reason is expected in both modes.
TEST_F(CloudScenario, ARefusalNamesTheOperationWithItsTenantOrAlone)
{
    const std::string file = writeFile("a.csv", "a");
    for (const bool subTenants : {false, true}) {
        SCOPED_TRACE(subTenants ? "sub-tenants" : "single operation");
        settings.CsvExportSubTenants = subTenants;
        fake->script("upload", reply(400));
        std::vector<std::string> reasons;
        UploadProgress progress;
        progress.refused = [&](const std::string&, const std::string& reason, bool) { reasons.push_back(reason); };
        EXPECT_FALSE(UploadCsvFiles(settings, {file}, progress));
        EXPECT_EQ(reasons,
                  std::vector<std::string>{subTenants ? "the cloud answered 400 for Sub One - Plant A"
                                                      : "the cloud answered 400 for Plant X"});
    }
}

// An unreachable cloud stops the run at its first file: the failure is not held against that file
// and the second file is not tried, so the next run can still send both.
TEST_F(CloudScenario, AnOperationThatGivesNoAnswerIsTriedOncePerUpload)
{
    std::vector<std::string> files = {writeFile("a.csv", "a"), writeFile("b.csv", "b")};
    fake->setReachable(false);
    std::vector<std::string> reasons;
    std::vector<bool> refusesFile;
    UploadProgress progress;
    progress.refused = [&](const std::string& file, const std::string& reason, bool refuses) {
        reasons.push_back(file + ": " + reason);
        refusesFile.push_back(refuses);
    };
    EXPECT_FALSE(UploadCsvFiles(settings, files, progress));
    ASSERT_EQ(reasons.size(), 1u) << "the second file waits untried";
    // The reason starts with the file path and the unreachable wording; the explanation inside the
    // parentheses is not checked.
    EXPECT_EQ(reasons[0].rfind(files[0] + ": the cloud could not be reached (", 0), 0u) << reasons[0];
    EXPECT_EQ(refusesFile, std::vector<bool>{false});
    EXPECT_EQ(std::count(activity.begin(), activity.end(), "Upload failed for  - Plant X"), 1);

    fake->setReachable(true);
    EXPECT_TRUE(UploadCsvFiles(settings, files, progress));
    // The attempt made while unreachable left no upload in the fake's record, so only the second
    // run's two uploads are listed, in file order.
    EXPECT_EQ(uploads(), (std::vector<std::string>{"OP-X a.csv", "OP-X b.csv"}));
}

// The operator calls an upload off (Escape, or Exit during a run), at the login or at a file: the upload ends
// there, its file and the files after it wait for the next upload, and nothing says that a file could not be
// read.
TEST_F(CloudScenario, AnUploadCalledOffEndsTheUploadAndItsFilesWait)
{
    const std::vector<std::string> files = {writeFile("a.csv", "a"), writeFile("b.csv", "b")};
    // Each case holds one route and calls the upload off while it waits on that route; routes is
    // what the fake must have seen, reasons what the refused callback must have received.
    struct Case
    {
        const char* route; // held until called off
        Routes routes;
        std::vector<std::string> reasons;
    };
    // Called off at the login, no file is reported; called off at the first upload, that file gets
    // one reason not marked refused and the second file gets none.
    const Case cases[] = {
        {"token", {"token"}, {}},
        {"upload", {"token", "upload"}, {files[0] + ": the upload was cancelled"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        fake->clear();
        activity.clear();
        // The held route gets no answer until release, which keeps the procedure waiting on it.
        fake->hold(c.route);
        // The DoEvents hook runs while the procedure waits; it cancels only when a cancellable
        // wait is running and the held route is the last one requested, so the call-off lands on
        // that exchange and not on an earlier one.
        vb::setDoEvents([&] {
            const Routes routes = fake->routes();
            if (vb::CancellableWaitRunning() && !routes.empty() && routes.back() == c.route) {
                vb::CancelWait();
            }
        });
        std::vector<std::string> reasons;
        UploadProgress progress;
        progress.refused = [&](const std::string& file, const std::string& reason, bool refuses) {
            reasons.push_back(file + ": " + reason + (refuses ? " (refused)" : ""));
        };
        const bool taken = UploadCsvFiles(settings, files, progress);
        // The hook is removed before the held route is released, so no later wait in the test is
        // cancelled by it.
        vb::setDoEvents({});
        fake->release();

        EXPECT_FALSE(taken);
        EXPECT_EQ(reasons, c.reasons);
        EXPECT_EQ(fake->routes(), c.routes) << "nothing sent after the call-off";
        // The cancellation line appears once for a file called off and not at all for a call-off
        // at the login, which is why the expected count is the number of expected reasons.
        EXPECT_EQ(std::count(activity.begin(), activity.end(), "The upload of " + files[0] + " was cancelled."),
                  c.reasons.size());
    }
}

// A file the cloud took that the list cannot keep would be sent again by the next upload, and so would every
// file after it: the upload ends there.
TEST_F(CloudScenario, AnUploadThatCannotKeepWhatTheCloudTookSendsNothingMore)
{
    const std::vector<std::string> files = {writeFile("a.csv", "a"), writeFile("b.csv", "b")};
    std::vector<std::string> kept;
    UploadProgress progress;
    // Returning false says the accepted file could not be kept in the list; the run must stop
    // right after that first upload.
    progress.accepted = [&](const std::string& operation, const std::string& file) {
        kept.push_back(operation + " " + file);
        return false;
    };
    EXPECT_FALSE(UploadCsvFiles(settings, files, progress));
    EXPECT_EQ(fake->routes(), (Routes{"token", "upload"}));
    EXPECT_EQ(kept, std::vector<std::string>{"OP-X " + files[0]});
}

// A request that cannot be made (an address without an API host) says so; the file itself was fine.
TEST_F(CloudScenario, AnUploadThatCannotBeMadeNamesWhyNotTheFile)
{
    const std::string file = writeFile("a.csv", "a");
    // An address without a hyphen cannot give an API host, as BuildApiHostUrl shows in the text
    // tests; the failure reaches the refused callback in the unreachable wording, with its cause
    // in parentheses.
    settings.CsvExpUrl = "https://portal.test";
    std::vector<std::string> reasons;
    UploadProgress progress;
    progress.refused = [&](const std::string&, const std::string& reason, bool) { reasons.push_back(reason); };
    EXPECT_FALSE(UploadCsvFiles(settings, {file}, progress));
    EXPECT_EQ(reasons,
              std::vector<std::string>{
                  "the cloud could not be reached (The cloud address has no \"-\" to build the API host from)"});
}

// A sub-tenant run logs in twice, looks up the user and the twin types, lists the sub-tenants of
// the user's tenant T-ROOT, lists the operations of each sub-tenant, then uploads the one file to
// every operation found, in walk order.
TEST_F(CloudScenario, SubTenantUploadWalksTenantsThenSendsToEachOperation)
{
    settings.CsvExportSubTenants = true;
    std::vector<std::string> files = {writeFile("run.csv", "v")};
    EXPECT_TRUE(UploadCsvFiles(settings, files));
    ASSERT_EQ(fake->routes(),
              (Routes{"token",
                      "token",
                      "users",
                      "types",
                      "descendants",
                      "descendants",
                      "descendants",
                      "upload",
                      "upload",
                      "upload"}));
    auto seen = fake->requests();
    // Requests 4 to 6 are the three descendant listings: tenants (TT-TEN) under T-ROOT, then
    // operations (TT-OP) under T-SUB1 and under T-SUB2.
    EXPECT_EQ(seen[4].target, "/enterprise/twin/v1/digitaltwin/ref/T-ROOT/type/TT-TEN/Descendants");
    EXPECT_EQ(seen[5].target, "/enterprise/twin/v1/digitaltwin/ref/T-SUB1/type/TT-OP/Descendants");
    EXPECT_EQ(seen[6].target, "/enterprise/twin/v1/digitaltwin/ref/T-SUB2/type/TT-OP/Descendants");
    EXPECT_EQ(uploads(), (std::vector<std::string>{"OP-A run.csv", "OP-B run.csv", "OP-C run.csv"}));
    // One "File to Upload" line for the file, then one success line per operation, each named by
    // its tenant and operation.
    EXPECT_EQ(activity,
              (std::vector<std::string>{"File to Upload " + files[0],
                                        "Upload succeeded for Sub One - Plant A",
                                        "Upload succeeded for Sub One - Plant B",
                                        "Upload succeeded for Sub Two - Plant C"}));
    // The walk leaves the current tenant at the last sub-tenant it visited.
    EXPECT_EQ(lookupState().CurrentTenantId, "T-SUB2");
}

// Each case takes the upload targets away at a different step of the walk; the routes show where
// the run stops, and no case sends an upload.
TEST_F(CloudScenario, SubTenantUploadWithoutTargetsUploadsNothing)
{
    settings.CsvExportSubTenants = true;
    std::vector<std::string> files = {writeFile("run.csv", "v")};
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        Routes routes;
    };
    const Case cases[] = {
        {"users refused", [&] { fake->script("users", reply(500)); }, Routes{"token", "token", "users"}},
        {"no sub-tenant",
         [&] { fake->setDescendants("T-ROOT", "TT-TEN", FakeCloud::list({})); },
         Routes{"token", "token", "users", "types", "descendants"}},
        {"sub-tenants without operations",
         [&] {
             // The only sub-tenant has one operation whose id is empty; a record without an id is
             // skipped, so nothing is left to upload.
             fake->setDescendants("T-ROOT", "TT-TEN", FakeCloud::list({{"T-E", "Empty"}}));
             fake->setDescendants("T-E", "TT-OP", FakeCloud::list({{"", "No id"}}));
         },
         Routes{"token", "token", "users", "types", "descendants", "descendants"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake->clear();
        activity.clear();
        c.arrange();
        EXPECT_FALSE(UploadCsvFiles(settings, files));
        EXPECT_EQ(fake->routes(), c.routes);
    }
    // The refused users look-up is reported in the activity list of its run.
    fake->clear();
    activity.clear();
    fake->script("users", reply(500));
    EXPECT_FALSE(UploadCsvFiles(settings, files));
    // The failure goes first into the activity list and last into the messages, with the HTTP
    // status.
    EXPECT_EQ(activity.front(), "Error in GetUsers - Import is being aborted!");
    EXPECT_EQ(messages().back(), "GetUsers response returned error 500");
}

// Of four parameter twins, the third carries "2" rather than "5" as its last value and is no
// source tag, so it gives no row. Location and test are the halves around "@@", decimal places the
// second argument, and the letter comes from sub-type and kind: 15-minute numeric "F", 4-hour text
// "E".
TEST_F(CloudScenario, VariableListIsBuiltFromTheCatalogue)
{
    fake->setDescendants("OP-X",
                         "TT-COL",
                         FakeCloud::twinsAnswer({FakeCloud::parameterTwin("ST-15", "2", true, "TABLE1@@TAG1", "5"),
                                                 FakeCloud::parameterTwin("ST-15", "2", true, "TABLE1@@TAG2", "5"),
                                                 FakeCloud::parameterTwin("ST-15", "2", true, "TABLE1@@TAG3", "2"),
                                                 FakeCloud::parameterTwin("ST-4H", "1", false, "T2@@LAB", "5")}));
    ASSERT_TRUE(CommonVarList::CreateVarList(settings));
    // The build needs one login, the twin types, the sub-types and one listing of the operation's
    // column twins.
    ASSERT_EQ(fake->routes(), (Routes{"token", "types", "subtypes", "descendants"}));
    EXPECT_EQ(fake->requests()[3].target, "/enterprise/twin/v1/digitaltwin/ref/OP-X/type/TT-COL/Descendants");
    EXPECT_EQ(vb::readFile(vb::joinPath(settings.CsvInPath, settings.CsvInFileName)),
              "Location,Test,Ud1,DecPlaces,VarType\r\nTABLE1,TAG1,,2,F\r\nTABLE1,TAG2,,2,F\r\nT2,LAB,,1,E\r\n");

    // Records without a nested object, each naming its sub-type before its id: every id stays with
    // its own name, so the daily text parameter is "T" and the 4-hour one "4".
    fake->script(
        "subtypes",
        reply(200,
              "{\"content\":{\"items\":[{\"i18NKeyName\":\"TWINSUBTYPE.TELEMETRY_COLUMN_DAILY\",\"id\":\"ST-D\"},"
              "{\"i18NKeyName\":\"TWINSUBTYPE.TELEMETRY_COLUMN_4HOUR\",\"id\":\"ST-4H\"}]},\"paging\":{}}"));
    fake->setDescendants("OP-X",
                         "TT-COL",
                         FakeCloud::twinsAnswer({FakeCloud::parameterTwin("ST-D", "2", false, "T1@@DAY", "5"),
                                                 FakeCloud::parameterTwin("ST-4H", "2", true, "T1@@FOUR", "5")}));
    // The second build rewrites the file whole; none of the first build's rows remain.
    ASSERT_TRUE(CommonVarList::CreateVarList(settings));
    EXPECT_EQ(vb::readFile(vb::joinPath(settings.CsvInPath, settings.CsvInFileName)),
              "Location,Test,Ud1,DecPlaces,VarType\r\nT1,DAY,,2,T\r\nT1,FOUR,,2,4\r\n");
}

// Each way of finding nothing must fail, log the same line and leave the previous file untouched.
// The cases build on one another: the emptied operation id stays for the rest of the test.
TEST_F(CloudScenario, VariableListBuildThatFindsNothingLeavesTheFileAlone)
{
    std::string path = writeFile(settings.CsvInFileName, "previous list\r\n");
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
    };
    // With no descendants set for OP-X the catalogue holds no parameters; with the operation id
    // emptied there is no operation to list.
    const Case cases[] = {
        {"no parameters", [] {}},
        {"operation id missing", [&] { settings.CsvExpPlantId = ""; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        activity.clear();
        EXPECT_FALSE(CommonVarList::CreateVarList(settings));
        EXPECT_EQ(activity.back(), "Couldn't create VarList CSV file. No Lab Parameters Found!)");
        EXPECT_EQ(vb::readFile(path), "previous list\r\n");
    }

    // A failed login: the first look-up is refused and its answer ends the build.
    settings.CsvExpPassword = "wrong";
    activity.clear();
    fake->clear();
    EXPECT_FALSE(CommonVarList::CreateVarList(settings));
    // The failed login does not stop the build before the types look-up; the refusal of that
    // look-up ends it with error number 5 in the activity list.
    EXPECT_EQ(fake->routes(), (Routes{"token", "types"}));
    EXPECT_EQ(activity.back().rfind("Error # '5 occurred! ", 0), 0u) << activity.back();
    EXPECT_EQ(vb::readFile(path), "previous list\r\n");

    // An address without a hyphen also ends the build with error 5; the ASSERT keeps back() off an
    // empty list.
    settings.CsvExpUrl = "https://portal.test";
    activity.clear();
    EXPECT_FALSE(CommonVarList::CreateVarList(settings));
    ASSERT_FALSE(activity.empty());
    EXPECT_EQ(activity.back().rfind("Error # '5 occurred! ", 0), 0u) << activity.back();
    EXPECT_EQ(vb::readFile(path), "previous list\r\n");
}

// Each case scripts one bad answer; the build must stop at it with error 5 at log level 0, send
// nothing after it, keep the previous file and show at most the one expected message.
TEST_F(CloudScenario, VariableListBuildStopsWhenAnAnswerCannotBeReadWhole)
{
    // Parameters that would be written with the wrong type letter if the build went on.
    fake->setDescendants("OP-X",
                         "TT-COL",
                         FakeCloud::twinsAnswer({FakeCloud::parameterTwin("ST-15", "2", true, "T1@@TAG1", "5"),
                                                 FakeCloud::parameterTwin("ST-1H", "2", true, "T1@@TAG2", "5")}));
    std::string path = writeFile(settings.CsvInFileName, "previous list\r\n");
    struct Case
    {
        const char* name;
        const char* route;
        Reply answer;
        Routes routes;
        const char* message;     // "" for none
        // An empty reason is found in any line, so those cases check only the error prefix.
        const char* reason = ""; // what the logged line says besides the error number
    };
    // Two well-formed 15-minute parameters; the descendants cases corrupt this answer in different
    // ways.
    const std::string twins = FakeCloud::twinsAnswer({FakeCloud::parameterTwin("ST-15", "2", true, "T1@@TAG1", "5"),
                                                      FakeCloud::parameterTwin("ST-15", "2", true, "T1@@TAG2", "5")});
    // Routes when the failure lies in the parameters answer, the last request of the build.
    const Routes all = {"token", "types", "subtypes", "descendants"};
    // The daily and 4-hour sub-types around a record in between.
    const auto subTypes = [](const std::string& between) {
        return R"({"content":{"items":[{"id":"ST-D","i18NKeyName":"TWINSUBTYPE.TELEMETRY_COLUMN_DAILY"},)" + between +
               R"(,{"id":"ST-4H","i18NKeyName":"TWINSUBTYPE.TELEMETRY_COLUMN_4HOUR","t":{"m":{}}}]},"paging":{}})";
    };
    const Case cases[] = {
        {"sub-types refused",
         "subtypes",
         reply(500),
         Routes{"token", "types", "subtypes"},
         "GetTwinSubTypes response returned error 500"},
        {"sub-types cut short",
         "subtypes",
         reply(200, "{\"content\":{\"items\":[{\"id\":\"ST-15\""),
         Routes{"token", "types", "subtypes"},
         ""},
        {"sub-types of none of the four names",
         "subtypes",
         reply(200,
               "{\"content\":{\"items\":[{\"id\":\"ST-15\",\"i18NKeyName\":\"TWINSUBTYPE.OTHER\",\"t\":{\"m\":{}}}]},"
               "\"paging\":{}}"),
         Routes{"token", "types", "subtypes"},
         ""},
        // A sub-type read in part would type its parameters "P" instead of "H".
        {"a sub-type record whose id is an object",
         "subtypes",
         reply(200, subTypes(R"({"id":{"v":"ST-1H"},"i18NKeyName":"TWINSUBTYPE.TELEMETRY_COLUMN_1HOUR"})")),
         Routes{"token", "types", "subtypes"},
         "",
         "Sub-type record 2 could not be read"},
        {"a sub-type record whose name is a list",
         "subtypes",
         reply(200, subTypes(R"({"id":"ST-1H","i18NKeyName":["TWINSUBTYPE.TELEMETRY_COLUMN_1HOUR"]})")),
         Routes{"token", "types", "subtypes"},
         "",
         "Sub-type record 2 could not be read"},
        {"a sub-type record that is no record",
         "subtypes",
         reply(200, subTypes(R"("ST-1H")")),
         Routes{"token", "types", "subtypes"},
         "",
         "Sub-type record 2 could not be read"},
        // The lenient reader takes the malformed record's text up to the next colon for a key and so swallows
        // the good record after it: without the 1-hour sub-type its parameters would be written as daily.
        {"a malformed sub-type record between two good ones",
         "subtypes",
         reply(200, subTypes(R"({garbage},{"id":"ST-1H","i18NKeyName":"TWINSUBTYPE.TELEMETRY_COLUMN_1HOUR"})")),
         Routes{"token", "types", "subtypes"},
         "",
         "Sub-type record 2 has no id"},
        {"a sub-type record with a bare id",
         "subtypes",
         reply(200, subTypes(R"({"id":ST-1H,"i18NKeyName":"TWINSUBTYPE.TELEMETRY_COLUMN_1HOUR"})")),
         Routes{"token", "types", "subtypes"},
         ""},
        {"types refused",
         "types",
         reply(500),
         Routes{"token", "types"},
         "GetOperationTypeIDs response returned error 500"},
        // A list written from what could be read would leave the other parameters unread for good.
        {"parameters cut short",
         "descendants",
         reply(200, twins.substr(0, twins.size() - 40)),
         all,
         "",
         "The parameters answer could not be read: Missing"},
        {"a malformed parameter record",
         "descendants",
         reply(200, vb::Replace(twins, "],\"totalCount\":2", ",{garbage}],\"totalCount\":3")),
         all,
         "",
         "The parameters answer could not be read: "},
        {"fewer parameters than the answer names",
         "descendants",
         reply(200, vb::Replace(twins, "\"totalCount\":2", "\"totalCount\":5")),
         all,
         "",
         "The parameters answer named 5 parameters but held 2"},
        {"a parameter's twin data cut short",
         "descendants",
         reply(200,
               FakeCloud::twinsAnswer({FakeCloud::parameterTwin("ST-15", "2", true, "T1@@TAG1", "5"),
                                       R"({"twinTypeId":"TT-COL","twinSubTypeId":"ST-15","twinData":"{\"a\":{"})"})),
         all,
         "",
         "Parameter record 2 could not be read: Missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake->clear();
        fake->script(c.route, c.answer);
        activity.clear();
        // Messages accumulate across cases, so each case counts only those added during its own
        // build.
        const size_t shown = messages().size();
        EXPECT_FALSE(CommonVarList::CreateVarList(settings));
        EXPECT_EQ(fake->routes(), c.routes);
        ASSERT_FALSE(activity.empty());
        EXPECT_EQ(activity.back().rfind("Error # '5 occurred! ", 0), 0u) << activity.back();
        EXPECT_NE(activity.back().find(c.reason), std::string::npos) << activity.back();
        EXPECT_EQ(activityLevels.back(), 0) << "the reason reaches the log whatever its verbosity";
        EXPECT_EQ(vb::readFile(path), "previous list\r\n");
        // *c.message is false only for the empty string, so the count grows by one just for the
        // cases that name a message.
        ASSERT_EQ(messages().size(), shown + (*c.message ? 1 : 0));
        if (*c.message) {
            EXPECT_EQ(messages().back(), c.message);
        }
    }
}

// Loading the options form looks up the user's tenant T-ROOT and lists its operations; names keep
// the answer's order, and LookupPlantId then maps a chosen name to its id.
TEST_F(CloudScenario, OptionsFormLoadListsTheOperationsOfTheUsersTenant)
{
    OperationsLoad load = LoadOperations(settings, "alice@example.test");
    EXPECT_FALSE(load.failed);
    EXPECT_FALSE(load.usersFailed);
    EXPECT_EQ(load.operationNames, (std::vector<std::string>{"Root Plant", "Root Mill"}));
    ASSERT_EQ(fake->routes(), (Routes{"token", "users", "types", "descendants"}));
    EXPECT_EQ(fake->requests()[3].target, "/enterprise/twin/v1/digitaltwin/ref/T-ROOT/type/TT-OP/Descendants");
    std::string id;
    LookupPlantId("Root Mill", id);
    EXPECT_EQ(id, "OP-R2");

    fake->clear();
    // A refused users look-up sets usersFailed, and no request follows it.
    fake->script("users", reply(403));
    load = LoadOperations(settings, "alice@example.test");
    EXPECT_TRUE(load.usersFailed);
    EXPECT_EQ(fake->routes(), (Routes{"token", "users"}));

    // A refused look-up ends the load: no request follows with an empty id, one message is shown.
    fake->clear();
    fake->script("types", reply(500));
    const size_t shown = messages().size();
    load = LoadOperations(settings, "alice@example.test");
    EXPECT_TRUE(load.failed);
    // The failed load offers no operation names to choose from.
    EXPECT_TRUE(load.operationNames.empty());
    EXPECT_EQ(fake->routes(), (Routes{"token", "users", "types"}));
    ASSERT_EQ(messages().size(), shown + 1);
    EXPECT_EQ(messages().back(), "GetOpTypeIDs response returned error 500");
}

// An unattended run writes its messages into the log files, and none of the listed token or
// password texts may appear there.
TEST_F(CloudScenario, UnattendedRunLogsItsMessagesButNoSecret)
{
    auto& log = foundation::AppLog();
    log.setLogPath((m_home / "log").string());
    log.setEnabled(true);
    log.setVerbosity(9);
    // With silent operation the message box shows nothing; the messages are then looked for in the
    // log.
    foundation::AppMsgBox().setSilentOperation(true);
    settings.CsvExportSubTenants = true;
    std::vector<std::string> files = {writeFile("run.csv", "v")};

    // Three runs feed the log: a good sub-tenant upload, one whose types look-up is refused, and a
    // variable-list build with a wrong password.
    EXPECT_TRUE(UploadCsvFiles(settings, files));
    fake->script("types", reply(500));
    EXPECT_FALSE(UploadCsvFiles(settings, files));
    settings.CsvExpPassword = "wrong-secret";
    EXPECT_FALSE(CommonVarList::CreateVarList(settings));
    // The log is closed before its files are read so that they hold everything written.
    log.closeLog();

    std::string text;
    // Every file in the log folder is read, whatever its name.
    for (const auto& entry : std::filesystem::directory_iterator(m_home / "log")) {
        text += vb::readFile(entry.path().string());
    }
    // The leading ": " and the trailing newline check that the message stands as its own log line
    // after a prefix.
    EXPECT_NE(text.find(": GetOperationTypeIDs response returned error 500\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Login Failed"), std::string::npos);
    EXPECT_NE(text.find("Start of file upload"), std::string::npos);
    // Each listed text must be absent from the log; "pa+ss" is the form-encoded spelling of "pa
    // ss".
    for (const std::string& secret : {std::string(FakeCloud::Token),
                                      std::string("pa ss"),
                                      std::string("wrong-secret"),
                                      std::string("5D2A9C71"),
                                      std::string("pa+ss")}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
}

} // namespace
