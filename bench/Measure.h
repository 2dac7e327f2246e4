#pragma once

// What the benchmarks measure with. Engine against baseline, measured fairly: one warm-up run of each first (caches,
// prepared plans, the server's buffer pool), then rounds in which the two alternate which goes first. The figure is the
// median of the per-round ratios engine / baseline, with its minimum and maximum.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <utility>
#include <vector>

namespace bench {

inline double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The process's peak resident memory so far.
inline long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct CpuSplit
{
    double user = 0; // seconds
    double system = 0;
};

inline CpuSplit cpuSplit()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

// User and system time of this process; on a loaded machine it tells client cost apart from waiting.
inline double cpuSeconds()
{
    const CpuSplit cpu = cpuSplit();
    return cpu.user + cpu.system;
}

// One measured run: how many items (values, reads) in what wall-clock and CPU time.
struct Sample
{
    double items = 0;
    double seconds = 0;
    double cpu = 0;
    double rate() const { return items / seconds; }
    double cpuMicrosPerItem() const { return cpu * 1e6 / items; }
};

class Stopwatch
{
  public:
    Sample stop(double items) const { return {items, secondsSince(m_wall), cpuSeconds() - m_cpu}; }

  private:
    std::chrono::steady_clock::time_point m_wall = std::chrono::steady_clock::now();
    double m_cpu = cpuSeconds();
};

struct RatioSummary
{
    double median = 0; // of the per-round ratios of rates, engine / baseline
    double min = 0;
    double max = 0;
    double low = 0; // the median's 95% confidence interval
    double high = 0;
    double engineRate = 0; // medians
    double baselineRate = 0;
    double engineCpu = 0; // microseconds per item, medians
    double baselineCpu = 0;
};

inline double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A distribution-free 95% confidence interval for the median: the order statistics n/2 -+ 0.98 sqrt(n) (the
// normal approximation to the binomial). Rounds on a shared machine vary far more than the engine's overhead,
// so the interval says how far a median can be trusted; below 8 rounds it is the whole range.
inline std::pair<double, double> medianInterval(std::vector<double> values)
{
    if (values.empty()) {
        return {0, 0};
    }
    std::sort(values.begin(), values.end());
    const double n = double(values.size());
    const double half = 0.98 * std::sqrt(n);
    const long lower = std::max(0L, long(std::floor(n / 2 - half)));
    const long upper = std::min(long(n) - 1, long(std::ceil(n / 2 + half)) - 1);
    return {values[size_t(lower)], values[size_t(std::max(lower, upper))]};
}

// engine() and baseline() each run once and return their Sample. Prints one line per round.
template <class Engine, class Baseline>
RatioSummary alternateRounds(int rounds, const char* unit, Engine engine, Baseline baseline)
{
    engine();
    baseline();
    std::vector<double> ratios, engineRates, baselineRates, engineCpu, baselineCpu;
    for (int r = 0; r < rounds; ++r) {
        Sample e, b;
        if (r % 2 == 0) {
            e = engine();
            b = baseline();
        } else {
            b = baseline();
            e = engine();
        }
        ratios.push_back(e.rate() / b.rate());
        engineRates.push_back(e.rate());
        baselineRates.push_back(b.rate());
        engineCpu.push_back(e.cpuMicrosPerItem());
        baselineCpu.push_back(b.cpuMicrosPerItem());
        std::printf("  round %d (%s first): engine %8.0f %s %6.0f us CPU each, raw ODBC %8.0f %s %6.0f us CPU each, "
                    "ratio %.3f\n",
                    r + 1,
                    r % 2 == 0 ? "engine" : "raw",
                    e.rate(),
                    unit,
                    e.cpuMicrosPerItem(),
                    b.rate(),
                    unit,
                    b.cpuMicrosPerItem(),
                    e.rate() / b.rate());
    }
    RatioSummary s;
    s.median = median(ratios);
    s.min = *std::min_element(ratios.begin(), ratios.end());
    s.max = *std::max_element(ratios.begin(), ratios.end());
    std::tie(s.low, s.high) = medianInterval(ratios);
    s.engineRate = median(engineRates);
    s.baselineRate = median(baselineRates);
    s.engineCpu = median(engineCpu);
    s.baselineCpu = median(baselineCpu);
    return s;
}

inline void printSummary(const char* what, const char* unit, const RatioSummary& s, int rounds)
{
    std::printf("%s: engine %.0f %s (%.0f us client CPU each), raw ODBC %.0f %s (%.0f us); engine / raw ODBC median "
                "%.3f (95%% confidence %.3f-%.3f; min %.3f, max %.3f) over %d alternated rounds\n",
                what,
                s.engineRate,
                unit,
                s.engineCpu,
                s.baselineRate,
                unit,
                s.baselineCpu,
                s.median,
                s.low,
                s.high,
                s.min,
                s.max,
                rounds);
}

} // namespace bench
