// The animated WebP, through libwebp's animation encoder, which finds the
// rectangle that changed and the cheapest way to store it by itself. The
// frame goes in as ARGB in the palette's colours; lossless unless a
// quality is asked for. The encoder holds the animation in memory until
// it is assembled and written at the end.
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdint>

#include "frame_image.h"
#include "frame_writers.h"

namespace {

constexpr long MILLISECONDS_PER_SECOND = 1000;
constexpr std::uint32_t OPAQUE = 0xff000000u;
constexpr int RED_SHIFT = 16;
constexpr int GREEN_SHIFT = 8;
// The lossless presets go from 0 (fastest) to 9 (smallest). The frames are
// few colours in large flat areas; a cheap level keeps most of the gain
// (bench/README.md, "Recording").
constexpr int LOSSLESS_LEVEL = 1;
// The lossy encoder's speed, 0 (fastest) to 6.
constexpr int LOSSY_METHOD = 2;

class WebpWriter : public FrameWriter {
  public:
    WebpWriter(std::FILE* file, const RecordingFormat& format, const PALETTE palette)
        : file_(file), format_(format) {
        const auto colors = palette_colors(palette);
        for (int i = 0; i < PAL_SIZE; ++i) {
            argb_[i] = OPAQUE | static_cast<std::uint32_t>(colors[i].r) << RED_SHIFT |
                       static_cast<std::uint32_t>(colors[i].g) << GREEN_SHIFT | colors[i].b;
        }
        WebPPictureInit(&picture_);
        picture_.use_argb = 1;
        picture_.width = format.frame_width * format.scale;
        picture_.height = format.frame_height * format.scale;
    }

    ~WebpWriter() override {
        WebPPictureFree(&picture_);
        if (encoder_ != nullptr)
            WebPAnimEncoderDelete(encoder_);
    }

    bool add_frame(const BITMAP* frame, long index, std::string& reason) override {
        if (index == 0 && !start(reason))
            return false;
        const int scale = format_.scale;
        for (int y = 0; y < frame->h; ++y) {
            const unsigned char* source = frame->line[y];
            for (int k = 0; k < scale; ++k) {
                std::uint32_t* row = picture_.argb + static_cast<std::ptrdiff_t>(y * scale + k) *
                                                         picture_.argb_stride;
                for (int x = 0; x < frame->w; ++x) {
                    const std::uint32_t color = argb_[source[x]];
                    for (int j = 0; j < scale; ++j)
                        row[x * scale + j] = color;
                }
            }
        }
        if (!WebPAnimEncoderAdd(encoder_, &picture_, milliseconds_at(index), &config_)) {
            reason = std::string("WebP encoder: ") + WebPAnimEncoderGetError(encoder_);
            return false;
        }
        return true;
    }

    bool finish(long frames, std::string& reason) override {
        WebPData data;
        WebPDataInit(&data);
        if (!WebPAnimEncoderAdd(encoder_, nullptr, milliseconds_at(frames), nullptr) ||
            !WebPAnimEncoderAssemble(encoder_, &data)) {
            reason = std::string("WebP encoder: ") + WebPAnimEncoderGetError(encoder_);
            WebPDataClear(&data);
            return false;
        }
        const bool written = write_bytes(file_, data.bytes, data.size, reason);
        WebPDataClear(&data);
        return written;
    }

  private:
    // Frame k starts at k / fps seconds, rounded down to a millisecond.
    int milliseconds_at(long index) const {
        return static_cast<int>(index * MILLISECONDS_PER_SECOND / format_.fps);
    }

    bool start(std::string& reason) {
        WebPAnimEncoderOptions options;
        if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config_)) {
            reason = "libwebp is not the version it was built with";
            return false;
        }
        options.anim_params.loop_count = 0;  // forever
        if (format_.webp_quality < 0) {
            // Trying every way to store each frame's change (against the
            // frame before or a key frame, whole or as a rectangle) made
            // lossless recordings a quarter smaller for half as much time
            // again; lossy ones gained nothing, nor from mixing lossless
            // and lossy frames, at four times the time.
            options.minimize_size = 1;
            WebPConfigLosslessPreset(&config_, LOSSLESS_LEVEL);
        } else {
            config_.quality = static_cast<float>(format_.webp_quality);
            config_.method = LOSSY_METHOD;
        }
        encoder_ = WebPAnimEncoderNew(picture_.width, picture_.height, &options);
        if (encoder_ == nullptr || !WebPPictureAlloc(&picture_)) {
            reason = "out of memory for the WebP encoder";
            return false;
        }
        return true;
    }

    std::FILE* file_;
    RecordingFormat format_;
    std::uint32_t argb_[PAL_SIZE];
    WebPPicture picture_;
    WebPConfig config_;
    WebPAnimEncoder* encoder_ = nullptr;
};

}  // namespace

std::unique_ptr<FrameWriter> make_webp_writer(std::FILE* file, const RecordingFormat& format,
                                              const PALETTE palette) {
    return std::make_unique<WebpWriter>(file, format, palette);
}
