// shiprain-record: the frames the front ends show, composed at exact
// moments and written to a file, with no display at all. Frame k is
// composed with the tick clock held at k / fps seconds after the start,
// so the ship turns, the rain falls and the glyphs change at their stated
// rates however fast the machine is, and the same options give the same
// bytes. Start-up reads as a list: options, signals, output, library,
// model, surfaces, warm-up, frames; then the output is completed.
#include <allegro.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "frame/frame.h"
#include "frame_writers.h"
#include "frontend_start.h"
#include "pending_files.h"
#include "progress_bar.h"
#include "record_options.h"
#include "util/cell_grid.h"
#include "util/fatal_error.h"
#include "util/printable_text.h"
#include "util/program.h"
#include "util/random.h"
#include "util/signal_ending.h"
#include "util/standard_streams.h"

namespace {

constexpr int STATUS_OK = 0;
constexpr int STATUS_USAGE = 2;
// The generator's state when a program starts: the rain of a recording
// starts from it whatever ran before in the process.
constexpr std::uint32_t RECORDING_SEED = 1;
constexpr double BYTES_PER_KIB = 1024.0;

[[noreturn]] void fail(const std::string& line) {
    fatal_error(printable(line).c_str());
}

// Ctrl+C, SIGTERM or SIGHUP: the converter stops, the files written so far
// go, and the process ends by the same signal. Async-signal-safe calls
// only.
void on_stop_signal(int signal_number) {
    stop_running_converter();
    remove_pending_files();
    end_by_signal(signal_number);
}

// A file-size limit (ulimit -f) would end the process with SIGXFSZ at the
// write that crosses it; ignored, the write fails with EFBIG instead and
// the failure is reported like a full disk. A closed pipe on standard
// output ends the recording by SIGPIPE, quietly, as it ends any filter,
// even when the caller left the signal ignored.
void set_up_signals(const RecordOptions& options) {
    catch_stop_signals(on_stop_signal, 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, nullptr);
    if (options.output.to_stdout)
        restore_default_action(SIGPIPE);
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
    // A folder where the picture should go would only be found at the end.
    struct stat status {};
    if (name.format != OutputFormat::png_sequence && stat(name.path.c_str(), &status) == 0 &&
        S_ISDIR(status.st_mode)) {
        fail(name.path + ": is a folder");
    }
    std::string reason;
    if (!output.files.open(name.folder, reason))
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
    switch (options.output.format) {
        case OutputFormat::gif:
            return make_gif_writer(output.stream, format, palette);
        case OutputFormat::webp:
            return make_webp_writer(output.stream, format, palette);
        case OutputFormat::png:
            return make_png_writer(output.stream, format, palette);
        case OutputFormat::png_sequence:
            return make_png_sequence_writer(output.files, format, palette);
        case OutputFormat::y4m:
            break;
    }
    return make_y4m_writer(output.stream, format, palette);
}

// The tick count of frame `index` (negative before the start): index / fps
// seconds, rounded down to a whole tick, formed exactly in 64 bits.
std::int64_t ticks_for_frame(long index, long fps) {
    const std::int64_t product = static_cast<std::int64_t>(index) * TIMERS_PER_SECOND;
    std::int64_t ticks = product / fps;
    if (product % fps != 0 && product < 0)
        --ticks;
    return ticks;
}

// The clock's 32 wrapping bits of a tick count.
std::int32_t clock_ticks(std::int64_t ticks) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(ticks));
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

// Composes frames 0 to last_frame, each at its moment, and hands frames
// first_recorded to last_frame to the writer.
void record_frames(Demo& demo, const RecordOptions& options, std::unique_ptr<FrameWriter>& writer,
                   long first_recorded, long last_frame, Output& output) {
    const FrameLook look = frame_look_for(options.look, demo.rain_field->w);
    const long warm_up_frames = options.warm_up_frames >= 0
                                    ? options.warm_up_frames
                                    : default_warm_up_frames(demo.rain_field->h);
    warm_up(demo, look, warm_up_frames, options.fps);

    const bool show_progress = !options.quiet && !options.output.to_stdout && isatty(STDERR_FILENO);
    ProgressBar progress(stderr, show_progress, last_frame + 1);
    std::int32_t previous = clock_ticks(ticks_for_frame(-1, options.fps));
    std::string reason;
    for (long index = 0; index <= last_frame; ++index) {
        const std::int32_t now = clock_ticks(ticks_for_frame(index, options.fps));
        compose_frame(demo, FrameTime{frame_seconds_for_ticks(ticks_between(previous, now)), now},
                      look);
        previous = now;
        if (index >= first_recorded &&
            !writer->add_frame(demo.back_buffer, index - first_recorded, reason)) {
            progress.clear();
            writer.reset();
            output.files.discard();
            fail(output_text(options.output) + ": " + reason);
        }
        progress.update(index + 1);
    }
    progress.clear();
    if (!writer->finish(last_frame - first_recorded + 1, reason)) {
        writer.reset();
        output.files.discard();
        fail(output_text(options.output) + ": " + reason);
    }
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

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: with standard output closed, the file
    // being written would otherwise take its number, and with it whatever
    // a library prints there.
    open_missing_standard_streams();
    set_program_name(RECORD_PROGRAM);
    RecordOptions options;
    std::string error;
    switch (parse_record_options(argc, argv, options, error)) {
        case ParseOutcome::help:
            std::fputs(record_usage().c_str(), stdout);
            return STATUS_OK;
        case ParseOutcome::version:
            std::fputs(version_text(RECORD_PROGRAM).c_str(), stdout);
            return STATUS_OK;
        case ParseOutcome::usage_error:
            std::fprintf(stderr, "%s: %s (see %s --help)\n", RECORD_PROGRAM, error.c_str(),
                         RECORD_PROGRAM);
            return STATUS_USAGE;
        case ParseOutcome::run:
            break;
    }
    set_up_signals(options);
    Output output;
    open_output(options, output);
    start_library_without_display();
    const std::string model_path = model_file_for(options.look);

    Mesh mesh;  // released when main returns
    Demo demo;
    create_demo(demo, options.frame_width, options.frame_height, mesh, model_path.c_str());
    if (mesh.face_count == 0)
        fail(model_path + ": no faces to show in the model");
    PALETTE palette;
    make_palette(frame_look_for(options.look, 0), palette);
    std::unique_ptr<FrameWriter> writer = make_writer(options, output, palette);

    const bool single_picture = options.output.format == OutputFormat::png;
    const long last_frame = single_picture ? options.at_frame : options.frames - 1;
    record_frames(demo, options, writer, single_picture ? options.at_frame : 0, last_frame, output);
    writer.reset();
    complete_output(options, output);
    destroy_demo(demo);
    return STATUS_OK;
}
