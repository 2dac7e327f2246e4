/*
 * Holds the process-wide logger, message-box handler and configuration in one lazily created
 * object, with the latter two wired to the logger.
 */
#include "foundation/AppServices.h"

#include <memory>

#include "foundation/NVXConfiguration.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/NVXmsgBoxHandler.h"

namespace foundation {

namespace {

struct Services
{
    NVXLoggerTXT log;
    NVXmsgBoxHandler msgBox;
    NVXConfiguration config;

    Services()
    {
        // Members are built in declaration order, so log already exists when its address is handed
        // to the other two.
        msgBox.setLogHandler(&log);
        config.setLogHandler(&log);
    }
};

std::unique_ptr<Services>& instance()
{
    static std::unique_ptr<Services> services;
    if (!services) {
        services = std::make_unique<Services>();
    }
    return services;
}

} // namespace

NVXLoggerTXT& AppLog()
{
    return instance()->log;
}

NVXmsgBoxHandler& AppMsgBox()
{
    return instance()->msgBox;
}

NVXConfiguration& AppConfig()
{
    return instance()->config;
}

void resetAppServices()
{
    // Destroying and then recreating at once ensures the next accessor returns fresh objects wired
    // to the new log.
    instance().reset();
    instance();
}

} // namespace foundation
