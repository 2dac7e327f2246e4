/*
 * Builds OLE DB connection strings for the root database NVXROOT and for each facility, and puts
 * them on connection objects without opening any. The constructor reads the password file found by
 * FindPasswordFile. It keeps the password, a text telling where the password came from and, when
 * the file exists but cannot be read, a refusal that configure hands to every connection. Init
 * must store a valid type, provider and data source before BuildConnectionString yields anything.
 * Level-0 notes pass through one process-wide set, cleared by CheckPasswordFile and BeginRun, so
 * each text is logged once per run however many managers exist.
 */
#include "target/ConnectionManager.h"

#include <filesystem>
#include <set>

#include "foundation/vb/AppInfo.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/Recordset.h"
#include "target/PasswordFile.h"
#include "target/Services.h"

namespace target {
namespace {

constexpr const char* OleDbServices = "OLE DB Services =-2";

// Password notes written since the run began: each manager of a run finds the same file.
std::set<std::string>& notedThisRun()
{
    // A function-local static, so every manager in the process shares one set; it is built on
    // first use.
    static std::set<std::string> noted;
    return noted;
}

// The start-up check's note stands for the first run, which the service begins at once.
bool g_checkedAtStart = false;

void noteOncePerRun(const std::string& text)
{
    // insert().second is true only for a text not yet in the set, so a repeated text is dropped
    // until the set is cleared.
    if (notedThisRun().insert(text).second) {
        writeLog(text, 0);
    }
}

// Why a password file could not be read.
struct Unreadable
{
    int32_t number = 0;
    std::string description;
};

// The password of the file, or the reason it cannot be read.
bool readPasswordFile(const std::string& path, std::string& password, Unreadable& reason)
{
    // The first lambda reads the file; the second runs only when a read raises an error, and the
    // call then reports false to the caller.
    return vb::trap([&] { password = PasswordFile::read(path); },
                    [&](int32_t number, const std::string& description) {
                        // Cleared so that a partly read value is never used as the password.
                        password.clear();
                        reason = {number, description};
                        // This level-9 line is written on every failure, unlike the level-0 note,
                        // which is deduplicated.
                        writeLog("Error '" + description + "' occured in GetPwdFromFile", 9);
                    });
}

// CheckPasswordFile and readPassword build the same text, so the set suppresses the constructor's
// copy of the start-up note during the first run.
std::string unreadableLine(const std::string& path, const Unreadable& reason)
{
    return "The password file '" + path + "' was found but could not be read (" + std::to_string(reason.number) +
           " - " + reason.description + "); no login to the target database is tried until it is rewritten.";
}

std::string value(std::string_view text)
{
    // A ';' or quote in a value must not add or cut attributes; ordinary values stay as they are.
    return platform::db::quoteOleDbValue(text);
}

} // namespace

// Delegates with the folder reported by vb::AppInfo::path().
ConnectionManager::ConnectionManager()
    : ConnectionManager(vb::AppInfo::path())
{
}

ConnectionManager::ConnectionManager(const std::string& applicationFolder)
{
    readPassword(applicationFolder);
}

std::string ConnectionManager::FindPasswordFile(const std::string& applicationFolder)
{
    const std::string parent = GetParentFolder(applicationFolder);
    const std::string grandparent = GetParentFolder(parent);
    // The first existing file wins, searched outward-in. For "/opt/app/bin" the search tries
    // "/opt", then "/opt/app", then "/opt/app/bin". For a folder with no '/' all three entries are
    // the same folder.
    for (const std::string& folder : {grandparent, parent, applicationFolder}) {
        const std::string path = vb::joinPath(folder, PasswordFileName);
        if (FileExists(path)) {
            return path;
        }
    }
    return {};
}

void ConnectionManager::CheckPasswordFile(const std::string& applicationFolder)
{
    const std::string path = FindPasswordFile(applicationFolder);
    std::string password;
    Unreadable reason;
    // Clearing first and then setting the flag makes this note the first run's note: the next
    // BeginRun keeps the set instead of clearing it.
    notedThisRun().clear();
    g_checkedAtStart = true;
    // A missing file is not noted here; each manager's constructor notes it instead.
    if (!path.empty() && !readPasswordFile(path, password, reason)) {
        noteOncePerRun(unreadableLine(path, reason));
    }
}

void ConnectionManager::BeginRun()
{
    // The first BeginRun after the start-up check only consumes the flag. Every later run clears
    // the set, so its notes are written again.
    if (g_checkedAtStart) {
        g_checkedAtStart = false;
        return;
    }
    notedThisRun().clear();
}

void ConnectionManager::readPassword(const std::string& applicationFolder)
{
    const std::string path = FindPasswordFile(applicationFolder);
    // How an administrator gives the program its password, beside every note of a missing one.
    const auto howTo = [](const std::string& write, const std::string& file) {
        return write + " with \"v58237-pwd write " + file + "\" (it asks for the password).";
    };
    // With no file the password is empty and m_passwordRefusal stays empty, so logins are still
    // attempted.
    if (path.empty()) {
        m_password.clear();
        const std::string missing = std::string("No password file '") + PasswordFileName + "' was found in " +
                                    applicationFolder +
                                    " or the two folders above it; the target database password is empty.";
        noteOncePerRun(missing);
        m_passwordSource = missing + " " + howTo("Write one", vb::joinPath(applicationFolder, PasswordFileName));
        return;
    }
    Unreadable reason;
    // readPasswordFile writes straight into m_password and clears it on failure.
    if (!readPasswordFile(path, m_password, reason)) {
        noteOncePerRun(unreadableLine(path, reason));
        // Shown after the refused connection's error, which names the file and why already.
        m_passwordSource = howTo("Write it again", path);
        // A login with an empty password would only be refused by the server, or let in where it should not.
        m_passwordRefusal =
            "The password file '" + path + "' could not be read (" + reason.description + "); no login was tried.";
        m_passwordRefusalNumber = reason.number;
        return;
    }
    m_passwordSource = "The target database password was read from '" + path + "'.";
}

bool ConnectionManager::Init(int16_t aDB_TYPE,
                             const std::string& aDB_PROVIDER,
                             const std::string& aDB_DATASOURCE,
                             const std::string& aDB_CUSTOMIZATION,
                             bool aPersistSecurityInfo,
                             int32_t CnnTimeout_Sec,
                             int32_t CommandTimeout_Sec)
{
    std::string provider = vb::Trim(aDB_PROVIDER);
    std::string dataSource = vb::Trim(aDB_DATASOURCE);
    // On rejection nothing is stored, so settings from an earlier successful Init stay in effect.
    if ((aDB_TYPE != 1 && aDB_TYPE != 2) || provider.empty() || dataSource.empty()) {
        return false;
    }
    m_databaseType = aDB_TYPE;
    m_provider = std::move(provider);
    m_dataSource = std::move(dataSource);
    m_customization = vb::Trim(aDB_CUSTOMIZATION);
    m_persistSecurityInfo = aPersistSecurityInfo;
    m_connectionTimeout = CnnTimeout_Sec;
    m_commandTimeout = CommandTimeout_Sec;
    return true;
}

void ConnectionManager::ConfigCnn4NVXROOT(platform::db::Connection& objCnn2Configure)
{
    configure(objCnn2Configure, "NVXROOT");
}

void ConnectionManager::ConfigCnn4FACILITY(platform::db::Connection& objCnn2Configure, const std::string& FacilityID)
{
    // Trimmed here; BuildConnectionString upper-cases it.
    configure(objCnn2Configure, vb::Trim(FacilityID));
}

void ConnectionManager::configure(platform::db::Connection& cnn, const std::string& user)
{
    try {
        cnn.setCursorLocation(platform::db::CursorLocation::UseClient);
        cnn.setConnectionString(BuildConnectionString(user));
        if (m_passwordRefusal.empty()) {
            cnn.refuseOpen();
        } else {
            cnn.refuseOpen(m_passwordRefusalNumber, m_passwordRefusal);
        }
        cnn.setCommandTimeout(m_commandTimeout);
        cnn.setConnectionTimeout(m_connectionTimeout);
    } catch (const vb::VbError&) {
        // The open that follows fails and reports.
    }
}

std::string ConnectionManager::BuildConnectionString(const std::string& userString)
{
    // Upper-casing makes facility keys match the map, whose keys are upper-cased file names, and
    // lets any casing of "nvxroot" keep the configured data source.
    const std::string user = vb::UCase(userString);
    std::string ds = m_dataSource;
    // Facility connections take their directory from the map. A facility missing from the map, or
    // a map not yet loaded, gives an empty data source.
    if (m_dataSourceReplace && user != "NVXROOT") {
        ds = LookupFacilityDataSource(user);
    }
    const std::string psi = m_persistSecurityInfo ? "Persist Security Info=True" : "Persist Security Info=False";
    const std::string provider = "Provider=" + value(m_provider) + ";";
    const std::string dataSource = "Data Source=" + value(ds) + ";";
    const std::string tail =
        std::string(OleDbServices) + ";" + "Application Name=" + vb::AppInfo::productName() + ";" + m_customization;
    switch (m_databaseType) {
    case 1:
        // The template carries @@@ and ### where the user and password go, so it never holds the
        // real password. For type 1, provider "P", data source "D" and user "fac1", the returned
        // string starts "Provider=P;Persist Security Info=False;Data Source=D;User
        // ID=FAC1;Password=".
        m_templateCnnString = provider + dataSource + psi + ";" + "User ID=@@@;Password=###;" + tail;
        return provider + psi + ";" + dataSource + "User ID=" + value(user) + ";" + "Password=" + value(m_password) +
               ";" + tail;
    case 2:
        m_templateCnnString =
            provider + dataSource + psi + ";" + "Initial Catalog=@@@;User ID=NVXDBA;Password=###;" + tail;
        // For type 2 the user name becomes the Initial Catalog, and the login is always NVXDBA.
        return provider + psi + ";" + dataSource + "Initial Catalog=" + value(user) + ";" + "User ID=NVXDBA;" +
               "Password=" + value(m_password) + ";" + tail;
    default:
        // Reached only before a successful Init, when the type is still 0. The template is then
        // left unchanged.
        return {};
    }
}

bool ConnectionManager::RefreshDsHASH(platform::db::Connection& LiveCnnToNVXROOT)
{
    // When replacement is off, this succeeds without any query and leaves the map as it was.
    if (!m_dataSourceReplace) {
        return true;
    }
    return vb::trap(
        [&] {
            platform::db::Recordset rs;
            rs.open("select filename, directory from facility order by lower(filename)",
                    LiveCnnToNVXROOT,
                    platform::db::CursorType::Static,
                    platform::db::LockType::ReadOnly);
            std::unordered_map<std::string, std::string> map;
            // The map is cleared and marked loaded before any row is read. An error part way
            // through therefore leaves an empty loaded map, so lookups return "" rather than stale
            // directories; an empty table also leaves an empty loaded map.
            m_facilityMap.clear();
            m_facilityMapLoaded = true;
            if (rs.eof()) {
                return;
            }
            map.reserve(static_cast<size_t>(rs.recordCount()) * 2);
            for (; !rs.eof(); rs.moveNext()) {
                const std::string key = vb::UCase(vb::Concat(rs.value(0)));
                // Two file names equal after upper-casing, such as "fac1" and "FAC1", raise
                // DuplicateKey. The trap then yields false, and the map stays empty.
                if (!map.emplace(key, vb::Trim(vb::Concat(rs.value(1)))).second) {
                    vb::raiseError(vb::err::DuplicateKey);
                }
            }
            rs.close();
            // The new map replaces the member only after every row is read.
            m_facilityMap = std::move(map);
        },
        [](int32_t, const std::string&) {});
}

std::string ConnectionManager::LookupFacilityDataSource(const std::string& key) const
{
    if (!m_facilityMapLoaded) {
        return {};
    }
    auto it = m_facilityMap.find(key);
    return it == m_facilityMap.end() ? std::string() : it->second;
}

std::string ConnectionManager::GetParentFolder(const std::string& path)
{
    std::string p = path;
    // Trailing slashes are stripped, but a lone "/" is kept. So "/opt/app/" gives "/opt/app" and
    // then "/opt", and "/" gives "/".
    while (p.size() > 1 && p.back() == '/') {
        p.pop_back();
    }
    const auto slash = p.rfind('/');
    if (slash == std::string::npos) {
        return p;
    }
    return slash == 0 ? std::string("/") : p.substr(0, slash);
}

bool ConnectionManager::FileExists(const std::string& path)
{
    // A blank path is rejected without touching the file system. The error_code overload does not
    // throw, and a directory counts as absent.
    if (vb::Trim(path).empty()) {
        return false;
    }
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && !ec;
}

// A failure yields "" and writes only the level-9 line, never the level-0 note.
std::string ConnectionManager::GetPwdFromFile(const std::string& path)
{
    std::string password;
    Unreadable reason;
    readPasswordFile(path, password, reason);
    return password;
}

} // namespace target
