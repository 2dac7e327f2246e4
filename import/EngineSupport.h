#pragma once

// What the engine's source files share: configuration reads, the log and the activity list.
#include <cstdint>
#include <string>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/SettingValue.h"
#include "foundation/vb/Variant.h"

namespace importing::engine {

inline std::string item(const char* k)
{
    return foundation::AppConfig().item(k);
}

// A Boolean text ("TRUE", "FALSE" or a number); anything else raises 13, which ends the run.
inline bool boolItem(const char* k)
{
    return foundation::settingValue(k, item(k), [](const std::string& text) { return vb::CBoolText(text); });
}

inline void trace(const std::string& text, int level)
{
    foundation::AppLog().WriteLog(text, level);
}

inline bool tracing(int level)
{
    return foundation::AppLog().wouldWrite(level);
}

inline void activity(const std::string& text, int level = 0)
{
    foundation::LogActivity(text, static_cast<int16_t>(level));
}

} // namespace importing::engine
