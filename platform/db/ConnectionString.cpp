/*
 * Turns an OLE DB connection string into the ODBC text SQLDriverConnect takes. parseOleDb splits
 * the text into normalised key/value items; translateConnectionString then uses take to remove
 * each known key under all its aliases, picks a registered driver from the provider's stem, and
 * writes brace-quoted attributes chosen by the driver family. Items no alias claimed pass through
 * under their original spelling. The MariaDB/MySQL family always gets a CHARSET and an OPTION that
 * includes the two flags below. DriverCatalog::system fills the catalog from unixODBC's ini files.
 */
#include "platform/db/ConnectionString.h"

#include "foundation/vb/Text.h"
#include "platform/db/DbError.h"
#include "platform/db/odbc/Names.h"

#include <odbcinst.h>

#include <algorithm>
#include <cctype>
#include <optional>

namespace platform::db {
namespace {

// MariaDB/MySQL client flags: report found (not changed) rows, allow several statements per call.
constexpr unsigned long MySqlFoundRows = 2;
// ORed into every MySql-family OPTION: with no OPTION given, 0 | 2 | 67108864 = 67108866; OPTION=3
// gives 67108867.
constexpr unsigned long MySqlMultiStatements = 67108864;

// Works on the view, so nothing is copied; the unsigned char cast keeps isspace defined for bytes
// above 127.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
        s.remove_suffix(1);
    }
    return s;
}

// Keys compare without case and with runs of blanks as one ("OLE DB Services ").
std::string normalKey(std::string_view key)
{
    // Trimming first means blanks only ever join words: "  OLE  DB\tServices " becomes "ole db
    // services".
    std::string out;
    for (char c : trim(key)) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!out.empty() && out.back() != ' ') {
                out.push_back(' ');
            }
        } else {
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    return out;
}

// key is used for lookups; originalKey keeps the trimmed spelling for keys passed through as they
// were written.
struct Item
{
    std::string key; // normalised
    std::string originalKey;
    std::string value;
};

// OLE DB syntax: key=value pairs separated by ';'; a value may be quoted with '"' or '\'' (the quote
// doubled inside); a later duplicate replaces the earlier value.
std::vector<Item> parseOleDb(std::string_view text)
{
    std::vector<Item> items;
    size_t i = 0;
    while (i < text.size()) {
        const size_t eq = text.find('=', i);
        const size_t semi = text.find(';', i);
        // Covers a ';' that comes before the next '=' and text with no '=' left; either way i
        // still advances, so the loop ends.
        if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
            // A fragment without '=' carries nothing.
            i = semi == std::string_view::npos ? text.size() : semi + 1;
            continue;
        }
        const std::string_view rawKey = text.substr(i, eq - i);
        size_t j = eq + 1;
        // Only spaces and tabs are skipped before a possible opening quote; an unquoted value is
        // trimmed afterwards anyway.
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) {
            ++j;
        }
        std::string value;
        // Password='a;''b' x; yields a;'b: the doubled quote becomes one, and anything after the
        // closing quote up to ';' is dropped. Without a closing quote the value runs to the end of
        // the text.
        if (j < text.size() && (text[j] == '"' || text[j] == '\'')) {
            const char quote = text[j++];
            while (j < text.size()) {
                if (text[j] == quote) {
                    if (j + 1 < text.size() && text[j + 1] == quote) {
                        value.push_back(quote);
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                value.push_back(text[j++]);
            }
            const size_t next = text.find(';', j);
            i = next == std::string_view::npos ? text.size() : next + 1;
        } else {
            const size_t end = text.find(';', j);
            // An unquoted value ends at the first ';', so it can never contain one; blanks around
            // it are trimmed.
            value = std::string(trim(text.substr(j, end == std::string_view::npos ? std::string_view::npos : end - j)));
            i = end == std::string_view::npos ? text.size() : end + 1;
        }
        const std::string key = normalKey(rawKey);
        // An empty key ("=x") is skipped, but only after i has already moved past its value.
        if (key.empty()) {
            continue;
        }
        // A repeated key overwrites the value but keeps the first item's place and spelling.
        auto found = std::find_if(items.begin(), items.end(), [&](const Item& it) { return it.key == key; });
        if (found != items.end()) {
            found->value = std::move(value);
        } else {
            items.push_back({key, std::string(trim(rawKey)), std::move(value)});
        }
    }
    return items;
}

