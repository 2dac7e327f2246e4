// Encoders, error-answer cutting, scrambling and the answer scanners: no network involved.
#include "cloud/CFFErrorCSV.h"
#include "cloud/CFormUrlEncoderCSV.h"
#include "cloud/CRequestUploadFileCSV.h"
#include "cloud/CloudLogin.h"
#include "cloud/CloudLookups.h"
#include "cloud/CommonVarList.h"
#include "cloud/OperationsLoad.h"
#include "cloud/tests/CloudFixture.h"

#include "foundation/vb/Files.h"
#include "foundation/vb/Cp1252.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"

#include "foundation/tests/RaisedError.h"

#include <gtest/gtest.h>

using namespace cloud;
using cloud::testing::FakeCloud;

namespace {

// Only ASCII letters and digits pass unchanged and a blank becomes "+"; every other byte, hyphen,
// underscore, tilde and each byte of a UTF-8 sequence included, becomes "%" and two upper-case hex
// digits.
TEST(CFormUrlEncoderCSV, KeepsAsciiAlphanumericsAndEscapesEveryOtherUtf8Byte)
{
    struct Case
    {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"blank becomes plus", "a b", "a+b"},
        {"punctuation escaped", "a.b/c", "a%2Eb%2Fc"},
        {"hyphen and underscore", "A-Z_9", "A%2DZ%5F9"},
        {"form delimiters", "x&y=z+1", "x%26y%3Dz%2B1"},
        {"accented letter as UTF-8", "\xC3\xA9", "%C3%A9"},
        {"tilde", "~", "%7E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CFormUrlEncoderCSV::Encode(c.in), c.out);
    }
    EXPECT_EQ(CFormUrlEncoderCSV::EncodeAttribute("scope", "x y"), "scope=x+y");
    // EncodeAttribute encodes only the value; the name is joined as given, so "a&b" keeps its
    // ampersand.
    EXPECT_EQ(CFormUrlEncoderCSV::EncodeAttribute("a&b", "1"), "a&b=1");
    // Path segments follow another rule: a blank becomes "%20" and "/" is escaped, while "-", "_",
    // "." and "~" are kept.
    EXPECT_EQ(encodePathSegment("T 1/2-x_y.z~"), "T%201%2F2-x_y.z~");
}

// Each member of an error answer becomes a code and description pair; what cannot be cut falls
// back to one entry with an empty code and the whole answer, and an empty answer gives no entry.
TEST(CFFErrorCSV, CutsEveryMemberAndFallsBackOnWhatItCannotCut)
{
    struct Case
    {
        const char* name;
        std::string answer;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    // The cases show the cutting rules: the brackets of a one-object array are dropped, a value
    // ends at its first colon, and a piece without a colon ends the walk, keeping the members
    // already cut and adding the fallback entry.
    const Case cases[] = {
        {"empty answer", "", {}},
        {"empty object", "{}", {{"", "{}"}}},
        {"array of one object", "[{\"code\":\"E1\",\"message\":\"bad\"}]", {{"code", "E1"}, {"message", "bad"}}},
        {"token error",
         "{\"error\":\"invalid_grant\",\"error_description\":\"bad\"}",
         {{"error", "invalid_grant"}, {"error_description", "bad"}}},
        {"number loses its last digit", "{\"status\":400}", {{"status", "0"}}},
        {"value cut at a colon", "{\"m\":\"a:b\"}", {{"m", "a"}}},
        {"piece without colon ends the walk", "{\"a\":\"1\",oops}", {{"a", "1"}, {"", "{\"a\":\"1\",oops}"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, std::string>> got;
        for (const CFFErrorCSV& e : CFFErrorCSV::ParseText(c.answer)) {
            got.emplace_back(e.Code, e.Description);
        }
        EXPECT_EQ(got, c.entries);
    }
}

TEST(CloudLogin, ApiHostReplacesEverythingBeforeTheFirstHyphen)
{
    EXPECT_EQ(BuildApiHostUrl("https://portal-fake.test", "api"), "https://api-fake.test");
    EXPECT_EQ(BuildApiHostUrl("https://a-b-c", "api"), "https://api-b-c");
    EXPECT_EQ(BuildApiHostUrl("https://portal-eu.test:8443/x", "api"), "https://api-eu.test:8443/x");
    try {
        BuildApiHostUrl("https://portal.test", "api");
        // Reached only when no VbError is raised.
        ADD_FAILURE() << "no error raised";
    } catch (const vb::VbError& e) {
        EXPECT_EQ(e.number, 5);
    }
}

TEST(CloudLogin, ScrambledPasswordsUsePrintableFillersAndRoundTrip)
{
    // A generator returning 65 makes every filler "A": "abc" becomes "|~", two fillers, three
    // scrambled characters and three more fillers, ten characters in all.
    std::string abc = ScrambleText("abc", [] { return 65; });
    EXPECT_EQ(abc, "|~AA^^^AAA");

    const std::string passwords[] = {"", "abc", "pa ss&=+\xC3\xA9", "x\"<>&;,'\\ZZ", std::string(25, 'q')};
    for (const std::string& p : passwords) {
        SCOPED_TRACE(p);
        // The same password is scrambled twenty times so that many filler draws are checked
        // against the printable range and the round trip.
        for (int round = 0; round < 20; ++round) {
            std::string stored = ScrambleText(p);
            // Seven characters are added: the two-character "|~" prefix and the five fillers.
            EXPECT_EQ(vb::Len(stored), vb::Len(p) + 7);
            EXPECT_EQ(stored.substr(0, 2), "|~");
            std::vector<int> fillers;
            // The five fillers: characters 3 and 4 and the last three.
            for (int pos : {2, 3}) {
                fillers.push_back(static_cast<unsigned char>(stored[pos]));
            }
            for (size_t k = stored.size() - 3; k < stored.size(); ++k) {
                fillers.push_back(static_cast<unsigned char>(stored[k]));
            }
            for (int code : fillers) {
                EXPECT_GE(code, 33);
                EXPECT_LE(code, 126);
            }
            EXPECT_EQ(UnscrambleText(stored), p);
        }
    }
}

TEST(CloudLogin, UnscramblingReadsOldFillersAndNeverFails)
{
    // Fillers from the old range, control characters included, still unscramble.
    std::string old = std::string("|~") + '\x01' + '\x7F' + "^^^" + '\x05' + '\x80' + '\x1F';
    // The old stored text is given as CP-1252 bytes and turned by vb::fromCp1252 into the string
    // form UnscrambleText reads.
    EXPECT_EQ(UnscrambleText(vb::fromCp1252(old)), "abc");
    EXPECT_EQ(UnscrambleText(""), "");
    // Malformed stored texts give an empty password rather than an error.
    EXPECT_EQ(UnscrambleText("|~abc"), "");
    EXPECT_EQ(UnscrambleText("|~abcde"), "");
    EXPECT_EQ(UnscrambleText("|~ab" + vb::fromCp1252("\xFF") + "cde"), ""); // code above 255
    EXPECT_THROW(ScrambleText(std::string(40, ' ')), vb::VbError);          // a blank cannot be lowered that far
}

// An empty fixture: the scanner tests use CloudFixture's lookup state and activity list under
// their own suite name.
class CloudScanners : public cloud::testing::CloudFixture
{
};

// The tenant is the first id after the first "tenants" marker that follows the user name; the name
// is found as plain text, so "xal" matches "al", and without it the search starts at the
// beginning. Any failure leaves an empty id.
TEST_F(CloudScanners, UserTenantIsTheFirstIdAfterTheTenantsMarkerFollowingTheUser)
{
    struct Case
    {
        const char* name;
        std::string answer;
        std::string user;
        std::string tenant;
    };
    const Case cases[] = {
        {"plain", "{\"userName\":\"al\",\"tenants\":[{\"id\":\"T1\",\"name\":\"N\"}]}", "al", "T1"},
        {"user first met inside another entry",
         "[{\"userName\":\"xal\",\"tenants\":[{\"id\":\"T0\",\"n\":1}]},{\"userName\":\"al\",\"tenants\":[{\"id\":"
         "\"T1\",\"n\":1}]}]",
         "al",
         "T0"},
        {"user absent: whole answer", "{\"tenants\":[{\"name\":\"N\",\"id\":\"T2\",\"n\":1}]}", "bob", "T2"},
        {"missing marker: not found", "{\"userName\":\"al\",\"tenant\":{\"id\":\"T1\"}}", "al", ""},
        {"error text", "Error in GetUsers", "al", ""},
        {"no id after marker", "{\"userName\":\"al\",\"tenants\":[{\"name\":\"N\"}]}", "al", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A stale id is set first, so each case shows that the scan overwrites it, with "" when
        // nothing is found.
        lookupState().CurrentTenantId = "stale";
        ParseUserTenant(c.answer, c.user);
        EXPECT_EQ(lookupState().CurrentTenantId, c.tenant);
    }
}

TEST_F(CloudScanners, TwinTypeIdsNeedTheIdOfTheirOwnRecord)
{
    // Descriptions match after trimming and regardless of case, as " operation " and "TeNaNt"
    // show.
    ParseOperationTypeIds("{\"content\":{\"items\":[{\"id\":\"A\",\"description\":\" operation \"},{\"id\":\"B\","
                          "\"description\":\"TeNaNt\"}]},\"p\":1}");
    EXPECT_EQ(lookupState().OperationTypeId, "A");
    EXPECT_EQ(lookupState().TenantTypeId, "B");

    // The second record has no id: it must not inherit the first record's.
    ParseOperationTypeIds("{\"content\":{\"items\":[{\"id\":\"A\",\"description\":\"Column\"},{\"description\":"
                          "\"Tenant\"}]},\"p\":1}");
    EXPECT_EQ(lookupState().OperationTypeId, "");
    EXPECT_EQ(lookupState().TenantTypeId, "");

    CommonVarList::ParseTwinTypeIds("{\"content\":{\"items\":[{\"id\":\"C\",\"description\":\"column\"}]},\"p\":1}");
    EXPECT_EQ(CommonVarList::ColumnTypeId, "C");
    // An error text, or an answer cut before its closing marker, ends the caller and keeps the ids.
    const std::string failed[] = {"Error in GetOperationTypeIDs",
                                  "{\"content\":{\"items\":[{\"id\":\"D\",\"description\":\"column\"}"};
    for (const std::string& answer : failed) {
        SCOPED_TRACE(answer);
        // errorOf reports the VB error number the call raised; both scanners raise 5 for these
        // answers.
        EXPECT_EQ(errorOf([&] { CommonVarList::ParseTwinTypeIds(answer); }), 5);
        EXPECT_EQ(CommonVarList::ColumnTypeId, "C");
        EXPECT_EQ(errorOf([&] { ParseOperationTypeIds(answer); }), 5);
    }
}

TEST_F(CloudScanners, TwinListsStartAfreshAndSkipRecordsWithoutIds)
{
    // Both lists start with an empty entry at index 0, and a name is cut at ": ", so "Two: B" is
    // listed as "Two".
    ParseOperationList(FakeCloud::list({{"O1", "One"}, {"O2", "Two: B"}, {"O3", "Three"}}));
    EXPECT_EQ(lookupState().OperationIds, (std::vector<std::string>{"", "O1", "O2", "O3"}));
    EXPECT_EQ(lookupState().OperationNames, (std::vector<std::string>{"", "One", "Two", "Three"}));

    // A new scan replaces the earlier list instead of adding to it.
    ParseOperationList(FakeCloud::list({{"O9", "Nine"}}));
    EXPECT_EQ(lookupState().OperationIds, (std::vector<std::string>{"", "O9"}));

    // Id after name, or no id at all: the record adds nothing.
    ParseOperationList("{\"content\":{\"digitalTwins\":{\"items\":[{\"name\":\"Late\",\"twinReferenceId\":\"L\"},"
                       "{\"name\":\"NoId\"},{\"twinReferenceId\":\"OK\",\"name\":\"Fine\"}],\"n\":3}}}");
    EXPECT_EQ(lookupState().OperationIds, (std::vector<std::string>{"", "OK"}));
    EXPECT_EQ(lookupState().OperationNames, (std::vector<std::string>{"", "Fine"}));

    // After a good tenant list, an empty list, an error text or an empty string each leave only
    // the leading empty entry.
    for (const std::string& answer : {FakeCloud::list({}), std::string("Error in GetTenantList"), std::string()}) {
        SCOPED_TRACE(answer);
        ParseTenantList(FakeCloud::list({{"T1", "One"}}));
        ParseTenantList(answer);
        EXPECT_EQ(lookupState().TenantIds, (std::vector<std::string>{""}));
        EXPECT_EQ(lookupState().TenantNames, (std::vector<std::string>{""}));
    }
}

TEST_F(CloudScanners, SubTypesFillTheirSlotsFromRecordsEndingInThreeBraces)
{
    // Slots 1 to 4 take the ids of the 15-minute, 1-hour, 4-hour and daily sub-types, with slot 0
    // left empty; names match after trimming and regardless of case, and an unknown name fills no
    // slot.
    CommonVarList::ParseTwinSubTypes(
        "{\"content\":{\"items\":[{\"id\":\"D\",\"i18NKeyName\":\"TWINSUBTYPE.TELEMETRY_COLUMN_DAILY\",\"t\":{\"m\":"
        "{\"v\":1}}},{\"id\":\"Q\",\"i18NKeyName\":\" twinsubtype.telemetry_column_15minutes "
        "\",\"t\":{\"m\":{\"v\":1}}}"
        ",{\"id\":\"X\",\"i18NKeyName\":\"TWINSUBTYPE.OTHER\",\"t\":{\"m\":{\"v\":1}}}]},\"paging\":{}}");
    EXPECT_EQ(CommonVarList::TwinSubTypeIds, (std::vector<std::string>{"", "Q", "", "", "D"}));
    // Without its sub-types the build would list every parameter as a daily one: it stops instead.
    EXPECT_EQ(errorOf([] { CommonVarList::ParseTwinSubTypes("Error in GetTwinSubTypes"); }), 5);
    // An answer cut before its closing marker raises error 5 as well.
    EXPECT_EQ(errorOf([] { CommonVarList::ParseTwinSubTypes("{\"content\":{\"items\":[{\"id\":\"D\"}}}"); }), 5);
    // A list naming none of the four sub-types would make every parameter daily.
    EXPECT_EQ(errorOf([] {
                  CommonVarList::ParseTwinSubTypes(
                      "{\"content\":{\"items\":[{\"id\":\"X\",\"i18NKeyName\":\"TWINSUBTYPE.OTHER\"}]},\"p\":{}}");
              }),
              5);
    // The failed parses kept the slots of the last good parse.
    EXPECT_EQ(CommonVarList::TwinSubTypeIds, (std::vector<std::string>{"", "Q", "", "", "D"}));
    // An id is taken from its own record only, wherever it stands in it.
    CommonVarList::ParseTwinSubTypes(
        "{\"content\":{\"items\":[{\"i18NKeyName\":\"TWINSUBTYPE.TELEMETRY_COLUMN_DAILY\",\"id\":\"D\"},"
        "{\"i18NKeyName\":\"TWINSUBTYPE.TELEMETRY_COLUMN_4HOUR\",\"id\":\"F\"}]},\"p\":{}}");
    // A successful parse starts the slots afresh: the earlier 15-minute id "Q" is gone.
    EXPECT_EQ(CommonVarList::TwinSubTypeIds, (std::vector<std::string>{"", "", "", "F", "D"}));
    // A record without its id or its name would leave its sub-type's parameters in no slot.
    for (const char* record : {"{\"i18NKeyName\":\"TWINSUBTYPE.TELEMETRY_COLUMN_1HOUR\"}", "{\"id\":\"H\"}"}) {
        SCOPED_TRACE(record);
        EXPECT_EQ(errorOf([&] {
                      CommonVarList::ParseTwinSubTypes(
                          "{\"content\":{\"items\":[{\"i18NKeyName\":\"TWINSUBTYPE.TELEMETRY_COLUMN_DAILY\",\"id\":"
                          "\"D\"}," +
                          std::string(record) + "]},\"p\":{}}");
                  }),
                  5);
        EXPECT_EQ(CommonVarList::TwinSubTypeIds, (std::vector<std::string>{"", "", "", "F", "D"}));
    }
}

// The letter depends on the slot holding the sub-type id and on whether the parameter is numeric;
// ids compare regardless of case, so "st-15" as text gives "X". An id in no slot, the empty id
// included, gives "P", though the daily slot is empty here.
TEST_F(CloudScanners, VariableTypeLetterBySlotAndKind)
{
    CommonVarList::TwinSubTypeIds = {"", "ST-15", "ST-1H", "ST-4H", ""}; // no daily sub-type in the catalogue
    struct Case
    {
        const char* subType;
        bool numeric;
        const char* letter;
    };
    const Case cases[] = {{"ST-15", true, "F"},
                          {"st-15", false, "X"},
                          {"ST-1H", true, "H"},
                          {"ST-1H", false, "B"},
                          {"ST-4H", true, "4"},
                          {"ST-4H", false, "E"},
                          {"OTHER", true, "P"},
                          {"OTHER", false, "P"},
                          {"", false, "P"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subType + std::string(c.numeric ? " numeric" : " text"));
        EXPECT_EQ(CommonVarList::GetVarTypeCode(c.numeric, c.subType, "T@@A", "5"), c.letter);
    }
    CommonVarList::TwinSubTypeIds = {"", "ST-15", "ST-1H", "ST-4H", "ST-D"};
    // A numeric daily parameter gives "P", a text one "T".
    EXPECT_EQ(CommonVarList::GetVarTypeCode(true, "ST-D", "", ""), "P");
    EXPECT_EQ(CommonVarList::GetVarTypeCode(false, "ST-D", "", ""), "T");
    // The search starts at the given index and ignores case: from index 1, "b" is found as "B" at
    // index 2; no match gives -1.
    EXPECT_EQ(CommonVarList::FindStringIndex("b", 1, {"b", "a", "B"}), 2);
    EXPECT_EQ(CommonVarList::FindStringIndex("z", 1, {"b", "a"}), -1);
}

// A parameter becomes a row only when its last value is "5", its tag splits at exactly one "@@"
// into two parts without a comma or a quote, and its record carries twin data. Empty decimal
// places give "2", and a missing sub-type gives the type "P".
TEST_F(CloudScanners, ParametersBoundToSourceTagsBecomeRows)
{
    CommonVarList::TwinSubTypeIds = {"", "ST-15", "ST-1H", "ST-4H", "ST-D"};
    std::string answer = FakeCloud::twinsAnswer({
        FakeCloud::parameterTwin("ST-15", "2", true, "TABLE1@@TAG1", "5"),
        FakeCloud::parameterTwin("ST-15", "2", true, "TABLE1@@TAG2", "5"),
        FakeCloud::parameterTwin("ST-15", "2", true, "TABLE1@@TAG3", "2"),             // not a source tag
        FakeCloud::parameterTwin("ST-D", "\"\"", false, "T2@@TEXT", "5"),              // empty places give 2
        FakeCloud::parameterTwin("ST-4H", "3", false, "NOSEPARATOR", "5"),             // no "@@"
        FakeCloud::parameterTwin("ST-4H", "3", false, "A@@B@@C", "5"),                 // two "@@"
        FakeCloud::parameterTwin("ST-4H", "3", false, "T,1@@X", "5"),                  // separator in Location
        FakeCloud::parameterTwin("ST-4H", "3", false, "T1@@X\"Y", "5"),                // separator in Test
        FakeCloud::parameterTwin("", "1", true, "T9@@NOSUB", "5"),                     // no sub-type
        "{\"twinTypeId\":\"TT-COL\",\"twinSubTypeId\":\"ST-1H\",\"twinData\":\"{}\"}", // nothing inherited
    });
    CommonVarList::ParseParameters(answer);
    ASSERT_TRUE(CommonVarList::VarListFound);
    std::vector<std::string> rows;
    // Each row is joined in the file's column order: Location, Test, Ud1, DecPlaces, VarType.
    for (const VarListRow& r : CommonVarList::VarListTable) {
        rows.push_back(r.Location + "," + r.Test + "," + r.Ud1 + "," + r.DecPlaces + "," + r.VarType);
    }
    EXPECT_EQ(rows,
              (std::vector<std::string>{"TABLE1,TAG1,,2,F", "TABLE1,TAG2,,2,F", "T2,TEXT,,2,T", "T9,NOSUB,,1,P"}));
    EXPECT_EQ(activity.size(), 2u);

    // An empty twin list, an error text or an answer without items each clear both the found flag
    // and the table.
    for (const std::string& empty : {FakeCloud::twinsAnswer({}),
                                     std::string("Error in GetParameters"),
                                     std::string("{\"content\":{\"digitalTwins\":{}}}")}) {
        SCOPED_TRACE(empty);
        CommonVarList::ParseParameters(empty);
        EXPECT_FALSE(CommonVarList::VarListFound);
        EXPECT_TRUE(CommonVarList::VarListTable.empty());
    }
}

// The file gets the header and one CRLF-ended line per table row; a folder that cannot be written
// gives false.
TEST_F(CloudScanners, VariableListFileIsReplacedWhole)
{
    std::string path = vb::joinPath(settings.CsvInPath, settings.CsvInFileName);
    CommonVarList::VarListTable = {{"T1", "A", "", "2", "F"}, {"T2", "B", "", "0", "P"}};
    ASSERT_TRUE(CommonVarList::WriteVarListFile(settings));
    EXPECT_EQ(vb::readFile(path), "Location,Test,Ud1,DecPlaces,VarType\r\nT1,A,,2,F\r\nT2,B,,0,P\r\n");

    settings.CsvInPath = "/nonexistent/v58237";
    EXPECT_FALSE(CommonVarList::WriteVarListFile(settings));
}

// Before any scan the id passed in is kept; after one a listed name gives its id, a name that
// differs only in case changes nothing, and after a scan with no operations the lookup empties the
// id.
TEST_F(CloudScanners, LookupPlantIdTakesTheIdOfTheChosenName)
{
    std::string id = "KEEP";
    LookupPlantId("Plant A", id);
    EXPECT_EQ(id, "KEEP"); // no scan in this process yet
    ParseOperationList(FakeCloud::list({{"OP-A", "Plant A"}, {"OP-B", "Plant B"}}));
    LookupPlantId("Plant B", id);
    EXPECT_EQ(id, "OP-B");
    LookupPlantId("plant a", id);
    EXPECT_EQ(id, "OP-B"); // exact names only
    ParseOperationList(FakeCloud::list({}));
    LookupPlantId("Plant B", id);
    EXPECT_EQ(id, "");
}

// bareName keeps the part after the last "/" and writes the quote, CR, LF and "%" as "%" with two
// hex digits, so no two local names give the same cloud name.
TEST(CRequestUploadFileCSV, FrameCarriesTheBareEscapedFileName)
{
    EXPECT_EQ(CRequestUploadFileCSV::bareName("/tmp/out/b.csv"), "b.csv");
    EXPECT_EQ(CRequestUploadFileCSV::bareName("plain.csv"), "plain.csv");
    EXPECT_EQ(CRequestUploadFileCSV::bareName("/x/a\"b\r\nc.csv"), "a%22b%0D%0Ac.csv");
    // A backslash is part of the name; no two local names give one cloud name.
    const std::pair<const char*, const char*> apart[] = {{"/out/x\\a.csv", "/out/a.csv"},
                                                         {"/out/a\\b.csv", "/out/b.csv"},
                                                         {"/out/a%22.csv", "/out/a\".csv"},
                                                         {"/out/a%0D.csv", "/out/a\r.csv"},
                                                         {"/out/a%25.csv", "/out/a%.csv"}};
    for (const auto& [one, other] : apart) {
        SCOPED_TRACE(one);
        EXPECT_NE(CRequestUploadFileCSV::bareName(one), CRequestUploadFileCSV::bareName(other));
    }
    // Only a "/" splits the path; the backslashes and the tab stay, and "%" becomes "%25".
    EXPECT_EQ(CRequestUploadFileCSV::bareName("/out/C:\\x\\a\tb%.csv"), "C:\\x\\a\tb%25.csv");
    // The frame wraps the content in one form-data part named "file" of type text/csv, between the
    // fixed boundary line and the closing boundary.
    EXPECT_EQ(
        CRequestUploadFileCSV::framePrefix("a.csv") + "x,y" + CRequestUploadFileCSV::frameSuffix(),
        "--8cda48c4-d5ae-1304-74c2-ddd4be76b621\r\nContent-Disposition: form-data; name=\"file\"; "
        "filename=\"a.csv\"\r\nContent-Type: text/csv\r\n\r\nx,y\r\n--8cda48c4-d5ae-1304-74c2-ddd4be76b621--\r\n");
}

} // namespace
