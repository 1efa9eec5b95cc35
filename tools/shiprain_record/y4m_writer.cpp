// The YUV4MPEG2 stream that ffmpeg, x264 and other encoders read as it is:
// a header line, then "FRAME" and the planes of each frame, converted as
// yuv_frame.cpp says.
#include <string>
#include <vector>

#include "frame_writers.h"
#include "yuv_frame.h"

namespace {

constexpr const char* FRAME_MARK = "FRAME\n";

class Y4mWriter : public FrameWriter {
  public:
    // Lays out one buffer as "FRAME\n" followed by the Y, Cb and Cr planes with no padding, so
    // each frame goes out in a single write. For a 641 x 361 picture the chroma planes are 321 x
    // 181, so the buffer is 6 + 231401 + 2 x 58101 = 347609 bytes.
    Y4mWriter(std::FILE* file, const RecordingFormat& format, const PALETTE palette)
        : file_(file), format_(format), yuv_(format, palette) {
        const std::size_t luma_size = static_cast<std::size_t>(yuv_.width()) * yuv_.height();
        const std::size_t chroma_size =
            static_cast<std::size_t>(yuv_.chroma_width()) * yuv_.chroma_height();
        mark_size_ = std::char_traits<char>::length(FRAME_MARK);
        frame_bytes_.resize(mark_size_ + luma_size + 2 * chroma_size);
        // The mark is copied once here; convert only overwrites the plane bytes after it, so every
        // later frame still starts with it.
        std::copy(FRAME_MARK, FRAME_MARK + mark_size_, frame_bytes_.begin());
        YuvPlanes& planes = planes_;
        planes.y = frame_bytes_.data() + mark_size_;
        planes.y_stride = yuv_.width();
        planes.cb = planes.y + luma_size;
        planes.cb_stride = yuv_.chroma_width();
        planes.cr = planes.cb + chroma_size;
        planes.cr_stride = yuv_.chroma_width();
    }

    // The header goes out only when the index is 0, so the first frame a caller passes must carry
    // index 0.
    bool add_frame(const BITMAP* frame, long index, std::string& reason) override {
        if (index == 0 && !write_header(reason))
            return false;
        yuv_.convert(frame, planes_);
        return write_bytes(file_, frame_bytes_.data(), frame_bytes_.size(), reason);
    }

    // YUV4MPEG2 has no trailer, so there is nothing left to write at the end.
    bool finish(long, std::string&) override { return true; }

  private:
    bool write_header(std::string& reason) {
        // Declares the fps as a rate of fps:1, progressive frames, square pixels, and 4:2:0 with
        // centred chroma in limited range, which matches the planes YuvConverter writes.
        const std::string header = "YUV4MPEG2 W" + std::to_string(yuv_.width()) + " H" +
                                   std::to_string(yuv_.height()) + " F" +
                                   std::to_string(format_.fps) +
                                   ":1 Ip A1:1 C420jpeg XYSCSS=420JPEG XCOLORRANGE=LIMITED\n";
        return write_bytes(file_, header.data(), header.size(), reason);
    }

    std::FILE* file_;
    RecordingFormat format_;
    YuvConverter yuv_;
    std::size_t mark_size_ = 0;
    std::vector<unsigned char> frame_bytes_;  // "FRAME\n" and the planes
    // These pointers point into frame_bytes_, so they stay valid only while that buffer is neither
    // resized nor moved.
    YuvPlanes planes_;
};

}  // namespace

std::unique_ptr<FrameWriter> make_y4m_writer(std::FILE* file, const RecordingFormat& format,
                                             const PALETTE palette) {
    return std::make_unique<Y4mWriter>(file, format, palette);
}
