// shiprain-record: the frames the front ends show, composed at exact
// moments and written to a file, with no display at all. The driver holds
// the tick clock at k / rate seconds after the start for frame k, so the
// ship turns, the rain falls and the glyphs change at their stated rates
// however fast the machine is, and the same options give the same bytes.
// The output here: files made whole beside their place (or standard
// output), the rain's warm-up, the writer, the progress bar and the
// closing line.
#include <allegro.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "frame/frame.h"
#include "frame_writers.h"
#include "frontend_driver.h"
#include "frontend_start.h"
#include "pending_files.h"
#include "progress_bar.h"
#include "record_budgets.h"
#include "record_options.h"
#include "util/printable_text.h"
#include "util/random.h"
#include "util/signal_ending.h"

namespace {

constexpr int STATUS_OK = 0;
// The generator's state when a program starts: the rain of a recording
// starts from it whatever ran before in the process.
constexpr std::uint32_t RECORDING_SEED = 1;
constexpr double BYTES_PER_KIB = 1024.0;

// Ctrl+C, SIGTERM or SIGHUP: the converter stops, the files written so far
// go, and the process ends by the same signal. Async-signal-safe calls
// only.
void on_stop_signal(int signal_number) {
    stop_running_converter();
    remove_pending_files();
    end_by_signal(signal_number);
}

// Signals beyond the stop signals that end a process by default: each
// removes the files first and then ends it the same way (a core dump
// included). Only SIGKILL and SIGSTOP cannot be caught; what SIGKILL
// leaves, the next recording into the same folder removes.
constexpr int ENDING_SIGNALS[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                                  SIGXCPU, SIGPIPE, SIGABRT, SIGSEGV, SIGBUS,    SIGFPE,
                                  SIGILL,  SIGSYS,  SIGTRAP, SIGPOLL, SIGSTKFLT};

// A file-size limit (ulimit -f) would end the process with SIGXFSZ at the
// write that crosses it; ignored, the write fails with EFBIG instead and
// the failure is reported like a full disk. A closed pipe on standard
// output ends the recording by SIGPIPE, quietly, as it ends any filter,
// even when the caller left the signal ignored.
void set_up_signals() {
    // The stop signals are the driver's (stop_handler); these are the rest.
    struct sigaction ending {};
    ending.sa_handler = on_stop_signal;
    sigfillset(&ending.sa_mask);
    for (const int signal_number : ENDING_SIGNALS)
        sigaction(signal_number, &ending, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, nullptr);
}

// Where the bytes go: standard output as it is, or files made whole in a
// hidden folder beside their final place.
struct Output {
    PendingFiles files;
    std::FILE* stream = nullptr;  // for the formats written as one stream
};

void open_output(const RecordOptions& options, Output& output) {
    const OutputName& name = options.output;
    if (name.to_stdout) {
        if (isatty(STDOUT_FILENO))
            fail("standard output is a terminal: send the stream to a program or a file");
        output.stream = stdout;
        return;
    }
    // A sequence's folder is made when it is missing (its parent is not).
    std::string reason;
    if (!output.files.open(name.folder, name.format == OutputFormat::png_sequence, reason))
        fail("cannot write into " + name.folder + ": " + reason);
    if (name.format != OutputFormat::png_sequence) {
        output.stream = output.files.create(0, reason);
        if (output.stream == nullptr)
            fail("cannot write into " + name.folder + ": " + reason);
    }
}

std::unique_ptr<FrameWriter> make_writer(const RecordOptions& options, Output& output,
                                         const PALETTE palette) {
    RecordingFormat format;
    format.frame_width = options.frame_width;
    format.frame_height = options.frame_height;
    format.scale = options.cell_scale;
    format.fps = options.fps;
    format.webp_quality = options.webp_quality;
    format.crf = options.crf;
    switch (options.output.format) {
        case OutputFormat::gif:
            return make_gif_writer(output.stream, format, palette);
        case OutputFormat::webp:
            return make_webp_writer(output.stream, format, palette);
        case OutputFormat::png:
            return make_png_writer(output.stream, format, palette);
        case OutputFormat::png_sequence:
            return make_png_sequence_writer(output.files, format, palette);
        case OutputFormat::mp4:
            return make_video_writer(output.files.path(0), VideoContainer::mp4, format, palette);
        case OutputFormat::webm:
            return make_video_writer(output.files.path(0), VideoContainer::webm, format, palette);
        case OutputFormat::y4m:
            break;
    }
    return make_y4m_writer(output.stream, format, palette);
}

// The rain alone, from a dry field: sparks, fall and fade, `frames` times.
// The model neither turns nor shows, and no glyph is drawn, so the
// generator runs on from RECORDING_SEED without the glyph pass reseeding
// it.
void warm_up(Demo& demo, const FrameLook& look, long frames, long fps) {
    seed_random(RECORDING_SEED);
    // At the moments of the frames before the first, as if it had run.
    for (long i = 0; i < frames; ++i)
        fall_rain_alone(demo, look, clock_ticks(ticks_for_frame(i - frames, fps)));
}

// The output as lines name it.
std::string output_text(const OutputName& name) {
    return name.to_stdout ? "standard output" : name.path;
}

std::string size_text(std::uintmax_t bytes) {
    char text[32];
    if (bytes < BYTES_PER_KIB)
        std::snprintf(text, sizeof text, "%ju bytes", bytes);
    else if (bytes < BYTES_PER_KIB * BYTES_PER_KIB)
        std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / BYTES_PER_KIB);
    else
        std::snprintf(text, sizeof text, "%.1f MiB",
                      static_cast<double>(bytes) / (BYTES_PER_KIB * BYTES_PER_KIB));
    return text;
}

