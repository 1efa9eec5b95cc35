// The frame converted into an image's memory: pixel tables, the copy of
// what was shown, and the changed-cell diff with scaling. Knows nothing of
// the window or the server that reads the image.
//
// A frame differs from the one before mostly where the rain is lit, so the
// frame is compared with the last one shown a cell's row (8 pixels, one
// 64-bit word) at a time: only what changed is converted, and the changed
// cells of each band of cells become spans.
#include "presenter_picture.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "util/cell_grid.h"

namespace {

constexpr int BITS_PER_COMPONENT = 8;
constexpr int TRUECOLOR_BITS_PER_PIXEL = 32;
constexpr int HIGHCOLOR_BITS_PER_PIXEL = 16;
// Unchanged cells between two changed ones of a band that part their
// spans: fewer are copied along, a request each being dearer to the server
// than a few cells of pixels.
constexpr int SPAN_GAP_CELLS = 8;

// `value` (0 to 255) placed in the bits of `mask`, keeping its high bits
// when the mask is narrower.
unsigned long place_component(int value, unsigned long mask) {
    if (mask == 0)
        return 0;
    const int shift = __builtin_ctzl(mask);
    const int bits = __builtin_popcountl(mask);
    const auto component = static_cast<unsigned long>(value);
    const unsigned long placed = bits >= BITS_PER_COMPONENT
                                     ? component << (bits - BITS_PER_COMPONENT)
                                     : component >> (BITS_PER_COMPONENT - bits);
    return (placed << shift) & mask;
}

// The library's own knowledge of this machine's byte order.
#ifdef ALLEGRO_LITTLE_ENDIAN
constexpr bool HOST_IS_LITTLE_ENDIAN = true;
#else
constexpr bool HOST_IS_LITTLE_ENDIAN = false;
#endif

}  // namespace

bool PresenterPicture::set_palette(const PALETTE palette, const PixelLayout& layout,
                                   std::string& reason) {
    if (layout.bits_per_pixel != TRUECOLOR_BITS_PER_PIXEL &&
        layout.bits_per_pixel != HIGHCOLOR_BITS_PER_PIXEL) {
        reason = "the display's " + std::to_string(layout.bits_per_pixel) +
                 " bits a pixel are not supported (16 or 32)";
        return false;
    }
    // A blit from an 8-bit ramp into a 32-bit bitmap with the palette
    // selected: the library's conversion, as its own screens show it.
    BITMAP* ramp = create_bitmap_ex(8, PAL_SIZE, 1);
    BITMAP* rgb = create_bitmap_ex(32, PAL_SIZE, 1);
    if (ramp == nullptr || rgb == nullptr) {
        reason = "cannot create the palette's conversion bitmaps";
        if (ramp != nullptr)
            destroy_bitmap(ramp);
        if (rgb != nullptr)
            destroy_bitmap(rgb);
        return false;
    }
    for (int index = 0; index < PAL_SIZE; ++index)
        putpixel(ramp, index, 0, index);
    select_palette(palette);
    blit(ramp, rgb, 0, 0, 0, 0, PAL_SIZE, 1);
    unselect_palette();
    const bool swap = layout.least_significant_first != HOST_IS_LITTLE_ENDIAN;
    for (int index = 0; index < PAL_SIZE; ++index) {
        const int color = getpixel(rgb, index, 0);
        const unsigned long pixel = place_component(getr32(color), layout.red_mask) |
                                    place_component(getg32(color), layout.green_mask) |
                                    place_component(getb32(color), layout.blue_mask);
        const auto pixel32 = static_cast<std::uint32_t>(pixel);
        const auto pixel16 = static_cast<std::uint16_t>(pixel);
        pixels32_[index] = swap ? __builtin_bswap32(pixel32) : pixel32;
        pixels16_[index] = swap ? __builtin_bswap16(pixel16) : pixel16;
    }
    destroy_bitmap(ramp);
    destroy_bitmap(rgb);
    bits_per_pixel_ = layout.bits_per_pixel;
    repaint_all_ = true;
    return true;
}

template <typename Pixel>
Pixel* PresenterPicture::image_row(int y) const {
    return reinterpret_cast<Pixel*>(image_.data + static_cast<size_t>(y) * image_.bytes_per_line);
}

namespace {

template <typename Pixel>
struct PixelTable;
template <>
struct PixelTable<std::uint32_t> {
    static const std::uint32_t* of(const std::uint32_t* table32, const std::uint16_t*) {
        return table32;
    }
};
template <>
struct PixelTable<std::uint16_t> {
    static const std::uint16_t* of(const std::uint32_t*, const std::uint16_t* table16) {
        return table16;
    }
};

}  // namespace

