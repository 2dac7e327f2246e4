#pragma once

#include "foundation/vb/Variant.h"
#include "foundation/vb/VbDate.h"

#include <cstdint>
#include <string>

namespace foundation {
class NVXConfiguration;
}

namespace source {

struct SourceSettings;

// Declares the section node, reads the configuration file once, then declares every other key of
// the source section with its default (the file's values win). The first form uses AppConfig().
void DefineSourceConfigDefaults();
void DefineSourceConfigDefaults(foundation::NVXConfiguration& config);

// Input of BuildSourceConnectionString, fields in the order callers fill them.
struct SourceConnectionRecord
{
    int16_t dbmsType = 0;
    std::string provider; // the DSN for kinds 4 and 7
    std::string persistSecurity = "Persist Security Info=False";
    std::string dataSource;
    std::string databaseName;
    std::string user;
    std::string password;
    std::string customization;
};

// SQL date literals, one per dialect. Each formats the date it is given (no UTC shift); the date is
// rounded to the whole second and written with English month names whatever the host locale.
std::string FormatDateOracle(vb::VbDate date);      // kind 1
std::string FormatDateQuoted(vb::VbDate date);      // kinds 2, 7
std::string FormatDateHash(vb::VbDate date);        // kinds 3, 4 and unknown kinds
std::string FormatDateBigInt(vb::VbDate date);      // kind 5
std::string FormatDateShortQuoted(vb::VbDate date); // kind 6
// Forms that read the same whatever the session's language: Oracle's with numeric fields and an
// explicit 24-hour format, and SQL Server's 'yyyy-mm-ddThh:mm:ss', which no DATEFORMAT reorders.
std::string FormatDateOracleNumeric(vb::VbDate date);
std::string FormatDateIso(vb::VbDate date);

// The literal of the given kind (1; 2 or 7; 5; 6; anything else the "#" form).
std::string formatDateLiteral(int dbmsType, vb::VbDate date);
// The literal for the configured source: converted to UTC first when SOURCE_DATES_UTC is "TRUE".
std::string FormatSourceDate(vb::VbDate date, const SourceSettings& settings);

// The connection string of the record's kind; "" for a kind outside 1 to 7. Holds the password:
// log it only through maskSourceConnectionString.
std::string BuildSourceConnectionString(const SourceConnectionRecord& record);
// The record the engine connects with ("Persist Security Info=False").
SourceConnectionRecord sourceConnectionRecord(const SourceSettings& settings);

// Customisation hook of the additional-info source form: no custom fields.
vb::Variant GetCustomAInfoFields(std::string& fieldList);

// Name written after "Application Name=".
std::string sourceApplicationName();

} // namespace source