// Every alias found is erased, so none leaks into the pass-through. A later alias in the list
// wins: with "Data Source=b;Server=a", {"data source", "server"} returns "a".
std::optional<std::string> take(std::vector<Item>& items, std::initializer_list<const char*> keys)
{
    std::optional<std::string> result;
    for (const char* key : keys) {
        auto it = std::find_if(items.begin(), items.end(), [&](const Item& item) { return item.key == key; });
        if (it != items.end()) {
            result = it->value;
            items.erase(it);
        }
    }
    return result;
}

// Case-insensitive substring test; both sides are lowered with vb::LCase.
bool contains(std::string_view haystack, std::string_view needle)
{
    return vb::LCase(haystack).find(vb::LCase(needle)) != std::string::npos;
}

// The preference order decides, not the catalog order: the first preferred name that is registered
// wins.
std::optional<std::string> findDriver(const DriverCatalog& catalog, std::initializer_list<const char*> preferred)
{
    for (const char* name : preferred) {
        for (const std::string& driver : catalog.drivers) {
            if (odbc::sameName(driver, name)) {
                return driver;
            }
        }
    }
    return std::nullopt;
}

// Returns the first registered driver, in catalog order, whose name contains part.
std::optional<std::string> findDriverContaining(const DriverCatalog& catalog, std::string_view part)
{
    for (const std::string& driver : catalog.drivers) {
        if (contains(driver, part)) {
            return driver;
        }
    }
    return std::nullopt;
}

// Turns a missing driver into a DbError that names the provider as given.
std::string requireDriver(const std::optional<std::string>& driver, const char* what, const std::string& provider)
{
    if (!driver) {
        throw DbError("translateConnectionString",
                      std::string("no ODBC driver for ") + what + " is registered (provider " + provider + ")");
    }
    return *driver;
}

// "Microsoft.Jet.OLEDB.4.0" -> "microsoft.jet.oledb", "SQLOLEDB.1" -> "sqloledb".
std::string providerStem(std::string_view provider)
{
    // Strips trailing all-digit segments repeatedly: "Foo.1.2" becomes "foo", while "x." is kept
    // as is, since nothing follows its dot.
    std::string p = vb::LCase(trim(provider));
    for (;;) {
        const size_t dot = p.rfind('.');
        if (dot == std::string::npos || dot + 1 >= p.size() ||
            !std::all_of(p.begin() + static_cast<std::ptrdiff_t>(dot) + 1, p.end(), [](unsigned char c) {
                return std::isdigit(c);
            })) {
            return p;
        }
        p.erase(dot);
    }
}

void splitHostPort(const std::string& dataSource, std::string& host, std::string& port)
{
    host = dataSource;
    port.clear();
    // Splits only when exactly one ',' or ':' appears and a run of digits follows it: "db1:3306"
    // and "db1,3306" give db1 and 3306, while "::1" and "db1:abc" stay whole as the host.
    const size_t sep = dataSource.find_last_of(",:");
    if (sep == std::string::npos || dataSource.find_first_of(",:") != sep) {
        return; // none, or several (an IPv6 address): leave it whole
    }
    const std::string tail(trim(std::string_view(dataSource).substr(sep + 1)));
    if (tail.empty() || !std::all_of(tail.begin(), tail.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return;
    }
    host = std::string(trim(std::string_view(dataSource).substr(0, sep)));
    port = tail;
}

void append(std::string& out, std::string_view key, std::string_view value)
{
    // A ';' goes before every attribute but the first.
    if (!out.empty()) {
        out += ';';
    }
    out += key;
    out += '=';
    out += quoteOdbcValue(value);
}

} // namespace

std::string oleDbValue(std::string_view oleDb, std::string_view key)
{
    // Parses the whole string on each call and returns the last value a repeated key got; an
    // absent key and an empty value both give "".
    const std::string wanted = normalKey(key);
    for (const Item& item : parseOleDb(oleDb)) {
        if (item.key == wanted) {
            return item.value;
        }
    }
    return {};
}

