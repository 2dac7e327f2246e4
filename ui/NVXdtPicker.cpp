#include "ui/NVXdtPicker.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPalette>
#include <QRegularExpression>
#include <QTimer>
#include <QToolTip>

#include "foundation/AppServices.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/Variant.h"
#include "foundation/vb/VbError.h"
#include "ui/Guarded.h"

namespace ui {
namespace {

// Four-digit years only: the configuration stores "yyyy" and the service reads no three-digit year.
constexpr int FirstYear = 1000;
constexpr int LastYear = 9999;

const char* const StepUnits[] = {"m", "d", "yyyy", "h", "n", "s"};

vb::VbDate wholeSeconds(vb::VbDate value)
{
    const vb::DateFields f = vb::fields(value);
    return vb::makeDate(f.year, f.month, f.day, f.hour, f.minute, f.second);
}

bool inRange(vb::VbDate value)
{
    const int year = vb::fields(value).year;
    return year >= FirstYear && year <= LastYear;
}

} // namespace

NVXdtPicker::NVXdtPicker(QWidget* parent)
    : QAbstractSpinBox(parent)
{
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setKeyboardTracking(true);
    setAccelerated(true);
    lineEdit()->setPlaceholderText(displayFormat());
    setToolTip(formatTip());
    connectGuarded(lineEdit(), &QLineEdit::textEdited, this, &NVXdtPicker::onTextEdited);
    lineEdit()->installEventFilter(this);
    connectGuarded(this, &QAbstractSpinBox::editingFinished, this, &NVXdtPicker::onEditingFinished);
    setDateValue(vb::makeDate(2009, 2, 22));
}

vb::VbDate NVXdtPicker::DateValue() const
{
    return m_value;
}

void NVXdtPicker::setDateValue(vb::VbDate value)
{
    m_value = wholeSeconds(value);
    showValue();
}

QString NVXdtPicker::formatted(vb::VbDate value)
{
    return QString::fromStdString(vb::FormatDate(value, "MM/dd/yyyy HH:mm:ss"));
}

std::optional<vb::VbDate> NVXdtPicker::parseTyped(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*(\d{1,2})/(\d{1,2})/(\d{4})(?:\s+(\d{1,2}):(\d{2})(?::(\d{2}))?)?\s*$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    auto field = [&](int i) { return m.captured(i).isEmpty() ? 0 : m.captured(i).toInt(); };
    const int month = field(1);
    const int day = field(2);
    const int year = field(3);
    const int hour = field(4);
    const int minute = field(5);
    const int second = field(6);
    if (year < FirstYear || year > LastYear || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 ||
        second > 59) {
        return std::nullopt;
    }
    const vb::VbDate date = vb::makeDate(year, month, day, hour, minute, second);
    // makeDate carries 31 February into March; a typed day must exist in its month.
    if (vb::fields(date).day != day) {
        return std::nullopt;
    }
    return date;
}

std::string NVXdtPicker::refusalText(const QString& text)
{
    return "\"" + text.trimmed().toStdString() + "\" is not a date.\n" + formatHint();
}

std::string NVXdtPicker::formatHint()
{
    return "Type the date as " + displayFormat().toStdString() + " (month/day/year, 24-hour time), for example " +
           "12/31/2026 23:59:00; years from " + std::to_string(FirstYear) + " to " + std::to_string(LastYear) + ".";
}

QString NVXdtPicker::formatTip()
{
    return QStringLiteral("Month/day/year and 24-hour time: %1").arg(displayFormat());
}

QValidator::State NVXdtPicker::validate(QString& input, int&) const
{
    if (parseTyped(input)) {
        return QValidator::Acceptable;
    }
    // Whatever is typed stays visible until it is taken or refused whole: dropping single keys (a
    // "PM", a letter) would turn the rest into another date.
    return input.size() <= 40 ? QValidator::Intermediate : QValidator::Invalid;
}

void NVXdtPicker::setCurrentSection(Section section)
{
    static const int starts[] = {0, 3, 6, 11, 14, 17};
    showValue();
    lineEdit()->setCursorPosition(starts[section]);
}

void NVXdtPicker::stepBy(int steps)
{
    // The field is the one the cursor is in, counted by the separators before it.
    const QString text = lineEdit()->text();
    const int cursor = lineEdit()->cursorPosition();
    int section = 0;
    for (int i = 0; i < cursor && i < text.size(); ++i) {
        section += text[i] == '/' || text[i] == ':' || (text[i] == ' ' && i > 0 && text[i - 1] != ' ') ? 1 : 0;
    }
    section = std::min(section, static_cast<int>(SecondSection));
    const vb::VbDate from = parseTyped(text).value_or(m_value);
    // A step past the calendar's last day has no date at all: the box stays at its bound.
    std::optional<vb::VbDate> stepped;
    try {
        stepped = vb::DateAdd(StepUnits[section], steps, from);
    } catch (const vb::VbError&) {
    }
    if (!stepped || !inRange(*stepped)) {
        return;
    }
    const vb::VbDate to = *stepped;
    const bool changed = to.serial != m_value.serial;
    m_value = to;
    showValue();
    static const int starts[] = {0, 3, 6, 11, 14, 17};
    static const int lengths[] = {2, 2, 4, 2, 2, 2};
    lineEdit()->setSelection(starts[section], lengths[section]);
    if (changed) {
        emit dateValueChanged(m_value.serial);
    }
}

QAbstractSpinBox::StepEnabled NVXdtPicker::stepEnabled() const
{
    return StepUpEnabled | StepDownEnabled;
}

void NVXdtPicker::showUnreadable(const QString& text)
{
    lineEdit()->setText(text);
    markRefused(true);
}

bool NVXdtPicker::acceptTyped()
{
    const QString text = lineEdit()->text();
    if (const std::optional<vb::VbDate> typed = parseTyped(text)) {
        const bool changed = typed->serial != m_value.serial;
        m_value = *typed;
        showValue();
        if (changed) {
            emit dateValueChanged(m_value.serial);
        }
        return true;
    }
    markRefused(true);
    foundation::AppMsgBox().NvxMsgBox(vb::Variant(refusalText(text)),
                                      foundation::NVXmsgBoxHandler::vbExclamation,
                                      std::string(foundation::NVXmsgBoxHandler::RefusalTitle));
    setFocus();
    selectAll();
    return false;
}

void NVXdtPicker::onEditingFinished()
{
    // Enter or leaving the box takes a whole date; anything else stays marked until acceptTyped().
    if (parseTyped(lineEdit()->text())) {
        acceptTyped();
    } else {
        markRefused(true);
    }
}

void NVXdtPicker::onTextEdited(const QString& text)
{
    if (parseTyped(text)) {
        markRefused(false);
        QToolTip::hideText();
    } else {
        showFormat();
    }
}

void NVXdtPicker::focusInEvent(QFocusEvent* event)
{
    QAbstractSpinBox::focusInEvent(event);
    // A shown date such as 12/12/2026 does not tell which comes first, month or day, and the
    // placeholder never shows in a box that always holds a date: entering the box shows the format.
    if (event->reason() == Qt::MouseFocusReason) {
        m_formatAfterClick = true; // a tip shown now would vanish with the button's release
    } else if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason) {
        // After the focus events still on their way, each of which would hide a tip shown now.
        const auto showWhileFocused = [this] {
            if (hasFocus()) {
                showFormat();
            }
        };
        QTimer::singleShot(0, this, guarded(showWhileFocused));
    }
}

bool NVXdtPicker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease && m_formatAfterClick) {
        m_formatAfterClick = false;
        runGuarded([this] { showFormat(); });
    }
    return QAbstractSpinBox::eventFilter(watched, event);
}

void NVXdtPicker::showFormat()
{
    QToolTip::showText(mapToGlobal(QPoint(0, height())), toolTip(), this);
}

void NVXdtPicker::showValue()
{
    lineEdit()->setText(formatted(m_value));
    markRefused(!inRange(m_value));
}

void NVXdtPicker::markRefused(bool refused)
{
    if (property("refused").toBool() == refused) {
        return;
    }
    setProperty("refused", refused);
    QPalette colours = palette();
    colours.setColor(QPalette::Base,
                     refused ? QColor(255, 220, 220) : QApplication::palette(this).color(QPalette::Base));
    setPalette(colours);
}

} // namespace ui
