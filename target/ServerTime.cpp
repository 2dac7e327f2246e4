/*
 * Builds a GETSERVERTIME command on the given connection and hands TimeUtils a callback that runs
 * it and returns the server's time.
 */
#include "target/ServerTime.h"

#include "foundation/TimeUtils.h"
#include "foundation/vb/VbError.h"
#include "platform/db/Command.h"
#include "platform/db/Connection.h"

namespace target {

bool SyncServerTime(platform::db::Connection& rootCnn)
{
    platform::db::Command serverTime;
    // Setup errors are caught and discarded by the empty handler, leaving prepared false, so the
    // function reports failure instead of raising.
    const bool prepared = vb::trap(
        [&] {
            serverTime.setActiveConnection(rootCnn);
            serverTime.setCommandType(platform::db::CommandType::StoredProc);
            serverTime.setCommandText("GETSERVERTIME");
            serverTime.createParameter(
                "date_out", platform::db::DataType::Date, platform::db::ParameterDirection::Output);
        },
        [](int32_t, const std::string&) {});
    if (!prepared || !rootCnn.isOpen()) {
        return false;
    }
    // The callback executes the command afresh each time TimeUtils calls it and returns the raw
    // output variant without checking it for NULL.
    return foundation::TimeUtils::SyncServerTime([&serverTime] {
        serverTime.execute();
        return serverTime.parameter(size_t{0}).value();
    });
}

} // namespace target
