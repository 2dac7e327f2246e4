#pragma once

// An import run written by hand on the ODBC API: per variable and hourly slot the statements the
// engine sends for an hourly AVERAGE read from a MySQL-dialect narrow table and written into a
// reference target facility (source probe, average, target probe, seek and write procedures), each
// prepared once per connection. Benchmarks take its values per second as the baseline.

#include "bench/RawOdbc.h"

#include <string>

namespace bench {

struct RawImportPlan
{
    std::string sourceOdbc; // ODBC connection strings
    std::string targetOdbc; // on the facility database
    std::string table = "history";
    std::string dateColumn = "ts";
    std::string tagColumn = "tag";
    std::string valueColumn = "val";
    std::string tagPrefix = "T"; // variable v reads tag T<v> and writes varid v
    int variables = 10;
    RawTimestamp start;
    int hours = 168;
    int decimals = 2;
    int commandTimeout = 30; // the engine's default, set per session as the engine does
};

// Writes variables x hours values; returns the number written.
long rawImportRun(const RawImportPlan& plan);

} // namespace bench
