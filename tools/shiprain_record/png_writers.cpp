// PNG, one picture or one file a frame, through the frame core's own PNG
// writer (tools/frontend/frame_image.h): an indexed picture in the
// palette's colours, lossless.
#include <cerrno>
#include <cstring>

#include "frame_image.h"
#include "frame_writers.h"
#include "pending_files.h"

namespace {

// write_frame_png's failure, in the system's words when a write failed.
std::string png_failure(const std::string& libpng_reason, int error_number) {
    // errno is cleared before each write_frame_png call, so a nonzero value here means a system
    // call failed during the write, and its text is given in place of libpng's message.
    return error_number != 0 ? std::strerror(error_number) : libpng_reason;
}

// Every frame added goes into the one file it was given, which this writer never closes, so finish
// has nothing left to do.
class PngWriter : public FrameWriter {
  public:
    PngWriter(std::FILE* file, const RecordingFormat& format, const PALETTE palette)
        : file_(file), scale_(format.scale) {
        // PALETTE is an array, and the parameter arrives as a pointer, so the whole palette is
        // copied and the writer keeps its own copy after the caller's is gone.
        std::memcpy(palette_, palette, sizeof palette_);
    }

    bool add_frame(const BITMAP* frame, long, std::string& reason) override {
        std::string libpng_reason;
        errno = 0;
        if (!write_frame_png(file_, frame, palette_, scale_, libpng_reason)) {
            reason = png_failure(libpng_reason, errno);
            return false;
        }
        return true;
    }

    bool finish(long, std::string&) override { return true; }

  private:
    std::FILE* file_;
    int scale_;
    PALETTE palette_;
};

// Writes one file per frame into the hidden folder of PendingFiles. Indices must come in order (0,
// 1, 2...), because create asserts that each index equals the count made so far.
class PngSequenceWriter : public FrameWriter {
  public:
    PngSequenceWriter(PendingFiles& files, const RecordingFormat& format, const PALETTE palette)
        : files_(files), scale_(format.scale) {
        std::memcpy(palette_, palette, sizeof palette_);
    }

    bool add_frame(const BITMAP* frame, long index, std::string& reason) override {
        std::FILE* file = files_.create(index, reason);
        if (file == nullptr)
            return false;
        std::string libpng_reason;
        errno = 0;
        if (!write_frame_png(file, frame, palette_, scale_, libpng_reason)) {
            reason = png_failure(libpng_reason, errno);
            // The partly written file stays in the hidden folder under its number and is removed
            // with the rest when the recording is discarded.
            std::fclose(file);
            return false;
        }
        // Flushing happens here, so a full disk that fwrite's buffering hid still fails this
        // frame.
        return close_file(file, reason);
    }

    bool finish(long, std::string&) override { return true; }

  private:
    PendingFiles& files_;
    int scale_;
    PALETTE palette_;
};

}  // namespace

std::unique_ptr<FrameWriter> make_png_writer(std::FILE* file, const RecordingFormat& format,
                                             const PALETTE palette) {
    return std::make_unique<PngWriter>(file, format, palette);
}

std::unique_ptr<FrameWriter> make_png_sequence_writer(PendingFiles& files,
                                                      const RecordingFormat& format,
                                                      const PALETTE palette) {
    return std::make_unique<PngSequenceWriter>(files, format, palette);
}

// A short write counts as a failure. EIO is reported when fwrite set no errno.
bool write_bytes(std::FILE* file, const void* bytes, std::size_t size, std::string& reason) {
    errno = 0;
    if (std::fwrite(bytes, 1, size, file) == size)
        return true;
    reason = std::strerror(errno != 0 ? errno : EIO);
    return false;
}

bool close_file(std::FILE* file, std::string& reason) {
    errno = 0;
    // ferror also catches a failure of an earlier buffered write that was not reported at the
    // time. The flush's errno is saved before fclose can overwrite it.
    const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
    const int flush_error = errno;
    errno = 0;
    const bool closed = std::fclose(file) == 0;
    if (flushed && closed)
        return true;
    // The flush error is preferred because it came first. Either way, the file is closed.
    const int error_number = !flushed ? flush_error : errno;
    reason = std::strerror(error_number != 0 ? error_number : EIO);
    return false;
}