DriverFamily driverFamily(std::string_view name)
{
    // The checks run in order and the first match wins, so a name such as "FreeTDS SQL Server"
    // counts as FreeTds.
    if (contains(name, "mariadb") || contains(name, "mysql") || contains(name, "maodbc") || contains(name, "myodbc")) {
        return DriverFamily::MySql;
    }
    if (contains(name, "freetds") || contains(name, "tdsodbc")) {
        return DriverFamily::FreeTds;
    }
    if (contains(name, "sql server") || contains(name, "msodbcsql")) {
        return DriverFamily::SqlServer;
    }
    if (contains(name, "oracle")) {
        return DriverFamily::Oracle;
    }
    if (contains(name, "mdbtools")) {
        return DriverFamily::MdbTools;
    }
    return DriverFamily::Other;
}

std::string quoteOdbcValue(std::string_view value)
{
    // "a}b" becomes "{a}}b}"; a ';' inside the braces stays part of the value.
    std::string out = "{";
    for (char c : value) {
        out.push_back(c);
        if (c == '}') {
            out.push_back('}');
        }
    }
    out.push_back('}');
    return out;
}

std::string quoteOleDbValue(std::string_view value)
{
    // A value is plain when it has no ';' or quote and no blanks at either end, which parseOleDb
    // would trim. Otherwise it is wrapped in double quotes, and since only '"' ends such a value,
    // a '\'' inside needs no doubling.
    const bool plain = value.find_first_of(";\"'") == std::string_view::npos && trim(value).size() == value.size();
    if (plain) {
        return std::string(value);
    }
    std::string out = "\"";
    for (char c : value) {
        out.push_back(c);
        if (c == '"') {
            out.push_back('"');
        }
    }
    out.push_back('"');
    return out;
}

std::string OdbcConnectionString::maskedText() const
{
    // Masking is left to vb::RedactConnectionString.
    return vb::RedactConnectionString(text);
}

