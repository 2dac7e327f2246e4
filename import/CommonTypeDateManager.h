#pragma once

#include <cstdint>
#include <memory>

#include "foundation/vb/VbDate.h"

namespace importing {

class CommonTypeVarRec;

// The storage slots of one variable over a date range: each slot's window (start and end, what the
// source statistic covers) and its date stamp (what the value is stored under).
class CommonTypeDateManager
{
  public:
    // Truncates the range to the type's slots (shifted by the collector's offset in minutes when
    // indirect, i.e. KESTDRAV\G2_INDIRECT_TYPE is true) and counts the slots. Raises 11 for a type whose
    // slot is shorter than a minute, and 6 when the range has more minutes than 32 bits hold.
    bool Init(vb::VbDate start,
              vb::VbDate end,
              std::shared_ptr<const CommonTypeVarRec> record,
              double collectorOffset,
              bool indirect);

    // Past the last slot (EOF in the design; that name is the C library's macro).
    bool IsEOF() const { return m_pastEnd; }
    void MoveNext()
    {
        ++m_index;
        settle();
    }
    int32_t NumberOfSlots() const { return m_slots; }
    int32_t slotIndex() const { return m_index; }
    int32_t slotLength() const { return m_slotLength; }
    vb::VbDate SlotStart() const { return m_slotStart; }
    vb::VbDate SlotEnd() const { return m_slotEnd; }
    vb::VbDate KestDRAVslotDateStamp() const { return m_slotStamp; }

  private:
    vb::VbDate atMinutes(int64_t minutes) const;
    // The current slot's dates, computed once when the slot is reached: every step of a slot reads them.
    void settle();

    std::shared_ptr<const CommonTypeVarRec> m_record;
    int32_t m_index = 0;
    int32_t m_slots = 0;
    int32_t m_slotLength = 0;
    vb::VbDate m_baseDate;
    vb::VbDate m_endDate;
    vb::VbDate m_slotStart;
    vb::VbDate m_slotEnd;
    vb::VbDate m_slotStamp;
    bool m_pastEnd = true;
};

} // namespace importing
