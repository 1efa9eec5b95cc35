// shiprain-term: the frame in a terminal, one character a cell. The
// terminal's columns x rows are the frame's cells: the frame is composed
// as cells (the glyph codes, not the picture) and each lit cell shows its
// glyph in its brightness's green. Start-up reads as a list: options,
// library, model, terminal, signals, frames; then the terminal is given
// back, however the program ends.
#include <allegro.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "frame_image.h"
#include "frontend_start.h"
#include "term_options.h"
#include "terminal.h"
#include "util/cell_grid.h"
#include "util/fatal_error.h"
#include "util/monotonic_clock.h"
#include "util/program.h"
#include "util/signal_ending.h"
#include "util/standard_streams.h"

namespace {

constexpr int STATUS_OK = 0;
constexpr int KEY_ESCAPE = 27;
constexpr int KEY_CTRL_C = 3;
// What one press of a key changes.
constexpr int CONTRAST_STEP = 16;
constexpr double DENSITY_FACTOR = 1.5;
constexpr double PACE_FACTOR = 1.25;
constexpr long SLOWEST_FROM_ZERO_US = 1000;
// Test hook: SHIPRAIN_TERM_CLOCK="START,STEP,FRAMES" holds the clock at
// START + k * STEP ticks for frame k and stops composing after FRAMES
// frames (the last one stays shown until a key ends the program).
constexpr const char* HELD_CLOCK_VARIABLE = "SHIPRAIN_TERM_CLOCK";

using Clock = std::chrono::steady_clock;

TerminalScreen terminal_screen;

// Set by the handlers, read by the frame loop: the loop gives the terminal
// back and then ends by the signal. A byte in the pipe wakes the wait.
volatile sig_atomic_t stop_signal = 0;
volatile sig_atomic_t size_changed = 0;
int wake_pipe[2] = {-1, -1};

void wake_loop() {
    const int saved = errno;
    const char byte = 0;
    const ssize_t written = write(wake_pipe[1], &byte, 1);
    (void)written;  // a full pipe already wakes the loop
    errno = saved;
}

// Until the terminal is taken there is nothing to give back: a stop signal
// ends the process at once, after stopping a converter that may be running
// for --model (it would otherwise run on alone). Async-signal-safe calls
// only.
void on_stop_signal_before_terminal(int signal_number) {
    stop_running_converter();
    end_by_signal(signal_number);
}

// The first stop signal asks the loop to end; a second one before the loop
// got there (a write to a stopped terminal may hold it) puts the
// terminal's modes back at once and ends the process.
void on_stop_signal(int signal_number) {
    if (stop_signal != 0) {
        restore_terminal_at_once();
        end_by_signal(signal_number);
        return;
    }
    stop_signal = signal_number;
    wake_loop();
}

void on_size_change(int) {
    size_changed = 1;
    wake_loop();
}

void give_terminal_back() {
    terminal_screen.close();
}

[[noreturn]] void fail(const std::string& line) {
    fatal_error(line.c_str());
}

void catch_signals() {
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        fail("cannot make a pipe");
    catch_stop_signals(on_stop_signal, 0);
    struct sigaction action {};
    action.sa_handler = on_size_change;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
}

struct HeldClock {
    bool held = false;
    std::int32_t start = 0;
    std::int32_t step = 0;
    long frames = 0;
};

HeldClock held_clock_from_environment() {
    HeldClock clock;
    const char* text = std::getenv(HELD_CLOCK_VARIABLE);
    long start = 0, step = 0, frames = 0;
    if (text != nullptr && std::sscanf(text, "%ld,%ld,%ld", &start, &step, &frames) == 3) {
        clock.held = true;
        clock.start = static_cast<std::int32_t>(start);
        clock.step = static_cast<std::int32_t>(step);
        clock.frames = frames;
    }
    return clock;
}

class FrameLoop {
  public:
    FrameLoop(Demo& demo, TermOptions& options) : demo_(demo), options_(options) {}

    // Frames until a key, a signal or a lost terminal ends them; returns
    // the exit status (or the signal, negated).
    int run() {
        const HeldClock held = held_clock_from_environment();
        if (held.held)
            tick_count.hold(held.start);
        clock_.start();
        long frames = 0;
        Clock::time_point next = Clock::now();
        for (;;) {
            if (stop_signal != 0)
                return -stop_signal;
            if (size_changed != 0) {
                size_changed = 0;
                terminal_screen.follow_size();
            }
            fit_demo();
            const bool compose = !held.held || frames < held.frames;
            if (compose && (!paused_ || step_)) {
                if (held.held) {
                    // The clock's own wrapping arithmetic, in 32 unsigned bits.
                    tick_count.hold(
                        static_cast<std::int32_t>(static_cast<std::uint32_t>(held.start) +
                                                  static_cast<std::uint32_t>(frames + 1) *
                                                      static_cast<std::uint32_t>(held.step)));
                }
                float seconds = clock_.next_frame_seconds();
                if (step_)
                    seconds = static_cast<float>(options_.delay_microseconds) / 1e6f;
                step_ = false;
                draw_frame(seconds);
                ++frames;
            }
            const auto delay = std::chrono::microseconds(options_.delay_microseconds);
            next = std::max(next + delay, Clock::now());
            if (const int status = wait_until(next); status != RUNNING)
                return status;
        }
    }

  private:
    static constexpr int RUNNING = -1000;

