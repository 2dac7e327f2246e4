/*
 * Checks the translation of OLE DB connection strings into ODBC ones, the facts the translation
 * reports beside its text, and the OLE DB value quoting helpers. A small catalog builder hands
 * translateConnectionString a fixed driver list and a DSN attribute lookup, so each test decides
 * which drivers exist and what a DSN holds without touching the system's ODBC setup.
 */
#include "platform/db/ConnectionString.h"

#include "platform/db/DbError.h"

#include <gtest/gtest.h>

using namespace platform::db;

namespace {

// Builds a catalog with the given drivers and a lookup that knows only the DSN plantdb, which
// names MariaDB as its driver and carries OPTION 8; any other DSN or key answers with an empty
// string.
DriverCatalog catalog(std::vector<std::string> drivers)
{
    DriverCatalog c;
    c.drivers = std::move(drivers);
    c.dsnAttribute = [](const std::string& dsn, const std::string& key) -> std::string {
        if (dsn == "plantdb" && key == "Driver") {
            return "MariaDB";
        }
        if (dsn == "plantdb" && key == "OPTION") {
            return "8";
        }
        return "";
    };
    return c;
}

} // namespace

TEST(ConnectionString, TranslatesOleDbToOdbc)
{
    // Every driver the table cases name is registered, so no case fails for want of a driver.
    const DriverCatalog all =
        catalog({"MariaDB", "FreeTDS", "ODBC Driver 17 for SQL Server", "Oracle 21 ODBC driver", "MDBTools"});
    struct Case
    {
        const char* name;
        const char* oleDb;
        const char* odbc;
    };
    // Each case pairs an OLE DB input with the exact ODBC text. Values come out in braces, and a
    // '}' inside one is doubled, so the password a;DATABASE=x} becomes {a;DATABASE=x}}}. CHARSET
    // and OPTION follow when the driver is MariaDB, including through the plantdb DSN, whose
    // expected 67108874 is the 67108866 of the other MariaDB cases plus that DSN's own OPTION of
    // 8.
    const Case cases[] = {
        {"target string for SQL Server: persist and services dropped, application name kept",
         "Provider=SQLNCLI11;Persist Security Info=False;Data Source=srv;Initial Catalog=NVXROOT;User ID=NVXDBA;"
         "Password=secret;OLE DB Services =-2;Application Name=58237;",
         "DRIVER={ODBC Driver 17 for SQL Server};SERVER={srv};DATABASE={NVXROOT};UID={NVXDBA};PWD={secret};"
         "APP={58237}"},
        {"SQL Server host and port stay one server value",
         "Provider=SQLOLEDB.1;Data Source=srv,1433;User ID=u",
         "DRIVER={ODBC Driver 17 for SQL Server};SERVER={srv,1433};UID={u}"},
        {"Oracle names its service as DBQ",
         "Provider=OraOLEDB.Oracle;Persist Security Info=False;Data Source=PLANT;User ID=NVXROOT;Password=p;"
         "OLE DB Services =-2;Application Name=58237;",
         "DRIVER={Oracle 21 ODBC driver};DBQ={PLANT};UID={NVXROOT};PWD={p}"},
        {"Access file through MDBTools",
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/data/h.mdb;User ID=Admin;"
         "Password=;OLE DB Services =-2;",
         "DRIVER={MDBTools};DBQ={/data/h.mdb};UID={Admin};PWD={}"},
        {"any other provider is a driver name; host:port splits; multi-statements and found rows on",
         "Provider=MariaDB;Data Source=db1:3307;Initial Catalog=PLANT1;User ID=u;Password=p",
         "DRIVER={MariaDB};SERVER={db1};PORT={3307};DATABASE={PLANT1};UID={u};PWD={p};CHARSET={utf8mb4};OPTION={"
         "67108866}"},
        {"driver names match without case",
         "Provider=mariadb;Data Source=db1,3307",
         "DRIVER={MariaDB};SERVER={db1};PORT={3307};CHARSET={utf8mb4};OPTION={67108866}"},
        {"DSN passes through and keeps the DSN's own options",
         "DSN=plantdb;User ID=u;Password=p;OLE DB Services =-2;",
         "DSN={plantdb};UID={u};PWD={p};CHARSET={utf8mb4};OPTION={67108874}"},
        {"the ODBC provider names its DSN as data source",
         "Provider=MSDASQL;Data Source=other;User ID=u",
         "DSN={other};UID={u}"},
        {"customization is appended, quoted like the rest",
         "DSN=EXPDataSourceDSN;User ID=;Password=;OLE DB Services =-2;RemoteHost=h1",
         "DSN={EXPDataSourceDSN};UID={};PWD={};RemoteHost={h1}"},
        {"a ';' and a '}' in a quoted password stay inside the value",
         "Provider=MariaDB;User ID=u;Password=\"a;DATABASE=x}\";Data Source=h",
         "DRIVER={MariaDB};SERVER={h};UID={u};PWD={a;DATABASE=x}}};CHARSET={utf8mb4};OPTION={67108866}"},
        {"a later duplicate wins (customization overrides)",
         "Provider=MariaDB;Data Source=h;Data Source=h2",
         "DRIVER={MariaDB};SERVER={h2};CHARSET={utf8mb4};OPTION={67108866}"},
    };
    // The trace labels any failing comparison with its case name, and EXPECT_EQ lets the loop go
    // on with the remaining cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(translateConnectionString(c.oleDb, all).text, c.odbc);
    }
}

