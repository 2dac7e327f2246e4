#pragma once

#include <QLabel>
#include <QString>

namespace ui {

// A status text that never widens its window: a text longer than the label is elided at the right and
// the whole text is the tooltip.
class ElidedLabel : public QLabel
{
    Q_OBJECT

  public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return m_full; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void elide();

    QString m_full;
};

} // namespace ui
