/*
 * Label that shows its full text elided at the right to fit its current width, with the full text
 * as its tooltip. setFullText stores the text, and resizeEvent elides it again at each new width.
 */
#include "ui/ElidedLabel.h"

#include <QFontMetrics>
#include <QResizeEvent>

#include "ui/Guarded.h"

namespace ui {

ElidedLabel::ElidedLabel(QWidget* parent)
    : QLabel(parent)
{
    // Ignored horizontally, so layouts never size the label by its text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text)
{
    m_full = text;
    setToolTip(text);
    elide();
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Both hints have width 0, so a long text cannot widen the window; only the height comes from
    // QLabel.
    return {0, QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const
{
    return {0, QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // The base resize runs first, so contentsRect already has the new size when the text is
    // elided.
    runGuarded([this] { elide(); });
}

void ElidedLabel::elide()
{
    const int room = contentsRect().width() - 2 * margin() - 2 * indent();
    // Clamped at 0 for a label narrower than its margins and indent.
    setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(room, 0)));
}

} // namespace ui
