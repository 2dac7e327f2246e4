/*
 * Keeps the process-wide CSV settings and the installed cloud operations in two file-level
 * objects, filled from the configuration's CSV section. setCloudServices must have run before
 * loadCsvGlobals or reloadCsvFormSettings for the export password to be unscrambled, because the
 * password is converted at load time with whatever UnscrambleText is installed then.
 */
#include "import/ProcessSettings.h"

#include "foundation/NVXConfiguration.h"
#include "foundation/vb/Variant.h"

namespace importing {
namespace {
CsvGlobals g_csv;
CloudServices g_cloud;
} // namespace

CsvGlobals& csvGlobals()
{
    return g_csv;
}

void setCloudServices(CloudServices services)
{
    g_cloud = std::move(services);
}

const CloudServices& cloudServices()
{
    return g_cloud;
}

CsvRowLimit readCsvRowLimit(const std::string& text)
{
    CsvRowLimit limit;
    if (text.empty()) {
        return limit;
    }
    limit.enabled = true;
    // For example, "0" or "-5" becomes 1 with a note, and "250" stays 250 with no note.
    limit.rows = vb::CLng(vb::Variant(text));
    if (limit.rows < 1) {
        // Below one row a file would be opened for each line and left with its header alone.
        limit.note = "CSV\\CSV_OUT_MAXROWS holds \"" + text + "\", below 1: 1 is used.";
        limit.rows = 1;
    }
    return limit;
}

void loadCsvGlobals(const foundation::NVXConfiguration& config)
{
    reloadCsvFormSettings(config);
    // This switch is compared with "TRUE", while the form's switches are compared with "YES"; the
    // comparison is exact, so "true" leaves it off.
    g_csv.CsvVarListFromVey = config.item("CSV\\CSV_IN_VARLIST_FROM_VEY") == "TRUE";
}

void reloadCsvFormSettings(const foundation::NVXConfiguration& config)
{
    // Exact comparison: "yes" or " YES" reads as off.
    auto on = [&](const char* key, const char* value) { return config.item(key) == value; };
    CsvGlobals& g = g_csv;
    g.CsvOutput = on("CSV\\CSV_OUTPUT", "YES");
    g.CsvInput = on("CSV\\CSV_INPUT", "YES");
    g.CsvOutPath = config.item("CSV\\CSV_OUT_PATH");
    g.CsvOutFileName = config.item("CSV\\CSV_OUT_FILENAME");
    g.CsvOutOverwrite = on("CSV\\CSV_OUT_OVERWRITE", "YES");
    g.CsvOutScadaStat = on("CSV\\CSV_OUT_SCADA_STAT", "YES");
    g.CsvInPath = config.item("CSV\\CSV_IN_PATH");
    g.CsvInFileName = config.item("CSV\\CSV_IN_FILENAME");
    g.CsvExport = on("CSV\\CSV_EXPORT", "YES");
    g.CsvExportSubTenants = on("CSV\\CSV_EXPORT_SUBTENANTS", "YES");
    g.CsvExpUrl = config.item("CSV\\CSV_EXP_URL");
    g.CsvExpUser = config.item("CSV\\CSV_EXP_USER");
    const std::string stored = config.item("CSV\\CSV_EXP_PWD");
    // Without an installed UnscrambleText, the stored text is kept as the password.
    g.CsvExpPassword = g_cloud.UnscrambleText ? g_cloud.UnscrambleText(stored) : stored;
    g.CsvExpPlant = config.item("CSV\\CSV_EXP_PLANT");
    g.CsvExpPlantId = config.item("CSV\\CSV_EXP_PLANT_ID");
    g.CsvExpProxy = config.item("CSV\\CSV_EXP_PROXY");
}

} // namespace importing
