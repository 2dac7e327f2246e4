#include "setup/CommonConfigNTSvc.h"
#include "ui_CommonConfigNTSvc.h"

#include <algorithm>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/Variant.h"
#include "foundation/vb/VbError.h"
#include "import/ConfigKeys.h"

namespace setup {
namespace {

namespace key = importing::key;

} // namespace

CommonConfigNTSvc::CommonConfigNTSvc(QWidget* owner)
    : ConfigFormFrame(owner, "Automated Import Configuration", "12044")
    , m_ui(std::make_unique<Ui::CommonConfigNTSvc>())
{
    setObjectName("CommonConfigNTSvc");
    m_ui->setupUi(body());
    Form_Load();
}

CommonConfigNTSvc::~CommonConfigNTSvc() = default;

bool CommonConfigNTSvc::RefreshFromConfig()
{
    return trapped([&] {
        foundation::NVXConfiguration& config = foundation::AppConfig();
        showText(m_ui->txtTimeShift, key::StartDateShiftMinute);
        m_ui->dtStart->setDateValue(importing::defaultLastRunDate(config.item(key::DefaultLastRun)));
        m_shownLastRun = m_ui->dtStart->DateValue().serial;
        // The scheduler's precedence, so that an unchanged apply keeps what the service does.
        if (config.item(key::Hourly) == "YES") {
            m_ui->optHourly->setChecked(true);
        } else if (config.item(key::Minutely) == "YES") {
            m_ui->optMinutely->setChecked(true);
        } else {
            m_ui->optDaily->setChecked(true);
        }
        showWhole(m_ui->dayTimeHour, key::DailyHour, 0);
        showWhole(m_ui->dayTimeMinutes, key::DailyMinute, 1);
        showWhole(m_ui->HourTimeMinutes, key::HourlyMinute, 1);
        const vb::Variant minutely(config.item(key::MinutelyMinute));
        int32_t every = vb::IsNumeric(minutely) ? vb::CLng(minutely) : 10;
        every = every < 0 ? 10 : std::min(every, 1440);
        m_ui->MinutelyMinutes->setText(QString::number(every));
        showSwitch(m_ui->optCalcAll, m_ui->optCalcNone, key::SubmitCalcRequest, "YES", Match::Exact);
        showSwitch(m_ui->modeReal, m_ui->modeTest, key::RealOperationMode, "YES", Match::Exact);
    });
}

bool CommonConfigNTSvc::ApplySettings()
{
    return trapped([&] {
        foundation::NVXConfiguration& config = foundation::AppConfig();
        applyWhole(m_ui->dayTimeHour, key::DailyHour, 16, 0, 23);
        // An untouched date keeps its stored text, whatever form the service accepted it in.
        if (m_ui->dtStart->DateValue().serial != m_shownLastRun) {
            config.setItem(key::DefaultLastRun, importing::configDateText(m_ui->dtStart->DateValue()));
        }
        applyWhole(m_ui->dayTimeMinutes, key::DailyMinute, 16, 0, 59);
        applyWhole(m_ui->HourTimeMinutes, key::HourlyMinute, 16, 0, 59);
        applyWhole(m_ui->MinutelyMinutes, key::MinutelyMinute, 16, 0, 1440);
        applyWhole(m_ui->txtTimeShift, key::StartDateShiftMinute, 32, -86400, 86400);
        const bool daily = m_ui->optDaily->isChecked();
        const bool hourly = !daily && m_ui->optHourly->isChecked();
        config.setItem(key::Daily, daily ? "YES" : "NO");
        config.setItem(key::Hourly, hourly ? "YES" : "NO");
        config.setItem(key::Minutely, !daily && !hourly ? "YES" : "NO");
        applySwitch(m_ui->optCalcAll, key::SubmitCalcRequest, "YES", "NO");
        applySwitch(m_ui->modeReal, key::RealOperationMode, "YES", "NO");
    });
}

} // namespace setup
