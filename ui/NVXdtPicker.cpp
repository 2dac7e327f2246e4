#include "ui/NVXdtPicker.h"

#include <QSignalBlocker>

namespace ui {

NVXdtPicker::NVXdtPicker(QWidget* parent)
    : QDateTimeEdit(parent)
{
    // UTC here means "no zone": a local time spec would move 02:30 on a spring-forward day.
    setTimeSpec(Qt::UTC);
    setDisplayFormat("MM/dd/yyyy HH:mm:ss");
    setCalendarPopup(true);
    setMinimumDateTime(toQt(vb::makeDate(100, 1, 1)));
    setMaximumDateTime(toQt(vb::makeDate(9999, 12, 31, 23, 59, 59)));
    setDateValue(vb::makeDate(2009, 2, 22));
    connect(this, &QDateTimeEdit::dateTimeChanged, this, [this] { emit dateValueChanged(dateSerial()); });
}

vb::VbDate NVXdtPicker::DateValue() const
{
    return fromQt(dateTime());
}

void NVXdtPicker::setDateValue(vb::VbDate value)
{
    const QSignalBlocker quiet(this);
    setDateTime(toQt(value));
}

QDateTime NVXdtPicker::toQt(vb::VbDate value)
{
    const vb::DateFields f = vb::fields(value);
    return QDateTime(QDate(f.year, f.month, f.day), QTime(f.hour, f.minute, f.second), Qt::UTC);
}

vb::VbDate NVXdtPicker::fromQt(const QDateTime& value)
{
    const QDate d = value.date();
    const QTime t = value.time();
    return vb::makeDate(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

} // namespace ui
