#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace platform::db {
class Connection;
}

namespace target {

// Settings of the target connection and the password shared by the root database NVXROOT and every
// facility database. Configures connection objects; never opens one itself.
class ConnectionManager
{
  public:
    static constexpr const char* PasswordFileName = "nvxdba.pwd";

    ConnectionManager(); // looks for the password file around the application folder
    explicit ConnectionManager(const std::string& applicationFolder);

    // True only for type 1 (Oracle) or 2 (SQL Server) with a provider and data source that are not
    // blank; only then are the values stored (texts trimmed). Never throws.
    bool Init(int16_t aDB_TYPE,
              const std::string& aDB_PROVIDER,
              const std::string& aDB_DATASOURCE,
              const std::string& aDB_CUSTOMIZATION = {},
              bool aPersistSecurityInfo = false,
              int32_t CnnTimeout_Sec = 15,
              int32_t CommandTimeout_Sec = 30);

    // Client cursor, connection string, command and connection time-outs; errors are swallowed (the
    // open that follows reports them). While the password file cannot be read, the connection's open
    // fails with that reason and reaches no server.
    void ConfigCnn4NVXROOT(platform::db::Connection& objCnn2Configure);
    void ConfigCnn4FACILITY(platform::db::Connection& objCnn2Configure, const std::string& FacilityID);

    // The OLE DB connection string for a schema user (Oracle) or database (SQL Server); empty for an
    // unknown database type. Updates TemplateCnnString.
    std::string BuildConnectionString(const std::string& userString);

    // Loads the facility-to-data-source map when DataSourceReplace is on; false on any error.
    bool RefreshDsHASH(platform::db::Connection& LiveCnnToNVXROOT);

    bool DataSourceReplace() const { return m_dataSourceReplace; }
    void setDataSourceReplace(bool on) { m_dataSourceReplace = on; }
    int32_t CONNECTION_TIMEOUT_s() const { return m_connectionTimeout; }
    void setCONNECTION_TIMEOUT_s(int32_t seconds) { m_connectionTimeout = seconds; }
    int32_t COMMAND_TIMEOUT_s() const { return m_commandTimeout; }
    void setCOMMAND_TIMEOUT_s(int32_t seconds) { m_commandTimeout = seconds; }
    const std::string& password() const { return m_password; }
    // Where the password came from, shown after a connection error: the file read, that none was found
    // and how to write one, or, when the file could not be read (the error says why), how to write it.
    const std::string& passwordSourceText() const { return m_passwordSource; }
    const std::string& TemplateCnnString() const { return m_templateCnnString; }
    const std::string& DB_PROVIDER() const { return m_provider; }
    const std::string& DB_DATASOURCE() const { return m_dataSource; }
    const std::string& DB_CUSTOMIZATION() const { return m_customization; }
    int16_t databaseType() const { return m_databaseType; }

    // Path helpers of the password search, public for their tests.
    static std::string GetParentFolder(const std::string& path);
    static bool FileExists(const std::string& path);
    static std::string GetPwdFromFile(const std::string& path);

    // The password file the search finds first ("" when there is none).
    static std::string FindPasswordFile(const std::string& applicationFolder);
    // At start-up: a level-0 line when the password file is found but cannot be read, which is also
    // the note of the first run.
    static void CheckPasswordFile(const std::string& applicationFolder);
    // Every manager notes a missing or unreadable password file at level 0, once per run.
    static void BeginRun();

  private:
    void readPassword(const std::string& applicationFolder);
    void configure(platform::db::Connection& cnn, const std::string& user);
    std::string LookupFacilityDataSource(const std::string& key) const;

    bool m_dataSourceReplace = false;
    bool m_persistSecurityInfo = false;
    bool m_facilityMapLoaded = false;
    std::unordered_map<std::string, std::string> m_facilityMap;
    int16_t m_databaseType = 0;
    std::string m_provider;
    std::string m_dataSource;
    std::string m_customization;
    std::string m_password;
    std::string m_passwordSource;
    std::string m_passwordRefusal; // why no login is tried ("" when the password can be used)
    int32_t m_passwordRefusalNumber = 0;
    int32_t m_connectionTimeout = 15;
    int32_t m_commandTimeout = 30;
    std::string m_templateCnnString;
};

} // namespace target
