#include "import/CommonImportCSVFromCSV.h"

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "import/CommonProcedures.h"
#include "import/CommonTypeVarRec.h"
#include "import/ConfigKeys.h"
#include "import/CsvCatalogue.h"

namespace importing {

bool CommonImportCSVFromCSV::loadRecords(ImportCatalogue& catalogue)
{
    auto* list = dynamic_cast<CsvCatalogue*>(&catalogue);
    return list && m_records.ReadKestDRAVCSV(list->gatherer());
}

std::shared_ptr<CommonTypeVarRec> CommonImportCSVFromCSV::recordFor(const std::string& facility,
                                                                    const std::string& variableKey)
{
    return m_records.GetVarRecordCSV(facility, variableKey);
}

std::optional<std::pair<std::string, std::string>> CommonImportCSVFromCSV::lastRunSetting(vb::VbDate end) const
{
    if (!foundation::ServiceMode()) {
        return std::nullopt;
    }
    return std::make_pair(std::string(key::DefaultLastRun), configDateText(end));
}

void CommonImportCSVFromCSV::storeLastRun(ImportCatalogue&, const std::string&, vb::VbDate end)
{
    const auto setting = lastRunSetting(end);
    if (!setting) {
        return;
    }
    const auto& [name, text] = *setting;
    foundation::AppConfig().setItem(name, text);
    // The next service run starts from this date: a save that fails would repeat the range silently.
    if (!SaveConfigurationProtected()) {
        foundation::LogActivity("WARNING : Unable to store Last Run Date " + text + " in " + name, 0);
    }
}

} // namespace importing
