#pragma once

// Translation of an OLE DB connection string (the form the configuration and the connection-string
// builders produce) into an ODBC one for SQLDriverConnect:
//
//   auto odbc = platform::db::translateConnectionString(
//       "Provider=MariaDB;Data Source=db1:3306;Initial Catalog=NVXROOT;User ID=u;Password=p;",
//       platform::db::DriverCatalog::system());
//   // odbc.text == "DRIVER={MariaDB};SERVER={db1};PORT={3306};DATABASE={NVXROOT};UID={u};PWD={p};
//   //               CHARSET={utf8mb4};OPTION={67108866}"
//
// Every value is brace-quoted (a '}' doubled), so a ';' in a password cannot add attributes.
// odbc.text holds the password: never log it; log maskedText() instead.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::db {

// What the ODBC driver manager knows: registered drivers and the attributes of data sources.
struct DriverCatalog
{
    std::vector<std::string> drivers; // names of odbcinst.ini sections
    // An attribute of a DSN ("Driver", "OPTION"); "" when the DSN or the attribute is unknown.
    std::function<std::string(const std::string& dsn, const std::string& key)> dsnAttribute;

    static DriverCatalog system(); // asks unixODBC
};

enum class DriverFamily
{
    Other,
    SqlServer, // Microsoft's ODBC drivers for SQL Server
    FreeTds,
    Oracle,
    MdbTools,
    MySql, // MariaDB and MySQL drivers
};

struct OdbcConnectionString
{
    std::string text;       // for SQLDriverConnect
    std::string driver;     // the driver's registered name; for a DSN the DSN's driver when known
    std::string dsn;        // "" unless connecting through a data source name
    std::string dataSource; // what the OLE DB string named as "Data Source" (else the DSN)
    DriverFamily family = DriverFamily::Other;
    // The driver exchanges narrow text as UTF-8 (a MariaDB/MySQL connection with a UTF-8 CHARSET), so
    // text can be bound without the driver's wide-character conversion.
    bool narrowUtf8 = false;

    std::string maskedText() const; // text with the PWD value replaced by ****
};

// Throws DbError when a provider needs a driver that is not registered (SQL Server, Oracle, Jet/ACE).
OdbcConnectionString translateConnectionString(std::string_view oleDb, const DriverCatalog& catalog);

// The value of one key of an OLE DB string ("Data Source"), "" when absent; keys compare without case.
std::string oleDbValue(std::string_view oleDb, std::string_view key);

// The family of a driver, told from its registered name.
DriverFamily driverFamily(std::string_view driverName);

// "{value}" with every '}' doubled.
std::string quoteOdbcValue(std::string_view value);
// A value for an OLE DB string: as is when harmless, else in double quotes with '"' doubled.
std::string quoteOleDbValue(std::string_view value);

} // namespace platform::db
