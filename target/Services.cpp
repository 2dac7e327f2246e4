/*
 * Forwards each logging, message, configuration and run-mode request to the process-wide services
 * in foundation, adapting argument types on the way.
 */
#include "target/Services.h"

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/NVXmsgBoxHandler.h"

namespace target {

void writeLog(const std::string& text, int level)
{
    foundation::AppLog().WriteLog(text, level);
}

bool logWouldWrite(int level)
{
    return foundation::AppLog().wouldWrite(level);
}

void logActivity(const std::string& text, int level)
{
    // The level is narrowed to the int16_t that LogActivity takes.
    foundation::LogActivity(text, static_cast<int16_t>(level));
}

void showExclamation(const std::string& prompt, const std::string& title)
{
    // An empty title is passed as no caption at all rather than as an empty caption.
    std::optional<std::string> caption;
    if (!title.empty()) {
        caption = title;
    }
    foundation::AppMsgBox().NvxMsgBox(vb::Variant(prompt), foundation::NVXmsgBoxHandler::vbExclamation, caption);
}

std::string configText(const std::string& key)
{
    return foundation::AppConfig().item(key);
}

bool serviceMode()
{
    return foundation::ServiceMode();
}

} // namespace target
