#pragma once

#include <QAbstractSpinBox>

#include <optional>

#include "foundation/vb/VbDate.h"

namespace ui {

// A date-and-time entry: month, day, four-digit year, 24-hour time to the second, typed as a whole
// ("MM/dd/yyyy HH:mm:ss") or stepped field by field with the arrow keys. The value is a wall-clock
// time without a zone, so a time that the local zone skips or repeats (a daylight-saving change) is
// kept as typed. Typed text becomes the value when it is a whole date and the operator presses Enter,
// leaves the box, or the form calls acceptTyped(); other text never does: the box keeps its last
// date, marks itself, and acceptTyped() refuses it naming the format. Setting it from code raises no signal the
// forms rely on; every change the operator makes emits dateValueChanged.
class NVXdtPicker : public QAbstractSpinBox
{
    Q_OBJECT
    Q_PROPERTY(double DateValue READ dateSerial WRITE setDateSerial)

  public:
    enum Section
    {
        MonthSection,
        DaySection,
        YearSection,
        HourSection,
        MinuteSection,
        SecondSection
    };

    explicit NVXdtPicker(QWidget* parent = nullptr);

    vb::VbDate DateValue() const;
    void setDateValue(vb::VbDate value);

    double dateSerial() const { return DateValue().serial; }
    void setDateSerial(double serial) { setDateValue(vb::VbDate(serial)); }

    static QString displayFormat() { return QStringLiteral("MM/dd/yyyy HH:mm:ss"); }
    // Puts the cursor into a field, as the arrow keys step the field the cursor is in.
    void setCurrentSection(Section section);

    // Shows a text that is no date of the box (a stored value it cannot read), marked as refused;
    // DateValue() keeps the last date until the operator types one.
    void showUnreadable(const QString& text);
    // Whether the box shows a date it can take; false: the operator has been told the expected
    // format and the box has the focus again.
    bool acceptTyped();
    // The refusal acceptTyped() shows for text.
    static std::string refusalText(const QString& text);
    // Its last part: how to type a date the box takes.
    static std::string formatHint();
    // The box's tooltip: the format it takes.
    static QString formatTip();
    // Typed text as a date of the box's range; nothing for any other text.
    static std::optional<vb::VbDate> parseTyped(const QString& text);
    static QString formatted(vb::VbDate value);

    QValidator::State validate(QString& input, int& pos) const override;
    void stepBy(int steps) override;

  signals:
    void dateValueChanged(double serial);

  protected:
    StepEnabled stepEnabled() const override;
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void onTextEdited(const QString& text);
    void onEditingFinished();
    void showValue();
    void markRefused(bool refused);
    void showFormat();

    vb::VbDate m_value;
    bool m_formatAfterClick = false;
};

} // namespace ui
