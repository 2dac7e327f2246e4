// The raw ODBC import loop on its own, for scripts/bench-e2e.sh: the statements the engine sends for
// N hourly AVERAGE variables (tags T1..TN, varids 1..N) over H hourly slots from START, prepared once
// per connection. The connection strings are in the OLE DB form of the configuration, translated as
// the engine translates them. Prints one line: values, seconds, CPU seconds, values per second and
// peak memory.
//
//   raw_import_loop SOURCE_OLEDB TARGET_OLEDB TABLE N 'yyyy-mm-dd hh:mm:ss' H

#include "bench/Measure.h"
#include "bench/RawImport.h"
#include "platform/db/ConnectionString.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: raw_import_loop SOURCE_OLEDB TARGET_OLEDB TABLE N 'yyyy-mm-dd hh:mm:ss' H\n");
        return 2;
    }
    bench::RawImportPlan plan;
    plan.table = argv[3];
    plan.variables = std::atoi(argv[4]);
    bench::RawTimestamp& s = plan.start;
    if (std::sscanf(argv[5], "%d-%d-%d %d:%d:%d", &s.year, &s.month, &s.day, &s.hour, &s.minute, &s.second) != 6) {
        std::fprintf(stderr, "raw_import_loop: START must read yyyy-mm-dd hh:mm:ss\n");
        return 2;
    }
    plan.hours = std::atoi(argv[6]);
    try {
        const auto& drivers = platform::db::DriverCatalog::system();
        plan.sourceOdbc = platform::db::translateConnectionString(argv[1], drivers).text;
        plan.targetOdbc = platform::db::translateConnectionString(argv[2], drivers).text;
        const bench::Stopwatch watch;
        const long written = bench::rawImportRun(plan);
        const bench::Sample sample = watch.stop(written);
        std::printf("values=%ld seconds=%.3f cpu_seconds=%.3f values_per_second=%.1f peak_kib=%ld\n",
                    written,
                    sample.seconds,
                    sample.cpu,
                    sample.rate(),
                    bench::peakRssKb());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "raw_import_loop: %s\n", e.what());
        return 1;
    }
    return 0;
}