// Converts `columns` pixels of `frame`'s row `y` from `x` on, and keeps
// them as shown. Scaled, each becomes a block: the first image row is
// converted, the others are copies of it.
template <typename Pixel>
void PresenterPicture::convert_run(const BITMAP* frame, int x, int y, int columns) {
    const Pixel* table = PixelTable<Pixel>::of(pixels32_, pixels16_);
    const unsigned char* source = frame->line[y] + x;
    std::memcpy(&shown_[static_cast<size_t>(y) * frame_width_ + x], source,
                static_cast<size_t>(columns));
    const int scale = scale_;
    Pixel* target = image_row<Pixel>(y * scale) + x * scale;
    if (scale == 1) {
        for (int column = 0; column < columns; ++column)
            target[column] = table[source[column]];
        return;
    }
    for (int column = 0; column < columns; ++column) {
        const Pixel pixel = table[source[column]];
        for (int k = 0; k < scale; ++k)
            *target++ = pixel;
    }
    const Pixel* first_row = image_row<Pixel>(y * scale) + x * scale;
    const size_t bytes = static_cast<size_t>(columns) * scale * sizeof(Pixel);
    for (int k = 1; k < scale; ++k)
        std::memcpy(image_row<Pixel>(y * scale + k) + x * scale, first_row, bytes);
}

// One cell's row of 8 pixels. In 32 bits it goes out as two 16-byte
// stores that bypass the cache: the image is far larger than the cache,
// the server reads it from another core, and ordinary stores would first
// fetch every line they write to.
template <typename Pixel>
void PresenterPicture::convert_cell_row(const BITMAP* frame, int x, int y) {
    convert_run<Pixel>(frame, x, y, CELL_SIZE);
}

#if defined(__SSE2__)
namespace {
// Scaled, the cell's row is made as blocks on the stack first and then
// streamed into each of its image rows; this many times at most.
constexpr int MAX_STREAMED_SCALE = 8;
}  // namespace

template <>
void PresenterPicture::convert_cell_row<std::uint32_t>(const BITMAP* frame, int x, int y) {
    const int scale = scale_;
    std::uint32_t* row = image_row<std::uint32_t>(y * scale) + x * scale;
    // Rows of a width that is no multiple of 4 pixels do not start on 16 bytes.
    const bool aligned = reinterpret_cast<std::uintptr_t>(row) % sizeof(__m128i) == 0 &&
                         (scale == 1 || image_.bytes_per_line % sizeof(__m128i) == 0);
    if (!aligned || scale > MAX_STREAMED_SCALE) {
        convert_run<std::uint32_t>(frame, x, y, CELL_SIZE);
        return;
    }
    const unsigned char* source = frame->line[y] + x;
    std::memcpy(&shown_[static_cast<size_t>(y) * frame_width_ + x], source, CELL_SIZE);
    const std::uint32_t* table = pixels32_;
    if (scale == 1) {
        auto* target = reinterpret_cast<__m128i*>(row);
        const auto pixel = [&](int i) { return static_cast<int>(table[source[i]]); };
        _mm_stream_si128(target, _mm_setr_epi32(pixel(0), pixel(1), pixel(2), pixel(3)));
        _mm_stream_si128(target + 1, _mm_setr_epi32(pixel(4), pixel(5), pixel(6), pixel(7)));
        return;
    }
    if (scale == 2) {
        // Each pixel twice, by unpacking four pixels with themselves.
        const auto pixel = [&](int i) { return static_cast<int>(table[source[i]]); };
        const __m128i left = _mm_setr_epi32(pixel(0), pixel(1), pixel(2), pixel(3));
        const __m128i right = _mm_setr_epi32(pixel(4), pixel(5), pixel(6), pixel(7));
        const __m128i doubled[] = {_mm_unpacklo_epi32(left, left), _mm_unpackhi_epi32(left, left),
                                   _mm_unpacklo_epi32(right, right),
                                   _mm_unpackhi_epi32(right, right)};
        for (int k = 0; k < scale; ++k) {
            auto* target =
                reinterpret_cast<__m128i*>(image_row<std::uint32_t>(y * scale + k) + x * scale);
            for (int v = 0; v < 4; ++v)
                _mm_stream_si128(target + v, doubled[v]);
        }
        return;
    }
    alignas(sizeof(__m128i)) std::uint32_t blocks[CELL_SIZE * MAX_STREAMED_SCALE];
    for (int i = 0; i < CELL_SIZE; ++i) {
        const std::uint32_t pixel = table[source[i]];
        for (int k = 0; k < scale; ++k)
            blocks[i * scale + k] = pixel;
    }
    constexpr int PIXELS_PER_VECTOR = sizeof(__m128i) / sizeof(std::uint32_t);
    const int vectors = CELL_SIZE * scale / PIXELS_PER_VECTOR;
    const auto* made = reinterpret_cast<const __m128i*>(blocks);
    for (int k = 0; k < scale; ++k) {
        auto* target =
            reinterpret_cast<__m128i*>(image_row<std::uint32_t>(y * scale + k) + x * scale);
        for (int v = 0; v < vectors; ++v)
            _mm_stream_si128(target + v, _mm_load_si128(made + v));
    }
}
#endif

