// The engine's retry points: the first slot each failed variable still owes, kept in the configuration
// so that the rest of its facility moves on without it.
#include "import/CommonImport.h"

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/vb/Text.h"
#include "import/CommonProcedures.h"
#include "import/ConfigKeys.h"
#include "import/EngineSupport.h"

namespace importing {

using namespace importing::engine;

namespace {

std::string slotText(vb::VbDate d)
{
    return vb::LogDateText(d);
}

} // namespace

const char* CommonImport::retryKey() const
{
    return key::VariableRetry;
}

std::string CommonImport::retryName(const std::string& facility, const std::string& variableKey) const
{
    return facility + ":" + variableKey;
}

// Everything before the last colon, so "PLANT:12" gives "PLANT". A name with no colon comes back
// whole, because rfind returns npos.
std::string CommonImport::retryFacility(const std::string& name) const
{
    return name.substr(0, name.rfind(':'));
}

// A kept retry name is normalised so that it matches the names this run builds. For example,
// "plant:0012" reads as "PLANT:12".
std::optional<std::string> CommonImport::readRetryName(const std::string& kept) const
{
    // The catalogue keys facilities in capitals and variables by their id.
    const size_t colon = kept.rfind(':');
    // A name with no colon, or with an empty facility part, cannot be read.
    if (colon == std::string::npos || colon == 0) {
        return std::nullopt;
    }
    const std::string id = vb::Trim(std::string_view(kept).substr(colon + 1));
    // The id must be 1 to 9 digits after trimming. That keeps std::stol from throwing and drops
    // leading zeros.
    if (id.empty() || id.size() > 9 || id.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return vb::UCase(kept.substr(0, colon)) + ":" + std::to_string(std::stol(id));
}

// Outside service mode, or in a test run, m_owed is left empty. Every later retry step then
// returns early because m_keepsRetries is false.
void CommonImport::loadRetries()
{
    // A test run stores nothing, and an interactive run imports the range it was given.
    m_keepsRetries = foundation::ServiceMode() && !m_testMode;
    m_owed = m_keepsRetries ? VariableRetries::parse(foundation::AppConfig().item(retryKey()),
                                                     [this](const std::string& kept) { return readRetryName(kept); })
                            : VariableRetries();
    renameRetries(m_owed);
    // The set of facilities seen starts empty on each load.
    m_seenFacilities.clear();
    // Kept as they are by every save; what they owe waits for the operator.
    for (const std::string& line : m_owed.unreadable()) {
        activity("The retry point '" + keptLineText(line) + "' in " + retryKey() +
                     " could not be read; its slots are not imported until it is corrected or deleted.",
                 0);
    }
}

// The start is the earlier of the owed point and the facility's start. With the facility starting
// at 10:00, a point owed from 08:00 gives 08:00, and one owed from 11:00 gives 10:00.
vb::VbDate CommonImport::variableStart(const std::string& name, vb::VbDate facilityStart) const
{
    const auto point = m_owed.points().find(name);
    return point != m_owed.points().end() && vb::compareDates(point->second.from, facilityStart) < 0
               ? point->second.from
               : facilityStart;
}

void CommonImport::variableFailed(const std::string& name,
                                  const std::string& label,
                                  vb::VbDate from,
                                  const std::string& reason)
{
    // A second failure of the same name in one facility replaces the first one's slot, label and
    // reason.
    m_facilityFailed.points()[name] = {from, label, reason};
}

// Builds the pending set m_nextOwed from m_owed. Points that were walked are dropped as caught up,
// points of other facilities that were not walked stay, and points of this facility that were not
// walked are given up. This facility's new failures are then added. The lines and the new text
// wait in m_givenUp and m_nextRetryText until retriesCommitted or saveRetries.
void CommonImport::prepareRetries(const std::string& facility)
{
    m_nextRetryText.reset();
    m_givenUp.clear();
    if (!m_keepsRetries) {
        return;
    }
    m_nextOwed = m_owed;
    auto& points = m_nextOwed.points();
    for (auto it = points.begin(); it != points.end();) {
        if (retryFacility(it->first) != facility || m_walked.count(it->first) != 0) {
            // Caught up when it was walked and did not fail again (a failure is put back below); a point
            // after the range walked owed nothing the walk read, and goes with a line.
            if (m_walked.count(it->first) != 0 && m_facilityFailed.points().count(it->first) == 0 &&
                vb::compareDates(it->second.from, m_runEnd) > 0) {
                m_givenUp.push_back("Gave up the slots from " + slotText(it->second.from) + " that " +
                                    (it->second.label.empty() ? it->first : it->second.label) +
                                    " owed: they start after the end of the range imported (" + slotText(m_runEnd) +
                                    "), which later runs read as usual.");
            }
            // Only walked points are erased here; untouched points of other facilities move on
            // unchanged.
            it = m_walked.count(it->first) != 0 ? points.erase(it) : std::next(it);
            continue;
        }
        // Its facility no longer imports it.
        m_givenUp.push_back("Gave up the slots from " + slotText(it->second.from) + " to " + slotText(m_runEnd) +
                            " that " + (it->second.label.empty() ? it->first : it->second.label) +
                            " owed: it is no longer imported (unlinked, disabled or deleted).");
        it = points.erase(it);
    }
    // A failure put back overrides whatever point the name had before.
    for (const auto& [name, point] : m_facilityFailed.points()) {
        points[name] = point;
    }
    const std::string next = m_nextOwed.text();
    // m_nextRetryText stays empty when the stored text already matches, so saveRetries has nothing
    // to write.
    if (next != foundation::AppConfig().item(retryKey())) {
        m_nextRetryText = next;
    }
}

// Only a committed run adopts the pending set and logs its given-up lines. Without a commit,
// m_owed keeps the points loaded earlier.
void CommonImport::retriesCommitted()
{
    if (!m_keepsRetries) {
        return;
    }
    m_owed = m_nextOwed;
    for (const std::string& line : m_givenUp) {
        activity(line, 0);
    }
    m_givenUp.clear();
    m_nextRetryText.reset();
}

bool CommonImport::saveRetries()
{
    foundation::NVXConfiguration& config = foundation::AppConfig();
    // Nothing pending, or the store already holding the same text, counts as saved.
    if (!m_nextRetryText || config.item(retryKey()) == *m_nextRetryText) {
        return true;
    }
    const std::string before = config.item(retryKey());
    config.setItem(retryKey(), *m_nextRetryText);
    // On failure the previous value is put back in memory, so the configuration does not hold a
    // retry text that was never stored.
    if (!SaveConfigurationProtected()) {
        config.setItem(retryKey(), before);
        foundation::LogActivity(std::string("WARNING : Unable to store the slots that variables owe in ") + retryKey(),
                                0);
        return false;
    }
    return true;
}

// A point survives if its facility was seen in this run or the catalogue's VariablesUnlisted
// answers true for that facility. The rest are dropped.
void CommonImport::dropRetriesOfUnseenFacilities(const ImportCatalogue& catalogue)
{
    if (!m_keepsRetries) {
        return;
    }
    VariableRetries next = m_owed;
    std::vector<std::string> lines;
    auto& points = next.points();
    for (auto it = points.begin(); it != points.end();) {
        const std::string facility = retryFacility(it->first);
        if (m_seenFacilities.count(facility) != 0 || catalogue.VariablesUnlisted(facility)) {
            ++it;
            continue;
        }
        lines.push_back("Gave up the slots from " + slotText(it->second.from) + " that " +
                        (it->second.label.empty() ? it->first : it->second.label) +
                        " owed: its facility is no longer imported.");
        it = points.erase(it);
    }
    if (lines.empty()) {
        return;
    }
    m_nextRetryText = next.text();
    // m_owed changes, and the lines are logged, only if the reduced set was stored.
    if (saveRetries()) {
        m_owed = next;
        for (const std::string& line : lines) {
            activity(line, 0);
        }
    }
    // Cleared so that a later saveRetries does not write this text again.
    m_nextRetryText.reset();
}

bool CommonImport::reportOwedSlots()
{
    for (const auto& [name, point] : m_owed.points()) {
        // A facility seen in this run owes up to the run's end; any other only says "on" after the
        // start slot.
        activity((point.label.empty() ? name : point.label) + " owes the slots from " + slotText(point.from) +
                     (m_seenFacilities.count(retryFacility(name)) != 0 ? " to " + slotText(m_runEnd) : " on") + " (" +
                     point.reason + "); they are imported once that is fixed.",
                 0);
    }
    // Unreadable lines count as owing too, because their slots are held back.
    return !m_owed.points().empty() || !m_owed.unreadable().empty();
}

} // namespace importing
