#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace foundation {
class NVXConfiguration;
}

namespace importing {

// The CSV and cloud settings, loaded once at start-up (and by the advanced form when it applies).
struct CsvGlobals
{
    bool CsvOutput = false;
    bool CsvInput = false;
    std::string CsvOutPath;
    std::string CsvOutFileName;
    bool CsvOutOverwrite = false;
    bool CsvOutScadaStat = false;
    std::string CsvInPath;
    std::string CsvInFileName;
    bool CsvExport = false;
    bool CsvExportSubTenants = false;
    std::string CsvExpUrl;
    std::string CsvExpUser;
    std::string CsvExpPassword; // plain text, in memory only
    std::string CsvExpPlant;
    std::string CsvExpPlantId;
    std::string CsvExpProxy; // kept for the operator; nothing sends through it
    bool CsvVarListFromVey = false;
};

CsvGlobals& csvGlobals();

// What the run control uses of the cloud exchange. The program installs the cloud's operations;
// until then the password stays as stored and the list and upload report failure.
struct CloudServices
{
    std::function<std::string(const std::string&)> UnscrambleText;
    std::function<bool()> CreateVarList;
    std::function<bool()> UploadCsvFiles;
};
void setCloudServices(CloudServices services);
const CloudServices& cloudServices();

// CSV\CSV_OUT_MAXROWS as the CSV writer runs with it and the advanced form shows it.
struct CsvRowLimit
{
    bool enabled = false; // the text is not empty
    int32_t rows = 0;     // data lines per file
    std::string note;     // a stored value the form would not take: the key, its text and the value used
};
// Empty text: no limit. A whole number below 1 is read as 1 (a line a file), with a note; a text
// that is no 32-bit number raises 13 or 6.
CsvRowLimit readCsvRowLimit(const std::string& text);

// Loads csvGlobals() from the CSV section, the switches compared exactly.
void loadCsvGlobals(const foundation::NVXConfiguration& config);
// What the advanced form's apply refreshes: every CSV and cloud setting except the variable-list
// switch, which (like the row limit) changes only at the next start.
void reloadCsvFormSettings(const foundation::NVXConfiguration& config);

} // namespace importing
