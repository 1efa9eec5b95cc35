// The planes are 4:2:0 with the chroma sited between the four pixels it
// covers ("C420jpeg" in a YUV4MPEG2 header, "center" in an MP4's), which
// every encoder and player takes without a conversion of its own. Each
// palette colour (R, G, B from 0 to 255) goes through the BT.601 matrix
// into limited ("studio") range:
//   Y  = 16  + ( 65.481 R + 128.553 G +  24.966 B) / 255
//   Cb = 128 + (-37.797 R -  74.203 G + 112.000 B) / 255
//   Cr = 128 + (112.000 R -  93.786 G -  18.214 B) / 255
// Y is rounded to the nearest whole number for each pixel; Cb and Cr are
// the mean of the exact values of the pixels a chroma sample covers (four,
// or fewer at an odd right or bottom edge), rounded once.
#include "yuv_frame.h"

#include <algorithm>
#include <cmath>

#include "frame_image.h"
#include "frame_writers.h"

namespace {

struct Bt601 {
    double y, cb, cr;
};

Bt601 bt601_limited(const Rgb8& color) {
    const double r = color.r, g = color.g, b = color.b;
    constexpr double FULL = 255.0;
    return {16.0 + (65.481 * r + 128.553 * g + 24.966 * b) / FULL,
            128.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / FULL,
            128.0 + (112.0 * r - 93.786 * g - 18.214 * b) / FULL};
}

unsigned char rounded(double value) {
    return static_cast<unsigned char>(std::floor(value + 0.5));
}

}  // namespace

YuvConverter::YuvConverter(const RecordingFormat& format, const PALETTE palette)
    : scale_(format.scale),
      width_(format.frame_width * format.scale),
      height_(format.frame_height * format.scale) {
    const auto colors = palette_colors(palette);
    for (int i = 0; i < PAL_SIZE; ++i) {
        const Bt601 yuv = bt601_limited(colors[i]);
        luma_[i] = rounded(yuv.y);
        cb_[i] = yuv.cb;
        cr_[i] = yuv.cr;
    }
    indexes_.resize(static_cast<std::size_t>(width_) * height_);
}

void YuvConverter::convert(const BITMAP* frame, const YuvPlanes& planes) {
    unsigned char* index = indexes_.data();
    for (int y = 0; y < height_; ++y) {
        const unsigned char* source = frame->line[y / scale_];
        unsigned char* luma = planes.y + static_cast<std::ptrdiff_t>(y) * planes.y_stride;
        for (int x = 0; x < width_; ++x) {
            *index = source[x / scale_];
            *luma++ = luma_[*index++];
        }
    }
    for (int cy = 0; cy < chroma_height(); ++cy) {
        const int rows = std::min(2, height_ - 2 * cy);
        unsigned char* cb_row = planes.cb + static_cast<std::ptrdiff_t>(cy) * planes.cb_stride;
        unsigned char* cr_row = planes.cr + static_cast<std::ptrdiff_t>(cy) * planes.cr_stride;
        for (int cx = 0; cx < chroma_width(); ++cx) {
            const int columns = std::min(2, width_ - 2 * cx);
            double cb = 0.0, cr = 0.0;
            for (int dy = 0; dy < rows; ++dy) {
                const unsigned char* row =
                    indexes_.data() + static_cast<std::size_t>(2 * cy + dy) * width_ + 2 * cx;
                for (int dx = 0; dx < columns; ++dx) {
                    cb += cb_[row[dx]];
                    cr += cr_[row[dx]];
                }
            }
            const double count = rows * columns;
            cb_row[cx] = rounded(cb / count);
            cr_row[cx] = rounded(cr / count);
        }
    }
}
