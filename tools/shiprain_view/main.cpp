// shiprain-view: a model file opened in a window of its own, at the front
// ends' look and pace, with keys to pause, step, turn the model by hand,
// change the look and save the frame as a picture. Start-up reads as a
// list: options, signals, library, model, window, surfaces, frames; then
// shutdown.
#include <allegro.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "frame/frame.h"
#include "frame_image.h"
#include "frontend_start.h"
#include "util/cell_grid.h"
#include "util/fatal_error.h"
#include "util/printable_text.h"
#include "util/program.h"
#include "util/signal_ending.h"
#include "view_controls.h"
#include "view_options.h"
#include "x11_presenter.h"

namespace {

constexpr int STATUS_OK = 0;
// The class the desktop entry's StartupWMClass names.
constexpr const char* WINDOW_CLASS = "shiprain-view";
// A note over the rain (what a key changed, where a picture went) stays
// this long.
constexpr auto NOTE_TIME = std::chrono::seconds(3);
// Overlaid text: the brightest green, opaque on black.
constexpr int TEXT_COLOR = 255;
constexpr int TEXT_BLACK = 0;
constexpr int TEXT_LINE_PX = 10;
constexpr int TEXT_MARGIN_PX = 8;
// After a resize while paused the rain starts dry; this many frames with
// the model standing still fill it again: a trail lasts at most 254 frames
// once its drop has fallen through every row.
constexpr int LONGEST_TRAIL_FRAMES = 254;

constexpr double MICROSECONDS_TO_SECONDS = 1e-6;

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& line) {
    fatal_error(line.c_str());
}

// "rocket.obj - shiprain-view", or the program's name for the bundled ship.
std::string window_title(const ViewOptions& options) {
    if (options.look.model.empty())
        return VIEW_PROGRAM;
    return printable(std::filesystem::path(options.look.model).filename().string()) + " - " +
           VIEW_PROGRAM;
}

void open_presenter(X11Presenter& presenter, const ViewOptions& options, const PALETTE palette) {
    PresenterTarget target = options.target;
    target.window_name = WINDOW_CLASS;
    target.window_title = window_title(options);
    std::string reason;
    if (!presenter.open(target, palette, reason))
        fail(reason);
}

// The folder pictures go to: the user's pictures folder as xdg-user-dir
// names it, else the current folder.
std::string pictures_folder() {
    std::string folder;
    if (std::FILE* answer = popen("xdg-user-dir PICTURES 2>/dev/null", "r")) {
        char line[4096];
        if (std::fgets(line, sizeof line, answer) != nullptr) {
            folder = line;
            while (!folder.empty() && folder.back() == '\n')
                folder.pop_back();
        }
        pclose(answer);
    }
    std::error_code error;
    if (!folder.empty() && std::filesystem::is_directory(folder, error))
        return folder;
    const std::filesystem::path current = std::filesystem::current_path(error);
    return error ? std::string(".") : current.string();
}

// A new file shiprain-YYYYMMDD-HHMMSS[-N].png there, opened for writing;
// never one that exists.
std::FILE* new_picture_file(const std::string& folder, std::string& path) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    constexpr int MAX_TRIES = 100;
    for (int attempt = 1; attempt <= MAX_TRIES; ++attempt) {
        path = folder + "/shiprain-" + stamp +
               (attempt > 1 ? "-" + std::to_string(attempt) : std::string()) + ".png";
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0)
            return fdopen(fd, "wb");
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

// The frame as the window shows it, as a PNG in the pictures folder; says
// where on stdout and returns the note to show.
std::string save_frame(const BITMAP* frame, const PALETTE palette, int scale) {
    std::string path;
    std::FILE* file = new_picture_file(pictures_folder(), path);
    if (file == nullptr) {
        const std::string reason =
            std::string("cannot save ") + printable(path) + ": " + std::strerror(errno);
        std::fprintf(stderr, "%s: %s\n", VIEW_PROGRAM, reason.c_str());
        return reason;
    }
    std::string error;
    const bool written = write_frame_png(file, frame, palette, scale, error);
    if (std::fclose(file) != 0 && written)
        error = std::strerror(errno);
    if (!written || !error.empty()) {
        std::remove(path.c_str());
        const std::string reason = "cannot save " + printable(path) + ": " + error;
        std::fprintf(stderr, "%s: %s\n", VIEW_PROGRAM, reason.c_str());
        return reason;
    }
    std::printf("saved %s\n", printable(path).c_str());
    std::fflush(stdout);
    return "saved " + printable(path);
}

// The frame shown: the composed frame, with the keys or a note over it.
class Overlay {
  public:
    ~Overlay() {
        if (bitmap_ != nullptr)
            destroy_bitmap(bitmap_);
    }

