#include "import/CommonImportCSVFromCSV.h"

#include <algorithm>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/vb/Text.h"
#include "import/CommonProcedures.h"
#include "import/CommonTypeVarRec.h"
#include "import/CommonVarGathererCSV.h"
#include "import/ConfigKeys.h"
#include "import/CsvCatalogue.h"
#include "import/CsvCommit.h"

namespace importing {
namespace {

constexpr size_t LabelTagLength = 64; // a runaway tag must not flood the log

// The SCADA tag of a list line: its first field.
std::string lineTag(const std::string& line)
{
    return line.substr(0, line.find_first_of(",;"));
}

} // namespace

bool CommonImportCSVFromCSV::loadRecords(ImportCatalogue& catalogue)
{
    auto* list = dynamic_cast<CsvCatalogue*>(&catalogue);
    if (!list || !m_records.ReadKestDRAVCSV(list->gatherer())) {
        return false;
    }
    m_lines.clear();
    m_tagLines.clear();
    CommonVarGathererCSV& gatherer = list->gatherer();
    for (gatherer.MoveFirst(); !gatherer.EOF_Facility(); gatherer.MoveNext_Facility()) {
        for (; !gatherer.EOF_Variable(); gatherer.MoveNext_Variable()) {
            m_lines.push_back(gatherer.Current_Variable());
            ++m_tagLines[lineTag(m_lines.back())];
        }
    }
    return true;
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

const char* CommonImportCSVFromCSV::retryKey() const
{
    return key::CsvLineRetry;
}

std::string CommonImportCSVFromCSV::retryName(const std::string&, const std::string& variableKey) const
{
    const std::string tag = lineTag(variableKey);
    const auto lines = m_tagLines.find(tag);
    return lines != m_tagLines.end() && lines->second == 1 ? "tag " + csvTextTag(tag) : csvTextTag(variableKey);
}

void CommonImportCSVFromCSV::renameRetries(VariableRetries& owed) const
{
    // A line kept by its whole text whose tag is now its own (an older run, or a line of the same tag
    // removed since). The other way round, which of the lines of a tag owes its slots cannot be told: that
    // point is given up with its line.
    auto& points = owed.points();
    for (const std::string& line : m_lines) {
        const std::string name = retryName(CommonVarGathererCSV::Facility, line);
        const auto kept = points.find(csvTextTag(line));
        if (kept != points.end() && kept->first != name && points.count(name) == 0) {
            points[name] = kept->second;
            points.erase(kept);
        }
    }
}

std::optional<std::string> CommonImportCSVFromCSV::readRetryName(const std::string& kept) const
{
    // A fingerprint of a tag ("tag " before it) or of a whole line: 16 hexadecimal digits.
    std::string name = vb::LCase(vb::Trim(kept));
    const std::string digits = name.rfind("tag ", 0) == 0 ? vb::Trim(name.substr(4)) : name;
    if (digits.size() != 16 || digits.find_first_not_of("0123456789abcdef") != std::string::npos) {
        return std::nullopt;
    }
    return (digits.size() == name.size() ? "" : "tag ") + digits;
}

std::string CommonImportCSVFromCSV::retryFacility(const std::string&) const
{
    return CommonVarGathererCSV::Facility;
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
    if (nextRetryText()) {
        config.setItem(key::CsvLineRetry, *nextRetryText());
    }
    if (!SaveConfigurationProtected()) {
        config.setItem(key::DefaultLastRun, lastRun);
        config.setItem(key::CsvLineRetry, retry);
        foundation::LogActivity("WARNING : Unable to store Last Run Date " + text + " in " + key::DefaultLastRun, 0);
        return false;
    }
    return true;
}

} // namespace importing
