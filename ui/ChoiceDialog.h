#pragma once

#include <QDialog>

namespace ui {

// A modal choice window: Cancelled stays true unless the operator confirmed, so closing by the frame
// or Escape counts as Cancel. confirm() and cancel() hide the window and end its modal show; the
// caller reads Cancelled and the chosen values afterwards.
class ChoiceDialog : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(bool Cancelled READ Cancelled)

  public:
    explicit ChoiceDialog(QWidget* parent = nullptr);

    bool Cancelled() const { return m_cancelled; }

  public slots:
    void confirm();
    void cancel();
    void reject() override;

  private:
    bool m_cancelled = true;
};

} // namespace ui
