#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class CommonHelpAbout;
}

namespace ui {

// The about box: the running program's identity from its version information, filled at construction.
class CommonHelpAbout : public QDialog
{
    Q_OBJECT

  public:
    explicit CommonHelpAbout(QWidget* parent = nullptr);
    ~CommonHelpAbout() override;

  private:
    void fillSpread();

    std::unique_ptr<Ui::CommonHelpAbout> m_ui;
};

// Shows the about box modally over the owner and releases it when it closes.
void showAbout(QWidget* owner);

} // namespace ui
