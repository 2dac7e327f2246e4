// Times a running `v58237 NTSERVICE` for scripts/bench-e2e.sh without disturbing it: polls the newest
// log file in LOGDIR every few milliseconds (no per-line wake-ups, no reads a byte at a time) and notes
// when "Import started." and "Going to Sleep mode" appear, with the process's CPU time at each. Prints
// one line and exits when the second appears; exits 1 if the process ends first.
//
//   service_watch PID LOGDIR     started=S slept=S cpu_seconds=C peak_kib=K  (S: seconds since the epoch)
//   service_watch --idle PID     polls the same way until PID ends, so a baseline run sees the same
//                                watcher beside it

#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

constexpr long PollNanos = 5'000'000;

double now()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void waitAWhile()
{
    timespec t{0, PollNanos};
    nanosleep(&t, nullptr);
}

bool alive(int pid)
{
    return ::kill(pid, 0) == 0;
}

// CPU time of the whole process (every thread, user and system together) in seconds; the process's
// CPU clock counts in nanoseconds, where /proc/PID/stat counts in ticks and schedstat only the main thread.
double cpuSeconds(int pid)
{
    clockid_t clock{};
    timespec t{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0) {
        return 0;
    }
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

long peakKib(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

std::string newestLog(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::string best;
    std::filesystem::file_time_type bestTime{};
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        if (e.path().extension() == ".log" && (best.empty() || e.last_write_time(ec) > bestTime)) {
            best = e.path().string();
            bestTime = e.last_write_time(ec);
        }
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--idle") {
        const int pid = std::atoi(argv[2]);
        while (alive(pid)) {
            waitAWhile();
        }
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: service_watch PID LOGDIR | service_watch --idle PID\n");
        return 2;
    }
    const int pid = std::atoi(argv[1]);
    const std::filesystem::path folder = argv[2];
    std::string file;
    while (file.empty()) {
        if (!alive(pid)) {
            return 1;
        }
        file = newestLog(folder);
        if (file.empty()) {
            waitAWhile();
        }
    }
    std::ifstream in(file, std::ios::binary);
    std::string pending;
    double started = 0, startCpu = 0;
    char chunk[65536];
    for (;;) {
        in.clear();
        in.read(chunk, sizeof chunk);
        const std::streamsize got = in.gcount();
        if (got > 0) {
            pending.append(chunk, static_cast<size_t>(got));
            // The chunk's lines are looked at in place and dropped together: a copy and an erase per line
            // would cost this watcher time in proportion to the chunk for every line of the program's log.
            size_t from = 0;
            size_t end;
            while ((end = pending.find('\n', from)) != std::string::npos) {
                const std::string_view line(pending.data() + from, end - from);
                from = end + 1;
                if (started == 0 && line.find("Import started.") != std::string::npos) {
                    started = now();
                    startCpu = cpuSeconds(pid);
                } else if (started != 0 && line.find("Going to Sleep mode") != std::string::npos) {
                    const double slept = now();
                    const double cpu = cpuSeconds(pid) - startCpu;
                    std::printf(
                        "started=%.6f slept=%.6f cpu_seconds=%.6f peak_kib=%ld\n", started, slept, cpu, peakKib(pid));
                    return 0;
                }
            }
            pending.erase(0, from);
            continue;
        }
        if (!alive(pid)) {
            return 1;
        }
        // A new day opens a new log file.
        const std::string newest = newestLog(folder);
        if (!newest.empty() && newest != file) {
            file = newest;
            in = std::ifstream(file, std::ios::binary);
            pending.clear();
            continue;
        }
        waitAWhile();
    }
}
