// The animated GIF, through giflib. The frame is an 8-bit indexed image
// already, and the palette's 256 colours are the GIF's global colour
// table, so nothing is quantised: the file is lossless. The first frame is
// stored whole; each later one stores only the rectangle around what
// changed and leaves the rest of the canvas as it was (disposal "do not
// dispose"). Inside the rectangle, the pixels unchanged since the frame
// before may be stored as a transparent index (one the frame's changed
// pixels do not use), as GIF optimisers do: where glyphs stay lit while
// others change, long runs of that one index compress far better than
// the glyphs. Where nearly every lit pixel changes, the glyphs' own runs
// of black compress as well, and marking costs more than it saves; so
// each frame is compressed both ways and the smaller is kept.
//
// Compressing a frame (giflib's LZW) is most of the work, and each image
// of a GIF is compressed on its own, with the global table's code size.
// So frames are compressed on worker threads, each into a block of bytes
// of its own by a giflib encoder of its own, and the blocks are written in
// frame order: the file is byte for byte what one encoder writing every
// frame in turn would write, whatever the number of threads.
#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "frame_image.h"
#include "frame_writers.h"
#include "util/signal_ending.h"

namespace {

constexpr int GIF_COLOR_BITS = 8;
constexpr int GIF_BACKGROUND_INDEX = 0;
constexpr long CENTISECONDS_PER_SECOND = 100;
// The Netscape application extension that makes the animation loop.
constexpr char LOOP_APPLICATION[] = "NETSCAPE2.0";
constexpr int LOOP_APPLICATION_LENGTH = 11;
constexpr unsigned char LOOP_FOREVER[] = {1, 0, 0};  // sub-block 1, count 0 (little-endian)
constexpr int GRAPHICS_CONTROL_LENGTH = 4;
constexpr GifByteType GIF_TRAILER = 0x3b;
// Compressing threads, and frames waiting or being compressed per thread
// (each holds a copy of its rectangle).
constexpr unsigned MAX_WORKERS = 4;
constexpr std::size_t FRAMES_IN_FLIGHT_PER_WORKER = 2;

// Where a giflib encoder's output goes: a file (with the first failure's
// errno) or a block of bytes.
struct GifSink {
    std::FILE* file = nullptr;
    int error_number = 0;
    std::vector<GifByteType>* bytes = nullptr;
};

int write_gif_bytes(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* sink = static_cast<GifSink*>(gif->UserData);
    if (sink->bytes != nullptr) {
        sink->bytes->insert(sink->bytes->end(), bytes, bytes + length);
        return length;
    }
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

// The screen descriptor with the palette as the global colour table:
// written at the head of the file, and into each frame's own encoder so
// it compresses with the same code size.
bool put_screen(GifFileType* gif, const RecordingFormat& format,
                const std::array<Rgb8, PAL_SIZE>& colors) {
    GifColorType table[PAL_SIZE];
    for (int i = 0; i < PAL_SIZE; ++i)
        table[i] = {colors[i].r, colors[i].g, colors[i].b};
    ColorMapObject* map = GifMakeMapObject(PAL_SIZE, table);
    if (map == nullptr)
        return false;
    EGifSetGifVersion(gif, true);
    const int described = EGifPutScreenDesc(gif, format.frame_width * format.scale,
                                            format.frame_height * format.scale, GIF_COLOR_BITS,
                                            GIF_BACKGROUND_INDEX, map);
    GifFreeMapObject(map);
    return described != GIF_ERROR;
}

// One frame to compress: its rectangle's pixels (rows packed) and delay,
// and the same with the unchanged pixels as `transparent` (when a free
// index was found); then its bytes (graphic control extension, image
// descriptor and data).
struct FrameJob {
    Rect rect;
    int delay_centiseconds = 0;
    std::vector<unsigned char> pixels;
    int transparent = NO_TRANSPARENT_COLOR;
    std::vector<unsigned char> marked;
    bool claimed = false;
    bool done = false;
    bool failed = false;
    bool out_of_memory = false;
    std::vector<GifByteType> bytes;
};

// Compresses the rectangle's `pixels` with an encoder of its own into
// `bytes`: the screen goes into the block first, then is cut away with
// the trailer. False when giflib fails.
bool compress_image(const FrameJob& job, const std::vector<unsigned char>& pixels, int transparent,
                    const RecordingFormat& format, const std::array<Rgb8, PAL_SIZE>& colors,
                    std::vector<GifByteType>& bytes) {
    GifSink sink;
    sink.bytes = &bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&sink, write_gif_bytes, &error);
    if (gif == nullptr || !put_screen(gif, format, colors)) {
        if (gif != nullptr)
            EGifCloseFile(gif, nullptr);
        return false;
    }
    const std::size_t screen_bytes = bytes.size();
    const int scale = format.scale;
    const Rect& rect = job.rect;
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = job.delay_centiseconds;
    control.TransparentColor = transparent;
    GifByteType extension[GRAPHICS_CONTROL_LENGTH];
    EGifGCBToExtension(&control, extension);
    bool written = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, GRAPHICS_CONTROL_LENGTH,
                                    extension) != GIF_ERROR &&
                   EGifPutImageDesc(gif, rect.left * scale, rect.top * scale, rect.width * scale,
                                    rect.height * scale, false, nullptr) != GIF_ERROR;
    // At scale 1 the rectangle's rows go to giflib as they are.
    std::vector<GifPixelType> row(scale > 1 ? static_cast<std::size_t>(rect.width) * scale : 0);
    for (int y = 0; written && y < rect.height; ++y) {
        const GifPixelType* source = pixels.data() + static_cast<std::size_t>(y) * rect.width;
        if (scale == 1) {
            // giflib takes the row as writable but only reads it.
            written = EGifPutLine(gif, const_cast<GifPixelType*>(source), rect.width) != GIF_ERROR;
            continue;
        }
        GifPixelType* out = row.data();
        for (int x = 0; x < rect.width; ++x) {
            for (int j = 0; j < scale; ++j)
                *out++ = source[x];
        }
        for (int k = 0; written && k < scale; ++k)
            written = EGifPutLine(gif, row.data(), static_cast<int>(row.size())) != GIF_ERROR;
    }
    written = EGifCloseFile(gif, &error) != GIF_ERROR && written;
    if (!written || bytes.size() < screen_bytes + 1 || bytes.back() != GIF_TRAILER)
        return false;
    bytes.pop_back();
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(screen_bytes));
    return true;
}

