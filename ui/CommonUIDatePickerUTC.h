#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/vb/VbDate.h"
#include "import/DateRanges.h"
#include "ui/ChoiceDialog.h"

namespace Ui {
class CommonUIDatePickerUTC;
}

namespace ui {

class NVXdtPicker;

// The range of an interactive run into a target that stores UTC: start and end are entered in a chosen
// zone (UTC, the collector's or this computer's) and handed back in UTC, as the labels show them.
class CommonUIDatePickerUTC : public ChoiceDialog
{
    Q_OBJECT

  public:
    // The collector zone's name by its id (the program reads NVXTIMEZONE and measures the server clock).
    using ZoneNameLookup = std::function<std::string(int32_t collectorTimeZoneId)>;

    explicit CommonUIDatePickerUTC(ZoneNameLookup lookup, QWidget* parent = nullptr);
    ~CommonUIDatePickerUTC() override;

    // The collector's zone and the offsets (minutes, local = UTC + offset); before Form_Load.
    void Init(int32_t CollectTZID, double CollectTZOff, double InterfaceTZOff);
    // Fills the zone list (Collector chosen) and the default shortcut measured in that zone.
    void Form_Load();

    // The labels' values, set when the operator confirms.
    vb::VbDate UTCStart() const { return m_utcStart; }
    vb::VbDate UTCEnd() const { return m_utcEnd; }

    NVXdtPicker* dtStart() const;
    NVXdtPicker* dtEnd() const;

    void RecomputeUTCRange(vb::VbDate start, vb::VbDate end);

  private:
    importing::UtcDisplay::Zone zone() const;
    void applyShortcut();
    void recomputeFromControls();
    // False, with the operator told which box, when a box's UTC time lies beyond the calendar.
    bool utcInRange();
    void onKey(const std::string& key);

    std::unique_ptr<Ui::CommonUIDatePickerUTC> m_ui;
    ZoneNameLookup m_lookup;
    int32_t m_collectorZoneId = 0;
    double m_collectorOffset = 0;
    // The labels' values; nothing while a box's UTC time lies outside the years 1000 to 9999.
    std::optional<vb::VbDate> m_shownStart = vb::VbDate();
    std::optional<vb::VbDate> m_shownEnd = vb::VbDate();
    vb::VbDate m_utcStart;
    vb::VbDate m_utcEnd;
};

} // namespace ui
