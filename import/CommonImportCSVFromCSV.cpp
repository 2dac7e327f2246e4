#include "import/CommonImportCSVFromCSV.h"

#include <algorithm>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/Text.h"
#include "import/CommonProcedures.h"
#include "import/CommonTypeVarRec.h"
#include "import/ConfigKeys.h"
#include "import/CsvCatalogue.h"
#include "import/CsvCommit.h"

namespace importing {
namespace {

constexpr size_t LabelTagLength = 64; // a runaway tag must not flood the log

} // namespace

bool CommonImportCSVFromCSV::loadRecords(ImportCatalogue& catalogue)
{
    m_retry.clear();
    if (foundation::ServiceMode()) {
        // "tag<TAB>seconds" per line; anything else is dropped.
        for (const std::string& line : vb::splitLines(foundation::AppConfig().item(key::CsvLineRetry))) {
            const std::vector<std::string> f = vb::Split(line, "\t");
            if (f.size() == 2 && !f[1].empty() && f[1].size() < 15 &&
                f[1].find_first_not_of("0123456789") == std::string::npos) {
                m_retry[f[0]] = vb::fromSeconds(std::stoll(f[1]));
            }
        }
    }
    auto* list = dynamic_cast<CsvCatalogue*>(&catalogue);
    return list && m_records.ReadKestDRAVCSV(list->gatherer());
}

std::shared_ptr<CommonTypeVarRec> CommonImportCSVFromCSV::recordFor(const std::string& facility,
                                                                    const std::string& variableKey)
{
    ++m_row;
    return m_records.GetVarRecordCSV(facility, variableKey);
}

std::string CommonImportCSVFromCSV::variableLabel(const CommonTypeVarRec& record) const
{
    std::string tag = record.gScadaTag();
    if (tag.size() > LabelTagLength) {
        tag = tag.substr(0, LabelTagLength) + "...";
    }
    return tag + " (list line " + std::to_string(m_row) + ")";
}

std::string CommonImportCSVFromCSV::missingVariableLabel(const std::string&, const std::string&) const
{
    return "list line " + std::to_string(m_row);
}

vb::VbDate CommonImportCSVFromCSV::variableStart(const std::string& variableKey, vb::VbDate facilityStart)
{
    const std::string tag = csvTextTag(variableKey);
    m_walked.insert(tag);
    const auto retry = m_retry.find(tag);
    return retry != m_retry.end() && retry->second.serial < facilityStart.serial ? retry->second : facilityStart;
}

void CommonImportCSVFromCSV::variableFailed(const std::string& variableKey, vb::VbDate from)
{
    m_failed[csvTextTag(variableKey)] = from;
}

std::string CommonImportCSVFromCSV::retryText() const
{
    std::map<std::string, vb::VbDate> next = m_failed;
    for (const auto& [tag, from] : m_retry) {
        if (m_walked.count(tag) == 0) {
            next.emplace(tag, from); // not read this run: still owed
        }
    }
    std::string text;
    for (const auto& [tag, from] : next) {
        text += (text.empty() ? "" : "\n") + tag + "\t" + std::to_string(vb::toSeconds(from));
    }
    return text;
}

std::vector<std::string>
CommonImportCSVFromCSV::lastRunJournal(ImportCatalogue&, const std::string&, vb::VbDate end) const
{
    if (!foundation::ServiceMode()) {
        return {};
    }
    return {"CONFIG", key::DefaultLastRun, configDateText(end)};
}

bool CommonImportCSVFromCSV::storeLastRun(ImportCatalogue&, const std::string&, vb::VbDate end)
{
    if (!foundation::ServiceMode()) {
        return true;
    }
    foundation::NVXConfiguration& config = foundation::AppConfig();
    const std::string text = configDateText(end);
    const std::string lastRun = config.item(key::DefaultLastRun);
    const std::string retry = config.item(key::CsvLineRetry);
    // One save carries both, so a line's retry never falls behind the list's last run.
    config.setItem(key::DefaultLastRun, text);
    config.setItem(key::CsvLineRetry, retryText());
    if (!SaveConfigurationProtected()) {
        config.setItem(key::DefaultLastRun, lastRun);
        config.setItem(key::CsvLineRetry, retry);
        foundation::LogActivity("WARNING : Unable to store Last Run Date " + text + " in " + key::DefaultLastRun, 0);
        return false;
    }
    return true;
}

} // namespace importing
