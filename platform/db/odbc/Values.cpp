/*
 * Converts between ODBC date, time and timestamp structs and vb dates, and turns DECIMAL/NUMERIC
 * text into a vb value. toTimestamp keeps each thread's two latest conversions, so that binding
 * the same dates again does not recompute them.
 */
#include "platform/db/odbc/Values.h"

#include "foundation/vb/NumberText.h"
#include "foundation/vb/VbError.h"

namespace platform::db::odbc {

SQL_TIMESTAMP_STRUCT toTimestamp(vb::VbDate date)
{
    // A slot's start and end are bound to several statements in turn: the last two conversions are kept.
    struct Recent
    {
        double serial = 0;
        bool set = false;
        SQL_TIMESTAMP_STRUCT ts{};
    };
    // Lookup matches the serial exactly, and next alternates 0, 1, 0, so each new conversion
    // replaces the older of the two kept.
    thread_local Recent recent[2];
    thread_local int next = 0;
    for (const Recent& r : recent) {
        if (r.set && r.serial == date.serial) {
            return r.ts;
        }
    }
    const vb::DateFields f = vb::fields(date);
    SQL_TIMESTAMP_STRUCT ts{};
    ts.year = static_cast<SQLSMALLINT>(f.year);
    ts.month = static_cast<SQLUSMALLINT>(f.month);
    ts.day = static_cast<SQLUSMALLINT>(f.day);
    ts.hour = static_cast<SQLUSMALLINT>(f.hour);
    ts.minute = static_cast<SQLUSMALLINT>(f.minute);
    ts.second = static_cast<SQLUSMALLINT>(f.second);
    // Sub-second parts are not carried into the struct; any rounding comes from vb::fields.
    ts.fraction = 0;
    recent[next] = {date.serial, true, ts};
    next ^= 1;
    return ts;
}

vb::VbDate fromTimestamp(const SQL_TIMESTAMP_STRUCT& ts)
{
    // fraction is in nanoseconds: 500000000 adds 0.5 seconds.
    return vb::makeDate(ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second + ts.fraction / 1e9);
}

vb::VbDate fromDate(const SQL_DATE_STRUCT& d)
{
    return vb::dateSerial(d.year, d.month, d.day);
}

vb::VbDate fromTime(const SQL_TIME_STRUCT& t)
{
    return vb::VbDate(vb::timeSerial(t.hour, t.minute, t.second));
}

vb::Variant decimalValue(const std::string& text)
{
    try {
        return vb::Variant(vb::VbDecimal::fromText(text));
    } catch (const vb::VbError&) {
        // Text that VbDecimal rejects, such as a value too large for it, is parsed as a Double
        // instead.
        return vb::Variant(vb::parseDouble(text)); // the driver's text, whatever the host's locale
    }
}

} // namespace platform::db::odbc
