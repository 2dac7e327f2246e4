#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::db {
class Connection;
}
namespace target {
class ConnectionManager;
}

// What the pickers of an interactive run read from the target.
namespace importing {

// The collector zone's name from NVXTIMEZONE, read on a root connection opened as a run opens it (its
// failures are shown to the operator); the server clock is measured on that connection before it
// closes. Empty when the zone has no row or anything failed.
std::string CollectorTimeZoneName(int32_t collectorTimeZoneId);

// A variable's row of its facility's VarDesc, as the variable picker shows it.
struct VariableDetails
{
    int32_t number = 0;
    std::string name;
    std::string units;
    std::string intervalName;
    std::string typeName;
    std::string decPlaces; // "Not Fixed" for 9999
    std::string description;
    std::string scadaTag;
    std::string statistic;
    double scaleFactor = 1;
    std::string location;
};

// Reads variables' details facility by facility: one open facility connection at a time (closed when
// the next opens and at the end) and one prepared statement on it, bound by variable id.
class VariableDetailsReader
{
  public:
    VariableDetailsReader();
    virtual ~VariableDetailsReader();

    // Opens the facility's database in place of the one before; false when it cannot be opened. When
    // the connection settings cannot be read the operator is told once, and no facility opens.
    virtual bool openFacility(const std::string& facilityKey);
    // The variable's details on the open facility; nothing when it has no row or the read fails.
    virtual std::optional<VariableDetails> ReadVarRec(int32_t varid);
    virtual void close();

  private:
    std::unique_ptr<target::ConnectionManager> m_manager;
    bool m_managerFailed = false;
    std::unique_ptr<platform::db::Connection> m_cnn;
};

} // namespace importing
