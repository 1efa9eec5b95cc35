// The linear congruential generator. Unsigned 32-bit arithmetic gives the
// wrap-around modulo 2^32 that the sequence relies on.
#include "util/random.h"

namespace {
constexpr std::uint32_t RANDOM_MULTIPLIER = 214013u;
constexpr std::uint32_t RANDOM_INCREMENT = 2531011u;
constexpr int RANDOM_SHIFT = 16;
}  // namespace

std::uint32_t random_seed = 1;

void seed_random(std::uint32_t seed) {
    random_seed = seed;
}

int next_random() {
    random_seed = random_seed * RANDOM_MULTIPLIER + RANDOM_INCREMENT;
    return static_cast<int>((random_seed >> RANDOM_SHIFT) & RANDOM_MAX);
}
