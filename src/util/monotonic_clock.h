// The system's monotonic clock in nanoseconds: it never steps back when
// the wall clock is set, and a read costs a few tens of nanoseconds (vDSO).
// Header only, so a preloaded probe can read the same clock without linking
// anything of ours.
#pragma once

#include <time.h>

#include <cstdint>

inline std::int64_t monotonic_nanoseconds() {
    constexpr std::int64_t NANOSECONDS_PER_SECOND = 1000000000;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * NANOSECONDS_PER_SECOND + now.tv_nsec;
}
