/*
 * Ties configuration keys to form controls and turns a key back into the label the operator sees
 * on the form. bindKey stores the keys in a dynamic Qt property on the control, as a string list.
 * fieldLabel finds the first descendant of the form that lists the key and takes the title of the
 * group box or tab page around it. It then picks a caption by the kind of control: radio buttons
 * defer to that title, check boxes use their own text, and any other control goes through
 * rowCaption. rowCaption finds the control in its parent's layout tree and reads the caption a
 * form layout, a column or a row gives it.
 */
#include "setup/FieldLabels.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QRadioButton>
#include <QStringList>
#include <QTabWidget>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace setup {
namespace {

// bindKey writes this property and fieldLabel reads it, so both must use the same name.
constexpr const char* KeysProperty = "configKeys";

// Example: "&Port ::" loses the ampersand and becomes "Port ::", then "Port :", then "Port"; every
// '&' goes, so a literal "&&" disappears as well.
QString clean(QString text)
{
    text.remove('&');
    text = text.simplified();
    while (text.endsWith(':')) {
        text.chop(1);
        text = text.trimmed();
    }
    return text;
}

// The layout that directly holds an item and the item's index in it; index stays -1 until locate
// fills it.
struct Place
{
    QLayout* layout = nullptr;
    int index = -1;
};

// Where target (a widget or a layout) sits in layout or one of the layouts inside it.
bool locate(QLayout* layout, const QObject* target, Place& at)
{
    // Depth-first in item order, so the first match wins; at is written only when the search
    // succeeds.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == target || item->layout() == target) {
            at = {layout, i};
            return true;
        }
        if (item->layout() && locate(item->layout(), target, at)) {
            return true;
        }
    }
    return false;
}

// A grid counts as a row because rowOf reads a whole grid row; vertical boxes and any other layout
// count as columns.
bool isRow(const QLayout* layout)
{
    if (qobject_cast<const QGridLayout*>(layout)) {
        return true;
    }
    const auto* box = qobject_cast<const QBoxLayout*>(layout);
    return box && (box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft);
}

// Spacers and other items that hold neither a widget nor a layout add nothing.
void flatten(QLayoutItem* item, std::vector<QWidget*>& widgets)
{
    if (item->widget()) {
        widgets.push_back(item->widget());
    } else if (QLayout* inner = item->layout()) {
        for (int i = 0; i < inner->count(); ++i) {
            flatten(inner->itemAt(i), widgets);
        }
    }
}

// The widgets of the row that holds place, left to right, nested rows included.
std::vector<QWidget*> rowOf(const Place& place)
{
    std::vector<QWidget*> widgets;
    // Reads the row of the item's top-left cell. itemAtPosition returns a spanning item once for
    // each column it covers, and `last` drops those adjacent repeats.
    if (auto* grid = qobject_cast<QGridLayout*>(place.layout)) {
        int row = 0;
        int column = 0;
        int rowSpan = 0;
        int columnSpan = 0;
        grid->getItemPosition(place.index, &row, &column, &rowSpan, &columnSpan);
        QLayoutItem* last = nullptr;
        for (int c = 0; c < grid->columnCount(); ++c) {
            QLayoutItem* item = grid->itemAtPosition(row, c);
            if (item && item != last) {
                flatten(item, widgets);
            }
            last = item;
        }
    } else {
        // For a box layout, every item in item order.
        for (int i = 0; i < place.layout->count(); ++i) {
            flatten(place.layout->itemAt(i), widgets);
        }
    }
    return widgets;
}

// Only labels and checkable buttons carry captions; push buttons and any other widget give "".
QString captionOf(const QWidget* w)
{
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        return clean(label->text());
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(w); button && button->isCheckable()) {
        return clean(button->text());
    }
    return {};
}

// Push buttons are not inputs, so they never count as fields of a row; a captioned check box
// counts as an input here.
bool isInput(const QWidget* w)
{
    if (qobject_cast<const QLabel*>(w)) {
        return false;
    }
    const auto* button = qobject_cast<const QAbstractButton*>(w);
    return !button || button->isCheckable();
}

