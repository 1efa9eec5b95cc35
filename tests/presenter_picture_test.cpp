// The presenter's picture on memory alone, no X server: every frame pixel
// becomes a scale x scale block of the image in the pixel format the
// window asks for (32-bit and 16-bit layouts), converted through the
// palette as the library converts it; after the first frame only the
// cells that changed are written again, and the spans handed back cover
// exactly the bands of cells that changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "presenter_picture.h"
#include "support/unit_test_support.h"

namespace {

constexpr int CELL = 8;
// The image's bytes before a conversion; in 32 bits no converted pixel
// looks so (its top byte is 0), and a 16-bit pixel that happened to would
// only make that cell's check weaker.
constexpr unsigned char UNTOUCHED = 0xAB;

// A palette whose every index has its own colour, so a pixel converted
// through the wrong index shows.
void make_distinct_palette(PALETTE palette) {
    for (int index = 0; index < PAL_SIZE; ++index) {
        palette[index].r = static_cast<unsigned char>(index & 63);
        palette[index].g = static_cast<unsigned char>((index * 7) & 63);
        palette[index].b = static_cast<unsigned char>((index >> 2) & 63);
    }
}

struct Layout {
    const char* name;
    PixelLayout pixels;
};

// What the image must hold for `index`: each 6-bit component widened to
// 8 bits as the library widens it (_rgb_scale_6), cut to the mask's bits
// and shifted into it.
std::uint32_t expected_pixel(const PALETTE palette, int index, const PixelLayout& layout) {
    const auto place = [](int component6, unsigned long mask) {
        const int value8 = _rgb_scale_6[component6];
        int shift = 0, bits = 0;
        while (((mask >> shift) & 1) == 0)
            ++shift;
        while (((mask >> (shift + bits)) & 1) != 0)
            ++bits;
        return (static_cast<unsigned long>(value8 >> (8 - bits)) << shift) & mask;
    };
    return static_cast<std::uint32_t>(place(palette[index].r, layout.red_mask) |
                                      place(palette[index].g, layout.green_mask) |
                                      place(palette[index].b, layout.blue_mask));
}

struct Image {
    std::vector<std::uint64_t> storage;  // 8-byte aligned rows, as an XImage's
    ImageMemory memory;

    Image(int width, int height, int bits_per_pixel) {
        // Rows padded to 16 bytes and then some, so no row is as wide as
        // its pixels.
        const int bytes_per_line = (width * bits_per_pixel / 8 + 15) / 16 * 16 + 16;
        storage.assign(static_cast<size_t>(bytes_per_line) * height / 8 + 2, 0);
        memory = {reinterpret_cast<char*>(storage.data()), bytes_per_line, width, height};
        fill_untouched();
    }
    void fill_untouched() {
        std::memset(memory.data, UNTOUCHED,
                    static_cast<size_t>(memory.bytes_per_line) * memory.height);
    }
    std::uint32_t at(int x, int y, int bits_per_pixel) const {
        const char* row = memory.data + static_cast<size_t>(y) * memory.bytes_per_line;
        if (bits_per_pixel == 32) {
            std::uint32_t pixel;
            std::memcpy(&pixel, row + x * 4, 4);
            return pixel;
        }
        std::uint16_t pixel;
        std::memcpy(&pixel, row + x * 2, 2);
        return pixel;
    }
};

std::uint32_t untouched_pixel(int bits_per_pixel) {
    return bits_per_pixel == 32 ? 0xABABABABu : 0xABABu;
}

class PictureOnMemory : public ::testing::TestWithParam<Layout> {
  protected:
    void SetUp() override {
        make_distinct_palette(palette_);
        std::string reason;
        ASSERT_TRUE(picture_.set_palette(palette_, GetParam().pixels, reason)) << reason;
    }

    int bits() const { return GetParam().pixels.bits_per_pixel; }