OdbcConnectionString translateConnectionString(std::string_view oleDb, const DriverCatalog& catalog)
{
    std::vector<Item> items = parseOleDb(oleDb);
    OdbcConnectionString result;

    // Known keys come out first, so the loop at the end passes through only unknown ones; Persist
    // Security Info and OLE DB Services are discarded.
    const std::optional<std::string> provider = take(items, {"provider"});
    const std::optional<std::string> dsn = take(items, {"dsn"});
    std::optional<std::string> dataSource = take(items, {"data source", "server", "address", "addr"});
    const std::optional<std::string> catalogName = take(items, {"initial catalog", "database"});
    const std::optional<std::string> user = take(items, {"user id", "uid", "user"});
    const std::optional<std::string> password = take(items, {"password", "pwd"});
    const std::optional<std::string> appName = take(items, {"application name", "app"});
    take(items, {"persist security info", "ole db services"});

    bool dataSourceIsDsn = false;
    if (provider && !provider->empty()) {
        const std::string stem = providerStem(*provider);
        if (stem == "sqlncli" || stem == "sqlncli10" || stem == "sqlncli11" || stem == "sqloledb" ||
            stem == "msoledbsql" || stem == "msoledbsql19") {
            result.driver = requireDriver(
                findDriver(catalog, {"ODBC Driver 18 for SQL Server", "ODBC Driver 17 for SQL Server", "FreeTDS"}),
                "SQL Server",
                *provider);
        } else if (stem == "oraoledb.oracle" || stem == "msdaora") {
            result.driver = requireDriver(findDriverContaining(catalog, "oracle"), "Oracle", *provider);
        } else if (stem == "microsoft.jet.oledb" || stem == "microsoft.ace.oledb") {
            result.driver = requireDriver(findDriverContaining(catalog, "mdbtools"), "Access files", *provider);
        } else if (stem == "msdasql") {
            dataSourceIsDsn = true; // the OLE DB provider for ODBC names the DSN as its data source
        } else {
            // Any other provider is treated as a driver name, using the registered spelling when
            // one matches, else the text as given.
            auto driver = findDriver(catalog, {provider->c_str()});
            result.driver = driver ? *driver : *provider;
        }
    }

    std::string text;
    if (dsn || dataSourceIsDsn) {
        // An explicit DSN wins. Data Source is dropped only when it served as the DSN, so with
        // MSDASQL and both keys it still becomes SERVER below.
        result.dsn = dsn ? *dsn : dataSource.value_or("");
        if (dataSourceIsDsn && !dsn) {
            dataSource.reset();
        }
        append(text, "DSN", result.dsn);
        // The DSN's own Driver attribute gives the family when the provider named none.
        if (result.driver.empty() && catalog.dsnAttribute) {
            result.driver = catalog.dsnAttribute(result.dsn, "Driver");
        }
    } else {
        append(text, "DRIVER", result.driver);
    }
    result.family = driverFamily(result.driver);
    result.dataSource = dataSource ? *dataSource : result.dsn;

    if (dataSource) {
        std::string host, port;
        // The family picks the attribute: SQL Server takes the data source whole as SERVER (so
        // "host,port" is kept), Oracle and MdbTools take it as DBQ, and all others split it into
        // SERVER and PORT.
        switch (result.family) {
        case DriverFamily::SqlServer:
            append(text, "SERVER", *dataSource);
            break;
        case DriverFamily::Oracle:
        case DriverFamily::MdbTools:
            append(text, "DBQ", *dataSource);
            break;
        default:
            splitHostPort(*dataSource, host, port);
            append(text, "SERVER", host);
            if (!port.empty()) {
                append(text, "PORT", port);
            }
            break;
        }
    }
    if (catalogName) {
        append(text, "DATABASE", *catalogName);
    }
    if (user) {
        append(text, "UID", *user);
    }
    if (password) {
        append(text, "PWD", *password);
    }
    // An application name is sent only to SQL Server and FreeTDS drivers; for any other family it
    // is dropped.
    if (appName && (result.family == DriverFamily::SqlServer || result.family == DriverFamily::FreeTds)) {
        append(text, "APP", *appName);
    }

    // These two are removed before the pass-through so they are written once, in the
    // family-specific form below.
    std::optional<std::string> option = take(items, {"option"});
    std::optional<std::string> charset = take(items, {"charset"});
    for (const Item& item : items) {
        append(text, item.originalKey, item.value);
    }
    if (result.family == DriverFamily::MySql) {
        // CHARSET defaults to utf8mb4 and is written as given; narrowUtf8 compares it lowercased,
        // so "UTF8MB4" counts too.
        const std::string set = vb::LCase(charset.value_or("utf8mb4"));
        append(text, "CHARSET", charset.value_or("utf8mb4"));
        result.narrowUtf8 = set == "utf8mb4" || set == "utf8" || set == "utf8mb3";
    } else if (charset) {
        append(text, "CHARSET", *charset);
    }
    if (result.family == DriverFamily::MySql) {
        // Without an OPTION in the string, a DSN's OPTION attribute is read so its flags are
        // carried into the value written here.
        if (!option && !result.dsn.empty() && catalog.dsnAttribute) {
            option = catalog.dsnAttribute(result.dsn, "OPTION");
        }
        unsigned long flags = 0;
        try {
            // An empty OPTION counts as 0; text std::stoul rejects becomes a DbError that quotes
            // the value.
            flags = option && !option->empty() ? std::stoul(*option) : 0;
        } catch (const std::exception&) {
            throw DbError("translateConnectionString", "OPTION is not a number: " + *option);
        }
        append(text, "OPTION", std::to_string(flags | MySqlFoundRows | MySqlMultiStatements));
    } else if (option) {
        append(text, "OPTION", *option);
    }
    result.text = std::move(text);
    return result;
}

DriverCatalog DriverCatalog::system()
{
    DriverCatalog catalog;
    // With a null section, the call fills the buffer with section names separated by NULs; reading
    // stops at the returned length or at an empty name.
    std::vector<char> buffer(16384);
    const int length = SQLGetPrivateProfileString(
        nullptr, nullptr, "", buffer.data(), static_cast<int>(buffer.size()), "odbcinst.ini");
    for (int i = 0; i < length;) {
        std::string name(buffer.data() + i);
        if (name.empty()) {
            break;
        }
        i += static_cast<int>(name.size()) + 1;
        // The [ODBC] section holds settings, not a driver, so it is left out of the list.
        if (!odbc::sameName(name, "odbc")) {
            catalog.drivers.push_back(std::move(name));
        }
    }
    catalog.dsnAttribute = [](const std::string& dsn, const std::string& key) {
        // A missing DSN or key gives "", and a value is cut to fit the 1024-byte buffer.
        char value[1024] = {};
        SQLGetPrivateProfileString(dsn.c_str(), key.c_str(), "", value, sizeof value, "odbc.ini");
        return std::string(value);
    };
    return catalog;
}

} // namespace platform::db
