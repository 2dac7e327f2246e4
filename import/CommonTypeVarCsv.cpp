// The CSV-listed half of the variable record table: records parsed from the rows of the CSV list.
#include "import/CommonTypeVar.h"

#include <algorithm>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/vb/NumberText.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/Variant.h"
#include "foundation/vb/VbError.h"
#include "import/CommonTypeVarRec.h"
#include "import/CommonVarGathererCSV.h"

namespace importing {
namespace {

// These are the fields every list row needs: tag, start, stop, interface type, statistic, factor,
// decimal places and type code, at indexes 0 to 7.
constexpr size_t FieldCount = 8;
// Only rows with at least this many fields supply the filter values at indexes 8 to 13.
constexpr size_t FieldCountWithFilter = 14;
// Only rows of exactly five fields are converted; rows of six or seven fields still fail the count
// check.
constexpr size_t CloudFieldCount = 5;

// The rows the cloud catalogue writes (Location, Test, Ud1, DecPlaces, VarType) as the eight fields
// of a list row: tag Location@@Test over the whole day, "SAME", "AVERAGE", factor 1.
std::vector<std::string> fromCloudRow(const std::vector<std::string>& f)
{
    // For example, "A;B;x;2;D" becomes "A@@B", "00:00", "23:59", "SAME", "AVERAGE", "1", "2", "D";
    // the third field is not used.
    return {f[0] + "@@" + f[1], "00:00", "23:59", "SAME", "AVERAGE", "1", f[3], f[4]};
}

vb::Variant numberOr(const std::string& text, vb::Variant otherwise)
{
    double x = 0;
    // Text that does not parse as a double gives the fallback value, which is Null, Empty or 0.0
    // depending on the caller.
    return vb::tryParseDouble(text, x) ? vb::Variant(x) : otherwise;
}

} // namespace

std::shared_ptr<CommonTypeVarRec> CommonTypeVar::recordFromCsvRow(const std::string& facilID,
                                                                  const std::string& VarData)
{
    std::vector<std::string> f = vb::Split(VarData, ";");
    // The cloud conversion runs before the count check, so a five-field row passes it with eight
    // fields.
    if (f.size() == CloudFieldCount) {
        f = fromCloudRow(f);
    }
    if (f.size() < FieldCount) {
        vb::raiseError(vb::err::SubscriptOutOfRange);
    }
    auto rec = std::make_shared<CommonTypeVarRec>();
    // The type code is set before the start and stop times, which depend on it.
    rec->Vartype(f[7]);
    rec->id(0);
    rec->DataApproval(0);
    // Decimal places that are not a number raise here, and ParseCSVVariable's trap records the row
    // as failed.
    rec->DecPlaces(vb::Variant(vb::CInt(vb::Variant(f[6]))));
    rec->Desc(vb::Variant(std::string()));
    rec->facilID(facilID);
    // The interface type also precedes the times, since StopTime reads it for daily types.
    rec->InterfaceType(vb::Variant(f[3]));
    rec->Name(vb::Variant(std::string()));
    rec->Number(vb::Variant(int32_t{0}));
    rec->ScadaFactor(vb::Variant(vb::CDbl(vb::Variant(f[5]))));
    rec->ScadaStat(vb::Variant(f[4]));
    rec->ScadaTag(vb::Variant(f[0]));
    rec->StartTime(vb::Variant(f[1]));
    rec->StopTime(vb::Variant(f[2]));
    rec->Units(vb::Variant(std::string()));
    // Rows of 8 to 13 fields get the defaults, and any fields they have past index 7 are ignored.
    if (f.size() < FieldCountWithFilter) {
        rec->LowRangeFilter(vb::Variant(vb::Null));
        rec->HighRangeFilter(vb::Variant(vb::Null));
        rec->DeadBand(vb::Variant());
        rec->FilterOperand(vb::Variant(std::string()));
        rec->FilterTag(vb::Variant(std::string()));
        rec->FilterValue(vb::Variant(0.0));
    } else {
        // Non-numeric range values become Null, a non-numeric dead band becomes Empty, and a
        // non-numeric filter value becomes 0.
        rec->LowRangeFilter(numberOr(f[8], vb::Variant(vb::Null)));
        rec->HighRangeFilter(numberOr(f[9], vb::Variant(vb::Null)));
        rec->DeadBand(numberOr(f[10], vb::Variant()));
        rec->FilterTag(vb::Variant(f[11]));
        // The tag is read from index 11 and the operand from index 12.
        rec->FilterOperand(vb::Variant(f[12]));
        rec->FilterValue(numberOr(f[13], vb::Variant(0.0)));
    }
    return rec;
}

void CommonTypeVar::ParseCSVVariable(const std::string& facility, const std::string& VarData)
{
    // The key is the whole row text, so only identical rows are merged; rows that differ in any
    // character are separate variables.
    if (contains(facility, VarData)) {
        return;
    }
    // A row that raises is recorded and logged, and the walk goes on with the next row.
    vb::trap([&] { add(facility, VarData, recordFromCsvRow(facility, VarData)); },
             [&](int32_t number, const std::string& description) {
                 m_recordFailures[makeKey(facility, VarData)] = "Error " + std::to_string(number) + " - " + description;
                 foundation::LogActivity("Error in Sub ExpandVaridToRecordCSV(VarId = " + VarData + "): Error " +
                                             std::to_string(number) + "  " + description,
                                         0);
             });
}

bool CommonTypeVar::ReadKestDRAVCSV(CommonVarGathererCSV& myVarGatgerer)
{
    return vb::trap(
        [&] {
            // The table is emptied before the walk, so records never carry over from an earlier
            // load.
            clear(static_cast<size_t>(std::max(0, myVarGatgerer.TotalVariable())));
            for (myVarGatgerer.MoveFirst(); !myVarGatgerer.EOF_Facility(); myVarGatgerer.MoveNext_Facility()) {
                const std::string facility = myVarGatgerer.Current_Facility();
                // No connection is needed here: each row holds all of its variable's settings.
                for (; !myVarGatgerer.EOF_Variable(); myVarGatgerer.MoveNext_Variable()) {
                    ParseCSVVariable(facility, myVarGatgerer.Current_Variable());
                }
            }
        },
        [](int32_t number, const std::string& description) {
            foundation::AppLog().WriteLog("ReadKestDRAVCSV: Error " + std::to_string(number) + " - " + description, 0);
        });
}

} // namespace importing