    // Every pixel of the image's top left frame x scale: frame's pixel
    // converted; with `changed_rows` given, only the cell rows (8 pixels of
    // one frame row, the unit the diff compares) marked in it, the others
    // untouched.
    void expect_image(const Image& image, const BITMAP* frame, int scale,
                      const std::vector<bool>* changed_rows = nullptr) {
        const int columns = (frame->w + CELL - 1) / CELL;
        for (int y = 0; y < frame->h * scale; ++y) {
            for (int x = 0; x < frame->w * scale; ++x) {
                const int fx = x / scale, fy = y / scale;
                const bool written =
                    changed_rows == nullptr || (*changed_rows)[fy * columns + fx / CELL];
                const std::uint32_t expected =
                    written ? expected_pixel(palette_, frame->line[fy][fx], GetParam().pixels)
                            : untouched_pixel(bits());
                ASSERT_EQ(image.at(x, y, bits()), expected)
                    << "image pixel " << x << "," << y << " at scale " << scale;
            }
        }
    }

    PALETTE palette_;
    PresenterPicture picture_;
};

// The first frame is converted whole, as one span, at every scale; the
// width and height are no multiple of a cell.
TEST_P(PictureOnMemory, FirstFrameIsConvertedWholeAsBlocks) {
    constexpr int WIDTH = 21, HEIGHT = 11;
    for (int scale = 1; scale <= 3; ++scale) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        PresenterPicture picture;
        std::string reason;
        ASSERT_TRUE(picture.set_palette(palette_, GetParam().pixels, reason));
        BitmapPtr frame = make_bitmap(WIDTH, HEIGHT);
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x)
                frame->line[y][x] = static_cast<unsigned char>((x * 37 + y * 11) % PAL_SIZE);
        }
        Image image(WIDTH * scale, HEIGHT * scale, bits());
        const std::vector<ImageSpan> spans = picture.update(frame.get(), scale, image.memory);
        ASSERT_EQ(spans.size(), 1u);
        EXPECT_EQ(spans[0].x, 0);
        EXPECT_EQ(spans[0].y, 0);
        EXPECT_EQ(spans[0].width, WIDTH * scale);
        EXPECT_EQ(spans[0].height, HEIGHT * scale);
        EXPECT_TRUE(picture.repainted());
        expect_image(image, frame.get(), scale);
    }
}

// After the first frame only the cell rows that changed are written: one
// inside, the columns right of the last whole cell, the last band (fewer
// rows than a cell); the spans are one per band, over the changed cells,
// in image pixels. Nothing changed: nothing written, no span.
TEST_P(PictureOnMemory, LaterFramesWriteOnlyTheChangedCells) {
    constexpr int WIDTH = 21, HEIGHT = 19;  // cells of 8: 2 whole + 5 columns; 2 bands + 3 rows
    constexpr int COLUMNS = 3;
    for (int scale = 1; scale <= 3; ++scale) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        PresenterPicture picture;
        std::string reason;
        ASSERT_TRUE(picture.set_palette(palette_, GetParam().pixels, reason));
        std::mt19937 random(7);
        BitmapPtr frame = make_bitmap(WIDTH, HEIGHT);
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x)
                frame->line[y][x] = static_cast<unsigned char>(random() % PAL_SIZE);
        }
        Image image(WIDTH * scale, HEIGHT * scale, bits());
        picture.update(frame.get(), scale, image.memory);

        image.fill_untouched();
        EXPECT_TRUE(picture.update(frame.get(), scale, image.memory).empty());
        EXPECT_FALSE(picture.repainted());
        std::vector<bool> none(COLUMNS * HEIGHT, false);
        expect_image(image, frame.get(), scale, &none);

        // Band 0: the cell at column 1; band 1: the rest columns (cell 2);
        // band 2 (3 rows): cells 0 and 2.
        const struct { int x, y; } changes[] = {{12, 3}, {19, 8}, {2, 17}, {20, 18}};
        for (const auto& change : changes)
            frame->line[change.y][change.x] =
                static_cast<unsigned char>(frame->line[change.y][change.x] + 1);
        std::vector<bool> changed(COLUMNS * HEIGHT, false);
        for (const auto& change : changes)
            changed[change.y * COLUMNS + change.x / CELL] = true;
        const std::vector<ImageSpan> spans = picture.update(frame.get(), scale, image.memory);
        expect_image(image, frame.get(), scale, &changed);

        const int s = scale;
        ASSERT_EQ(spans.size(), 3u);
        const ImageSpan expected[] = {
            {8 * s, 0, 8 * s, 8 * s}, {16 * s, 8 * s, 5 * s, 8 * s}, {0, 16 * s, 21 * s, 3 * s}};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(spans[i].x, expected[i].x) << "span " << i;
            EXPECT_EQ(spans[i].y, expected[i].y) << "span " << i;
            EXPECT_EQ(spans[i].width, expected[i].width) << "span " << i;
            EXPECT_EQ(spans[i].height, expected[i].height) << "span " << i;
        }
    }
}