// Converts the pieces of row `y` (a cell wide, 8 bytes, one word to
// compare) that differ from what was shown and marks their cells in
// changed_cells_. Row by row, so the frame, the copy of what was shown and
// the image are each read in order.
template <typename Pixel>
void PresenterPicture::convert_changed_row(const BITMAP* frame, int y) {
    const unsigned char* now = frame->line[y];
    const unsigned char* before = &shown_[static_cast<size_t>(y) * frame_width_];
    int x = 0;
    for (; x + CELL_SIZE <= frame_width_; x += CELL_SIZE) {
        std::uint64_t a, b;
        static_assert(sizeof a == CELL_SIZE, "one cell row is one 64-bit word");
        std::memcpy(&a, now + x, sizeof a);
        std::memcpy(&b, before + x, sizeof b);
        if (a == b)
            continue;
        convert_cell_row<Pixel>(frame, x, y);
        changed_cells_[x / CELL_SIZE] = 1;
    }
    // The pixels right of the last whole cell.
    const int rest = frame_width_ - x;
    if (rest > 0 && std::memcmp(now + x, before + x, static_cast<size_t>(rest)) != 0) {
        convert_run<Pixel>(frame, x, y, rest);
        changed_cells_[x / CELL_SIZE] = 1;
    }
}

// The spans are kept in frame pixels here and widened to image pixels at
// the end.
template <typename Pixel>
void PresenterPicture::convert(const BITMAP* frame) {
    if (repaint_all_) {
        for (int y = 0; y < frame_height_; ++y)
            convert_run<Pixel>(frame, 0, y, frame_width_);
        spans_.push_back({0, 0, frame_width_, frame_height_});
        return;
    }
    // The changed cells of a band of cells, in spans; unchanged cells
    // inside a span are copied too (the image holds what the window shows
    // there), but a run of SPAN_GAP_CELLS or more of them ends it. A steady
    // rain changes a few cells here and there across the whole width: one
    // span a band would have the server copy nearly the whole picture.
    const int cells = (frame_width_ + CELL_SIZE - 1) / CELL_SIZE;
    for (int y = 0; y < frame_height_; y += CELL_SIZE) {
        const int rows = std::min(CELL_SIZE, frame_height_ - y);
        changed_cells_.assign(static_cast<size_t>(cells), 0);
        for (int row = y; row < y + rows; ++row)
            convert_changed_row<Pixel>(frame, row);
        int cell = 0;
        while (cell < cells) {
            if (!changed_cells_[cell]) {
                ++cell;
                continue;
            }
            const int first = cell;
            int last = cell;
            for (++cell; cell < cells && cell - last <= SPAN_GAP_CELLS; ++cell) {
                if (changed_cells_[cell])
                    last = cell;
            }
            cell = last + 1;
            const int end = std::min(frame_width_, (last + 1) * CELL_SIZE);
            spans_.push_back({first * CELL_SIZE, y, end - first * CELL_SIZE, rows});
        }
    }
}

const std::vector<ImageSpan>& PresenterPicture::update(const BITMAP* frame, int scale,
                                                       const ImageMemory& image) {
    spans_.clear();
    image_ = image;
    if (frame->w != frame_width_ || frame->h != frame_height_ || scale != scale_) {
        frame_width_ = frame->w;
        frame_height_ = frame->h;
        scale_ = scale;
        shown_.assign(static_cast<size_t>(frame->w) * frame->h, 0);
        repaint_all_ = true;
    }
    if (bits_per_pixel_ == TRUECOLOR_BITS_PER_PIXEL) {
        convert<std::uint32_t>(frame);
    } else {
        convert<std::uint16_t>(frame);
    }
    repainted_ = repaint_all_;
    repaint_all_ = false;
#if defined(__SSE2__)
    _mm_sfence();  // the streamed pixels are in memory before anyone is asked to read them
#endif
    for (ImageSpan& span : spans_)
        span = {span.x * scale, span.y * scale, span.width * scale, span.height * scale};
    return spans_;
}
