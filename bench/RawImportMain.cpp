// The raw ODBC import loop on its own, for scripts/bench-e2e.sh: the statements the engine sends for
// N hourly AVERAGE variables (tags T1..TN, varids 1..N) over H hourly slots from START, prepared once
// per connection. Prints one line: values, seconds, values per second and peak memory.
//
//   raw_import_loop SOURCE_ODBC TARGET_ODBC TABLE N START(yyyy-mm-dd hh:mm:ss) H

#include "bench/Measure.h"
#include "bench/RawImport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: raw_import_loop SOURCE_ODBC TARGET_ODBC TABLE N 'yyyy-mm-dd hh:mm:ss' H\n");
        return 2;
    }
    bench::RawImportPlan plan;
    plan.sourceOdbc = argv[1];
    plan.targetOdbc = argv[2];
    plan.table = argv[3];
    plan.variables = std::atoi(argv[4]);
    bench::RawTimestamp& s = plan.start;
    if (std::sscanf(argv[5], "%d-%d-%d %d:%d:%d", &s.year, &s.month, &s.day, &s.hour, &s.minute, &s.second) != 6) {
        std::fprintf(stderr, "raw_import_loop: START must read yyyy-mm-dd hh:mm:ss\n");
        return 2;
    }
    plan.hours = std::atoi(argv[6]);
    try {
        const auto start = std::chrono::steady_clock::now();
        const long written = bench::rawImportRun(plan);
        const double elapsed = bench::secondsSince(start);
        std::printf("values=%ld seconds=%.3f values_per_second=%.1f peak_kib=%ld\n",
                    written,
                    elapsed,
                    written / elapsed,
                    bench::peakRssKb());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "raw_import_loop: %s\n", e.what());
        return 1;
    }
    return 0;
}
