#pragma once

#include "foundation/MsgBoxPresenter.h"

class QWidget;

namespace ui {

// Shows operator messages in a QMessageBox owned by the active window. The button set, icon and
// default button follow the code the caller passed; the answer is the code of the button pressed.
class MessagePresenter : public foundation::MsgBoxPresenter
{
  public:
    int32_t show(const foundation::MsgBoxRequest& request) override;
};

// Shows a box directly (not through the message handler), for the few messages that never go silent.
int32_t showPlatformMessage(QWidget* owner, const std::string& prompt, int32_t buttons, const std::string& title);

} // namespace ui
