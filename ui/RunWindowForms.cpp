/*
 * Registers the date-range, UTC date-range and variable-picker windows as factories for the import
 * code. Each adapter shows a modal dialog parented to the active window and copies its result into
 * the seam's fields.
 */
#include "ui/RunWindowForms.h"

#include <QApplication>

#include "import/CommonVarGathererCSV.h"
#include "import/CsvRuns.h"
#include "import/PickerLookups.h"
#include "import/RunWindows.h"
#include "target/CommonVarGatherer.h"
#include "ui/CommonPickVariable.h"
#include "ui/CommonPickVariableCSV.h"
#include "ui/CommonUIDatePicker.h"
#include "ui/CommonUIDatePickerUTC.h"
#include "ui/NVXdtPicker.h"

namespace ui {
namespace {

QWidget* owner()
{
    // May be null when no window of the application is active; the dialogs are then top-level
    // windows.
    return QApplication::activeWindow();
}

struct DatePickerForm : importing::DateRangePicker
{
    void showModal() override
    {
        CommonUIDatePicker window(owner());
        window.exec();
        // The dates are copied whether or not the window was cancelled.
        Cancelled = window.Cancelled();
        dtStart = window.dtStart()->DateValue();
        dtEnd = window.dtEnd()->DateValue();
    }
};

struct UtcDatePickerForm : importing::UtcDateRangePicker
{
    // Only stored here: the window is created in showModal, where these values reach its Init
    // before Form_Load.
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

// The window lives from the loading to the reading of the result, hidden in between.
template <class Seam, class Window, class Gatherer> struct VariablePickerForm : Seam
{
    void PreLoadVariables(std::shared_ptr<Gatherer> gatherer) override
    {
        // Each PreLoadVariables replaces any earlier window, which is destroyed together with the
        // variables it loaded.
        m_window = std::make_unique<Window>(owner());
        m_window->PreLoadVariables(std::move(gatherer));
    }
    void showModal() override
    {
        // Without PreLoadVariables there is no window: nothing is shown and Cancelled keeps its
        // value.
        if (m_window) {
            m_window->exec();
            this->Cancelled = m_window->Cancelled();
        }
    }
    std::shared_ptr<Gatherer> resultVarGatherer() override
    {
        // Null until PreLoadVariables has created the window.
        return m_window ? m_window->resultVarGatherer() : nullptr;
    }

    std::unique_ptr<Window> m_window;
};

} // namespace

void addPickerWindows(importing::RunWindowFactories& factories)
{
    factories.datePicker = [] { return std::make_unique<DatePickerForm>(); };
    factories.utcDatePicker = [] { return std::make_unique<UtcDatePickerForm>(); };
    factories.variablePicker = [] {
        return std::make_unique<
            VariablePickerForm<importing::VariablePicker, CommonPickVariable, target::CommonVarGatherer>>();
    };
    // The CSV picker is not part of factories; it is installed through a separate setter in
    // importing.
    importing::setCsvVariablePickerFactory([] {
        return std::make_unique<
            VariablePickerForm<importing::CsvVariablePicker, CommonPickVariableCSV, importing::CommonVarGathererCSV>>();
    });
}

} // namespace ui