TEST(ConnectionString, SqlServerProvidersPreferNewestMicrosoftDriverThenFreeTds)
{
    const char* oleDb = "Provider=MSOLEDBSQL;Data Source=srv,1433";
    // With two Microsoft drivers and FreeTDS registered, the highest numbered Microsoft driver is
    // chosen.
    EXPECT_EQ(translateConnectionString(
                  oleDb, catalog({"FreeTDS", "ODBC Driver 17 for SQL Server", "ODBC Driver 18 for SQL Server"}))
                  .driver,
              "ODBC Driver 18 for SQL Server");
    // Without a Microsoft driver FreeTDS is used, and unlike the Microsoft text the srv,1433 value
    // splits into SERVER and PORT.
    const OdbcConnectionString tds = translateConnectionString(oleDb, catalog({"MariaDB", "FreeTDS"}));
    EXPECT_EQ(tds.text, "DRIVER={FreeTDS};SERVER={srv};PORT={1433}");
    EXPECT_EQ(tds.family, DriverFamily::FreeTds);
    // A SQL Server provider with no SQL Server driver registered, and the MSDAORA provider with
    // only MariaDB registered, both throw DbError instead of yielding a string.
    EXPECT_THROW(translateConnectionString(oleDb, catalog({"MariaDB"})), DbError);
    EXPECT_THROW(translateConnectionString("Provider=MSDAORA;Data Source=x", catalog({"MariaDB"})), DbError);
}

TEST(ConnectionString, FactsOfTheTranslation)
{
    // The driver list is empty, yet the driver and family still come from the DSN's own Driver
    // attribute, and the data source is the DSN name.
    const OdbcConnectionString dsn = translateConnectionString("DSN=plantdb;Password=x", catalog({}));
    EXPECT_EQ(dsn.dsn, "plantdb");
    EXPECT_EQ(dsn.driver, "MariaDB");
    EXPECT_EQ(dsn.family, DriverFamily::MySql);
    EXPECT_EQ(dsn.dataSource, "plantdb");
    // Even a one-letter password must be absent from the masked text.
    EXPECT_EQ(dsn.maskedText().find('x'), std::string::npos);

    const OdbcConnectionString byDriver =
        translateConnectionString("Provider=MariaDB;Data Source=h:1;Password=\"s;e}c\"", catalog({"MariaDB"}));
    // dataSource keeps host and port as written, colon included, though the ODBC text splits them.
    EXPECT_EQ(byDriver.dataSource, "h:1");
    // The quoted password with ';' and '}' must be masked whole, not only up to its first
    // separator.
    EXPECT_EQ(byDriver.maskedText().find("s;e"), std::string::npos);
    // The key matches despite letter case and extra spaces inside and around it, and the value
    // comes back trimmed.
    EXPECT_EQ(oleDbValue("Provider=X; data  SOURCE = srv ;", "Data Source"), "srv");
}

TEST(ConnectionString, OleDbQuotingRoundTrips)
{
    // Each value holds something OLE DB has to quote: a separator, double quotes, surrounding
    // spaces or an apostrophe.
    for (const std::string value : {"plain", "a;b", "say \"hi\"", " padded ", "it's"}) {
        SCOPED_TRACE(value);
        // A pair follows the quoted value, so the check also shows the quoting does not swallow
        // the next key.
        const std::string oleDb = "Provider=MariaDB;Password=" + quoteOleDbValue(value) + ";User ID=u";
        EXPECT_EQ(oleDbValue(oleDb, "Password"), value);
        EXPECT_EQ(oleDbValue(oleDb, "User ID"), "u");
    }
}
