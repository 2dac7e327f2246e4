#include "foundation/NVXmsgBoxHandler.h"

#include "foundation/NVXLoggerTXT.h"

namespace foundation {

int32_t NVXmsgBoxHandler::NvxMsgBox(const vb::Variant& prompt,
                                    int32_t buttons,
                                    std::optional<std::string> title,
                                    std::optional<std::string> helpFile,
                                    std::optional<int32_t> context)
{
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
    const int32_t* set = answers[buttons & 7];
    int index = 0;
    if (buttons & vbDefaultButton2) {
        index = 1;
    } else if (buttons & vbDefaultButton3) {
        index = 2;
    }
    return set[index] != 0 ? set[index] : set[0];
}

std::string NVXmsgBoxHandler::answerName(int32_t answer)
{
    static const char* const names[] = {"", "OK", "CANCEL", "ABORT", "RETRY", "IGNORE", "YES", "NO"};
    return answer >= 0 && answer <= 7 ? names[answer] : "";
}

int32_t NVXmsgBoxHandler::silentBox(const MsgBoxRequest& request)
{
    int32_t answer = m_answer >= 0 && m_answer <= 7 ? m_answer : defaultAnswer(request.buttons);
    m_answer = -1;
    if (m_logHandler) {
        NVXLoggerTXT& log = *m_logHandler;
        log.WriteLog(std::string(31, '=') + " SILENT NVXMSGBOX " + std::string(31, '='));
        log.WriteLog("PROMPT= " + request.prompt);
        log.WriteLog("BUTTONS= " + std::to_string(request.buttons));
        if (request.title) {
            log.WriteLog("TITLE= " + *request.title);
        }
        if (request.helpFile) {
            log.WriteLog("HELPFILE= " + *request.helpFile);
        }
        if (request.context) {
            log.WriteLog("CONTEXT= " + std::to_string(*request.context));
        }
        log.WriteLog("ANSWER= " + answerName(answer));
        log.WriteLog(std::string(77, '='));
    }
    return answer;
}

} // namespace foundation
