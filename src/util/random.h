// The demo's one pseudo-random generator: a 32-bit linear congruential
// generator with the classic multiplier 214013 and increment 2531011.
// The rain (sparks) and the glyph layer (glyph codes) draw from it in a
// fixed order, so the picture depends on this exact sequence. Inline: the
// glyph layer draws twice per lit cell, thousands of times a frame.
#pragma once

#include <cstdint>

// The generator's whole state; starts at 1.
extern std::uint32_t random_seed;

constexpr int RANDOM_MAX = 0x7FFF;

inline void seed_random(std::uint32_t seed) {
    random_seed = seed;
}

// Advances the state and returns bits 16..30 of it: 0 .. RANDOM_MAX.
// Unsigned 32-bit arithmetic gives the wrap-around modulo 2^32 that the
// sequence relies on.
inline int next_random() {
    constexpr std::uint32_t RANDOM_MULTIPLIER = 214013u;
    constexpr std::uint32_t RANDOM_INCREMENT = 2531011u;
    constexpr int RANDOM_SHIFT = 16;
    random_seed = random_seed * RANDOM_MULTIPLIER + RANDOM_INCREMENT;
    return static_cast<int>((random_seed >> RANDOM_SHIFT) & RANDOM_MAX);
}
