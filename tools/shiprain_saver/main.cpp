// shiprain-saver: the frame as an xscreensaver hack. No dialog: the
// frame is composed for whatever window it is given (or a window of its
// own), paced by --delay, and shown through the X11 presenter. Start-up
// reads as a list: options, signals, library, model, window, surfaces,
// frames; then shutdown.
#include <allegro.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame/frame.h"
#include "frontend_start.h"
#include "saver_options.h"
#include "util/fatal_error.h"
#include "util/program.h"
#include "util/signal_ending.h"
#include "util/standard_streams.h"
#include "x11_presenter.h"

namespace {

constexpr int STATUS_OK = 0;
constexpr const char* WINDOW_NAME = "shiprain";

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& line) {
    fatal_error(line.c_str());
}

PresenterTarget target_for(const SaverOptions& options) {
    PresenterTarget target = options.target;
    target.window_name = WINDOW_NAME;
    return target;
}

void open_presenter(X11Presenter& presenter, const SaverOptions& options) {
    PALETTE palette;
    make_palette(frame_look_for(options.look, 0), palette);
    std::string reason;
    if (!presenter.open(target_for(options), palette, reason))
        fail(reason);
}

// Frames until the window asks us to end. Each frame starts `delay` after
// the one before; a frame that overran starts the next at once, without a
// burst to catch up.
int run_frames(Demo& demo, X11Presenter& presenter, const SaverOptions& options) {
    const auto delay = std::chrono::microseconds(options.delay_microseconds);
    FrameClock clock;
    clock.start();
    Clock::time_point next = Clock::now();
    for (;;) {
        presenter.handle_events();
        if (presenter.quit_requested())
            return STATUS_OK;
        if (presenter.window_gone())
            fail(presenter.gone_reason());
        // The frame is composed smaller by the scale and shown enlarged.
        const int scale = cell_scale_for(options.look, presenter.width(), presenter.height());
        const int width = frame_side_for(presenter.width(), scale);
        const int height = frame_side_for(presenter.height(), scale);
        if (width != demo.mode_width || height != demo.mode_height)
            resize_demo(demo, width, height);
        const FrameLook look = frame_look_for(options.look, demo.rain_field->w);
        compose_frame(demo, clock.next_frame_time(), look);
        presenter.present(demo.back_buffer, scale);
        next = std::max(next + delay, Clock::now());
        presenter.wait_for_events(next, false);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: the converter's message pipe must not take
    // the number of a standard stream the saver was started without.
    open_missing_standard_streams();
    set_program_name(SAVER_PROGRAM);
    SaverOptions options;
    std::string error;
    const int command_line = command_line_status(
        parse_saver_options(argc, argv, std::getenv("XSCREENSAVER_WINDOW"), options, error),
        SAVER_PROGRAM, saver_usage(), error);
    if (command_line >= 0)
        return command_line;
    // A screensaver stops its hack with SIGTERM and expects it gone at once;
    // nothing needs tidying first.
    catch_stop_signals(stop_converter_and_end_by_signal, 0);
    start_library_without_display();
    const std::string model_path = model_file_for(options.look);

    X11Presenter presenter;
    open_presenter(presenter, options);
    tick_count.start();

    Mesh mesh;  // released when main returns
    Demo demo;
    const int scale = cell_scale_for(options.look, presenter.width(), presenter.height());
    create_demo(demo, frame_side_for(presenter.width(), scale),
                frame_side_for(presenter.height(), scale), mesh, model_path.c_str());
    if (mesh.face_count == 0)
        fail(model_path + ": no faces to show in the model");
    presenter.show();

    const int status = run_frames(demo, presenter, options);
    destroy_demo(demo);
    return status;
}