// Changed cells of one band far apart are copied as spans of their own: a
// few unchanged cells between two changed ones are copied along, eight or
// more part them. One cell changed at the right edge is one span.
TEST_P(PictureOnMemory, ChangedCellsFarApartAreSpansOfTheirOwn) {
    constexpr int CELLS = 30, WIDTH = CELLS * CELL, HEIGHT = CELL;
    BitmapPtr frame = make_bitmap(WIDTH, HEIGHT, 5);
    Image image(WIDTH, HEIGHT, bits());
    picture_.update(frame.get(), 1, image.memory);
    // Cells 0 and 8 (seven unchanged between), 17 (eight between), 29.
    const int changed_cells[] = {0, 8, 17, 29};
    std::vector<bool> changed(CELLS * HEIGHT, false);
    for (int cell : changed_cells) {
        frame->line[3][cell * CELL + 4] = 6;
        changed[3 * CELLS + cell] = true;
    }
    image.fill_untouched();
    const std::vector<ImageSpan> spans = picture_.update(frame.get(), 1, image.memory);
    expect_image(image, frame.get(), 1, &changed);
    const ImageSpan expected[] = {
        {0, 0, 9 * CELL, CELL}, {17 * CELL, 0, CELL, CELL}, {29 * CELL, 0, CELL, CELL}};
    ASSERT_EQ(spans.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(spans[i].x, expected[i].x) << "span " << i;
        EXPECT_EQ(spans[i].width, expected[i].width) << "span " << i;
        EXPECT_EQ(spans[i].y, 0) << "span " << i;
        EXPECT_EQ(spans[i].height, CELL) << "span " << i;
    }
}

// A new scale or frame size, or repaint_all(), converts everything again.
TEST_P(PictureOnMemory, RepaintAndNewScaleConvertTheWholeFrame) {
    BitmapPtr frame = make_bitmap(16, 8, 5);
    Image image(48, 24, bits());
    picture_.update(frame.get(), 1, image.memory);
    image.fill_untouched();
    picture_.repaint_all();
    EXPECT_EQ(picture_.update(frame.get(), 1, image.memory).size(), 1u);
    expect_image(image, frame.get(), 1);
    image.fill_untouched();
    EXPECT_EQ(picture_.update(frame.get(), 3, image.memory).size(), 1u);
    expect_image(image, frame.get(), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PictureOnMemory,
    ::testing::Values(Layout{"rgb888_in_32", {0xff0000, 0x00ff00, 0x0000ff, 32, true}},
                      Layout{"bgr888_in_32", {0x0000ff, 0x00ff00, 0xff0000, 32, true}},
                      Layout{"rgb565_in_16", {0xf800, 0x07e0, 0x001f, 16, true}}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

TEST(PictureOnMemory, RefusesOtherPixelSizes) {
    PALETTE palette;
    make_distinct_palette(palette);
    PresenterPicture picture;
    std::string reason;
    EXPECT_FALSE(picture.set_palette(palette, {0xff0000, 0xff00, 0xff, 24, true}, reason));
    EXPECT_EQ(reason, "the display's 24 bits a pixel are not supported (16 or 32)");
}

}  // namespace
