// How faithfully the library's timer counts ticks: for each period P, a
// handler installed with install_int_ex(handler, P) adds P to a counter;
// after two seconds the counter is set against the real ticks that passed
// (CLOCK_MONOTONIC x 1193181) and the process's CPU time over the same
// span. This is why the demo reads its tick clock from the monotonic clock
// instead of counting one-tick calls. Needs a display for the library's
// timer (xvfb-run works):
//
//   xvfb-run -a ./build/bench/timer_periods
#include <allegro.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr long PERIODS_TICKS[] = {1, 10, 100, 1193, 11932};
constexpr double SECONDS_MEASURED = 2.0;

std::atomic<long> counted{0};
std::atomic<long> period_ticks{1};

void add_period() {
    counted.fetch_add(period_ticks.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

double seconds_of(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

}  // namespace

int main() {
    if (install_allegro(SYSTEM_AUTODETECT, &errno, atexit) != 0 || install_timer() != 0) {
        std::fprintf(stderr, "timer_periods: cannot start the library's timer: %s\n",
                     allegro_error);
        return 1;
    }
    std::printf(
        "| period (ticks) | counted / real ticks | CPU of the process |\n"
        "|---:|---:|---:|\n");
    for (long period : PERIODS_TICKS) {
        period_ticks.store(period);
        counted.store(0);
        const double real_start = seconds_of(CLOCK_MONOTONIC);
        const double cpu_start = seconds_of(CLOCK_PROCESS_CPUTIME_ID);
        install_int_ex(add_period, period);
        rest(static_cast<unsigned>(SECONDS_MEASURED * 1000));
        remove_int(add_period);
        const double real = seconds_of(CLOCK_MONOTONIC) - real_start;
        const double cpu = seconds_of(CLOCK_PROCESS_CPUTIME_ID) - cpu_start;
        std::printf("| %ld | %.3f | %.2f cores |\n", period,
                    counted.load() / (real * TIMERS_PER_SECOND), cpu / real);
    }
    return 0;
}
