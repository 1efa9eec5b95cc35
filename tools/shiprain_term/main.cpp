// shiprain-term: the frame in a terminal, one character a cell. The
// terminal's columns x rows are the frame's cells: the driver composes the
// frame as cells (the glyph codes, not the picture) and each lit cell shows
// its glyph in its brightness's colour. The output here: the terminal
// checked, taken and given back however the program ends, its keys, its
// size and the signals that wake its wait.
#include <allegro.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <string>

#include "cell_glyphs.h"
#include "frame_image.h"
#include "frontend_driver.h"
#include "frontend_start.h"
#include "term_keys.h"
#include "term_options.h"
#include "terminal.h"
#include "rain/glyph_sets.h"
#include "util/cell_grid.h"
#include "util/fatal_error.h"
#include "util/monotonic_clock.h"
#include "util/signal_ending.h"

namespace {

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

// The character each glyph code of `look` shows as: the font's reading of
// the demo's codes, or the glyph set's own characters.
GlyphCharacters characters_for(const FrameLook& look) {
    if (look.glyphs == nullptr)
        return font_characters();
    GlyphCharacters characters{};
    characters.fill(U' ');
    for (int code = 0; code < look.glyphs->size(); ++code)
        characters[static_cast<std::size_t>(code)] = glyph_code_point(*look.glyphs, code);
    return characters;
}

bool all_ascii(const GlyphCharacters& characters) {
    return std::all_of(characters.begin(), characters.end(), [](char32_t c) { return c < 0x80; });
}

// The terminal as the driver's output.
class TerminalOutput : public FrameOutput {
  public:
    explicit TerminalOutput(TermOptions& options) : options_(options) {}

    // Until the terminal is taken there is nothing to give back: the
    // driver's stop ends the process at once, after stopping a converter.
    void prepare(const PALETTE palette) override {
        if (isatty(STDOUT_FILENO) == 0)
            fail("standard output is not a terminal");
        if (isatty(STDIN_FILENO) == 0)
            fail("standard input is not a terminal");
        characters_ = characters_for(frame_look_for(options_.look, 1));
        if (!locale_is_utf8() && !all_ascii(characters_)) {
            // The default set gives way to ASCII where the terminal cannot
            // show it; a set asked for by name is refused.
            if (options_.look.glyphs != DEFAULT_GLYPH_SET)
                fail("--glyphs " + options_.look.glyphs + " needs a UTF-8 locale (LANG or LC_ALL)");
            options_.look.glyphs = ASCII_GLYPH_SET;
            characters_ = characters_for(frame_look_for(options_.look, 1));
        }
        std::string error;
        if (!choose_terminal(std::getenv("TERM"), std::getenv("COLORTERM"), options_.colors,
                             choice_, error)) {
            fail(error);
        }
        shades_ = shade_palette_of(palette);
    }

    // One cell until the terminal is taken: the model is read before, so
    // its errors are printed on the terminal as it was.
    OutputSize size() const override {
        if (!taken_)
            return {CELL_SIZE, CELL_SIZE, false};
        return {terminal_screen.cell_columns() * CELL_SIZE, terminal_screen.cell_rows() * CELL_SIZE,
                false};
    }

    bool takes_cells() const override { return true; }

    void restyle(const PALETTE palette, const FrameLook& look) override {
        shades_ = shade_palette_of(palette);
        characters_ = characters_for(look);
        terminal_screen.restyle(characters_, shades_, options_.look.background_index);
    }

    void open(Demo&, const FrameLook&) override {
        catch_signals();
        // A terminal that stops reading must not hold a stop signal or a key.
        terminal_screen.watch(wake_pipe[0]);
        std::string error;
        if (!terminal_screen.open(choice_, characters_, shades_, options_.look.background_index,
                                  error))
            fail(error);
        taken_ = true;
        set_fatal_error_tidy(give_terminal_back);
        std::atexit(give_terminal_back);
    }

    void present(const ComposedFrame& frame, FrameControls&) override {
        if (!frame.composed)
            return;
        const BITMAP* view = frame.demo.cell_view;
        char readout[FPS_TEXT_SIZE];
        if (options_.look.show_frame_rate)
            format_frame_rate(frame_rate_for(frame.seconds), readout);
        terminal_screen.draw(view->line, frame.glyph_codes, view->w, view->h,
                             options_.look.show_frame_rate ? readout : nullptr);
    }

    bool wait(DriverClock::time_point deadline, bool wake_on_input, FrameControls& controls,
              LookOptions& look, long& delay_microseconds) override {
        for (;;) {
            bool woken = false;
            for (int key = terminal_screen.next_key(); key != -1;
                 key = terminal_screen.next_key()) {
                apply_control(control_for_terminal_key(key), controls, look, delay_microseconds);
                if (controls.quit)
                    return false;
                woken = wake_on_input;
            }
            if (stop_signal != 0)
                return false;
            if (size_changed != 0) {
                size_changed = 0;
                terminal_screen.follow_size();
                return true;
            }
            if (woken || DriverClock::now() >= deadline)
                return true;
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

    // The terminal given back; a stop signal then ends the process by
    // itself.
    int close() override {
        terminal_screen.close();
        if (stop_signal != 0)
            end_by_signal(stop_signal);
        return 0;
    }

  private:
    TermOptions& options_;
    TerminalChoice choice_;
    ShadePalette shades_{};
    GlyphCharacters characters_{};
    bool taken_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    begin_front_end(TERM_PROGRAM);
    std::setlocale(LC_ALL, "");
    TermOptions options;
    std::string error;
    const int command_line = command_line_status(parse_term_options(argc, argv, options, error),
                                                 TERM_PROGRAM, term_usage(), error);
    if (command_line >= 0)
        return command_line;
    TerminalOutput output(options);
    return drive_front_end(output, options.look, options.pace);
}
