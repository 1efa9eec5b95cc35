// The system's monotonic clock in nanoseconds (the clock steady_clock
// reads): it never steps back when the wall clock is set, and a read costs
// a few tens of nanoseconds (vDSO).
// Header only, so a preloaded probe can read the same clock without linking
// anything of ours.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

inline std::int64_t monotonic_nanoseconds() {
    constexpr std::int64_t NANOSECONDS_PER_SECOND = 1000000000;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * NANOSECONDS_PER_SECOND + now.tv_nsec;
}

// The time from now to `deadline` as ppoll's timeout (zero once it is
// past).
inline timespec timeout_until(std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    const auto left = std::max(deadline - steady_clock::now(), steady_clock::duration::zero());
    const auto whole_seconds = duration_cast<seconds>(left);
    return {static_cast<time_t>(whole_seconds.count()),
            static_cast<long>(duration_cast<nanoseconds>(left - whole_seconds).count())};
}
