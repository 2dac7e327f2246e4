/*
 * Shows and stores the unattended import schedule through the frame's refresh and apply hooks.
 * RefreshFromConfig reads the configuration into the boxes and marks any value the service could
 * not read or had to replace. ApplySettings writes the boxes back. m_shownLastRun links the two:
 * refresh records the date serial it displayed, and apply compares against it to decide between
 * rewriting the stored date and only keeping it in the file. The constructor binds four keys to
 * their widgets before Form_Load runs.
 */
#include "setup/CommonConfigNTSvc.h"
#include "ui_CommonConfigNTSvc.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/Variant.h"
#include "foundation/vb/VbError.h"
#include "import/ConfigKeys.h"
#include "import/WakeUpSchedule.h"
#include "setup/FieldLabels.h"
#include "ui/NVXdtPicker.h"

namespace setup {
namespace {

namespace key = importing::key;

} // namespace

CommonConfigNTSvc::CommonConfigNTSvc(QWidget* owner)
    : ConfigFormFrame(owner, "Automated Import Configuration", "12044")
    , m_ui(std::make_unique<Ui::CommonConfigNTSvc>())
{
    setObjectName("CommonConfigNTSvc");
    // The designer's widgets are built into the frame's body rather than onto the frame itself.
    m_ui->setupUi(body());
    // Keys this form stores by hand, so that questions about them name these fields.
    bindKey(m_ui->dtStart, key::DefaultLastRun);
    bindKey(m_ui->optDaily, key::Daily);
    bindKey(m_ui->optHourly, key::Hourly);
    bindKey(m_ui->optMinutely, key::Minutely);
    Form_Load();
}

// Defined here, where Ui::CommonConfigNTSvc is complete, because a std::unique_ptr needs the full
// type to delete it.
CommonConfigNTSvc::~CommonConfigNTSvc() = default;

bool CommonConfigNTSvc::RefreshFromConfig()
{
    return trapped([&] {
        foundation::NVXConfiguration& config = foundation::AppConfig();
        showText(m_ui->txtTimeShift, key::StartDateShiftMinute);
        // A date the service cannot read is shown as stored and marked; the rest of the form works.
        const std::string lastRun = config.item(key::DefaultLastRun);
        vb::VbDate shown;
        // If defaultLastRunDate raises, trapped returns false and the else branch shows the raw
        // stored text instead of a date.
        if (trapped([&] { shown = importing::defaultLastRunDate(lastRun); })) {
            m_ui->dtStart->setDateValue(shown);
            // The serial is read back from the picker rather than taken from shown, so apply
            // compares the picker's value with the picker's value.
            m_shownLastRun = m_ui->dtStart->DateValue().serial;
            // Such a date is still shown and stays usable, but the box is flagged with the stored
            // text.
            if (vb::fields(shown).year < 1000) {
                markOutOfRange(std::string(key::DefaultLastRun) + " holds \"" + lastRun +
                                   "\", a year before 1000: enter a four-digit year.",
                               m_ui->dtStart);
            }
        } else {
            m_ui->dtStart->showUnreadable(QString::fromStdString(lastRun));
            // NaN never compares equal, so apply's != test holds and the picker's date is written
            // whenever the stored text could not be read.
            m_shownLastRun = std::numeric_limits<double>::quiet_NaN();
            markUnreadable(key::DefaultLastRun, m_ui->dtStart);
        }
        // The scheduler's precedence, so that an unchanged apply keeps what the service does.
        if (config.item(key::Hourly) == "YES") {
            m_ui->optHourly->setChecked(true);
        } else if (config.item(key::Minutely) == "YES") {
            m_ui->optMinutely->setChecked(true);
        } else {
            m_ui->optDaily->setChecked(true);
        }
        // The numbers the service runs with; a stored value it had to replace is named.
        std::vector<std::string> notes;
        // read hands back the values the service will actually use. It adds a note for each stored
        // value it had to replace, and each note is matched to its box below by key prefix.
        const importing::ScheduleSettings schedule =
            importing::ScheduleSettings::read([&](const std::string& k) { return config.item(k); }, &notes);
        const std::pair<QLineEdit*, int> boxes[] = {{m_ui->dayTimeHour, schedule.dailyHour},
                                                    {m_ui->dayTimeMinutes, schedule.dailyMinute},
                                                    {m_ui->HourTimeMinutes, schedule.hourlyMinute},
                                                    {m_ui->MinutelyMinutes, schedule.minutelyMinute}};
        // The order must match boxes, because index i pairs each box with its key.
        const char* keys[] = {key::DailyHour, key::DailyMinute, key::HourlyMinute, key::MinutelyMinute};
        for (size_t i = 0; i < std::size(boxes); ++i) {
            boxes[i].first->setText(QString::number(boxes[i].second));
            for (const std::string& note : notes) {
                // The trailing space stops a note about a longer key that merely begins with this
                // key's name from marking this box.
                if (note.starts_with(std::string(keys[i]) + " ")) {
                    markOutOfRange(note, boxes[i].first);
                }
            }
        }
        showSwitch(m_ui->optCalcAll, m_ui->optCalcNone, key::SubmitCalcRequest, "YES", Match::Exact);
        showSwitch(m_ui->modeReal, m_ui->modeTest, key::RealOperationMode, "YES", Match::Exact);
    });
}

bool CommonConfigNTSvc::validateBeforeApply()
{
    // A false result here stops the apply before anything is written.
    return m_ui->dtStart->acceptTyped();
}

bool CommonConfigNTSvc::ApplySettings()
{
    return trapped([&] {
        foundation::NVXConfiguration& config = foundation::AppConfig();
        // The last two numbers are the range each box is held to: 0–23 for the hour, 0–59 for the
        // minutes, 0–1440 for the minutely interval and ±86400 for the shift.
        applyWhole(m_ui->dayTimeHour, key::DailyHour, 16, 0, 23);
        // An untouched date keeps its stored text, whatever form the service accepted it in.
        if (m_ui->dtStart->DateValue().serial != m_shownLastRun) {
            config.setItem(key::DefaultLastRun, importing::configDateText(m_ui->dtStart->DateValue()));
        } else {
            // Without it in the file every process would start from its own "yesterday", not the date shown.
            config.keepInFile(key::DefaultLastRun);
        }
        applyWhole(m_ui->dayTimeMinutes, key::DailyMinute, 16, 0, 59);
        applyWhole(m_ui->HourTimeMinutes, key::HourlyMinute, 16, 0, 59);
        applyWhole(m_ui->MinutelyMinutes, key::MinutelyMinute, 16, 0, 1440);
        applyWhole(m_ui->txtTimeShift, key::StartDateShiftMinute, 32, -86400, 86400);
        // Exactly one key becomes "YES". Daily is checked first, and Minutely is the fallback:
        // with optMinutely checked, the keys become Daily NO, Hourly NO, Minutely YES.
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
