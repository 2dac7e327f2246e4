#pragma once

namespace platform::db {
class Connection;
}

namespace target {

// Measures the target server's clock against ours through GETSERVERTIME on an open root connection and
// keeps the offset for TimeUtils::GetServerNow. False (offset unchanged) on a closed connection, a null
// answer or any error.
bool SyncServerTime(platform::db::Connection& rootCnn);

} // namespace target
