/*
 * Turns source settings and dates into text a source database accepts. Date literals come in one
 * form per SQL dialect, optionally shifted to UTC first. Connection strings come from a
 * SourceConnectionRecord, which sourceConnectionRecord fills from SourceSettings, and their
 * attribute set depends on the DBMS kind. Every user-supplied value in them passes through
 * quoteOleDbValue. The file also declares the defaults of the source configuration section,
 * reading the configuration file between the first key and the others.
 */
#include "source/CustomConfiguration.h"

#include "source/SourceConfigKeys.h"
#include "source/SourceSettings.h"

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"

#include "foundation/vb/AppInfo.h"
#include "foundation/vb/Text.h"
#include "platform/db/ConnectionString.h"

namespace source {

void DefineSourceConfigDefaults()
{
    DefineSourceConfigDefaults(foundation::AppConfig());
}

void DefineSourceConfigDefaults(foundation::NVXConfiguration& config)
{
    const std::vector<SourceConfigKey>& keys = sourceConfigKeys();
    // Only the first key is declared before ReadConfig and the rest after it. front() is taken
    // unchecked, so the key list must not be empty.
    config.DefineTree(keys.front().path, keys.front().defaultValue);
    config.ReadConfig();
    for (size_t i = 1; i < keys.size(); ++i) {
        config.DefineTree(keys[i].path, keys[i].defaultValue);
    }
}

std::string FormatDateOracle(vb::VbDate date)
{
    // Written on a 12-hour clock with an AM/PM marker and a textual month; the second argument is
    // the Oracle mask that reads those same fields back.
    return " TO_DATE('" + vb::FormatDate(date, "dd-mmm-yyyy hh:mm:ss AMPM") + "', 'dd-Mon-yyyy HH:MI:SS AM') ";
}

std::string FormatDateOracleNumeric(vb::VbDate date)
{
    return " TO_DATE('" + vb::FormatDate(date, "yyyy-mm-dd hh:mm:ss") + "', 'YYYY-MM-DD HH24:MI:SS') ";
}

std::string FormatDateIso(vb::VbDate date)
{
    // Rounded once, so that the date and the time cannot round apart.
    const vb::VbDate d = vb::roundToSecond(date);
    return "'" + vb::FormatDate(d, "yyyy-mm-dd") + "T" + vb::FormatDate(d, "hh:mm:ss") + "'";
}

std::string FormatDateQuoted(vb::VbDate date)
{
    return "'" + vb::FormatDate(date, "yyyy-mm-dd hh:mm:ss") + "'";
}

std::string FormatDateHash(vb::VbDate date)
{
    return "#" + vb::FormatDate(date, "yyyy-mm-dd hh:mm:ss") + "#";
}

std::string FormatDateBigInt(vb::VbDate date)
{
    return "dbo.ToBigInt('" + vb::FormatDate(date, "yyyy-mm-dd hh:mm:ss") + "')";
}

std::string FormatDateShortQuoted(vb::VbDate date)
{
    return "'" + vb::FormatDate(date, "d-mmm-yy hh:mm:ss") + "'";
}

std::string formatDateLiteral(int dbmsType, vb::VbDate date)
{
    // SqlServer and MySql share the quoted form, and every kind not listed here, known or not,
    // gets the "#" form.
    switch (dbmsType) {
    case dbms::Oracle:
        return FormatDateOracle(date);
    case dbms::SqlServer:
    case dbms::MySql:
        return FormatDateQuoted(date);
    case dbms::Citect:
        return FormatDateBigInt(date);
    case dbms::Ip21:
        return FormatDateShortQuoted(date);
    default:
        return FormatDateHash(date);
    }
}

std::string FormatSourceDate(vb::VbDate date, const SourceSettings& settings)
{
    // The UTC shift happens before formatting, so the literal itself never carries a zone and each
    // dialect formatter stays unaware of it.
    return formatDateLiteral(settings.dbmsType, settings.datesAreUtc() ? vb::ToUTC(date) : date);
}

std::string BuildSourceConnectionString(const SourceConnectionRecord& r)
{
    // A ';' or quote inside a value must not cut it short or add attributes; plain values stay as they are.
    const auto q = [](const std::string& value) { return platform::db::quoteOleDbValue(value); };
    // Appended unchanged to the string of every kind that has a connection string.
    const std::string services = "OLE DB Services =-2";
    switch (r.dbmsType) {
    case dbms::Oracle:
    case dbms::Ip21:
        // Oracle and Ip21 take no Initial Catalog. persistSecurity and customization are inserted
        // verbatim, unquoted, so they must already be well-formed attribute text.
        return vb::Join({"Provider=" + q(r.provider),
                         r.persistSecurity,
                         "Data Source=" + q(r.dataSource),
                         "User ID=" + q(r.user),
                         "Password=" + q(r.password),
                         services,
                         "Application Name=" + sourceApplicationName(),
                         r.customization},
                        ";");
    case dbms::SqlServer:
    case dbms::Citect:
        return vb::Join({"Provider=" + q(r.provider),
                         r.persistSecurity,
                         "Data Source=" + q(r.dataSource),
                         "Initial Catalog=" + q(r.databaseName),
                         "User ID=" + q(r.user),
                         "Password=" + q(r.password),
                         services,
                         "Application Name=" + sourceApplicationName(),
                         r.customization},
                        ";");
    case dbms::Access:
        // Access takes neither Persist Security Info nor an Application Name.
        return vb::Join({"Provider=" + q(r.provider),
                         "Data Source=" + q(r.dataSource),
                         "User ID=" + q(r.user),
                         "Password=" + q(r.password),
                         services,
                         r.customization},
                        ";");
    case dbms::OdbcDsn:
    case dbms::MySql:
        // For the DSN kinds the provider field holds the DSN name, and no data source, catalog or
        // application name is written.
        return vb::Join(
            {"DSN=" + q(r.provider), "User ID=" + q(r.user), "Password=" + q(r.password), services, r.customization},
            ";");
    default:
        // Any other kind yields an empty string, which callers get as a connection string that
        // names nothing.
        return "";
    }
}

SourceConnectionRecord sourceConnectionRecord(const SourceSettings& s)
{
    SourceConnectionRecord r;
    r.dbmsType = s.dbmsType;
    r.provider = s.provider;
    r.dataSource = s.dataSource;
    r.databaseName = s.databaseName;
    r.user = s.userName;
    r.password = s.password;
    r.customization = s.customization;
    return r;
}

vb::Variant GetCustomAInfoFields(std::string& fieldList)
{
    // The out list is cleared even though nothing is added, so a caller's earlier contents never
    // leak through.
    fieldList.clear();
    return vb::Variant();
}

std::string sourceApplicationName()
{
    return vb::AppInfo::productName();
}

} // namespace source
