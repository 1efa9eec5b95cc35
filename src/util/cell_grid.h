// The screen is cut into square cells of CELL_SIZE pixels; the rain field
// and the low-resolution view hold one byte per cell.
#pragma once

constexpr int CELL_SIZE = 8;
constexpr int CELL_SHIFT = 3;  // log2(CELL_SIZE): pixels >> CELL_SHIFT = cells
static_assert(1 << CELL_SHIFT == CELL_SIZE, "CELL_SHIFT must match CELL_SIZE");

// Number of whole cells along a side of `pixels` pixels; the remainder
// pixels on the right and bottom never get a cell.
constexpr int cells_for_pixels(int pixels) {
    return pixels >> CELL_SHIFT;
}
