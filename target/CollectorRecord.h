/*
 * Holds one collector's identity, enabled flag, audit stamp and time-zone offsets, exposed through
 * read-only accessors over protected fields that a derived gatherer fills. CopyCollectorInfo
 * copies all eleven values from any object with the same accessor names, so records of different
 * catalogue kinds can be copied across without a common base.
 */
#pragma once

#include <cstdint>
#include <string>

#include "foundation/vb/VbDate.h"

namespace target {

// The collector's record (its g2_server row and time-zone offsets) as a gatherer of the run's
// variables keeps it: the target's catalogue reads it, the CSV list copies or leaves it.
class CollectorRecord
{
  public:
    const std::string& CollectorName() const { return m_collectorName; }
    const std::string& CollectorDescription() const { return m_collectorDescription; }
    bool CollectorEnabled() const { return m_collectorEnabled; }
    const std::string& CollectorWriteAsUser() const { return m_collectorWriteAsUser; }
    // CopyCollectorInfo calls this exact spelling on its source, so every gatherer passed to it
    // must provide the accessor under this name.
    const std::string& CollectorChangedAuditUSer() const { return m_collectorChangedAuditUser; }
    vb::VbDate CollectorChangedTimeStamp() const { return m_collectorChangedTimeStamp; }
    int32_t CollectorID() const { return m_collectorID; }
    int32_t CollectorTimeZoneID() const { return m_collectorTimeZoneID; }
    double CollectorTimeZoneOffset() const { return m_collectorTimeZoneOffset; }
    double CollectorDateAdjust() const { return m_collectorDateAdjust; }
    double InterfaceTimezoneOffset() const { return m_interfaceTimezoneOffset; }

    // Copies the collector record of another catalogue of either kind.
    template <class Gatherer> void CopyCollectorInfo(const Gatherer& x)
    {
        // Each of the eleven fields is copied, so adding a field means adding both an accessor and
        // a line here.
        m_collectorChangedAuditUser = x.CollectorChangedAuditUSer();
        m_collectorChangedTimeStamp = x.CollectorChangedTimeStamp();
        m_collectorDateAdjust = x.CollectorDateAdjust();
        m_collectorDescription = x.CollectorDescription();
        m_collectorEnabled = x.CollectorEnabled();
        m_collectorID = x.CollectorID();
        m_collectorName = x.CollectorName();
        m_collectorTimeZoneID = x.CollectorTimeZoneID();
        m_collectorTimeZoneOffset = x.CollectorTimeZoneOffset();
        m_collectorWriteAsUser = x.CollectorWriteAsUser();
        m_interfaceTimezoneOffset = x.InterfaceTimezoneOffset();
    }

  protected:
    // Protected so that derived gatherers can fill the values directly. Until then a record is
    // disabled, with zero ids and offsets and empty strings.
    std::string m_collectorName;
    std::string m_collectorDescription;
    bool m_collectorEnabled = false;
    std::string m_collectorWriteAsUser;
    std::string m_collectorChangedAuditUser;
    // Default-constructed until a gatherer or CopyCollectorInfo sets it.
    vb::VbDate m_collectorChangedTimeStamp;
    int32_t m_collectorID = 0;
    int32_t m_collectorTimeZoneID = 0;
    double m_collectorTimeZoneOffset = 0;
    double m_collectorDateAdjust = 0;
    double m_interfaceTimezoneOffset = 0;
};

} // namespace target
