// The demo's one pseudo-random generator: a 32-bit linear congruential
// generator with the classic multiplier 214013 and increment 2531011.
// The rain (sparks) and the glyph layer (glyph codes) draw from it in a
// fixed order, so the picture depends on this exact sequence.
#pragma once

#include <cstdint>

// The generator's whole state; starts at 1.
extern std::uint32_t random_seed;

void seed_random(std::uint32_t seed);

// Advances the state and returns bits 16..30 of it: 0 .. RANDOM_MAX.
int next_random();

constexpr int RANDOM_MAX = 0x7FFF;