std::uintmax_t file_size(const std::string& path) {
    std::error_code ignored;
    const std::uintmax_t size = std::filesystem::file_size(path, ignored);
    return ignored ? 0 : size;
}

// Closes what is open, moves the files into place and says what was
// written (unless quiet). Standard output is flushed and said nothing of.
void complete_output(const RecordOptions& options, Output& output) {
    const OutputName& name = options.output;
    std::string reason;
    if (name.to_stdout) {
        if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
            fail(std::string("standard output: ") + std::strerror(errno != 0 ? errno : EIO));
        return;
    }
    if (output.stream != nullptr) {
        const bool closed = close_file(output.stream, reason);
        output.stream = nullptr;
        if (!closed) {
            output.files.discard();
            fail(name.path + ": " + reason);
        }
    }
    const auto final_name = [&name](long index) {
        return name.format == OutputFormat::png_sequence ? sequence_file_name(name, index)
                                                         : name.path;
    };
    if (!output.files.commit(final_name, reason))
        fail(reason);
    if (options.quiet)
        return;

    const int width = options.frame_width * options.cell_scale;
    const int height = options.frame_height * options.cell_scale;
    const std::string picture = std::to_string(width) + " x " + std::to_string(height);
    std::string line;
    if (name.format == OutputFormat::png) {
        line = "wrote " + name.path + ": frame " + std::to_string(options.at_frame) + " at " +
               std::to_string(options.fps) + " fps, " + picture + ", " +
               size_text(file_size(name.path));
    } else if (name.format == OutputFormat::png_sequence) {
        std::uintmax_t bytes = 0;
        for (long index = 0; index < options.frames; ++index)
            bytes += file_size(sequence_file_name(name, index));
        line = "wrote " + sequence_file_name(name, 0) + " to " +
               sequence_file_name(name, options.frames - 1) + ": " +
               std::to_string(options.frames) + " frames at " + std::to_string(options.fps) +
               " fps, " + picture + ", " + size_text(bytes) + " in all";
    } else {
        line = "wrote " + name.path + ": " + std::to_string(options.frames) + " frames at " +
               std::to_string(options.fps) + " fps, " + picture + ", " +
               size_text(file_size(name.path));
    }
    std::fprintf(stderr, "%s: %s\n", RECORD_PROGRAM, printable(line).c_str());
}

