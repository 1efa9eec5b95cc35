// The front ends' rain: drops whose glyphs hold still while they pass.
// Each drop is a head falling a cell a step and a trail that fades behind
// it; the head brings a new glyph to every cell it reaches and is the
// brightest cell of its drop, and a cell keeps that glyph until the next
// head, but for a small share of the lit cells that change each second.
// Everything is chosen by a hash of the cell, the drop and the step or the
// frame's moment on the tick clock, never by the shared generator: the same
// moments give the same frames, whatever came before them.
#pragma once

#include <allegro.h>

#include <cstdint>

// What the steady rain's frames look like.
struct SteadyRainLook {
    // The shade of a drop's trail where no model lies, at its brightest.
    int background_index = 0;
    // The share of the lit glyphs that change each second (0: none).
    double glyph_changes_per_second = 0.0;
};

// The most glyph changes a second a look may ask for.
constexpr double MAX_GLYPH_CHANGES_PER_SECOND = 10.0;

// One step of the rain's fall, numbered `step` (what the new glyphs and
// sparks are drawn from): every drop falls a cell and its trail fades,
// `sparks` new drops start in the top row, and the glyphs of `glyph_field`
// (one byte per cell, 0 .. 255: the glyph as a share of any set) change
// where a head arrives. The bitmaps are 8-bit and of one size.
void fall_steady_rain(BITMAP* rain_field, BITMAP* glyph_field, int sparks, std::uint32_t step);

// The lit trail cells whose time to change glyph came between the moments
// `previous_ticks` and `ticks` get a new one: each second about
// `changes_per_second` of them, spread over the second.
void change_steady_glyphs(const BITMAP* rain_field, BITMAP* glyph_field, std::uint32_t ticks,
                          std::uint32_t previous_ticks, double changes_per_second);

// How many steps of a rain falling `steps_per_second` cells a second fall
// between the moments `previous_ticks` and `ticks` (the clock may have
// wrapped round between them).
std::uint32_t rain_steps_between(std::uint32_t previous_ticks, std::uint32_t ticks,
                                 int steps_per_second);

// The most steps a frame needs on a field `rows` high: after these, nothing
// of a drop that started before them is left lit, so more would only draw
// the same picture again.
std::uint32_t rain_steps_to_renew(int rows);

// Only the masking, the rain as it stands: every cell of `cell_view` gets
// the shade its glyph is drawn in, 0 where no drop lies. Over the model a
// trail keeps most of the model's depth shade and a head is near white;
// where no model lies a trail fades from look.background_index and its
// head is brighter, yet darker than the model's glyphs.
void mask_steady_rain(const BITMAP* rain_field, BITMAP* cell_view, const BITMAP* depth,
                      const SteadyRainLook& look);

// The shade of a drop's head over the model: the brightest index.
constexpr int HEAD_OVER_MODEL_INDEX = 255;
// Model glyphs are drawn from this shade (the model's far side) up.
constexpr int MODEL_FLOOR_INDEX = 176;

// The code of a cell's glyph in a set of `set_size` glyphs, for the byte
// the glyph field holds.
inline int glyph_code_for(unsigned char glyph_byte, int set_size) {
    return (glyph_byte * set_size) >> 8;
}

// splitmix64's step and finaliser: every input bit reaches every output
// bit, and as a counter's hash it has no short cycles.
inline std::uint64_t mix64(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A 32-bit hash of a cell (or a drop's column and number), a moment and a
// purpose, so each choice draws from its own stream.
inline std::uint32_t cell_hash(std::uint32_t x, std::uint32_t y, std::uint32_t ticks,
                               std::uint32_t purpose) {
    const std::uint64_t place = mix64(static_cast<std::uint64_t>(x) << 32 | y);
    return static_cast<std::uint32_t>(
        mix64(place ^ (static_cast<std::uint64_t>(purpose) << 32 | ticks)) >> 32);
}