    void fit_demo() {
        const int width = terminal_screen.cell_columns() * CELL_SIZE;
        const int height = terminal_screen.cell_rows() * CELL_SIZE;
        if (width != demo_.mode_width || height != demo_.mode_height) {
            resize_demo(demo_, width, height);
            codes_.assign(static_cast<std::size_t>(demo_.cell_view->w) * demo_.cell_view->h, 0);
        }
    }

    void draw_frame(float seconds) {
        const FrameLook look = term_frame_look(options_, demo_.cell_view->w);
        compose_cells(demo_, FrameTime{seconds, tick_count.load()}, look, codes_.data());
        char readout[FPS_TEXT_SIZE];
        if (options_.look.show_frame_rate)
            format_frame_rate(frame_rate_for(seconds), readout);
        terminal_screen.draw(demo_.cell_view->line, codes_.data(), demo_.cell_view->w,
                             demo_.cell_view->h, options_.look.show_frame_rate ? readout : nullptr);
    }

    // A key's effect; false when it ends the program.
    bool take_key(int key) {
        switch (key) {
            case 'q':
            case 'Q':
            case KEY_ESCAPE:
            case KEY_CTRL_C:
                return false;
            case ' ':
                paused_ = !paused_;
                // The model does not turn while paused.
                clock_.start();
                break;
            case '.':
                paused_ = true;
                step_ = true;
                break;
            case ']':  // more contrast: a darker background
                options_.look.background_index =
                    std::max(0, options_.look.background_index - CONTRAST_STEP);
                break;
            case '[':
                options_.look.background_index =
                    std::min(MAX_BACKGROUND_INDEX, options_.look.background_index + CONTRAST_STEP);
                break;
            case '+':
            case '=':
                options_.look.density = std::min(MAX_DENSITY, effective_density() * DENSITY_FACTOR);
                break;
            case '-':
                options_.look.density =
                    std::max(MIN_KEY_DENSITY, effective_density() / DENSITY_FACTOR);
                break;
            case '<':
                options_.delay_microseconds = std::min(
                    MAX_DELAY_MICROSECONDS,
                    std::max(SLOWEST_FROM_ZERO_US,
                             static_cast<long>(options_.delay_microseconds * PACE_FACTOR)));
                break;
            case '>':
                options_.delay_microseconds =
                    static_cast<long>(options_.delay_microseconds / PACE_FACTOR);
                break;
            default:
                break;
        }
        return true;
    }

    // The density a frame now has, in the option's units (one spark a
    // frame when none was asked for).
    double effective_density() const {
        if (options_.look.density > 0.0)
            return options_.look.density;
        return static_cast<double>(DENSITY_COLUMNS) / std::max(1, demo_.cell_view->w);
    }

    // Waits until `deadline`, taking keys; a status when the program ends.
    int wait_until(Clock::time_point deadline) {
        for (;;) {
            for (int key = terminal_screen.next_key(); key != -1;
                 key = terminal_screen.next_key()) {
                if (!take_key(key))
                    return STATUS_OK;
                if (step_)
                    return RUNNING;
            }
            if (stop_signal != 0 || size_changed != 0)
                return RUNNING;
            if (Clock::now() >= deadline)
                return RUNNING;
            const timespec timeout = timeout_until(deadline);
            pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
            if (ppoll(watched, 2, &timeout, nullptr) < 0 && errno != EINTR)
                fail("cannot wait for the terminal");
            if ((watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
                fail("lost the terminal");
            if ((watched[1].revents & POLLIN) != 0) {
                char drained[64];
                while (read(wake_pipe[0], drained, sizeof drained) > 0) {
                }
            }
        }
    }

    static constexpr double MIN_KEY_DENSITY = 0.01;

    Demo& demo_;
    TermOptions& options_;
    FrameClock clock_;
    std::vector<unsigned char> codes_;
    bool paused_ = false;
    bool step_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: a closed standard stream's number must not
    // go to the converter's pipe or a file.
    open_missing_standard_streams();
    set_program_name(TERM_PROGRAM);
    std::setlocale(LC_ALL, "");
    TermOptions options;
    std::string error;
    const int command_line = command_line_status(parse_term_options(argc, argv, options, error),
                                                 TERM_PROGRAM, term_usage(), error);
    if (command_line >= 0)
        return command_line;
    if (isatty(STDOUT_FILENO) == 0)
        fail("standard output is not a terminal");
    if (isatty(STDIN_FILENO) == 0)
        fail("standard input is not a terminal");
    if (options.glyphs == GlyphSet::katakana && !locale_is_utf8())
        fail("--glyphs katakana needs a UTF-8 locale (LANG or LC_ALL)");
    TerminalChoice choice;
    if (!choose_terminal(std::getenv("TERM"), std::getenv("COLORTERM"), options.colors, choice,
                         error)) {
        fail(error);
    }

    catch_stop_signals(on_stop_signal_before_terminal, 0);
    start_library_without_display();
    const std::string model_path = model_file_for(options.look);
    tick_count.start();
    Mesh mesh;  // released when main returns
    Demo demo;
    // One cell until the terminal's size is known; the model is read
    // before the terminal is taken, so its errors are printed as usual.
    create_demo(demo, CELL_SIZE, CELL_SIZE, mesh, model_path.c_str());
    if (mesh.face_count == 0)
        fail(model_path + ": no faces to show in the model");

    catch_signals();
    if (!terminal_screen.open(choice, options.glyphs, window_shade_colors(), error))
        fail(error);
    set_fatal_error_tidy(give_terminal_back);
    std::atexit(give_terminal_back);

    FrameLoop loop(demo, options);
    const int status = loop.run();
    terminal_screen.close();
    destroy_demo(demo);
    if (status < 0)
        end_by_signal(-status);
    return status;
}
