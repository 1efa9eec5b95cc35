// A whole surface's bytes hashed, for telling two pictures (or z-buffers)
// apart byte for byte: the frame-identity test and the frame-rate tool's
// replay check compare frames by it.
#pragma once

#include <allegro.h>

#include <cstddef>
#include <cstdint>

#include "util/fnv1a.h"

// Every row of `bitmap`, `bytes_per_pixel` bytes a pixel, in order.
inline std::uint64_t picture_hash(const BITMAP* bitmap, int bytes_per_pixel = 1) {
    std::uint64_t hash = FNV1A_START;
    const auto row_bytes = static_cast<std::size_t>(bitmap->w) * bytes_per_pixel;
    for (int y = 0; y < bitmap->h; ++y)
        hash = fnv1a(bitmap->line[y], row_bytes, hash);
    return hash;
}
