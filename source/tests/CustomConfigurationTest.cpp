/*
 * Checks the data source configuration layer: date literals for each DBMS kind and the named
 * formatters behind them, conversion of source dates to UTC under a fixed time zone, connection
 * strings built from a SourceConnectionRecord for each kind, values holding separators, the
 * declared key table, loading and clamping of SourceSettings, and DefineSourceConfigDefaults.
 * Settings come from fixture::settingsFrom, which applies the given overrides.
 */
#include "source/CustomConfiguration.h"

#include "source/SourceConfigKeys.h"
#include "source/tests/SourceTestConfig.h"

#include "foundation/NVXConfiguration.h"
#include "foundation/tests/ScopedTimeZone.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"
#include "platform/db/ConnectionString.h"

#include <gtest/gtest.h>

using namespace source;
using vb::makeDate;

TEST(CustomConfiguration, DateLiteralsPerDialect)
{
    struct Case
    {
        const char* name;
        vb::VbDate date;
        int kind;
        const char* expected;
    };
    const vb::VbDate afternoon = makeDate(2024, 3, 5, 14, 7, 9);
    // Kinds 1 to 7 each have a form, and 0 and 8 fall back to the same hash form as 3 and 4.
    // Oracle uses a 12-hour clock, so 00:30 is 12:30 AM and 12:00 is 12:00 PM. IP21 writes the day
    // without a leading zero and the year in two digits. Seconds are rounded, so 59.9999 carries
    // into the next minute and 23:59:59.6 on 31 December carries into the next year.
    const Case cases[] = {
        {"oracle afternoon", afternoon, 1, " TO_DATE('05-Mar-2024 02:07:09 PM', 'dd-Mon-yyyy HH:MI:SS AM') "},
        {"oracle just after midnight",
         makeDate(2024, 12, 1, 0, 30, 0),
         1,
         " TO_DATE('01-Dec-2024 12:30:00 AM', 'dd-Mon-yyyy HH:MI:SS AM') "},
        {"oracle noon",
         makeDate(2024, 7, 9, 12, 0, 0),
         1,
         " TO_DATE('09-Jul-2024 12:00:00 PM', 'dd-Mon-yyyy HH:MI:SS AM') "},
        {"sql server", afternoon, 2, "'2024-03-05 14:07:09'"},
        {"access", afternoon, 3, "#2024-03-05 14:07:09#"},
        {"dsn", afternoon, 4, "#2024-03-05 14:07:09#"},
        {"citect", afternoon, 5, "dbo.ToBigInt('2024-03-05 14:07:09')"},
        {"ip21 day without zero", afternoon, 6, "'5-Mar-24 14:07:09'"},
        {"ip21 two-digit day", makeDate(2024, 11, 25, 9, 0, 0), 6, "'25-Nov-24 09:00:00'"},
        {"mysql", afternoon, 7, "'2024-03-05 14:07:09'"},
        {"unknown kind 0", afternoon, 0, "#2024-03-05 14:07:09#"},
        {"unknown kind 8", afternoon, 8, "#2024-03-05 14:07:09#"},
        {"fraction rounds to the next second", makeDate(2024, 3, 5, 13, 44, 59.9999), 7, "'2024-03-05 13:45:00'"},
        {"rounding carries into the next year", makeDate(2024, 12, 31, 23, 59, 59.6), 2, "'2025-01-01 00:00:00'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatDateLiteral(c.kind, c.date), c.expected);
    }
    // Each named formatter gives the same text as a kind: Oracle is 1, BigInt is 5, ShortQuoted is
    // 6, Hash is 3 and 4, and Quoted is 2 and 7.
    EXPECT_EQ(FormatDateOracle(afternoon), formatDateLiteral(1, afternoon));
    EXPECT_EQ(FormatDateBigInt(afternoon), "dbo.ToBigInt('2024-03-05 14:07:09')");
    EXPECT_EQ(FormatDateShortQuoted(afternoon), "'5-Mar-24 14:07:09'");
    EXPECT_EQ(FormatDateHash(afternoon), "#2024-03-05 14:07:09#");
    EXPECT_EQ(FormatDateQuoted(afternoon), "'2024-03-05 14:07:09'");
}

TEST(CustomConfiguration, SourceDateConvertsToUtcOnlyWhenTheSwitchIsExactlyTrue)
{
    // Under New York time, 5 March is at UTC-5 and 1 July at UTC-4, so 10:00 becomes 15:00 and
    // 14:00. The switch is compared with case, so "true" stays local.
    ScopedTimeZone zone("America/New_York");
    struct Case
    {
        const char* name;
        const char* utc;
        const char* kind;
        vb::VbDate date;
        const char* expected;
    };
    const Case cases[] = {
        {"winter offset five hours", "TRUE", "7", makeDate(2024, 3, 5, 10, 0, 0), "'2024-03-05 15:00:00'"},
        {"the date's own summer offset", "TRUE", "7", makeDate(2024, 7, 1, 10, 0, 0), "'2024-07-01 14:00:00'"},
        {"lower-case true stays local", "true", "7", makeDate(2024, 3, 5, 10, 0, 0), "'2024-03-05 10:00:00'"},
        {"false stays local", "FALSE", "2", makeDate(2024, 3, 5, 10, 0, 0), "'2024-03-05 10:00:00'"},
        {"citect literal", "TRUE", "5", makeDate(2024, 3, 5, 10, 0, 0), "dbo.ToBigInt('2024-03-05 15:00:00')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SourceSettings s =
            fixture::settingsFrom({{"V58237\\SOURCE_DATES_UTC", c.utc}, {"V58237\\DB_CONN_DBMS_TYPE", c.kind}});
        EXPECT_EQ(FormatSourceDate(c.date, s), c.expected);
    }
    // The plain literal functions never convert.
    EXPECT_EQ(FormatDateQuoted(makeDate(2024, 3, 5, 10, 0, 0)), "'2024-03-05 10:00:00'");
}

TEST(CustomConfiguration, ConnectionStringsPerKindAreExact)
{
    SourceConnectionRecord r;
    r.provider = "PROV";
    r.persistSecurity = "Persist Security Info=True";
    r.dataSource = "HOST";
    r.databaseName = "DB";
    r.user = "U";
    r.password = "P";
    struct Case
    {
        const char* name;
        int16_t kind;
        const char* customization;
        const char* expected;
    };
    // Initial Catalog appears only for kinds 2 and 5, and Application Name for 1, 2, 5 and 6.
    // Access has neither Persist Security nor Application Name. Kinds 4 and 7 write DSN=provider
    // and no Data Source. The customization comes last, after a ";", so an empty one leaves a
    // trailing ";". Kinds 0 and 8 give "".
    const Case cases[] = {
        {"oracle",
         1,
         "X=1",
         "Provider=PROV;Persist Security Info=True;Data Source=HOST;User ID=U;Password=P;OLE DB Services =-2;"
         "Application Name=58237;X=1"},
        {"sql server",
         2,
         "X=1",
         "Provider=PROV;Persist Security Info=True;Data Source=HOST;Initial Catalog=DB;User ID=U;Password=P;"
         "OLE DB Services =-2;Application Name=58237;X=1"},
        {"access", 3, "X=1", "Provider=PROV;Data Source=HOST;User ID=U;Password=P;OLE DB Services =-2;X=1"},
        {"dsn", 4, "X=1", "DSN=PROV;User ID=U;Password=P;OLE DB Services =-2;X=1"},
        {"citect",
         5,
         "X=1",
         "Provider=PROV;Persist Security Info=True;Data Source=HOST;Initial Catalog=DB;User ID=U;Password=P;"
         "OLE DB Services =-2;Application Name=58237;X=1"},
        {"ip21",
         6,
         "X=1",
         "Provider=PROV;Persist Security Info=True;Data Source=HOST;User ID=U;Password=P;OLE DB Services =-2;"
         "Application Name=58237;X=1"},
        {"mysql", 7, "X=1", "DSN=PROV;User ID=U;Password=P;OLE DB Services =-2;X=1"},
        {"oracle empty customization",
         1,
         "",
         "Provider=PROV;Persist Security Info=True;Data Source=HOST;User ID=U;Password=P;OLE DB Services =-2;"
         "Application Name=58237;"},
        {"sql server empty customization",
         2,
         "",
         "Provider=PROV;Persist Security Info=True;Data Source=HOST;Initial Catalog=DB;User ID=U;Password=P;"
         "OLE DB Services =-2;Application Name=58237;"},
        {"access empty customization",
         3,
         "",
         "Provider=PROV;Data Source=HOST;User ID=U;Password=P;OLE DB Services =-2;"},
        {"dsn empty customization", 4, "", "DSN=PROV;User ID=U;Password=P;OLE DB Services =-2;"},
        {"citect empty customization",
         5,
         "",
         "Provider=PROV;Persist Security Info=True;Data Source=HOST;Initial Catalog=DB;User ID=U;Password=P;"
         "OLE DB Services =-2;Application Name=58237;"},
        {"ip21 empty customization",
         6,
         "",
         "Provider=PROV;Persist Security Info=True;Data Source=HOST;User ID=U;Password=P;OLE DB Services =-2;"
         "Application Name=58237;"},
        {"mysql empty customization", 7, "", "DSN=PROV;User ID=U;Password=P;OLE DB Services =-2;"},
        {"kind 0", 0, "X=1", ""},
        {"kind 8", 8, "X=1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r.dbmsType = c.kind;
        r.customization = c.customization;
        EXPECT_EQ(BuildSourceConnectionString(r), c.expected);
    }
}

TEST(CustomConfiguration, EngineRecordCarriesTheLiveKeysWithoutPersistedSecurity)
{
    // A record built from live settings carries their provider, user and password, and its
    // persistSecurity is always False.
    const SourceSettings s = fixture::settingsFrom({{"V58237\\DB_CONN_DBMS_TYPE", "7"},
                                                    {"V58237\\DB_CONN_OLE_DB_PROVIDER", "srcdsn"},
                                                    {"V58237\\DB_CONN_USERNAME", "reader"},
                                                    {"V58237\\DB_CONN_PASSWORD", "s3cret"}});
    EXPECT_EQ(BuildSourceConnectionString(sourceConnectionRecord(s)),
              "DSN=srcdsn;User ID=reader;Password=s3cret;OLE DB Services =-2;");
    EXPECT_EQ(sourceConnectionRecord(s).persistSecurity, "Persist Security Info=False");
}

TEST(CustomConfiguration, ValuesWithSeparatorsStayWholeAndMaskedInEveryForm)
{
    // A ';' or quote in a password must neither cut the item (the rest would be logged in clear and
    // the login fail) nor add attributes of its own.
    SourceConnectionRecord r;
    r.provider = "PROV";
    r.dataSource = "HOST";
    r.databaseName = "DB";
    r.user = "U;x";
    r.password = "p;w\"d=1;Trusted_Connection=Yes";
    // Every kind from 1 to 7 must read back the whole user and password, must not gain a
    // Trusted_Connection item, and must not show the password's text once redacted.
    for (int16_t kind = 1; kind <= 7; ++kind) {
        SCOPED_TRACE(kind);
        r.dbmsType = kind;
        const std::string cs = BuildSourceConnectionString(r);
        EXPECT_EQ(platform::db::oleDbValue(cs, "Password"), r.password);
        EXPECT_EQ(platform::db::oleDbValue(cs, "User ID"), r.user);
        EXPECT_EQ(platform::db::oleDbValue(cs, "Trusted_Connection"), "");
        const std::string logged = vb::RedactConnectionString(cs);
        EXPECT_EQ(logged.find("w\""), std::string::npos) << logged;
        EXPECT_EQ(logged.find("Trusted"), std::string::npos) << logged;
    }
}

TEST(CustomConfiguration, KeyTableDeclaresSectionTablesAndTemplates)
{
    // The first key is the section itself. No path may be declared twice. Tables 1 to 100 are
    // declared, with their status column, while 101 is not. The two templates leave out the
    // per-table status column and the status values.
    const auto& keys = sourceConfigKeys();
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.front().path, "V58237");
    std::map<std::string, std::string> byPath;
    for (const SourceConfigKey& k : keys) {
        EXPECT_TRUE(byPath.emplace(k.path, k.defaultValue).second) << "declared twice: " << k.path;
    }
    EXPECT_EQ(byPath["V58237\\TABLE_COUNT"], "0");
    EXPECT_EQ(byPath["V58237\\DB_CONN_DBMS_TYPE"], "2");
    EXPECT_EQ(byPath["V58237\\DB_CONN_OLE_DB_PROVIDER"], "SQLNCLI");
    EXPECT_EQ(byPath["V58237\\CONNECTION_ALIVE_STRATEGY_TOP"], "TRUE");
    EXPECT_EQ(byPath["V58237\\STATUS_TYPE"], "TEXT");
    EXPECT_EQ(byPath["V58237\\TABLE1\\NAME"], "Table1");
    EXPECT_EQ(byPath["V58237\\TABLE100\\NAME"], "Table100");
    EXPECT_EQ(byPath["V58237\\TABLE100\\FORMAT"], "1");
    EXPECT_EQ(byPath.count("V58237\\TABLE100\\STATUS_COL"), 1u);
    EXPECT_EQ(byPath.count("V58237\\TABLE101\\NAME"), 0u);
    EXPECT_EQ(byPath["V58237\\TEMPLATE_COUNT"], "2");
    EXPECT_EQ(byPath["V58237\\TEMPLATE1\\DB_CONN_PASSWORD"], "TQNax");
    EXPECT_EQ(byPath["V58237\\TEMPLATE2\\DB_CONN_DBMS_TYPE"], "4");
    EXPECT_EQ(byPath["V58237\\TEMPLATE2\\TABLE1\\NAME"], "History1MinSnapshot");
    EXPECT_EQ(byPath.count("V58237\\TEMPLATE1\\TABLE1\\STATUS_COL"), 0u);
    EXPECT_EQ(byPath.count("V58237\\TEMPLATE1\\STATUS_VALUES"), 0u);
}

TEST(SourceSettings, LoadsClampsAndRejectsBadWholeNumbers)
{
    // With no tables configured, table(1) still reads its default name.
    const SourceSettings fresh = fixture::settingsFrom({});
    EXPECT_EQ(fresh.tableCount, 0);
    EXPECT_EQ(fresh.dbmsType, 2);
    EXPECT_EQ(fresh.table(1).name, "Table1");

    // A count of 250 is clamped to MaxSourceTables, and table 100 can still be read. A timeout
    // that is not a number falls back to 15, while a DBMS kind or table count that is not a number
    // stops the load.
    const SourceSettings many = fixture::settingsFrom(
        {{"V58237\\TABLE_COUNT", "250"}, {"V58237\\TABLE100\\NAME", "LAST"}, {"V58237\\DB_CONN_TIMEOUT", "soon"}});
    EXPECT_EQ(many.tableCount, MaxSourceTables);
    EXPECT_EQ(many.table(100).name, "LAST");
    EXPECT_EQ(many.connectionTimeout, 15);

    // A text that is not a number must not load; the error names the setting and its text.
    const std::pair<const char*, const char*> bad[] = {{"V58237\\DB_CONN_DBMS_TYPE", "MySQL"},
                                                       {"V58237\\TABLE_COUNT", "two"}};
    for (const auto& [key, text] : bad) {
        SCOPED_TRACE(key);
        try {
            fixture::settingsFrom({{key, text}});
            FAIL() << "loaded";
        } catch (const vb::VbError& e) {
            EXPECT_EQ(e.number, vb::err::TypeMismatch);
            EXPECT_EQ(e.description, std::string("Type mismatch (setting ") + key + " is '" + text + "')");
        }
    }
}

TEST(CustomConfiguration, DefineSourceConfigDefaultsDeclaresEveryKeyOnce)
{
    foundation::NVXConfiguration config;
    config.DefineTree("V58237\\TABLE_COUNT", "4"); // an earlier declaration wins
    DefineSourceConfigDefaults(config);
    // The section key reads as empty text.
    EXPECT_EQ(config.item("V58237"), "");
    EXPECT_EQ(config.item("V58237\\TABLE_COUNT"), "4");
    EXPECT_EQ(config.item("V58237\\TABLE100\\NAME"), "Table100");
    EXPECT_EQ(config.item("V58237\\DB_CONN_DBMS_TYPE"), "2");
    EXPECT_EQ(config.item("V58237\\TEMPLATE2\\DB_CONN_OLE_DB_PROVIDER"), "EXPDataSourceDSN");
    // The pre-declared count of 4 limits the tables, and table 4 keeps its default name.
    const SourceSettings s = SourceSettings::fromConfiguration(config);
    EXPECT_EQ(s.tableCount, 4);
    EXPECT_EQ(s.table(4).name, "Table4");
    EXPECT_FALSE(s.reopenFailedConnection); // SOURCE\STATICCOMMONIMPORT is not declared here

    // Before the source keys are declared every key reads as its default.
    const SourceSettings bare = SourceSettings::fromConfiguration(foundation::NVXConfiguration());
    EXPECT_EQ(bare.dbmsType, 2);
    EXPECT_EQ(bare.provider, "SQLNCLI");
    EXPECT_EQ(bare.aliveStrategyTop, "TRUE");
}
