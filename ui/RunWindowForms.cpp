#include "ui/RunWindowForms.h"

#include <QApplication>

#include "import/PickerLookups.h"
#include "import/RunWindows.h"
#include "ui/CommonUIDatePicker.h"
#include "ui/CommonUIDatePickerUTC.h"
#include "ui/NVXdtPicker.h"

namespace ui {
namespace {

QWidget* owner()
{
    return QApplication::activeWindow();
}

struct DatePickerForm : importing::DateRangePicker
{
    void showModal() override
    {
        CommonUIDatePicker window(owner());
        window.exec();
        Cancelled = window.Cancelled();
        dtStart = window.dtStart()->DateValue();
        dtEnd = window.dtEnd()->DateValue();
    }
};

struct UtcDatePickerForm : importing::UtcDateRangePicker
{
    void Init(int32_t collectorTimeZoneId, double collectorOffset, double interfaceOffset) override
    {
        m_zoneId = collectorTimeZoneId;
        m_collectorOffset = collectorOffset;
        m_interfaceOffset = interfaceOffset;
    }
    void showModal() override
    {
        CommonUIDatePickerUTC window(importing::CollectorTimeZoneName, owner());
        window.Init(m_zoneId, m_collectorOffset, m_interfaceOffset);
        window.Form_Load();
        window.exec();
        Cancelled = window.Cancelled();
        UTCStart = window.UTCStart();
        UTCEnd = window.UTCEnd();
    }

    int32_t m_zoneId = 0;
    double m_collectorOffset = 0;
    double m_interfaceOffset = 0;
};

} // namespace

void addPickerWindows(importing::RunWindowFactories& factories)
{
    factories.datePicker = [] { return std::make_unique<DatePickerForm>(); };
    factories.utcDatePicker = [] { return std::make_unique<UtcDatePickerForm>(); };
}

} // namespace ui
