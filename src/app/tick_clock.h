// The tick clock: a counter the library's timer thread advances once per
// timer tick (TIMERS_PER_SECOND = 1193181 per second). It is the only
// datum shared between the timer thread and the main thread.
#pragma once

#include <atomic>
#include <cstdint>

// Atomic, so every read fetches the current value and no increment is torn;
// atomic arithmetic wraps at 2^32 with defined behaviour (two's complement).
extern std::atomic<std::int32_t> tick_count;

// Installed with a period of one timer tick; adds 1 to tick_count.
void tick_handler();

// Ticks from `earlier` to `later`, correct across the 2^31 and 2^32 wraps.
inline std::uint32_t ticks_between(std::int32_t earlier, std::int32_t later) {
    return static_cast<std::uint32_t>(later) - static_cast<std::uint32_t>(earlier);
}
