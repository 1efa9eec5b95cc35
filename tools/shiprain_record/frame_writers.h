// The formats a recording is written in, behind one small interface: the
// composed 8-bit frames go in one by one, each pixel written as a
// scale x scale block in the palette's colours, and each writer keeps the
// recording's times (frame k at k / fps seconds) in its format's units.
#pragma once

#include <allegro.h>

#include <cstdio>
#include <memory>
#include <string>

class PendingFiles;
struct OutputName;

struct RecordingFormat {
    int frame_width = 0;  // the composed frame's size
    int frame_height = 0;
    int scale = 1;  // each frame pixel written as a scale x scale block
    long fps = 1;
    int webp_quality = -1;  // -1: lossless
    int crf = -1;           // a video's constant rate factor; -1: the format's default
};

class FrameWriter {
  public:
    virtual ~FrameWriter() = default;
    // Adds frame number `index` of the recording (0, 1, 2...). False with
    // the reason (one line) when it cannot be written.
    virtual bool add_frame(const BITMAP* frame, long index, std::string& reason) = 0;
    // Completes the recording after `frames` frames. False with the reason.
    virtual bool finish(long frames, std::string& reason) = 0;
};

// An animated GIF on `file`: the palette is its colour table, every frame
// after the first stores the rectangle that changed.
std::unique_ptr<FrameWriter> make_gif_writer(std::FILE* file, const RecordingFormat& format,
                                             const PALETTE palette);

// An animated WebP on `file` through libwebp's animation encoder, lossless
// unless format.webp_quality is 0 or more. The encoder keeps the frames
// until finish writes the file.
std::unique_ptr<FrameWriter> make_webp_writer(std::FILE* file, const RecordingFormat& format,
                                              const PALETTE palette);

// A YUV4MPEG2 stream on `file` (4:2:0, BT.601 limited range; see
// y4m_writer.cpp).
std::unique_ptr<FrameWriter> make_y4m_writer(std::FILE* file, const RecordingFormat& format,
                                             const PALETTE palette);

enum class VideoContainer { mp4, webm };

// The rate factor where none is asked for (0 is the best quality;
// bench/README.md, "Recording", has the sizes and PSNR they give).
constexpr int DEFAULT_H264_CRF = 32;
constexpr int DEFAULT_VP9_CRF = 40;

// A video file at `path` through libavformat: an MP4 of H.264 (libx264) or
// a WebM of VP9 (libvpx), 4:2:0 in BT.601 limited range (yuv_frame.h),
// frame k stamped k in a time base of 1 / fps. The writer opens the file
// by its name itself: an MP4's index is moved to the front at the end,
// which reads the file again.
std::unique_ptr<FrameWriter> make_video_writer(const std::string& path, VideoContainer container,
                                               const RecordingFormat& format,
                                               const PALETTE palette);

// One PNG on `file`: the frame it is given.
std::unique_ptr<FrameWriter> make_png_writer(std::FILE* file, const RecordingFormat& format,
                                             const PALETTE palette);

// One PNG a frame, each a file of `files` (committed by the caller).
std::unique_ptr<FrameWriter> make_png_sequence_writer(PendingFiles& files,
                                                      const RecordingFormat& format,
                                                      const PALETTE palette);

// Writes `size` bytes; false with the system's reason when they do not all
// go out.
bool write_bytes(std::FILE* file, const void* bytes, std::size_t size, std::string& reason);

// Flushes and closes `file`; false with the system's reason when what was
// buffered could not be written (a full disk, a file-size limit).
bool close_file(std::FILE* file, std::string& reason);
