// The animated GIF, through giflib. The frame is an 8-bit indexed image
// already, and the palette's 256 colours are the GIF's global colour
// table, so nothing is quantised: the file is lossless. The first frame is
// stored whole; each later one stores only the rectangle around what
// changed and leaves the rest of the canvas as it was (disposal "do not
// dispose"). The unchanged pixels inside the rectangle are stored as they
// are, not as a transparent index: they are mostly runs of black between
// glyphs, which compress as well as transparent runs would, and marking
// them made a ten-second recording 13 % larger, not smaller.
#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "frame_image.h"
#include "frame_writers.h"

namespace {

constexpr int GIF_COLOR_BITS = 8;
constexpr int GIF_BACKGROUND_INDEX = 0;
constexpr long CENTISECONDS_PER_SECOND = 100;
// The Netscape application extension that makes the animation loop.
constexpr char LOOP_APPLICATION[] = "NETSCAPE2.0";
constexpr int LOOP_APPLICATION_LENGTH = 11;
constexpr unsigned char LOOP_FOREVER[] = {1, 0, 0};  // sub-block 1, count 0 (little-endian)
constexpr int GRAPHICS_CONTROL_LENGTH = 4;

// Where giflib's output goes, and the first failure's errno.
struct GifSink {
    std::FILE* file = nullptr;
    int error_number = 0;
};

int write_gif_bytes(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* sink = static_cast<GifSink*>(gif->UserData);
    errno = 0;
    const std::size_t written = std::fwrite(bytes, 1, static_cast<std::size_t>(length), sink->file);
    if (written != static_cast<std::size_t>(length) && sink->error_number == 0)
        sink->error_number = errno != 0 ? errno : EIO;
    return static_cast<int>(written);
}

// The part of the frame to store, in frame pixels.
struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
};

// The smallest rectangle holding every pixel of `frame` that differs from
// `previous` (same size, rows packed); 1 x 1 at the top left when none
// does, as every frame needs an image to carry its delay.
Rect changed_rect(const BITMAP* frame, const std::vector<unsigned char>& previous) {
    const int width = frame->w;
    int left = width, right = -1, top = -1, bottom = -1;
    for (int y = 0; y < frame->h; ++y) {
        const unsigned char* now = frame->line[y];
        const unsigned char* before = previous.data() + static_cast<std::size_t>(y) * width;
        if (std::memcmp(now, before, static_cast<std::size_t>(width)) == 0)
            continue;
        if (top < 0)
            top = y;
        bottom = y;
        int first = 0;
        while (now[first] == before[first])
            ++first;
        int last = width - 1;
        while (now[last] == before[last])
            --last;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (top < 0)
        return Rect{0, 0, 1, 1};
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

class GifWriter : public FrameWriter {
  public:
    GifWriter(std::FILE* file, const RecordingFormat& format, const PALETTE palette)
        : format_(format), colors_(palette_colors(palette)) {
        sink_.file = file;
        previous_.resize(static_cast<std::size_t>(format.frame_width) * format.frame_height);
        row_.resize(static_cast<std::size_t>(format.frame_width) * format.scale);
    }

    ~GifWriter() override {
        if (gif_ != nullptr)
            EGifCloseFile(gif_, nullptr);
    }

    bool add_frame(const BITMAP* frame, long index, std::string& reason) override {
        if (index == 0 && !start(reason))
            return false;
        const Rect rect =
            index == 0 ? Rect{0, 0, frame->w, frame->h} : changed_rect(frame, previous_);
        const int scale = format_.scale;

        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.UserInputFlag = false;
        control.DelayTime = static_cast<int>(centiseconds_at(index + 1) - centiseconds_at(index));
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[GRAPHICS_CONTROL_LENGTH];
        EGifGCBToExtension(&control, extension);
        if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, GRAPHICS_CONTROL_LENGTH, extension) ==
                GIF_ERROR ||
            EGifPutImageDesc(gif_, rect.left * scale, rect.top * scale, rect.width * scale,
                             rect.height * scale, false, nullptr) == GIF_ERROR) {
            return failed(reason);
        }
        const int row_length = rect.width * scale;
        for (int y = rect.top; y < rect.top + rect.height; ++y) {
            const unsigned char* source = frame->line[y] + rect.left;
            for (int x = 0; x < rect.width; ++x)
                std::fill_n(row_.begin() + static_cast<std::ptrdiff_t>(x) * scale, scale,
                            source[x]);
            for (int k = 0; k < scale; ++k) {
                if (EGifPutLine(gif_, row_.data(), row_length) == GIF_ERROR)
                    return failed(reason);
            }
        }
        for (int y = 0; y < frame->h; ++y) {
            std::memcpy(previous_.data() + static_cast<std::size_t>(y) * frame->w, frame->line[y],
                        static_cast<std::size_t>(frame->w));
        }
        return true;
    }

    bool finish(long, std::string& reason) override {
        int error = 0;
        const int closed = EGifCloseFile(gif_, &error);
        gif_ = nullptr;
        if (closed == GIF_ERROR) {
            reason =
                sink_.error_number != 0 ? std::strerror(sink_.error_number) : GifErrorString(error);
            return false;
        }
        return true;
    }

  private:
    // Frame k starts at k / fps seconds, rounded down to a hundredth: the
    // delays add up to the exact times, never drifting.
    long centiseconds_at(long index) const { return index * CENTISECONDS_PER_SECOND / format_.fps; }

    // The screen, the colour table and the loop.
    bool start(std::string& reason) {
        int error = 0;
        gif_ = EGifOpen(&sink_, write_gif_bytes, &error);
        if (gif_ == nullptr) {
            reason = GifErrorString(error);
            return false;
        }
        EGifSetGifVersion(gif_, true);
        GifColorType table[PAL_SIZE];
        for (int i = 0; i < PAL_SIZE; ++i)
            table[i] = {colors_[i].r, colors_[i].g, colors_[i].b};
        ColorMapObject* map = GifMakeMapObject(PAL_SIZE, table);
        if (map == nullptr) {
            reason = "cannot make the colour table";
            return false;
        }
        const int width = format_.frame_width * format_.scale;
        const int height = format_.frame_height * format_.scale;
        const int described =
            EGifPutScreenDesc(gif_, width, height, GIF_COLOR_BITS, GIF_BACKGROUND_INDEX, map);
        GifFreeMapObject(map);
        if (described == GIF_ERROR ||
            EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(gif_, LOOP_APPLICATION_LENGTH, LOOP_APPLICATION) == GIF_ERROR ||
            EGifPutExtensionBlock(gif_, sizeof LOOP_FOREVER, LOOP_FOREVER) == GIF_ERROR ||
            EGifPutExtensionTrailer(gif_) == GIF_ERROR) {
            return failed(reason);
        }
        return true;
    }

    bool failed(std::string& reason) const {
        reason = sink_.error_number != 0 ? std::strerror(sink_.error_number)
                                         : GifErrorString(gif_->Error);
        return false;
    }

    RecordingFormat format_;
    std::array<Rgb8, PAL_SIZE> colors_;
    GifSink sink_;
    GifFileType* gif_ = nullptr;
    std::vector<unsigned char> previous_;  // the canvas as the last frame left it
    std::vector<GifPixelType> row_;
};

}  // namespace

std::unique_ptr<FrameWriter> make_gif_writer(std::FILE* file, const RecordingFormat& format,
                                             const PALETTE palette) {
    return std::make_unique<GifWriter>(file, format, palette);
}
