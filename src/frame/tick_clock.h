// The tick clock: real time in timer ticks, TIMERS_PER_SECOND (1193181) a
// second, counted from the moment the demo starts it. Frames are timed by
// its differences and the glyph pass is seeded from it.
//
// It is read from the system's monotonic clock at every read rather than
// counted by a timer handler. The library's timer thread measures each of
// its passes in whole microseconds and drops the rest, so a handler with a
// period of one tick saw a third of the real ticks or fewer, kept a second
// core busy, and on a loaded machine was not scheduled for whole frames.
// A read here is exact to the tick and current at the moment it is made.
#pragma once

#include <allegro.h>

#include <atomic>
#include <cstdint>

// One timer tick in seconds: the single-precision value nearest to
// 1 / TIMERS_PER_SECOND (rounding the double quotient gives exactly that
// float, 8.380958e-7).
constexpr float SECONDS_PER_TICK = static_cast<float>(1.0 / TIMERS_PER_SECOND);

class TickClock {
  public:
    // Counting starts from 0 now. Until then every read gives 0.
    void start();

    // The ticks since start, as a 32-bit count that wraps around after
    // 2^32 ticks (about an hour); differences are taken modulo 2^32.
    std::int32_t load() const;

    // Stops the clock at `ticks`: every read gives that value until the
    // next start or hold. For tests and tools that compose frames at
    // chosen moments.
    void hold(std::int32_t ticks);

  private:
    std::atomic<bool> running_{false};
    std::atomic<std::int32_t> held_ticks_{0};
    std::atomic<std::int64_t> start_nanoseconds_{0};
};

// The one clock the frame loop and the glyph pass read.
extern TickClock tick_count;

// The tick count after `nanoseconds` of real time: whole ticks, rounded
// down, in the clock's 32 wrapping bits.
std::int32_t ticks_for_nanoseconds(std::int64_t nanoseconds);

// Ticks from `earlier` to `later`, correct across the 2^31 and 2^32 wraps.
inline std::uint32_t ticks_between(std::int32_t earlier, std::int32_t later) {
    return static_cast<std::uint32_t>(later) - static_cast<std::uint32_t>(earlier);
}
