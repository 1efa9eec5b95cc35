// Palette-indexed frames as 4:2:0 planes in BT.601 limited range: the one
// conversion every video output (the YUV4MPEG2 stream, MP4, WebM) uses, so
// they all show the same colours.
#pragma once

#include <allegro.h>

#include <vector>

struct RecordingFormat;

// Where the planes of one picture go: each plane's first byte and the
// bytes from one row to the next.
struct YuvPlanes {
    unsigned char* y = nullptr;
    int y_stride = 0;
    unsigned char* cb = nullptr;
    int cb_stride = 0;
    unsigned char* cr = nullptr;
    int cr_stride = 0;
};

class YuvConverter {
  public:
    YuvConverter(const RecordingFormat& format, const PALETTE palette);

    // The picture's size (the frame's times the scale) and its chroma
    // planes' (half of it, rounded up).
    int width() const { return width_; }
    int height() const { return height_; }
    int chroma_width() const { return (width_ + 1) / 2; }
    int chroma_height() const { return (height_ + 1) / 2; }

    // Writes `frame` (each pixel a scale x scale block) into `planes`.
    void convert(const BITMAP* frame, const YuvPlanes& planes);

  private:
    int scale_, width_, height_;
    unsigned char luma_[PAL_SIZE];
    double cb_[PAL_SIZE];
    double cr_[PAL_SIZE];
    std::vector<unsigned char> indexes_;  // the picture's palette indexes, rows packed
};
