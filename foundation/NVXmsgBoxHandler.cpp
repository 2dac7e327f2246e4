/*
 * Routes each message box either to the installed presenter or to silentBox. silentBox picks an
 * answer without waiting, either a one-time preset or the default button, and can log the message
 * as one line.
 */
#include "foundation/NVXmsgBoxHandler.h"

#include "foundation/NVXLoggerTXT.h"

namespace foundation {

int32_t NVXmsgBoxHandler::NvxMsgBox(const vb::Variant& prompt,
                                    int32_t buttons,
                                    std::optional<std::string> title,
                                    std::optional<std::string> helpFile,
                                    std::optional<int32_t> context)
{
    // Concat turns the prompt Variant into text before either path sees it.
    MsgBoxRequest request{vb::Concat(prompt), buttons, std::move(title), std::move(helpFile), context};
    if (m_silentOperation || !m_presenter) {
        return silentBox(request);
    }
    return m_presenter->show(request);
}

int32_t NVXmsgBoxHandler::defaultAnswer(int32_t buttons)
{
    // Answers of the first, second and third button per button set; 0 marks a missing button.
    static constexpr int32_t answers[8][3] = {
        {vbOK, 0, 0},
        {vbOK, vbCancel, 0},
        {vbAbort, vbRetry, vbIgnore},
        {vbYes, vbNo, vbCancel},
        {vbYes, vbNo, 0},
        {vbRetry, vbCancel, 0},
        {vbOK, 0, 0},
        {vbOK, 0, 0},
    };
    // The low three bits select the button set. Values 6 and 7 are not named above and fall back
    // to OK alone.
    const int32_t* set = answers[buttons & 7];
    int index = 0;
    // If both default-button flags are set, the second button wins.
    if (buttons & vbDefaultButton2) {
        index = 1;
    } else if (buttons & vbDefaultButton3) {
        index = 2;
    }
    // A default flag pointing at a missing button falls back to the first. For example, vbOKOnly
    // with vbDefaultButton2 gives vbOK, while vbYesNo with vbDefaultButton2 (0x104) gives vbNo.
    return set[index] != 0 ? set[index] : set[0];
}

std::string NVXmsgBoxHandler::answerName(int32_t answer)
{
    static const char* const names[] = {"", "OK", "CANCEL", "ABORT", "RETRY", "IGNORE", "YES", "NO"};
    return answer >= 0 && answer <= 7 ? names[answer] : "";
}

int32_t NVXmsgBoxHandler::silentBox(const MsgBoxRequest& request)
{
    // A preset from 0 to 7 is returned as it is; any other value lets the default button decide.
    int32_t answer = m_answer >= 0 && m_answer <= 7 ? m_answer : defaultAnswer(request.buttons);
    // The preset is reset to -1 here, so it applies to one box only.
    m_answer = -1;
    if (m_logHandler) {
        // One line an operator can read: the title and the text, its line breaks as blanks.
        std::string line = request.title && !request.title->empty() ? *request.title + ": " : std::string();
        bool blank = false;
        for (const char c : request.prompt) {
            const bool isBreak = c == '\r' || c == '\n';
            if (isBreak) {
                // A break at the start, with nothing yet in the line, adds no space. Runs of
                // breaks collapse into at most one space.
                blank = !line.empty();
                continue;
            }
            // The space is skipped when the next character is a space already, so "A", CR LF, then
            // " B" gives "A B".
            if (blank && c != ' ') {
                line += ' ';
            }
            blank = false;
            line += c;
        }
        m_logHandler->WriteLog(line, 0);
    }
    return answer;
}

} // namespace foundation