// The frame's bytes, the smaller of the two ways to store it.
void compress(FrameJob& job, const RecordingFormat& format,
              const std::array<Rgb8, PAL_SIZE>& colors) {
    try {
        job.failed =
            !compress_image(job, job.pixels, NO_TRANSPARENT_COLOR, format, colors, job.bytes);
        std::vector<GifByteType> marked_bytes;
        if (!job.failed && job.transparent != NO_TRANSPARENT_COLOR &&
            compress_image(job, job.marked, job.transparent, format, colors, marked_bytes) &&
            marked_bytes.size() < job.bytes.size()) {
            job.bytes = std::move(marked_bytes);
        }
    } catch (const std::bad_alloc&) {
        job.failed = true;
        job.out_of_memory = true;
    }
    job.pixels = {};
    job.marked = {};
}

// Inside `rect`, the pixels of `frame` the same as in `previous` become an
// index none of the changed pixels uses: `job.marked` and
// `job.transparent`, or nothing when all 256 are taken.
void mark_unchanged(const BITMAP* frame, const std::vector<unsigned char>& previous,
                    FrameJob& job) {
    const Rect& rect = job.rect;
    bool used[PAL_SIZE] = {};
    for (int y = rect.top; y < rect.top + rect.height; ++y) {
        const unsigned char* now = frame->line[y];
        const unsigned char* before = previous.data() + static_cast<std::size_t>(y) * frame->w;
        for (int x = rect.left; x < rect.left + rect.width; ++x) {
            if (now[x] != before[x])
                used[now[x]] = true;
        }
    }
    const bool* free_index = std::find(std::begin(used), std::end(used), false);
    if (free_index == std::end(used))
        return;
    job.transparent = static_cast<int>(free_index - std::begin(used));
    job.marked.reserve(job.pixels.size());
    for (int y = rect.top; y < rect.top + rect.height; ++y) {
        const unsigned char* now = frame->line[y];
        const unsigned char* before = previous.data() + static_cast<std::size_t>(y) * frame->w;
        for (int x = rect.left; x < rect.left + rect.width; ++x)
            job.marked.push_back(now[x] == before[x] ? static_cast<unsigned char>(job.transparent)
                                                     : now[x]);
    }
}

class GifWriter : public FrameWriter {
  public:
    GifWriter(std::FILE* file, const RecordingFormat& format, const PALETTE palette)
        : format_(format), colors_(palette_colors(palette)) {
        sink_.file = file;
        previous_.resize(static_cast<std::size_t>(format.frame_width) * format.frame_height);
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        worker_count_ = std::min(cores, MAX_WORKERS);
    }

    ~GifWriter() override {
        stop_workers();
        if (gif_ != nullptr)
            EGifCloseFile(gif_, nullptr);
    }

