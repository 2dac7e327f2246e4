#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/MsgBoxPresenter.h"
#include "foundation/vb/Variant.h"

namespace foundation {

class NVXLoggerTXT;

// The one gate for messages to the operator. Interactively the installed presenter shows the box;
// in silent operation (or with no presenter) nothing waits: the message goes into the log as one
// line of its title and text, and the box's default button, or a preset answer, is the answer.
class NVXmsgBoxHandler
{
  public:
    // Standard answer codes.
    static constexpr int32_t vbOK = 1;
    static constexpr int32_t vbCancel = 2;
    static constexpr int32_t vbAbort = 3;
    static constexpr int32_t vbRetry = 4;
    static constexpr int32_t vbIgnore = 5;
    static constexpr int32_t vbYes = 6;
    static constexpr int32_t vbNo = 7;
    // Button sets and flags of the buttons argument.
    static constexpr int32_t vbOKOnly = 0;
    static constexpr int32_t vbOKCancel = 1;
    static constexpr int32_t vbAbortRetryIgnore = 2;
    static constexpr int32_t vbYesNoCancel = 3;
    static constexpr int32_t vbYesNo = 4;
    static constexpr int32_t vbRetryCancel = 5;
    static constexpr int32_t vbCritical = 16;
    static constexpr int32_t vbQuestion = 32;
    static constexpr int32_t vbExclamation = 48;
    static constexpr int32_t vbInformation = 64;
    static constexpr int32_t vbDefaultButton2 = 0x100;
    static constexpr int32_t vbDefaultButton3 = 0x200;

    int32_t NvxMsgBox(const vb::Variant& prompt,
                      int32_t buttons = 0,
                      std::optional<std::string> title = std::nullopt,
                      std::optional<std::string> helpFile = std::nullopt,
                      std::optional<int32_t> context = std::nullopt);

    bool SilentOperation() const { return m_silentOperation; }
    void setSilentOperation(bool silent) { m_silentOperation = silent; }
    void setLogHandler(NVXLoggerTXT* log) { m_logHandler = log; }
    // Presets the answer of the next silent box only.
    void setAnswer(int32_t answer) { m_answer = answer; }
    // Not owned; the interactive program installs it, nullptr removes it.
    void setPresenter(MsgBoxPresenter* presenter) { m_presenter = presenter; }

    // How a box tells that the operator called a wait off ("The connection test" gives "The connection test
    // was cancelled."): the operator's own choice, shown without a warning icon (vbOKOnly), on every window alike.
    static std::string calledOffText(const std::string& what) { return what + " was cancelled."; }
    // The title of every box that refuses what the operator typed (a number, a date, a range).
    static constexpr const char* RefusalTitle = "Validation failed";

    // The answer of the box's default button.
    static int32_t defaultAnswer(int32_t buttons);
    // "OK" ... "NO"; "" for any other code.
    static std::string answerName(int32_t answer);

  private:
    int32_t silentBox(const MsgBoxRequest& request);

    bool m_silentOperation = false;
    NVXLoggerTXT* m_logHandler = nullptr;
    int32_t m_answer = -1;
    MsgBoxPresenter* m_presenter = nullptr;
};

} // namespace foundation
