#pragma once

#include "foundation/vb/VbDate.h"

namespace source {

// One minute of a conditional statistic: its time, the source tag's value and the filter value
// held in that minute.
class CommonTagFilterRowType
{
  public:
    vb::VbDate TimeStamp() const { return m_timeStamp; }
    void TimeStamp(vb::VbDate value) { m_timeStamp = value; }
    double SourceValue() const { return m_sourceValue; }
    void SourceValue(double value) { m_sourceValue = value; }
    double FilterValue() const { return m_filterValue; }
    void FilterValue(double value) { m_filterValue = value; }

  private:
    vb::VbDate m_timeStamp;
    double m_sourceValue = 0;
    double m_filterValue = 0;
};

} // namespace source
