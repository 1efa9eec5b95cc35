// libpng's writer around the frame: an indexed image, as the frame is one.
#include "frame_image.h"

#include <png.h>

#include <csetjmp>
#include <vector>

namespace {

// One byte a pixel holds any palette index 0..255.
constexpr int PNG_BIT_DEPTH = 8;

// Frees the write and info structs on every return, including the false return after a longjmp.
struct PngWrite {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWrite() { png_destroy_write_struct(&png, &info); }
};

// libpng reports through this and then longjmps; the message is kept.
void on_png_error(png_structp png, png_const_charp message) {
    // The error pointer is the `error` string handed to png_create_write_struct, so the message
    // reaches the caller.
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    png_longjmp(png, 1);
}

// Warnings are dropped; only errors fail the write.
void on_png_warning(png_structp, png_const_charp) {}

}  // namespace

// Allegro's _rgb_scale_6 maps each 6-bit component (0..63) to 8 bits.
std::array<Rgb8, PAL_SIZE> palette_colors(const PALETTE palette) {
    std::array<Rgb8, PAL_SIZE> colors{};
    for (int index = 0; index < PAL_SIZE; ++index) {
        colors[index] = {static_cast<unsigned char>(_rgb_scale_6[palette[index].r]),
                         static_cast<unsigned char>(_rgb_scale_6[palette[index].g]),
                         static_cast<unsigned char>(_rgb_scale_6[palette[index].b])};
    }
    return colors;
}

bool write_frame_png(std::FILE* file, const BITMAP* frame, const PALETTE palette, int scale,
                     std::string& error) {
    PngWrite write;
    write.png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
    if (write.png == nullptr || (write.info = png_create_info_struct(write.png)) == nullptr) {
        error = "cannot start libpng";
        return false;
    }
    // Built before the jump point: nothing with a destructor may be made
    // between setjmp and a longjmp back to it.
    const auto colors = palette_colors(palette);
    std::vector<png_color> plte(PAL_SIZE);
    for (int index = 0; index < PAL_SIZE; ++index)
        plte[index] = {colors[index].r, colors[index].g, colors[index].b};
    // A 320x200 frame at scale 3 is written as 960x600.
    const int width = frame->w * scale;
    const int height = frame->h * scale;
    std::vector<png_byte> row(static_cast<std::size_t>(width));
    // A nonzero return means on_png_error has already stored the message and jumped here.
    if (setjmp(png_jmpbuf(write.png)) != 0)
        return false;
    png_init_io(write.png, file);
    png_set_IHDR(write.png, write.info, static_cast<png_uint_32>(width),
                 static_cast<png_uint_32>(height), PNG_BIT_DEPTH, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(write.png, write.info, plte.data(), PAL_SIZE);
    png_write_info(write.png, write.info);
    // Each source row is widened once into `row`, then written `scale` times to make the block's
    // rows.
    for (int y = 0; y < frame->h; ++y) {
        const unsigned char* source = frame->line[y];
        for (int x = 0; x < frame->w; ++x) {
            for (int k = 0; k < scale; ++k)
                row[static_cast<std::size_t>(x) * scale + k] = source[x];
        }
        for (int k = 0; k < scale; ++k)
            png_write_row(write.png, row.data());
    }
    png_write_end(write.png, nullptr);
    return true;
}