// The caption of control's row: its first caption, and, when the row holds more than one field, the
// caption right after the control ("Daily at, hours [0 - 23]").
QString rowCaption(QWidget* control)
{
    QWidget* parent = control->parentWidget();
    Place at;
    // A control with no parent, or whose parent has no layout, or that is not in that layout's
    // tree, gets no caption.
    if (!parent || !parent->layout() || !locate(parent->layout(), control, at)) {
        return {};
    }
    if (auto* form = qobject_cast<QFormLayout*>(at.layout)) {
        const QWidget* label = form->labelForField(control);
        // The form layout's own label for the field, or "" when the row has none.
        return label ? captionOf(label) : QString();
    }
    // A row nested in a grid's cell or in a wider row counts as part of that row.
    for (auto* outer = qobject_cast<QLayout*>(at.layout->parent()); outer && isRow(at.layout) && isRow(outer);
         outer = qobject_cast<QLayout*>(outer->parent())) {
        Place up;
        // Replaces the position with that of the inner row inside the outer one and keeps climbing
        // while both are rows.
        if (!locate(outer, at.layout, up)) {
            break;
        }
        at = up;
    }
    if (!isRow(at.layout)) {
        // A column: the caption above the control.
        QWidget* above = at.index > 0 ? at.layout->itemAt(at.index - 1)->widget() : nullptr;
        // Only the item directly above is read, so a spacer or a nested layout there gives "".
        return above ? captionOf(above) : QString();
    }
    const std::vector<QWidget*> row = rowOf(at);
    // An input with a caption of its own, such as a captioned check box, is a caption and not a
    // field for this count.
    const auto isField = [&](const QWidget* w) { return w == control || (isInput(w) && captionOf(w).isEmpty()); };
    size_t pos = 0;
    // When the control is missing from the flattened row, pos ends at row.size(), so head scans
    // the whole row and after stays "".
    while (pos < row.size() && row[pos] != control) {
        ++pos;
    }
    QString head;
    for (size_t i = 0; i < pos && head.isEmpty(); ++i) {
        head = captionOf(row[i]);
    }
    QString after;
    // Stops at the next field, so a caption that belongs to a later field is not taken. Example:
    // [label "Daily at", spin A, label "hours [0 - 23]", spin B, label "minutes"] gives B the
    // after caption "minutes".
    for (size_t i = pos + 1; i < row.size() && after.isEmpty() && !isField(row[i]); ++i) {
        after = captionOf(row[i]);
    }
    const auto fields = std::count_if(row.begin(), row.end(), isField);
    if (head.isEmpty()) {
        // With nothing to the left, the caption after the control stands alone.
        return after;
    }
    // In a row with one field, the text after it is dropped. Example: with two fields, spin A
    // above gets "Daily at, hours [0 - 23]".
    return fields > 1 && !after.isEmpty() ? head + ", " + after : head;
}

// The title of the nearest group box around control, else of the tab page it is on.
QString groupTitle(const QWidget* control, const QWidget* form)
{
    // Group boxes with an empty title are skipped; the walk stops at form, so form itself is never
    // read.
    for (const QWidget* w = control->parentWidget(); w && w != form; w = w->parentWidget()) {
        if (const auto* group = qobject_cast<const QGroupBox*>(w); group && !clean(group->title()).isEmpty()) {
            return clean(group->title());
        }
    }
    // A tab widget's pages are children of its internal stack, so the tab widget is the page's
    // grandparent; indexOf confirms that w is a page. The walk starts at control itself.
    for (const QWidget* w = control; w && w != form; w = w->parentWidget()) {
        const QWidget* stack = w->parentWidget();
        if (const auto* tabs = stack ? qobject_cast<const QTabWidget*>(stack->parentWidget()) : nullptr) {
            if (const int index = tabs->indexOf(const_cast<QWidget*>(w)); index >= 0) {
                return clean(tabs->tabText(index));
            }
        }
    }
    return {};
}

} // namespace

void bindKey(QWidget* control, const std::string& key)
{
    if (!control) {
        return;
    }
    // Adds the key only when absent, so binding the same key twice leaves one entry, and keys stay
    // in binding order.
    QStringList keys = control->property(KeysProperty).toStringList();
    const QString k = QString::fromStdString(key);
    if (!keys.contains(k)) {
        keys << k;
        control->setProperty(KeysProperty, keys);
    }
}

std::string fieldLabel(const QWidget* form, const std::string& key)
{
    const QString k = QString::fromStdString(key);
    QWidget* control = nullptr;
    // Searches recursively; when several controls store the key, the first one in findChildren's
    // order is used.
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (w->property(KeysProperty).toStringList().contains(k)) {
            control = w;
            break;
        }
    }
    if (!control) {
        return {};
    }
    const QString group = groupTitle(control, form);
    QString caption;
    if (qobject_cast<QRadioButton*>(control)) {
        // The choice as a whole is the setting; the group names it.
        caption = group.isEmpty() ? captionOf(control) : QString();
    } else if (qobject_cast<QCheckBox*>(control)) {
        caption = captionOf(control);
    } else {
        caption = rowCaption(control);
    }
    // A caption equal to the group's title is not repeated.
    if (group.isEmpty() || caption == group) {
        return caption.toStdString();
    }
    // Example: group "Connection" and caption "Server name" give "Connection: Server name"; an
    // empty caption gives the group's title alone.
    return (caption.isEmpty() ? group : group + ": " + caption).toStdString();
}

} // namespace setup
