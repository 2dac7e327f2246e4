/*
 * Dialog for entering an import range in UTC, the collector's zone or this computer's zone; beside
 * each box it shows the UTC value the box stands for, and it hands back those UTC values on
 * confirm. Init must come before Form_Load, and until Form_Load fills the zone list its index is
 * -1, so every recompute and shortcut returns early. Edits to either box, its typed text or the
 * zone all go through recomputeFromControls to RecomputeUTCRange, which stores the UTC values in
 * m_shownStart and m_shownEnd. On the wizard key, utcInRange refuses a box whose UTC value fell
 * off the calendar, and only then are the stored values copied to m_utcStart and m_utcEnd.
 */
#include "ui/CommonUIDatePickerUTC.h"

#include "ui_CommonUIDatePickerUTC.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QTimeZone>

#include <optional>

#include "foundation/AppServices.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "import/CommonProcedures.h"
#include "ui/Guarded.h"
#include "ui/NVXdtPicker.h"
#include "ui/PickerSupport.h"

namespace ui {
namespace {

using importing::UtcDisplay::Zone;

// Beside a box whose text is no date: the last date's UTC value would read as the range to import.
constexpr const char* NoDate = "(not a date)";

// The date a box shows as the operator sees it: its text, when that is a date.
std::optional<vb::VbDate> shownDate(const NVXdtPicker* box)
{
    // A box without a line edit falls back to its committed value; with one, text that does not
    // parse gives no value.
    const auto* text = box->findChild<QLineEdit*>();
    return text ? NVXdtPicker::parseTyped(text->text()) : std::optional<vb::VbDate>(box->DateValue());
}

// Which end of the calendar a value's UTC time passes: "after 12/31/9999" or "before 01/01/1000".
std::string passedEnd(vb::VbDate value)
{
    using namespace importing::UtcDisplay;
    // Picks the nearer calendar end by day distance: a value late in 9999 is a few days from
    // lastDate and thousands of years from firstDate, so it reads as "after 12/31/" plus LastYear.
    return vb::DateDiff("d", value, lastDate()) < vb::DateDiff("d", firstDate(), value)
               ? "after 12/31/" + std::to_string(LastYear)
               : "before 01/01/" + std::to_string(FirstYear);
}

QString utcText(const std::optional<vb::VbDate>& utc, vb::VbDate value)
{
    // An in-range value shows as its date text; one off the calendar shows in parentheses, such as
    // "(before 01/01/" plus FirstYear and ")".
    return QString::fromStdString(utc ? pickers::dateText(*utc) : "(" + passedEnd(value) + ")");
}

QString interfaceZoneName()
{
    const QString name =
        QTimeZone::systemTimeZone().displayName(QTimeZone::StandardTime, QTimeZone::LongName).trimmed();
    // Uses the long standard-time name, so the entry reads the same all year; an empty name
    // becomes "Local".
    return name.isEmpty() ? QStringLiteral("Local") : name;
}

} // namespace

CommonUIDatePickerUTC::CommonUIDatePickerUTC(ZoneNameLookup lookup, QWidget* parent)
    : ChoiceDialog(parent)
    , m_ui(std::make_unique<Ui::CommonUIDatePickerUTC>())
    , m_lookup(std::move(lookup))
{
    m_ui->setupUi(this);
    pickers::setUpToolbar(m_ui->myToolBar, [this](const std::string& key) { onKey(key); });
    // Changing the zone re-reads both boxes and converts them again; the shortcut is not measured
    // again.
    connectGuarded(m_ui->cboTimeZone, &QComboBox::currentIndexChanged, this, [this] { recomputeFromControls(); });
    connectGuarded(m_ui->cboRelDateSetting, &QComboBox::activated, this, [this] { applyShortcut(); });
    connectGuarded(m_ui->cboRelDateSetting, &QComboBox::currentIndexChanged, this, [this] { applyShortcut(); });
    connectGuarded(m_ui->dtStart, &NVXdtPicker::dateValueChanged, this, [this] { recomputeFromControls(); });
    connectGuarded(m_ui->dtEnd, &NVXdtPicker::dateValueChanged, this, [this] { recomputeFromControls(); });
    // The line edits' textChanged keeps the labels following the typing before a box commits its
    // text.
    for (NVXdtPicker* box : {m_ui->dtStart, m_ui->dtEnd}) {
        connectGuarded(
            box->findChild<QLineEdit*>(), &QLineEdit::textChanged, this, [this] { recomputeFromControls(); });
    }
}

CommonUIDatePickerUTC::~CommonUIDatePickerUTC() = default;

void CommonUIDatePickerUTC::Init(int32_t CollectTZID, double CollectTZOff, double InterfaceTZOff)
{
    m_collectorZoneId = CollectTZID;
    m_collectorOffset = CollectTZOff;
    // This computer's values convert by its own zone rules at each date, not by today's offset.
    (void)InterfaceTZOff;
}

void CommonUIDatePickerUTC::Form_Load()
{
    // With no lookup the collector entry reads "Collector []".
    const std::string collectorZone = m_lookup ? m_lookup(m_collectorZoneId) : std::string();
    {
        // Signals are blocked so that clearing and refilling the list does not recompute from a
        // partial list, and setting the index here fires nothing either.
        const QSignalBlocker quiet(m_ui->cboTimeZone);
        m_ui->cboTimeZone->clear();
        m_ui->cboTimeZone->addItem("UTC [Greenwich Mean Time]");
        m_ui->cboTimeZone->addItem("Collector [" + QString::fromStdString(collectorZone) + "]");
        m_ui->cboTimeZone->addItem("Interface [" + interfaceZoneName() + "]");
        // The entries' order must match Zone, because zone() casts the index: 0 is UTC, 1
        // Collector, 2 Interface.
        m_ui->cboTimeZone->setCurrentIndex(static_cast<int>(Zone::Collector));
    }
    // The list is filled only now, once a zone is chosen, so the shortcut is measured in the
    // collector's zone.
    pickers::fillRelativeDates(m_ui->cboRelDateSetting);
    applyShortcut();
}

NVXdtPicker* CommonUIDatePickerUTC::dtStart() const
{
    return m_ui->dtStart;
}

NVXdtPicker* CommonUIDatePickerUTC::dtEnd() const
{
    return m_ui->dtEnd;
}

void CommonUIDatePickerUTC::RecomputeUTCRange(vb::VbDate start, vb::VbDate end)
{
    // No zone is chosen until Form_Load fills the list.
    if (m_ui->cboTimeZone->currentIndex() < 0) {
        return;
    }
    // toUtc gives no value when the UTC time falls outside the calendar, and utcInRange refuses
    // exactly that empty value.
    m_shownStart = importing::UtcDisplay::toUtc(zone(), start, m_collectorOffset);
    m_shownEnd = importing::UtcDisplay::toUtc(zone(), end, m_collectorOffset);
    m_ui->UTC_Start->setText(utcText(m_shownStart, start));
    m_ui->UTC_End->setText(utcText(m_shownEnd, end));
}

Zone CommonUIDatePickerUTC::zone() const
{
    // Valid only while an entry is chosen; the callers check for -1 first.
    return static_cast<Zone>(m_ui->cboTimeZone->currentIndex());
}

// Measured on the clock of the zone the values are shown in, so the labels give the true UTC bounds.
void CommonUIDatePickerUTC::applyShortcut()
{
    vb::VbDate start;
    vb::VbDate end;
    // The zone check comes first because zone() would otherwise cast an index of -1.
    if (m_ui->cboTimeZone->currentIndex() < 0 ||
        !importing::RelativeDates::ApplyRelativeDateSetting(m_ui->cboRelDateSetting->currentText().toStdString(),
                                                            importing::UtcDisplay::zoneNow(zone(), m_collectorOffset),
                                                            start,
                                                            end)) {
        return;
    }
    m_ui->dtStart->setDateValue(start);
    m_ui->dtEnd->setDateValue(end);
    // The labels are set from the same start and end the boxes were just given.
    RecomputeUTCRange(start, end);
}

void CommonUIDatePickerUTC::recomputeFromControls()
{
    const std::optional<vb::VbDate> start = shownDate(m_ui->dtStart);
    const std::optional<vb::VbDate> end = shownDate(m_ui->dtEnd);
    // A box whose text is no date is converted from its committed value, so m_shownStart and
    // m_shownEnd still hold a value; only that box's label is then overwritten with NoDate.
    RecomputeUTCRange(start.value_or(m_ui->dtStart->DateValue()), end.value_or(m_ui->dtEnd->DateValue()));
    if (!start) {
        m_ui->UTC_Start->setText(NoDate);
    }
    if (!end) {
        m_ui->UTC_End->setText(NoDate);
    }
}

bool CommonUIDatePickerUTC::utcInRange()
{
    // utc is a reference to the member, so the loop sees the values the last recompute stored.
    struct Box
    {
        const QGroupBox* frame;
        NVXdtPicker* box;
        const std::optional<vb::VbDate>& utc;
        const char* choice;
    };
    const Box boxes[] = {{m_ui->Frame1, m_ui->dtStart, m_shownStart, "a start"},
                         {m_ui->Frame2, m_ui->dtEnd, m_shownEnd, "an end"}};
    // Stops at the first box out of range, so only one message appears even when both boxes are
    // out of range.
    for (const Box& b : boxes) {
        if (b.utc) {
            continue;
        }
        const vb::VbDate value = b.box->DateValue();
        // The message joins the frame title, the date, the zone entry, which end it passed, the
        // importable UTC span, and which box to choose again.
        foundation::AppMsgBox().NvxMsgBox(
            vb::Variant(b.frame->title().trimmed().toStdString() + " " + pickers::dateText(value) + " (" +
                        m_ui->cboTimeZone->currentText().toStdString() + ") is " + passedEnd(value) +
                        " in UTC; a run imports only " + pickers::dateText(importing::UtcDisplay::firstDate()) +
                        " to " + pickers::dateText(importing::UtcDisplay::lastDate()) + " UTC. Choose " + b.choice +
                        " whose UTC time lies in that range."),
            foundation::NVXmsgBoxHandler::vbExclamation,
            std::string(foundation::NVXmsgBoxHandler::RefusalTitle));
        b.box->setFocus();
        return false;
    }
    return true;
}

void CommonUIDatePickerUTC::onKey(const std::string& key)
{
    if (key == "wizard") {
        if (!m_ui->dtStart->acceptTyped() || !m_ui->dtEnd->acceptTyped()) {
            return;
        }
        // Recomputed after the typed text is committed, so the stored UTC values match the boxes.
        recomputeFromControls();
        // utcInRange runs first, so both stored values exist before rangeAccepted compares the
        // entered values, not the UTC ones.
        if (utcInRange() && pickers::rangeAccepted(m_ui->dtStart->DateValue(), m_ui->dtEnd->DateValue())) {
            // Dereferencing is sound here because utcInRange returns true only when both values
            // are present.
            m_utcStart = *m_shownStart;
            m_utcEnd = *m_shownEnd;
            confirm();
        }
    } else if (key == "cancel") {
        cancel();
    } else if (key == "help") {
        importing::ShowHelpTopic("12058");
    }
}

} // namespace ui
