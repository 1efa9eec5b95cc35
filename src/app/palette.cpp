// The green ramp every index of the 8-bit display maps to.
#include "app/app.h"

namespace {
// The library's colour components run from 0 to 63: two bits fewer.
constexpr int INDEX_TO_COMPONENT_SHIFT = 2;
}  // namespace

void make_green_palette(PALETTE palette) {
    for (int index = 0; index < PAL_SIZE; ++index) {
        palette[index].r = 0;
        palette[index].g = static_cast<unsigned char>(index >> INDEX_TO_COMPONENT_SHIFT);
        palette[index].b = 0;
        palette[index].filler = 0;
    }
}

// set_palette would first wait for a retrace, which in a window the
// library only emulates from its timer: time spent for nothing, since the
// palette is the same without it.
void set_green_palette() {
    PALETTE palette;
    make_green_palette(palette);
    set_palette_range(palette, 0, PAL_SIZE - 1, FALSE);
}
