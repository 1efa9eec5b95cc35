// Runs on the library's timer thread: touch nothing but the counter.
#include "app/tick_clock.h"

std::atomic<std::int32_t> tick_count{0};

void tick_handler() {
    tick_count.fetch_add(1, std::memory_order_relaxed);
}
