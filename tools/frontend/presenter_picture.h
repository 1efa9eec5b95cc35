// The picture half of the X11 presenter, with no display: the 8-bit frame
// converted through the palette into an image's memory in the window's
// pixel format (16 or 32 bits), each frame pixel a scale x scale block,
// and only the cells that changed since the frame before. What changed is
// handed back as spans of the image for the window to copy; nothing here
// talks to a server, so it is tested on memory alone.
#pragma once

#include <allegro.h>

#include <cstdint>
#include <string>
#include <vector>

// How the image lays out a pixel: the masks of its components, its size
// and its byte order (as an XImage states them).
struct PixelLayout {
    unsigned long red_mask = 0;
    unsigned long green_mask = 0;
    unsigned long blue_mask = 0;
    int bits_per_pixel = 32;  // 16 or 32
    bool least_significant_first = true;
};

// The memory the frame is converted into: `height` rows of
// `bytes_per_line` bytes, `width` pixels each.
struct ImageMemory {
    char* data = nullptr;
    int bytes_per_line = 0;
    int width = 0;
    int height = 0;
};

// A rectangle of the image that changed, in image pixels.
struct ImageSpan {
    int x, y, width, height;
};

class PresenterPicture {
  public:
    // The image's pixel for each palette index, through the library's own
    // conversion of its 6-bit components. False (with `reason`) when the
    // conversion's bitmaps cannot be made or the layout has another size.
    bool set_palette(const PALETTE palette, const PixelLayout& layout, std::string& reason);

    // The next update converts the whole frame (the image is new, or the
    // window lost what it showed).
    void repaint_all() { repaint_all_ = true; }

    // Converts `frame` into `image`, each pixel a `scale` x `scale` block
    // from the top left (the image at least frame size x scale): all of it
    // after repaint_all() or a new frame size or scale, else only the
    // cells that differ from the last frame. The spans of the image to
    // copy to the window, top to bottom: one for a whole repaint, else
    // the changed cells of each band of cells (8 rows), a span for each
    // group of them not parted by several unchanged cells; none when
    // nothing changed.
    const std::vector<ImageSpan>& update(const BITMAP* frame, int scale, const ImageMemory& image);

    // The last update converted the whole frame.
    bool repainted() const { return repainted_; }

  private:
    template <typename Pixel>
    void convert_run(const BITMAP* frame, int x, int y, int columns);
    template <typename Pixel>
    void convert_cell_row(const BITMAP* frame, int x, int y);
    template <typename Pixel>
    void convert_changed_row(const BITMAP* frame, int y);
    template <typename Pixel>
    void convert(const BITMAP* frame);
    template <typename Pixel>
    Pixel* image_row(int y) const;

    int bits_per_pixel_ = 32;
    std::uint32_t pixels32_[PAL_SIZE] = {};
    std::uint16_t pixels16_[PAL_SIZE] = {};
    ImageMemory image_;
    bool repaint_all_ = true;
    bool repainted_ = false;
    // The frame last converted, frame_width_ x frame_height_, each of its
    // pixels shown as a scale_ x scale_ block from the top left. (Enlarged
    // by the server through the RENDER extension instead, the frames cost
    // the server more than the enlarging saves here: bench/README.md.)
    std::vector<unsigned char> shown_;
    int frame_width_ = 0;
    int frame_height_ = 0;
    int scale_ = 1;
    std::vector<ImageSpan> spans_;
    // Of the band being converted: 1 for each cell that changed.
    std::vector<unsigned char> changed_cells_;
};
