// The YUV4MPEG2 stream that ffmpeg, x264 and other encoders read as it is:
// a header line, then "FRAME" and the planes of each frame.
//
// The planes are 4:2:0 with the chroma sited between the four pixels it
// covers ("C420jpeg"), which every encoder and player takes without a
// conversion of its own. Each palette colour (R, G, B from 0 to 255) goes
// through the BT.601 matrix into limited ("studio") range:
//   Y  = 16  + ( 65.481 R + 128.553 G +  24.966 B) / 255
//   Cb = 128 + (-37.797 R -  74.203 G + 112.000 B) / 255
//   Cr = 128 + (112.000 R -  93.786 G -  18.214 B) / 255
// Y is rounded to the nearest whole number for each pixel; Cb and Cr are
// the mean of the exact values of the pixels a chroma sample covers (four,
// or fewer at an odd right or bottom edge), rounded once.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "frame_image.h"
#include "frame_writers.h"

namespace {

constexpr const char* FRAME_MARK = "FRAME\n";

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

class Y4mWriter : public FrameWriter {
  public:
    Y4mWriter(std::FILE* file, const RecordingFormat& format, const PALETTE palette)
        : file_(file),
          format_(format),
          width_(format.frame_width * format.scale),
          height_(format.frame_height * format.scale),
          chroma_width_((width_ + 1) / 2),
          chroma_height_((height_ + 1) / 2) {
        const auto colors = palette_colors(palette);
        for (int i = 0; i < PAL_SIZE; ++i) {
            const Bt601 yuv = bt601_limited(colors[i]);
            luma_[i] = rounded(yuv.y);
            cb_[i] = yuv.cb;
            cr_[i] = yuv.cr;
        }
        const std::size_t luma_size = static_cast<std::size_t>(width_) * height_;
        const std::size_t chroma_size = static_cast<std::size_t>(chroma_width_) * chroma_height_;
        frame_bytes_.resize(std::char_traits<char>::length(FRAME_MARK) + luma_size +
                            2 * chroma_size);
        indexes_.resize(luma_size);
    }

    bool add_frame(const BITMAP* frame, long index, std::string& reason) override {
        if (index == 0 && !write_header(reason))
            return false;
        expand(frame);
        unsigned char* out = frame_bytes_.data();
        for (const char* mark = FRAME_MARK; *mark != '\0'; ++mark)
            *out++ = static_cast<unsigned char>(*mark);
        for (const unsigned char palette_index : indexes_)
            *out++ = luma_[palette_index];
        unsigned char* cb_plane = out;
        unsigned char* cr_plane = out + static_cast<std::size_t>(chroma_width_) * chroma_height_;
        for (int cy = 0; cy < chroma_height_; ++cy) {
            const int rows = std::min(2, height_ - 2 * cy);
            for (int cx = 0; cx < chroma_width_; ++cx) {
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
                *cb_plane++ = rounded(cb / count);
                *cr_plane++ = rounded(cr / count);
            }
        }
        return write_bytes(file_, frame_bytes_.data(), frame_bytes_.size(), reason);
    }

    bool finish(long, std::string&) override { return true; }

  private:
    bool write_header(std::string& reason) {
        const std::string header = "YUV4MPEG2 W" + std::to_string(width_) + " H" +
                                   std::to_string(height_) + " F" + std::to_string(format_.fps) +
                                   ":1 Ip A1:1 C420jpeg XYSCSS=420JPEG XCOLORRANGE=LIMITED\n";
        return write_bytes(file_, header.data(), header.size(), reason);
    }

    // The output picture's palette indexes, each frame pixel a
    // scale x scale block.
    void expand(const BITMAP* frame) {
        const int scale = format_.scale;
        unsigned char* out = indexes_.data();
        for (int y = 0; y < height_; ++y) {
            const unsigned char* source = frame->line[y / scale];
            for (int x = 0; x < width_; ++x)
                *out++ = source[x / scale];
        }
    }

    std::FILE* file_;
    RecordingFormat format_;
    int width_, height_, chroma_width_, chroma_height_;
    unsigned char luma_[PAL_SIZE];
    double cb_[PAL_SIZE];
    double cr_[PAL_SIZE];
    std::vector<unsigned char> indexes_;
    std::vector<unsigned char> frame_bytes_;
};

}  // namespace

std::unique_ptr<FrameWriter> make_y4m_writer(std::FILE* file, const RecordingFormat& format,
                                             const PALETTE palette) {
    return std::make_unique<Y4mWriter>(file, format, palette);
}
