#pragma once

#include <QDateTimeEdit>

#include "foundation/vb/VbDate.h"

namespace ui {

// A date-and-time entry: month, day, year, 24-hour time to the second. The value is a wall-clock time
// without a zone, so a time that the local zone skips or repeats (a daylight-saving change) is kept
// as typed. Setting it from code raises no signal the forms rely on; every change the operator makes
// emits dateValueChanged.
class NVXdtPicker : public QDateTimeEdit
{
    Q_OBJECT
    Q_PROPERTY(double DateValue READ dateSerial WRITE setDateSerial)

  public:
    explicit NVXdtPicker(QWidget* parent = nullptr);

    vb::VbDate DateValue() const;
    void setDateValue(vb::VbDate value);

    double dateSerial() const { return DateValue().serial; }
    void setDateSerial(double serial) { setDateValue(vb::VbDate(serial)); }

    static QDateTime toQt(vb::VbDate value);
    static vb::VbDate fromQt(const QDateTime& value);

  signals:
    void dateValueChanged(double serial);
};

} // namespace ui
