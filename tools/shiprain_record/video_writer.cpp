// MP4 and WebM files through libavformat and libavcodec. The frames go in
// as 4:2:0 planes (yuv_frame.h), frame k with the time stamp k in a time
// base of 1 / fps, so a player shows frame k at k / fps seconds as every
// other output does; the muxer rescales the stamps to its own units.
//
// H.264 comes from libx264 (GPL-2+: a binary linking it is distributed
// under the GPL), VP9 from libvpx (BSD). Both are tuned for speed: a
// recording should take less time than it lasts.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <string>

#include "frame_writers.h"
#include "yuv_frame.h"

namespace {

// The largest picture x264's "veryfast" preset encodes (1280 x 720).
constexpr long LARGEST_VERYFAST_PIXELS = 1280L * 720L;
// A key frame at least every few seconds, so a player can seek.
constexpr long SECONDS_PER_KEY_FRAME = 5;

struct Codec {
    const char* muxer;
    const char* encoder;
    int default_crf;
};

Codec codec_for(VideoContainer container) {
    if (container == VideoContainer::mp4)
        return {"mp4", "libx264", DEFAULT_H264_CRF};
    return {"webm", "libvpx-vp9", DEFAULT_VP9_CRF};
}

std::string av_error_text(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

class VideoWriter : public FrameWriter {
  public:
    VideoWriter(const std::string& path, VideoContainer container, const RecordingFormat& format,
                const PALETTE palette)
        : path_(path), container_(container), format_(format), yuv_(format, palette) {}

    ~VideoWriter() override {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&encoder_);
        if (muxer_ != nullptr) {
            avio_closep(&muxer_->pb);
            avformat_free_context(muxer_);
        }
    }

    bool add_frame(const BITMAP* frame, long index, std::string& reason) override {
        if (index == 0 && !start(reason))
            return false;
        int error = av_frame_make_writable(frame_);
        if (error < 0) {
            reason = "video frame: " + av_error_text(error);
            return false;
        }
        YuvPlanes planes;
        planes.y = frame_->data[0];
        planes.y_stride = frame_->linesize[0];
        planes.cb = frame_->data[1];
        planes.cb_stride = frame_->linesize[1];
        planes.cr = frame_->data[2];
        planes.cr_stride = frame_->linesize[2];
        yuv_.convert(frame, planes);
        frame_->pts = index;
        return encode(frame_, reason);
    }

    bool finish(long, std::string& reason) override {
        if (!encode(nullptr, reason))
            return false;
        int error = av_write_trailer(muxer_);
        const int closed = avio_closep(&muxer_->pb);
        if (error >= 0)
            error = closed;
        if (error < 0) {
            reason = av_error_text(error);
            return false;
        }
        return true;
    }

  private:
    bool start(std::string& reason) {
        // The libraries' own lines (x264's settings, warnings) would break
        // the recorder's one line; a failure comes back as a code.
        av_log_set_level(AV_LOG_QUIET);
        const Codec codec = codec_for(container_);
        int error = avformat_alloc_output_context2(&muxer_, nullptr, codec.muxer, path_.c_str());
        const AVCodec* encoder = avcodec_find_encoder_by_name(codec.encoder);
        if (error < 0 || encoder == nullptr) {
            reason = std::string("this libavcodec has no ") + codec.encoder + " encoder";
            return false;
        }
        AVStream* stream = avformat_new_stream(muxer_, nullptr);
        encoder_ = avcodec_alloc_context3(encoder);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (stream == nullptr || encoder_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
            reason = "out of memory for the video encoder";
            return false;
        }
        encoder_->width = yuv_.width();
        encoder_->height = yuv_.height();
        encoder_->pix_fmt = AV_PIX_FMT_YUV420P;
        encoder_->time_base = AVRational{1, static_cast<int>(format_.fps)};
        encoder_->framerate = AVRational{static_cast<int>(format_.fps), 1};
        encoder_->gop_size = static_cast<int>(format_.fps * SECONDS_PER_KEY_FRAME);
        encoder_->color_range = AVCOL_RANGE_MPEG;
        encoder_->colorspace = AVCOL_SPC_SMPTE170M;
        encoder_->color_primaries = AVCOL_PRI_SMPTE170M;
        encoder_->color_trc = AVCOL_TRC_SMPTE170M;
        encoder_->chroma_sample_location = AVCHROMA_LOC_CENTER;
        encoder_->thread_count = 0;  // as many as the encoder finds useful
        if ((muxer_->oformat->flags & AVFMT_GLOBALHEADER) != 0)
            encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

        const int crf = format_.crf >= 0 ? format_.crf : codec.default_crf;
        AVDictionary* options = nullptr;
        av_dict_set_int(&options, "crf", crf, 0);
        if (container_ == VideoContainer::mp4) {
            // "veryfast" keeps up with the recording on one core at
            // 640 x 480; above 720p "superfast" takes half its time, so a
            // 1080p recording keeps up on two cores, for a file a fifth
            // larger (at 640 x 480 it would be twice as large).
            // "animation" (more reference frames, stronger deblocking)
            // suits flat glyphs on black: 10 % smaller.
            const bool large =
                static_cast<long>(yuv_.width()) * yuv_.height() > LARGEST_VERYFAST_PIXELS;
            av_dict_set(&options, "preset", large ? "superfast" : "veryfast", 0);
            av_dict_set(&options, "tune", "animation", 0);
        } else {
            // Constant quality needs a bit rate of 0; "realtime" with
            // rows on several threads keeps up with the recording.
            av_dict_set(&options, "b", "0", 0);
            av_dict_set(&options, "deadline", "realtime", 0);
            av_dict_set(&options, "cpu-used", "8", 0);
            av_dict_set(&options, "row-mt", "1", 0);
        }
        error = avcodec_open2(encoder_, encoder, &options);
        av_dict_free(&options);
        if (error < 0) {
            reason = std::string(codec.encoder) + ": " + av_error_text(error);
            return false;
        }
        error = avcodec_parameters_from_context(stream->codecpar, encoder_);
        stream->time_base = encoder_->time_base;
        frame_->format = encoder_->pix_fmt;
        frame_->width = encoder_->width;
        frame_->height = encoder_->height;
        frame_->color_range = encoder_->color_range;
        frame_->colorspace = encoder_->colorspace;
        if (error >= 0)
            error = av_frame_get_buffer(frame_, 0);
        if (error >= 0)
            error = avio_open(&muxer_->pb, path_.c_str(), AVIO_FLAG_WRITE);
        if (error < 0) {
            reason = av_error_text(error);
            return false;
        }
        AVDictionary* muxer_options = nullptr;
        if (container_ == VideoContainer::mp4)
            av_dict_set(&muxer_options, "movflags", "+faststart", 0);
        error = avformat_write_header(muxer_, &muxer_options);
        av_dict_free(&muxer_options);
        if (error < 0) {
            reason = av_error_text(error);
            return false;
        }
        return true;
    }

    // Sends `frame` (null: the end) and writes every packet the encoder
    // has ready.
    bool encode(AVFrame* frame, std::string& reason) {
        int error = avcodec_send_frame(encoder_, frame);
        while (error >= 0) {
            error = avcodec_receive_packet(encoder_, packet_);
            if (error == AVERROR(EAGAIN) || error == AVERROR_EOF)
                return true;
            if (error < 0)
                break;
            // Each frame lasts one tick of the time base, the last one too.
            if (packet_->duration == 0)
                packet_->duration = 1;
            av_packet_rescale_ts(packet_, encoder_->time_base, muxer_->streams[0]->time_base);
            packet_->stream_index = 0;
            error = av_interleaved_write_frame(muxer_, packet_);
        }
        reason = av_error_text(error);
        return false;
    }

    std::string path_;
    VideoContainer container_;
    RecordingFormat format_;
    YuvConverter yuv_;
    AVFormatContext* muxer_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
};

}  // namespace

std::unique_ptr<FrameWriter> make_video_writer(const std::string& path, VideoContainer container,
                                               const RecordingFormat& format,
                                               const PALETTE palette) {
    return std::make_unique<VideoWriter>(path, container, format, palette);
}
