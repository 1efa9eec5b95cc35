// Real time in timer ticks, read from the monotonic clock.
#include "frame/tick_clock.h"

#include <allegro.h>

#include "util/monotonic_clock.h"

TickClock tick_count;

namespace {

constexpr std::int64_t NANOSECONDS_PER_SECOND = 1000000000;

}  // namespace

std::int32_t ticks_for_nanoseconds(std::int64_t nanoseconds) {
    // Seconds and the rest are converted apart: the whole product would
    // overflow 64 bits after two hours.
    const auto seconds = static_cast<std::uint64_t>(nanoseconds / NANOSECONDS_PER_SECOND);
    const auto rest = static_cast<std::uint64_t>(nanoseconds % NANOSECONDS_PER_SECOND);
    const std::uint64_t ticks =
        seconds * TIMERS_PER_SECOND + rest * TIMERS_PER_SECOND / NANOSECONDS_PER_SECOND;
    // The low 32 bits: the count wraps as a 32-bit counter would.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(ticks));
}

void TickClock::start() {
    start_nanoseconds_.store(monotonic_nanoseconds(), std::memory_order_relaxed);
    running_.store(true, std::memory_order_release);
}

std::int32_t TickClock::load() const {
    if (!running_.load(std::memory_order_acquire))
        return held_ticks_.load(std::memory_order_relaxed);
    return ticks_for_nanoseconds(monotonic_nanoseconds() -
                                 start_nanoseconds_.load(std::memory_order_relaxed));
}

void TickClock::hold(std::int32_t ticks) {
    held_ticks_.store(ticks, std::memory_order_relaxed);
    running_.store(false, std::memory_order_release);
}