    const BITMAP* draw(const BITMAP* frame, bool help, const std::string& note) {
        if (!help && note.empty())
            return frame;
        if (bitmap_ == nullptr || bitmap_->w != frame->w || bitmap_->h != frame->h) {
            if (bitmap_ != nullptr)
                destroy_bitmap(bitmap_);
            bitmap_ = create_bitmap(frame->w, frame->h);
            if (bitmap_ == nullptr)
                fail("cannot create the overlay bitmap");
        }
        blit(const_cast<BITMAP*>(frame), bitmap_, 0, 0, 0, 0, frame->w, frame->h);
        if (help) {
            const auto lines = help_lines();
            int widest = 0;
            for (const std::string& line : lines)
                widest = std::max(widest, text_length(font, line.c_str()));
            const int height = static_cast<int>(lines.size()) * TEXT_LINE_PX;
            rectfill(bitmap_, TEXT_MARGIN_PX, TEXT_MARGIN_PX, 3 * TEXT_MARGIN_PX + widest,
                     3 * TEXT_MARGIN_PX + height, TEXT_BLACK);
            int y = 2 * TEXT_MARGIN_PX;
            for (const std::string& line : lines) {
                textout_ex(bitmap_, font, line.c_str(), 2 * TEXT_MARGIN_PX, y, TEXT_COLOR,
                           TEXT_BLACK);
                y += TEXT_LINE_PX;
            }
        }
        if (!note.empty()) {
            const int y = bitmap_->h - TEXT_MARGIN_PX - TEXT_LINE_PX;
            rectfill(bitmap_, TEXT_MARGIN_PX / 2, y - TEXT_MARGIN_PX / 2,
                     TEXT_MARGIN_PX + text_length(font, note.c_str()) + TEXT_MARGIN_PX / 2,
                     y + TEXT_LINE_PX, TEXT_BLACK);
            textout_ex(bitmap_, font, note.c_str(), TEXT_MARGIN_PX, y, TEXT_COLOR, TEXT_BLACK);
        }
        return bitmap_;
    }

  private:
    BITMAP* bitmap_ = nullptr;
};

// Frames until the window asks us to end. While paused nothing is composed
// (the picture stays) unless a key steps a frame on or turns the model.
int run_frames(Demo& demo, X11Presenter& presenter, ViewOptions& options, const PALETTE palette) {
    ViewControls controls;
    Overlay overlay;
    std::string note;  // shown until note_until
    Clock::time_point note_until{};
    FrameClock clock;
    clock.start();
    Clock::time_point next = Clock::now();
    for (;;) {
        presenter.handle_events();
        if (presenter.quit_requested())
            return STATUS_OK;
        if (presenter.window_gone())
            fail(presenter.gone_reason());
        for (const PresenterInput& input : presenter.take_input()) {
            apply_input(input, presenter.width(), presenter.height(), controls, options.look,
                        options.delay_microseconds);
        }
        if (controls.fullscreen) {
            presenter.toggle_fullscreen();
            controls.fullscreen = false;
        }

        const int scale = cell_scale_for(options.look, presenter.width(), presenter.height());
        const int width = frame_side_for(presenter.width(), scale);
        const int height = frame_side_for(presenter.height(), scale);
        FrameLook look = frame_look_for(options.look, cells_for_pixels(width));
        bool compose = !controls.paused;
        float seconds = 0.0f;
        if (width != demo.mode_width || height != demo.mode_height) {
            resize_demo(demo, width, height);
            if (controls.paused) {
                // The model stands; the rain is made anew for the new size.
                for (int frame = 0; frame < demo.rain_field->h + LONGEST_TRAIL_FRAMES; ++frame)
                    compose_frame(demo, FrameTime{0.0f, tick_count.load() + frame}, look);
            }
        }
        if (controls.turn_x != 0.0f || controls.turn_y != 0.0f) {
            demo.view.angle_x += controls.turn_x;
            demo.view.angle_y += controls.turn_y;
            controls.turn_x = controls.turn_y = 0.0f;
            compose = true;
        }
        if (!controls.paused) {
            seconds = clock.next_frame_seconds();
        } else {
            if (controls.steps > 0) {
                --controls.steps;
                // One frame of the pace (of the default pace when unpaced).
                const long delay = options.delay_microseconds > 0 ? options.delay_microseconds
                                                                  : DEFAULT_DELAY_MICROSECONDS;
                seconds = static_cast<float>(delay * MICROSECONDS_TO_SECONDS);
                compose = true;
            } else {
                look.rain_falls = false;
            }
            // Paused time does not turn the model when it goes on.
            clock.start();
        }
        if (compose)
            compose_frame(demo, FrameTime{seconds, tick_count.load()}, look);

        if (controls.save) {
            controls.save = false;
            controls.note = save_frame(demo.back_buffer, palette, scale);
        }
        if (!controls.note.empty()) {
            note.swap(controls.note);
            controls.note.clear();
            note_until = Clock::now() + NOTE_TIME;
        }
        if (!note.empty() && Clock::now() >= note_until)
            note.clear();
        presenter.present(overlay.draw(demo.back_buffer, controls.help, note), scale);
        // Paused, the next frame is a pace from now, however often a key
        // woke the loop.
        const auto delay = std::chrono::microseconds(options.delay_microseconds);
        next = controls.paused ? Clock::now() + delay : std::max(next + delay, Clock::now());
        presenter.wait_for_events(next, controls.paused);
    }
}

}  // namespace

int main(int argc, char** argv) {
    set_program_name(VIEW_PROGRAM);
    ViewOptions options;
    std::string error;
    const int command_line = command_line_status(parse_view_options(argc, argv, options, error),
                                                 VIEW_PROGRAM, view_usage(), error);
    if (command_line >= 0)
        return command_line;
    catch_stop_signals(stop_converter_and_end_by_signal, 0);
    start_library_without_display();
    const std::string model_path = model_file_for(options.look);

    PALETTE palette;
    make_palette(frame_look_for(options.look, 0), palette);
    X11Presenter presenter;
    open_presenter(presenter, options, palette);
    tick_count.start();

    Mesh mesh;  // released when main returns
    Demo demo;
    const int scale = cell_scale_for(options.look, presenter.width(), presenter.height());
    create_demo(demo, frame_side_for(presenter.width(), scale),
                frame_side_for(presenter.height(), scale), mesh, model_path.c_str());
    if (mesh.face_count == 0)
        fail(model_path + ": no faces to show in the model");
    presenter.show();

    const int status = run_frames(demo, presenter, options, palette);
    destroy_demo(demo);
    return status;
}
