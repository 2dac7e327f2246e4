#pragma once

// Conversions between ODBC buffers and vb values.

#include "foundation/vb/Variant.h"
#include "platform/db/odbc/Odbc.h"

namespace platform::db::odbc {

// Rounded to the nearest second first: a slot start a hair below the minute binds as that minute.
SQL_TIMESTAMP_STRUCT toTimestamp(vb::VbDate date);
vb::VbDate fromTimestamp(const SQL_TIMESTAMP_STRUCT& ts);
vb::VbDate fromDate(const SQL_DATE_STRUCT& d);
vb::VbDate fromTime(const SQL_TIME_STRUCT& t); // a time-of-day date (day 0)

// DECIMAL/NUMERIC text: a Decimal when it fits, else a Double.
vb::Variant decimalValue(const std::string& text);

} // namespace platform::db::odbc
