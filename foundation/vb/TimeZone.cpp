#include "foundation/vb/VbDate.h"

#include <algorithm>
#include <ctime>

namespace vb {

namespace {

constexpr int64_t UnixEpochSeconds = 25569LL * 86400; // 1 January 1970 as seconds of the serial epoch

int32_t offsetAt(int64_t unixSeconds)
{
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    return static_cast<int32_t>(tm.tm_gmtoff);
}

} // namespace

int32_t GetUTCOffsetSeconds(VbDate local)
{
    tzset();
    // The wall time read as if it were UTC; a real instant t has t + offset(t) == wall.
    const int64_t wall = toSeconds(local) - UnixEpochSeconds;
    const int32_t near[] = {offsetAt(wall - 86400), offsetAt(wall), offsetAt(wall + 86400)};
    int32_t best = 0;
    bool found = false;
    for (int32_t o : near) {
        if (offsetAt(wall - o) == o && (!found || o > best)) {
            best = o;
            found = true;
        }
    }
    // In a gap no offset maps back to the wall time: take the larger one, the daylight offset.
    return found ? best : *std::max_element(std::begin(near), std::end(near));
}

int32_t GetUTCOffsetSeconds()
{
    return GetUTCOffsetSeconds(Now());
}

VbDate ToUTC()
{
    return ToUTC(Now());
}

VbDate LocalToUtc(VbDate local, int64_t offsetSeconds)
{
    return fromSeconds(toSeconds(local) - offsetSeconds);
}

VbDate UtcToLocal(VbDate utc, int64_t offsetSeconds)
{
    return fromSeconds(toSeconds(utc) + offsetSeconds);
}

VbDate ToUTC(VbDate local)
{
    return LocalToUtc(local, GetUTCOffsetSeconds(local));
}

VbDate FromUTC(VbDate utc)
{
    tzset();
    return UtcToLocal(utc, offsetAt(toSeconds(utc) - UnixEpochSeconds));
}

VbDate fromUnixTime(int64_t unixSeconds)
{
    tzset();
    return UtcToLocal(fromSeconds(unixSeconds + UnixEpochSeconds), offsetAt(unixSeconds));
}

std::string FormatUtcTimestamp(VbDate local)
{
    return FormatDate(ToUTC(local), "yyyy-mm-ddThh:mm:ssZ");
}

} // namespace vb