// The recording as the driver's output: the frames from first_recorded
// on handed to the writer, the last one completing the output.
class RecordingOutput : public FrameOutput {
  public:
    RecordingOutput(const RecordOptions& options, bool stdout_was_closed)
        : options_(options), stdout_was_closed_(stdout_was_closed) {}

    SignalHandler stop_handler() const override { return on_stop_signal; }

    void prepare(const PALETTE palette) override {
        for (int i = 0; i < PAL_SIZE; ++i)
            palette_[i] = palette[i];
        set_up_signals();
        open_output(options_, output_);
        std::string reason;
        if (!check_budgets(options_, stdout_was_closed_, reason))
            fail(reason);
    }

    OutputSize size() const override { return {options_.width, options_.height, true}; }

    void open(Demo& demo, const FrameLook& look) override {
        writer_ = make_writer(options_, output_, palette_);
        const long warm_up_frames = options_.warm_up_frames >= 0
                                        ? options_.warm_up_frames
                                        : default_warm_up_frames(demo.rain_field->h);
        warm_up(demo, look, warm_up_frames, options_.fps);
        const bool shown = !options_.quiet && !options_.output.to_stdout && isatty(STDERR_FILENO);
        progress_ = std::make_unique<ProgressBar>(stderr, shown, last_frame() + 1);
    }

    void present(const ComposedFrame& frame, FrameControls&) override {
        if (frame.index >= first_recorded()) {
            std::string reason;
            if (!writer_->add_frame(frame.demo.back_buffer, frame.index - first_recorded(),
                                    reason)) {
                give_up(reason);
            }
        }
        progress_->update(frame.index + 1);
    }

    bool wait(DriverClock::time_point, bool, FrameControls&, LookOptions&, long&) override {
        return true;
    }

    bool ends_after_last_frame() const override { return true; }

    int close() override {
        progress_->clear();
        std::string reason;
        if (!writer_->finish(last_frame() - first_recorded() + 1, reason))
            give_up(reason);
        writer_.reset();
        complete_output(options_, output_);
        return STATUS_OK;
    }

    // The frames the driver composes: up to the single picture's moment,
    // or the recording's length.
    long frames() const { return last_frame() + 1; }

  private:
    bool single_picture() const { return options_.output.format == OutputFormat::png; }
    long first_recorded() const { return single_picture() ? options_.at_frame : 0; }
    long last_frame() const { return single_picture() ? options_.at_frame : options_.frames - 1; }

    [[noreturn]] void give_up(const std::string& reason) {
        progress_->clear();
        writer_.reset();
        output_.files.discard();
        fail(output_text(options_.output) + ": " + reason);
    }

    const RecordOptions& options_;
    const bool stdout_was_closed_;
    PALETTE palette_{};
    Output output_;
    std::unique_ptr<FrameWriter> writer_;
    std::unique_ptr<ProgressBar> progress_;
};

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: with standard output closed, the file
    // being written would otherwise take its number, and with it whatever
    // a library prints there. A stream asked for on it is refused later.
    const bool stdout_was_closed = fcntl(STDOUT_FILENO, F_GETFD) == -1;
    begin_front_end(RECORD_PROGRAM);
    RecordOptions options;
    std::string error;
    const int command_line = command_line_status(parse_record_options(argc, argv, options, error),
                                                 RECORD_PROGRAM, record_usage(), error);
    if (command_line >= 0)
        return command_line;
    // Memory that runs out (ulimit -v, a full machine) unwinds to here:
    // the writer's threads are joined and its files removed on the way.
    try {
        RecordingOutput output(options, stdout_was_closed);
        Pace pace;
        pace.delay_microseconds = 0;  // as fast as the machine composes
        pace.rate = options.fps;
        pace.frames = output.frames();
        return drive_front_end(output, options.look, pace);
    } catch (const std::bad_alloc&) {
        fail("out of memory: record fewer frames or a smaller size");
    }
}
