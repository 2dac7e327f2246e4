#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace foundation {

// One message to the operator, with only the arguments the caller passed.
struct MsgBoxRequest
{
    std::string prompt;
    int32_t buttons = 0;
    std::optional<std::string> title;
    std::optional<std::string> helpFile;
    std::optional<int32_t> context;
};

// Shows a message box and returns the answer code of the button pressed (1 OK ... 7 NO). The
// interactive program installs a window-backed presenter; tests install a scripted one.
class MsgBoxPresenter
{
  public:
    virtual ~MsgBoxPresenter() = default;
    virtual int32_t show(const MsgBoxRequest& request) = 0;
};

} // namespace foundation
