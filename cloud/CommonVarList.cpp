/*
 * Builds the variable-list CSV file from the cloud catalogue; each step reads the static state the
 * one before it left. CreateVarList runs the steps in order: login into VarListAccessToken, then
 * the type catalogue for ColumnTypeId, then the sub-type catalogue for the four telemetry slots in
 * TwinSubTypeIds. Last come the column twins below the plant, each turned into a row of
 * VarListTable with a type code taken from its slot. Any raise in the chain is trapped and logged,
 * and the build returns false; the file is written only after every parse has finished.
 */
#include "cloud/CommonVarList.h"

#include "cloud/CloudActivity.h"
#include "cloud/CloudLogin.h"
#include "cloud/CloudLookupRequest.h"
#include "cloud/CloudLookups.h"
#include "foundation/JSON.h"

#include "foundation/vb/Files.h"
#include "foundation/vb/NumberText.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"

namespace cloud {

std::string CommonVarList::VarListAccessToken;
std::string CommonVarList::ColumnTypeId;
// Slot 0 stays empty so that slots 1 to 4 match the code tables in GetVarTypeCode; a slot whose
// sub-type is absent also stays empty.
std::vector<std::string> CommonVarList::TwinSubTypeIds(5);
std::vector<VarListRow> CommonVarList::VarListTable;
bool CommonVarList::VarListFound = false;

namespace {

const std::string ContentMarker = "\"content\":{";

vb::Variant member(const vb::Variant& object, const std::string& key)
{
    // Anything but a dictionary gives an empty Variant, so chained member calls over missing parts
    // yield empty rather than raise.
    if (object.type() != vb::VarType::Object) {
        return {};
    }
    auto dict = std::dynamic_pointer_cast<foundation::JsonDictionary>(object.asObject());
    return dict ? dict->item(key) : vb::Variant();
}

std::string textOf(const vb::Variant& v)
{
    // Empty, null and object values read as empty text.
    if (v.isEmpty() || v.isNull() || v.type() == vb::VarType::Object) {
        return {};
    }
    return vb::Concat(v);
}

bool boolOf(const vb::Variant& v)
{
    if (v.type() == vb::VarType::Boolean) {
        return v.asBool();
    }
    // Only a Boolean, or the text TRUE in any case, counts as true; numbers read as false.
    return v.isString() && vb::UCase(v.asString()) == "TRUE";
}

vb::Variant parsed(const std::string& text)
{
    std::shared_ptr<vb::VbObject> tree = foundation::JSON::Parse(text);
    return tree ? vb::Variant(tree) : vb::Variant();
}

// A parse that reads the whole text, else raises naming what could not be read and the reader's errors.
vb::Variant parsedWhole(const std::string& text, const std::string& what)
{
    vb::Variant tree = parsed(text);
    // Read right after this parse, before any other parse runs.
    std::string errors = foundation::JSON::GetParserErrors();
    if (!errors.empty() || tree.type() != vb::VarType::Object) {
        // Line breaks are flattened so that the description stays on one line.
        errors = vb::Trim(vb::Replace(vb::Replace(errors, "\r\n", " "), "\n", " "));
        vb::raiseError(vb::err::InvalidProcedureCall,
                       what + " could not be read" + (errors.empty() ? std::string() : ": " + errors));
    }
    return tree;
}

// A field holding a separator would shift or split the fields of the unquoted file.
bool holdsSeparator(const std::string& field)
{
    return field.find_first_of(",;\"\r\n") != std::string::npos;
}

} // namespace

bool CommonVarList::CreateVarList(const CloudSettings& settings)
{
    bool result = false;
    vb::trap(
        [&] {
            // The login does not raise. After a failed login the token is empty; if the type
            // look-up then answers with a status other than 200, its error text holds no items
            // marker and ParseTwinTypeIds raises 5 through cutItems.
            GetCloudAccessToken(settings, VarListAccessToken, false);
            ParseTwinTypeIds(GetOperationTypeIds(settings, VarListAccessToken));
            ParseTwinSubTypes(GetTwinSubTypes(settings, VarListAccessToken));
            ParseParameters(GetParameters(settings, VarListAccessToken));
            if (!VarListFound) {
                LogActivity("Couldn't create VarList CSV file. No Lab Parameters Found!)", 0);
                return;
            }
            // The write traps its own errors, so a failed write reaches neither the handler below
            // nor a true result.
            result = WriteVarListFile(settings);
        },
        [](int32_t number, const std::string& description) {
            LogActivity("Error # '" + std::to_string(number) + " occurred! " + description + " in CreateVarList", 0);
        });
    return result;
}

void CommonVarList::ParseTwinTypeIds(const std::string& answer)
{
    std::string column;
    scanTypeRecords(answer, [&](const std::string& id, const std::string& description) {
        // The last COLUMN record wins; with none the id is empty, and GetParameters sends an empty
        // type id.
        if (description == "COLUMN") {
            column = id;
        }
    });
    ColumnTypeId = column;
}

std::string CommonVarList::GetTwinSubTypes(const CloudSettings& settings, const std::string& token)
{
    CRequestSubTypesZRB request;
    prepareLookup(request, settings, token);
    request.GetTwinSubTypes();
    return lookupAnswer(request, GetTwinSubTypesTexts);
}

void CommonVarList::ParseTwinSubTypes(const std::string& answer)
{
    // Names and Slots pair by index: DAILY goes to slot 4, 15MINUTES to 1, 4HOUR to 3 and 1HOUR to
    // 2.
    static const char* const Names[] = {"TWINSUBTYPE.TELEMETRY_COLUMN_DAILY",
                                        "TWINSUBTYPE.TELEMETRY_COLUMN_15MINUTES",
                                        "TWINSUBTYPE.TELEMETRY_COLUMN_4HOUR",
                                        "TWINSUBTYPE.TELEMETRY_COLUMN_1HOUR"};
    static const int Slots[] = {4, 1, 3, 2};
    // Without its sub-types every parameter would be listed as a daily one.
    const std::string items = cutItems(answer, "}]},", true);
    // Each record is read as the object it is, so an id never comes from a neighbour, whatever the
    // records hold besides their id and name.
    const vb::Variant list = parsed("[{" + items + "}]");
    auto records = list.type() == vb::VarType::Object
                       ? std::dynamic_pointer_cast<foundation::JsonCollection>(list.asObject())
                       : nullptr;
    if (!records || !foundation::JSON::GetParserErrors().empty()) {
        vb::raiseError(vb::err::InvalidProcedureCall, "The sub-type list could not be read");
    }
    std::vector<std::string> ids(5);
    bool filled = false;
    int position = 0;
    for (const vb::Variant& record : records->values()) {
        ++position;
        // A record read only in part would leave its sub-type's parameters in no slot: the build stops,
        // as it does for a parameter record. A record without its id or its name (the interval) is one:
        // the lenient reader takes a malformed record's text up to the next colon for a key, and so
        // swallows the record after it.
        const vb::Variant idValue = member(record, "id");
        const vb::Variant nameValue = member(record, "i18NKeyName");
        if (record.type() != vb::VarType::Object ||
            !std::dynamic_pointer_cast<foundation::JsonDictionary>(record.asObject()) ||
            idValue.type() == vb::VarType::Object || nameValue.type() == vb::VarType::Object) {
            vb::raiseError(vb::err::InvalidProcedureCall,
                           "Sub-type record " + std::to_string(position) + " could not be read");
        }
        const std::string id = vb::Trim(textOf(idValue));
        // Names are trimmed and compared upper-cased; an id is only trimmed.
        const std::string name = vb::UCase(vb::Trim(textOf(nameValue)));
        if (id.empty() || name.empty()) {
            vb::raiseError(vb::err::InvalidProcedureCall,
                           "Sub-type record " + std::to_string(position) + " has no " + (id.empty() ? "id" : "name"));
        }
        // A name outside the four is passed over; a repeated name overwrites the earlier id in its
        // slot.
        for (int k = 0; k < 4; ++k) {
            if (name == Names[k]) {
                ids[Slots[k]] = id;
                filled = true;
                break;
            }
        }
    }
    // A list naming none of the four would make every parameter daily: the build stops, the old
    // variable list stays.
    if (!filled) {
        vb::raiseError(vb::err::InvalidProcedureCall, "The sub-type list names none of the four telemetry sub-types");
    }
    // Replaced only after every record has been read, so a raise above keeps the previous ids.
    TwinSubTypeIds = std::move(ids);
}

std::string CommonVarList::GetParameters(const CloudSettings& settings, const std::string& token)
{
    CRequestGetDescByRefByTypeCSV request;
    prepareLookup(request, settings, token);
    // The plant id is the parent ref whose column descendants are listed.
    request.TenantID = settings.CsvExpPlantId;
    request.TypeID = ColumnTypeId;
    request.GetParametersFromVey();
    return lookupAnswer(request, GetParametersTexts);
}

void CommonVarList::ParseParameters(const std::string& answer)
{
    // Cleared first: a missing content marker or items list leaves an empty table, which
    // CreateVarList reports without writing.
    VarListFound = false;
    VarListTable.clear();
    size_t at = answer.find(ContentMarker);
    if (at == std::string::npos) {
        return;
    }
    // Starting one character back keeps the content object's opening brace, and pop_back drops the
    // answer's last character: {"content":{"a":1}} gives {"a":1}.
    std::string content = answer.substr(at + ContentMarker.size() - 1);
    content.pop_back();
    // A list written from part of the answer would drop parameters whose slots then go unread: the build
    // stops instead and the old file stays.
    const vb::Variant twins = member(parsedWhole(content, "The parameters answer"), "digitalTwins");
    vb::Variant items = member(twins, "items");
    if (items.type() != vb::VarType::Object) {
        return;
    }
    auto list = std::dynamic_pointer_cast<foundation::JsonCollection>(items.asObject());
    if (!list) {
        return;
    }
    double named = 0;
    // A total above the number of items held means the answer carries only part of the list: 250
    // named against 100 held raises. A total that is not a number skips the check.
    if (vb::tryParseDouble(textOf(member(twins, "totalCount")), named) && named > list->Count()) {
        vb::raiseError(vb::err::InvalidProcedureCall,
                       "The parameters answer named " + textOf(member(twins, "totalCount")) + " parameters but held " +
                           std::to_string(list->Count()));
    }
    int position = 0;
    for (const vb::Variant& twin : list->values()) {
        ++position;
        const std::string record = "Parameter record " + std::to_string(position);
        if (twin.type() != vb::VarType::Object ||
            !std::dynamic_pointer_cast<foundation::JsonDictionary>(twin.asObject())) {
            vb::raiseError(vb::err::InvalidProcedureCall, record + " could not be read");
        }
        const std::string data = textOf(member(twin, "twinData"));
        // twinData is JSON held as text and is parsed a second time; an empty one leaves every
        // column field empty.
        vb::Variant twinData = data.empty() ? vb::Variant() : parsedWhole(data, record);
        vb::Variant column = member(twinData, "columnDefinition");
        vb::Variant binding = member(column, "dataSourceBinding");
        std::string decPlaces = textOf(member(member(column, "displayOptions"), "decimalPlaces"));
        bool isNumeric = boolOf(member(column, "isNumeric"));
        std::string bindingId = textOf(member(binding, "bindingId"));
        std::string dataSource = textOf(member(binding, "dataSource"));
        std::string subTypeId = textOf(member(twin, "twinSubTypeId"));
        std::string varType = GetVarTypeCode(isNumeric, subTypeId, bindingId, dataSource);
        std::vector<std::string> parts = vb::Split(bindingId, "@@");
        // Only data source 5 with a binding of exactly two parts is kept: "PLANT1@@PH" gives
        // Location PLANT1 and Test PH, while "A@@B@@C" is skipped.
        if (dataSource != "5" || bindingId.empty() || parts.size() != 2) {
            continue;
        }
        if (holdsSeparator(parts[0]) || holdsSeparator(parts[1])) {
            LogActivity("Parameter " + bindingId + " skipped: its Location or Test holds a separator", 0);
            continue;
        }
        // Ud1 stays empty, and missing decimal places default to 2.
        VarListTable.push_back({parts[0], parts[1], "", decPlaces.empty() ? "2" : decPlaces, varType});
        VarListFound = true;
    }
}

std::string
CommonVarList::GetVarTypeCode(bool isNumeric, const std::string& subTypeId, const std::string&, const std::string&)
{
    static const char* const Numeric[] = {"", "F", "H", "4", "P"};
    static const char* const Text[] = {"", "X", "B", "E", "T"};
    // A twin without a sub-type belongs to no slot, even to one whose sub-type the catalogue lacks.
    int slot = subTypeId.empty() ? -1 : FindStringIndex(subTypeId, 1, TwinSubTypeIds);
    if (slot < 1 || slot > 4) {
        return "P";
    }
    return isNumeric ? Numeric[slot] : Text[slot];
}

int CommonVarList::FindStringIndex(const std::string& text, int start, const std::vector<std::string>& list)
{
    const std::string wanted = vb::UCase(text);
    // A negative start is read as 0; the first match wins, and -1 means there is none.
    for (int i = std::max(start, 0); i < static_cast<int>(list.size()); ++i) {
        if (vb::UCase(list[i]) == wanted) {
            return i;
        }
    }
    return -1;
}

bool CommonVarList::WriteVarListFile(const CloudSettings& settings)
{
    return vb::trap(
        [&] {
            // Rows are written unquoted with CRLF endings, which is why fields holding separators
            // are screened out when rows are added.
            std::string content = std::string(HeaderLine) + "\r\n";
            for (const VarListRow& row : VarListTable) {
                content +=
                    row.Location + "," + row.Test + "," + row.Ud1 + "," + row.DecPlaces + "," + row.VarType + "\r\n";
            }
            // The whole text is built before the single writeFileAtomic call, so an error while
            // building writes nothing.
            vb::writeFileAtomic(vb::joinPath(settings.CsvInPath, settings.CsvInFileName), content);
        },
        [](int32_t number, const std::string& description) {
            LogActivity("WriteVarListFile Error: " + std::to_string(number) + " - " + description, 0);
        });
}

} // namespace cloud
