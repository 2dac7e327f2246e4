/*
 * Walks the storage slots of one variable across a date range. Init truncates both ends of the
 * range to the type's slot boundaries, counts the slots from the minutes between them and chooses
 * the base date. settle then derives the current slot's stamp, start and end from the base date,
 * the slot index and the record's start and stop minutes. MoveNext advances the index and settles
 * again, so the slot dates are read after Init and after each MoveNext until IsEOF is true.
 */
#include "import/CommonTypeDateManager.h"

#include <cstdlib>

#include "foundation/AppServices.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/vb/NumberText.h"
#include "foundation/vb/VbError.h"
#include "import/CommonTypeVarRec.h"
#include "target/VarTypeFunctions.h"

namespace importing {

using namespace target::VarTypeFunctions;

bool CommonTypeDateManager::Init(vb::VbDate start,
                                 vb::VbDate end,
                                 std::shared_ptr<const CommonTypeVarRec> record,
                                 double collectorOffset,
                                 bool indirect)
{
    m_record = std::move(record);
    const std::string& type = m_record->gVarType();
    const vb::VbDate truncStart = indirect ? VT_TruncateToTimeIncrementOffset(start, type, collectorOffset)
                                           : VT_TruncateToTimeIncrement(start, type);
    const vb::VbDate truncEnd =
        indirect ? VT_TruncateToTimeIncrementOffset(end, type, collectorOffset) : VT_TruncateToTimeIncrement(end, type);
    // llabs makes the count independent of the order of start and end; for example, hourly bounds
    // of 00:00 and 06:00 give 360 minutes, and 360 / 60 gives 6 slots.
    const int64_t minutes = std::llabs(vb::DateDiff("n", truncStart, truncEnd));
    m_slotLength = slotLengthOf(type);
    // slotLengthOf gives 0 for a type with no usable intervals per day, so the error is raised
    // before the division below.
    if (m_slotLength == 0) {
        vb::raiseError(vb::err::DivisionByZero);
    }
    m_slots = vb::toLong(static_cast<int64_t>(vb::roundHalfEven(static_cast<double>(minutes) / m_slotLength)));
    m_index = 0;
    m_baseDate = truncStart;
    // The end is kept untruncated, so settle keeps a slot only when its window ends at or before
    // the real end.
    m_endDate = end;
    if (VT_IsDaily(type)) {
        if (m_record->gInterfaceType() == 0) {
            // For a daily "SAME" type, tail is the minutes of the last day that lie past the
            // truncated end. With an end of 06:00, start 0 and stop 300, tail is 360 and one more
            // slot is counted.
            const int64_t tail = vb::DateDiff("n", truncEnd, end);
            if (m_record->gStartTimeMinutes() < tail && m_record->gStopTimeMinutes() < tail) {
                m_slots = vb::add32(m_slots, 1);
            }
        } else {
            // For other daily interface types, slot 0 starts a day before the truncated start.
            // StopTime adds 1440 minutes for these records, so each window reaches into the day
            // after its stamp.
            m_baseDate = vb::DateAdd("d", -1, m_baseDate);
            m_slots = vb::add32(m_slots, 1);
            foundation::NVXLoggerTXT& log = foundation::AppLog();
            if (log.wouldWrite(9)) {
                log.WriteLog("CommonTypeDateManager.init - myBaseDate = '" +
                                 vb::FormatDate(m_baseDate, "mm/dd/yyyy hh:nn") + "'",
                             9);
            }
        }
    }
    // With zero slots this only sets m_pastEnd, so IsEOF is true straight away.
    settle();
    return true;
}

vb::VbDate CommonTypeDateManager::atMinutes(int64_t minutes) const
{
    return vb::DateAdd("n", minutes, m_baseDate);
}

void CommonTypeDateManager::settle()
{
    m_pastEnd = m_index >= m_slots;
    if (m_pastEnd) {
        return;
    }
    // The offset is computed in 64 bits, so index times slot length cannot overflow 32 bits.
    const int64_t at = static_cast<int64_t>(m_index) * m_slotLength;
    m_slotStamp = atMinutes(at);
    m_slotStart = atMinutes(at + m_record->gStartTimeMinutes());
    m_slotEnd = atMinutes(at + m_record->gStopTimeMinutes());
    // The run also ends at the first slot whose window passes the requested end, even if m_slots
    // is not yet reached.
    m_pastEnd = vb::compareDates(m_slotEnd, m_endDate) > 0;
}

} // namespace importing