    bool add_frame(const BITMAP* frame, long index, std::string& reason) override {
        if (index == 0 && !start(reason))
            return false;
        FrameJob job;
        job.rect = index == 0 ? Rect{0, 0, frame->w, frame->h} : changed_rect(frame, previous_);
        job.delay_centiseconds =
            static_cast<int>(centiseconds_at(index + 1) - centiseconds_at(index));
        job.pixels.reserve(static_cast<std::size_t>(job.rect.width) * job.rect.height);
        for (int y = job.rect.top; y < job.rect.top + job.rect.height; ++y) {
            const unsigned char* source = frame->line[y] + job.rect.left;
            job.pixels.insert(job.pixels.end(), source, source + job.rect.width);
        }
        if (index > 0)
            mark_unchanged(frame, previous_, job);
        for (int y = 0; y < frame->h; ++y) {
            std::memcpy(previous_.data() + static_cast<std::size_t>(y) * frame->w, frame->line[y],
                        static_cast<std::size_t>(frame->w));
        }
        {
            std::unique_lock<std::mutex> lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        work_ready_.notify_one();
        return write_done_frames(worker_count_ * FRAMES_IN_FLIGHT_PER_WORKER, reason);
    }

    bool finish(long, std::string& reason) override {
        if (!write_done_frames(0, reason))
            return false;
        stop_workers();
        // The main encoder wrote the head; its close writes the trailer.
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

    // The head of the file (screen, colour table, loop), then the workers.
    bool start(std::string& reason) {
        int error = 0;
        gif_ = EGifOpen(&sink_, write_gif_bytes, &error);
        if (gif_ == nullptr) {
            reason = GifErrorString(error);
            return false;
        }
        if (!put_screen(gif_, format_, colors_) ||
            EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(gif_, LOOP_APPLICATION_LENGTH, LOOP_APPLICATION) == GIF_ERROR ||
            EGifPutExtensionBlock(gif_, sizeof LOOP_FOREVER, LOOP_FOREVER) == GIF_ERROR ||
            EGifPutExtensionTrailer(gif_) == GIF_ERROR) {
            reason = sink_.error_number != 0 ? std::strerror(sink_.error_number)
                                             : GifErrorString(gif_->Error);
            return false;
        }
        // The stop signals stay with the main thread, whose handler
        // removes the files.
        const StopSignalsHeld held;
        try {
            for (unsigned i = 0; i < worker_count_; ++i)
                workers_.emplace_back([this] { work(); });
        } catch (const std::system_error& error) {
            // Short of memory for a thread's stack (ulimit -v): the threads
            // that started do the work.
            if (workers_.empty()) {
                reason = "out of memory for a thread: " + error.code().message();
                return false;
            }
        }
        worker_count_ = static_cast<unsigned>(workers_.size());
        return true;
    }

    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            const auto next = std::find_if(jobs_.begin(), jobs_.end(),
                                           [](const FrameJob& job) { return !job.claimed; });
            if (next == jobs_.end()) {
                if (stopping_)
                    return;
                work_ready_.wait(lock);
                continue;
            }
            FrameJob& job = *next;  // a deque keeps its elements in place
            job.claimed = true;
            lock.unlock();
            compress(job, format_, colors_);
            lock.lock();
            job.done = true;
            frame_done_.notify_all();
        }
    }

    // Writes the compressed frames at the head of the queue, in order,
    // until at most `waiting` frames are left in it.
    bool write_done_frames(std::size_t waiting, std::string& reason) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!jobs_.empty()) {
            FrameJob& head = jobs_.front();
            if (!head.done) {
                if (jobs_.size() <= waiting)
                    return true;
                frame_done_.wait(lock);
                continue;
            }
            if (head.failed) {
                reason = head.out_of_memory ? "out of memory to compress a frame"
                                            : "giflib could not compress a frame";
                return false;
            }
            const std::vector<GifByteType> bytes = std::move(head.bytes);
            jobs_.pop_front();
            lock.unlock();
            if (!write_bytes(sink_.file, bytes.data(), bytes.size(), reason))
                return false;
            lock.lock();
        }
        return true;
    }

    void stop_workers() {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        work_ready_.notify_all();
        for (std::thread& worker : workers_)
            worker.join();
        workers_.clear();
    }

    RecordingFormat format_;
    std::array<Rgb8, PAL_SIZE> colors_;
    GifSink sink_;
    GifFileType* gif_ = nullptr;
    std::vector<unsigned char> previous_;  // the canvas as the last frame left it
    unsigned worker_count_ = 1;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable frame_done_;
    std::deque<FrameJob> jobs_;
    bool stopping_ = false;
};

}  // namespace

std::unique_ptr<FrameWriter> make_gif_writer(std::FILE* file, const RecordingFormat& format,
                                             const PALETTE palette) {
    return std::make_unique<GifWriter>(file, format, palette);
}
