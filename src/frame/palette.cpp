// The green ramp every index of the 8-bit frame maps to.
#include "frame/frame.h"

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
