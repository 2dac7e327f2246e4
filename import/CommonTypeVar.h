#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace platform::db {
class Connection;
class Recordset;
} // namespace platform::db
namespace target {
class CommonVarGatherer;
}

namespace importing {

class CommonTypeVarRec;
class CommonVarGathererCSV;

// The variable records of one run, keyed by the upper-cased facility, "~" and the variable id (or
// the CSV list row). A record is added whole or not at all.
class CommonTypeVar
{
  public:
    CommonTypeVar();
    ~CommonTypeVar();

    // Loads every catalogued variable's vardesc row, one facility connection at a time. A facility
    // that cannot be opened loads nothing and is reported; a row that fails to load is reported and left out.
    bool ReadKestDRAV(target::CommonVarGatherer& myVarGatgerer);
    std::shared_ptr<CommonTypeVarRec> GetVarRecord(const std::string& facilID, int32_t VarId) const;
    // Loads a record for every row of the CSV list; a row that does not parse is reported and left out.
    bool ReadKestDRAVCSV(CommonVarGathererCSV& myVarGatgerer);
    std::shared_ptr<CommonTypeVarRec> GetVarRecordCSV(const std::string& facilID, const std::string& VarData) const;

    // Adds the record under facility and key unless one is there; false when it was.
    bool add(const std::string& facilID, const std::string& key, std::shared_ptr<CommonTypeVarRec> record);
    bool contains(const std::string& facilID, const std::string& key) const;
    void clear(size_t expected = 0);
    size_t size() const { return m_records.size(); }
    // Why the variable has no record: its facility's records or its own row could not be read, or it
    // has no row at all.
    std::string missingReason(const std::string& facilID, const std::string& key) const;
    // Whether the records of the facility could not be read at all: a failure of the facility, not of
    // one of its variables.
    bool facilityUnread(const std::string& facilID) const;

    // The columns of a vardesc row, in the order the loader reads them.
    static const char* const VardescQuery;
    // Fills a record from the current row of a VardescQuery record set (the type code first, so
    // that the start and stop times see it).
    static std::shared_ptr<CommonTypeVarRec>
    recordFromRow(platform::db::Recordset& rs, const std::string& facilID, int32_t VarId);

    // The record of a CSV list row (its fields separated by ";"). Raises 9 for a row of fewer than eight
    // fields (other than the five-field rows of the cloud catalogue), 13 for decimal places or a scale
    // factor that are not numbers.
    static std::shared_ptr<CommonTypeVarRec> recordFromCsvRow(const std::string& facilID, const std::string& VarData);

  private:
    void ParseCSVVariable(const std::string& facility, const std::string& VarData);
    static std::string makeKey(const std::string& facilID, const std::string& key);
    std::shared_ptr<CommonTypeVarRec> find(const std::string& facilID, const std::string& key) const;
    bool OpenFacilityConnection(const std::string& facility, platform::db::Connection& cnn);
    void ReadFacilityVariable(const std::string& facility, int32_t varid, platform::db::Connection& cnn);

    std::unordered_map<std::string, std::shared_ptr<CommonTypeVarRec>> m_records;
    // Why a facility's records (by upper-cased facility), or a variable's own record (keyed as m_records),
    // could not be read.
    std::unordered_map<std::string, std::string> m_facilityFailures;
    std::unordered_map<std::string, std::string> m_recordFailures;
};

} // namespace importing
