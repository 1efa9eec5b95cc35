// shiprain-term as a user runs it: the real program in a terminal of
// tmux's (a server of the test's own), without a display. The cells it
// shows against the frame the frame core composes for the same held
// clock, glyph for glyph and colour for colour, in each colour mode and
// glyph set; the model's proportions; every way of ending it, after which
// the terminal must be as it was found; resizes; and the refusals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "cell_colors.h"
#include "e2e/tmux_session.h"
#include "frame/frame.h"
#include "frame_image.h"
#include "frontend_options.h"
#include "support/glyph_blocks.h"
#include "support/test_files.h"
#include "support/unit_test_support.h"
#include "util/random.h"

namespace {

using std::chrono::milliseconds;

constexpr int START_TICKS = 3000000;
constexpr int STEP_TICKS = 23864;  // a 50th of a second

// The program with the clock held: frame k at START + k * STEP ticks,
// `frames` frames, then the last one stays; no display, and the terminal
// type given.
std::string held_command(int frames, const std::string& arguments, const std::string& term,
                         const std::string& environment = "") {
    return "env -u DISPLAY -u COLORTERM TERM=" + term + " " + environment +
           " SHIPRAIN_TERM_CLOCK=" + std::to_string(START_TICKS) + "," +
           std::to_string(STEP_TICKS) + "," + std::to_string(frames) + " " +
           quoted(SHIPRAIN_TERM_EXE) + " --delay 0 " + arguments;
}

// The frame core's own frames for the same clock and look, as a window
// draws them.
class ReferenceFrames {
  public:
    ReferenceFrames(int columns, int rows, const FrameLook& look, int frames) {
        const std::string model = std::string(SHIPRAIN_DATA_DIR) + "/shipB.asc";
        create_demo(demo_, columns * 8, rows * 8, mesh_, model.c_str());
        seed_random(1);  // as a program starts
        tick_count.hold(START_TICKS);
        FrameClock clock;
        clock.start();
        for (int k = 1; k <= frames; ++k) {
            // The clock held at the frame's moment, as the program holds it.
            tick_count.hold(START_TICKS + k * STEP_TICKS);
            compose_frame(demo_, clock.next_frame_time(), look);
        }
        tick_count.hold(0);
    }
    ~ReferenceFrames() { destroy_demo(demo_); }
    const Demo& demo() const { return demo_; }

  private:
    Mesh mesh_;
    Demo demo_;
};

std::array<ScreenColor, SHADES> window_colors() {
    PALETTE palette;
    make_green_palette(palette);
    const auto colors = palette_colors(palette);
    std::array<ScreenColor, SHADES> shades{};
    for (int i = 0; i < SHADES; ++i)
        shades[i] = {colors[i].r, colors[i].g, colors[i].b};
    return shades;
}

enum class Mode { truecolor, xterm256, eight };

struct CellsCase {
    const char* name;
    std::string arguments;
    std::string term;
    std::string environment;
    Mode mode;
    bool katakana;
};

void PrintTo(const CellsCase& c, std::ostream* out) {
    *out << c.name;
}

// Why the terminal's cell (x, y) is not the window's; empty when it is.
std::string cell_fault(const CellsCase& c, const Demo& frame, const ShownCell& cell, int x, int y) {
    static const auto window = window_colors();
    const int shade = frame.cell_view->line[y][x];
    const ScreenColor color = window[shade];
    const bool window_black = cell_is_black(frame.back_buffer, x, y) ||
                              (color.r == 0 && color.g == 0 && color.b == 0) ||
                              (c.mode == Mode::xterm256 && nearest_xterm_color(color) == 16);
    const auto where = " at " + std::to_string(x) + "," + std::to_string(y) + " (shade " +
                       std::to_string(shade) + ")";
    if (cell.character == U' ')
        return window_black ? "" : "blank where the window shows a glyph" + where;
    if (window_black)
        return "a glyph where the window shows black" + where;
    if (c.katakana) {
        const bool digit = cell.character >= U'0' && cell.character <= U'9';
        if (digit && !cell_shows_text(frame.back_buffer, x, y, cell.character, shade))
            return "a digit the window does not draw" + where;
        if (!digit && (cell.character < 0xFF66 || cell.character > 0xFF9D))
            return "not a half-width katakana" + where;
        bool window_digit = false;
        for (unsigned char d = '0'; d <= '9'; ++d)
            window_digit = window_digit || cell_shows_text(frame.back_buffer, x, y, d, shade);
        if (!digit && window_digit)
            return "a katakana where the window draws a digit" + where;
    } else if (cell.character > 126 ||
               !(cell_shows_text(frame.back_buffer, x, y,
                                 static_cast<unsigned char>(cell.character), shade) ||
                 (cell.character == U'#' &&
                  cell_shows_text(frame.back_buffer, x, y, 127, shade)))) {
        return "'" + std::string(1, static_cast<char>(cell.character)) +
               "' is not the window's glyph" + where;
    }
    switch (c.mode) {
        case Mode::truecolor:
            if (cell.color_kind != 'r' ||
                cell.color != ((color.r << 16) | (color.g << 8) | color.b))
                return "not the window's green in 24 bits" + where;
            break;
        case Mode::xterm256:
            if (cell.color_kind != 'x' || cell.color != nearest_xterm_color(color))
                return "not the nearest of the 256 colours" + where;
            break;
        case Mode::eight: {
            const bool dim = color.g < 86, bold = color.g >= 171;
            if (cell.color_kind != 'a' || cell.color != 2 || cell.dim != dim || cell.bold != bold)
                return "not green with the window's intensity" + where;
            break;
        }
    }
    return "";
}

// The first cell that differs from the window's, described; empty when
// none does. Also counts the glyphs shown.
std::string screen_fault(const CellsCase& c, const Demo& frame, const ShownScreen& screen,
                         int& glyphs) {
    glyphs = 0;
    for (int y = 0; y < frame.cell_view->h; ++y) {
        for (int x = 0; x < frame.cell_view->w; ++x) {
            const ShownCell& cell = screen[y][x];
            glyphs += cell.character != U' ';
            if (std::string fault = cell_fault(c, frame, cell, x, y); !fault.empty())
                return fault;
        }
    }
    return "";
}

class TerminalCells : public ::testing::TestWithParam<CellsCase> {};

// 200 frames with the clock held (enough for the oldest drops to fade to
// the darkest greens): the sparks of each frame depend on where
// the glyph pass of the one before left the generator, so the last screen
// matches only if every frame's pass did.
TEST_P(TerminalCells, AreTheFramesCellsGlyphForGlyphForAHeldClock) {
    const CellsCase& c = GetParam();
    constexpr int COLUMNS = 80, ROWS = 24, FRAMES = 200;
    LookOptions look_options;
    FrameLook look = frame_look_for(look_options, COLUMNS);
    look.rain_style = RainStyle::demo;  // the terminal's, as term_frame_look gives it
    look.glyphs = nullptr;
    look.cell_aspect = 2.0f;
    look.show_frame_rate = false;
    const ReferenceFrames reference(COLUMNS, ROWS, look, FRAMES);
    // The darkest greens come up (the ones 256 colours show as black).
    int darkest = 0;
    for (int y = 0; y < ROWS; ++y) {
        for (int x = 0; x < COLUMNS; ++x) {
            const int green = reference.demo().cell_view->line[y][x] >> 2;
            darkest += green == 1 || green == 2;
        }
    }
    EXPECT_GT(darkest, 0);

    TmuxSession terminal(COLUMNS, ROWS, held_command(FRAMES, c.arguments, c.term, c.environment));
    std::string fault = "nothing shown";
    int glyphs = 0;
    wait_until(
        [&] {
            fault = screen_fault(c, reference.demo(), terminal.cells(), glyphs);
            return fault.empty();
        },
        milliseconds(10000));
    EXPECT_EQ(fault, "") << terminal.text();
    EXPECT_GT(glyphs, COLUMNS * ROWS / 4);
    terminal.send_keys("q");
}

const CellsCase CELLS_CASES[] = {
    {"truecolor_from_colorterm", "", "tmux-256color", "COLORTERM=truecolor", Mode::truecolor,
     false},
    {"truecolor_forced", "--colors truecolor", "tmux-256color", "", Mode::truecolor, false},
    {"colors_256_by_the_entry", "", "tmux-256color", "", Mode::xterm256, false},
    {"colors_8_by_the_entry", "", "screen", "", Mode::eight, false},
    {"colors_8_forced", "--colors 8", "tmux-256color", "COLORTERM=24bit", Mode::eight, false},
    {"katakana", "--glyphs katakana", "tmux-256color", "LC_ALL=C.UTF-8", Mode::xterm256, true},
};

INSTANTIATE_TEST_SUITE_P(Modes, TerminalCells, ::testing::ValuesIn(CELLS_CASES),
                         [](const ::testing::TestParamInfo<CellsCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- the model's proportions ------------------------------------------

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    void add(int x, int y) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    double width() const { return right - left + 1; }
    double height() const { return bottom - top + 1; }
};

// With a black background only the model lights cells, and a dense rain
// lights all of it: the lit cells are the model's silhouette.
TEST(TerminalAspect, KeepsTheModelsProportionsAsTheWindowShowsThem) {
    constexpr int COLUMNS = 200, ROWS = 60, FRAMES = 90;
    const std::string look_arguments = "--background 0 --density 100";
    TmuxSession terminal(COLUMNS, ROWS,
                         held_command(FRAMES, look_arguments + " --colors 256", "tmux-256color"));

    LookOptions look_options;
    look_options.background_index = 0;
    look_options.density = 100;
    FrameLook window_look = frame_look_for(look_options, 160);
    window_look.rain_style = RainStyle::demo;  // the terminal's, as term_frame_look gives it
    window_look.glyphs = nullptr;
    window_look.show_frame_rate = false;
    const ReferenceFrames window(160, 120, window_look, FRAMES);
    Box window_box;
    for (int y = 0; y < window.demo().cell_view->h; ++y) {
        for (int x = 0; x < window.demo().cell_view->w; ++x) {
            if (window.demo().cell_view->line[y][x] != 0)
                window_box.add(x, y);
        }
    }
    ASSERT_GT(window_box.height(), 20);

    Box terminal_box;
    std::string last;
    // The last frame: the screen stays as it is.
    ASSERT_TRUE(wait_until(
        [&] {
            const std::string now = terminal.text();
            const bool settled = now == last && !now.empty();
            last = now;
            return settled;
        },
        milliseconds(10000)));
    const ShownScreen screen = terminal.cells();
    for (int y = 0; y < ROWS; ++y) {
        for (int x = 0; x < COLUMNS; ++x) {
            if (screen[y][x].character != U' ')
                terminal_box.add(x, y);
        }
    }
    ASSERT_GT(terminal_box.height(), 10) << last;
    // A terminal cell is shown twice as tall as it is wide.
    const double window_ratio = window_box.width() / window_box.height();
    const double terminal_ratio = terminal_box.width() / (terminal_box.height() * 2.0);
    EXPECT_NEAR(terminal_ratio / window_ratio, 1.0, 0.10)
        << "window " << window_box.width() << " x " << window_box.height() << ", terminal "
        << terminal_box.width() << " x " << terminal_box.height() << " cells";
    terminal.send_keys("q");
}

// ---- endings --------------------------------------------------------------

// Whether process `pid` has ended: gone, or a zombie its parent has not
// reaped yet (tmux may take its time).
bool process_ended(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name_end = stat.rfind(')');
    return stat.empty() || name_end == std::string::npos || stat.size() < name_end + 3 ||
           stat[name_end + 2] == 'Z';
}

struct EndingCase {
    const char* name;
    // What ends the program: tmux keys, or a signal sent to it by pid.
    const char* keys;
    int signal_number;
    int expected_status;
    // A line the screen must show after it (the error's).
    const char* line_after;
};

void PrintTo(const EndingCase& c, std::ostream* out) {
    *out << c.name;
}

const EndingCase ENDING_CASES[] = {
    {"q", "q", 0, 0, ""},
    {"escape", "Escape", 0, 0, ""},
    {"ctrl_c", "C-c", 0, 128 + SIGINT, ""},
    {"sigterm", "", SIGTERM, 128 + SIGTERM, ""},
    {"sighup", "", SIGHUP, 128 + SIGHUP, ""},
    // A terminal too large for the memory the shell allows: the back
    // buffer cannot be made after the resize, a fatal error.
    {"error", "", 0, 1, "shiprain-term: cannot create"},
};

// What `stty -a` says but the size, which is no mode (the error's case
// changes it).
std::string modes_of(std::string stty) {
    for (const char* field : {"rows ", "columns "}) {
        const std::size_t at = stty.find(field);
        if (at != std::string::npos)
            stty.erase(at, stty.find(';', at) + 1 - at);
    }
    return stty;
}

// The process `parent` started under `name`, read from /proc; 0 if none.
pid_t child_named(pid_t parent, const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string stat = read_file(entry.path().string() + "/stat");
        const std::size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size())
            continue;
        // After the name: the state, then the parent's id.
        const long parent_id = std::strtol(stat.c_str() + close + 4, nullptr, 10);
        if (stat.substr(open + 1, close - open - 1) == name && parent_id == parent)
            return static_cast<pid_t>(std::stol(stat));
    }
    return 0;
}

class TerminalEndings : public ::testing::TestWithParam<EndingCase> {};

TEST_P(TerminalEndings, GiveTheTerminalBackAsItWasFound) {
    const EndingCase& c = GetParam();
#ifdef SHIPRAIN_SANITIZED
    // AddressSanitizer reserves terabytes of address space for its shadow
    // at start: a program of the sanitised build cannot run under a limit
    // on it at all.
    if (c.expected_status == 1)
        GTEST_SKIP() << "no address-space limit for a sanitised program";
#endif
    TempDir folder;
    const std::string before = folder.path() + "/before", after = folder.path() + "/after";
    TmuxSession terminal(80, 24, "env -u DISPLAY PS1='$ ' ENV= sh");
    ASSERT_TRUE(wait_until([&] { return terminal.text().find('$') != std::string::npos; },
                           milliseconds(5000)));
    const std::string cursor_before = terminal.pane_format("#{cursor_flag}");
    // 600 MB of address space: ncurses' screens for 5000 x 1000 cells fit
    // (about 400 MB), the frame's surfaces beside them do not.
    const std::string memory = c.expected_status == 1 ? "ulimit -v 600000; " : "";
    // Line by line: a shell drops the rest of a line whose command Ctrl+C
    // ended. The status is echoed as "stat""us=", so the typed line itself
    // never reads "status=".
    terminal.type("stty -a > " + before);
    terminal.send_keys("Enter");
    terminal.type(memory + "TERM=tmux-256color " + quoted(SHIPRAIN_TERM_EXE));
    terminal.send_keys("Enter");
    // Started: the program has the screen (the alternate one, no cursor).
    ASSERT_TRUE(wait_until(
        [&] {
            return terminal.pane_format("#{alternate_on}#{cursor_flag}") == "10" &&
                   terminal.text().find("^") != std::string::npos;
        },
        milliseconds(5000)))
        << terminal.text();
    const pid_t pid = child_named(std::stoi(terminal.pane_format("#{pane_pid}")), "shiprain-term");
    ASSERT_GT(pid, 0);
    if (c.keys[0] != '\0')
        terminal.send_keys(c.keys);
    if (c.signal_number != 0)
        kill(pid, c.signal_number);
    if (c.expected_status == 1)
        terminal.resize(5000, 1000);
    EXPECT_TRUE(wait_until([&] { return process_ended(pid); }, milliseconds(5000)));
    if (c.expected_status == 1)
        terminal.resize(80, 24);
    terminal.type("echo \"stat\"\"us=$?\"; stty -a > " + after);
    terminal.send_keys("Enter");
    const std::string status_line = "status=" + std::to_string(c.expected_status);
    ASSERT_TRUE(wait_until([&] { return terminal.text().find("\nstatus=") != std::string::npos; },
                           milliseconds(5000)))
        << terminal.text();
    const std::string shown = terminal.text();
    EXPECT_NE(shown.find(status_line), std::string::npos) << shown;
    EXPECT_NE(shown.find(c.line_after), std::string::npos) << shown;
    // Modes, cursor and screen as they were; the shell still answers.
    ASSERT_TRUE(wait_until([&] { return read_file(after).size() > 0; }, milliseconds(3000)));
    EXPECT_EQ(modes_of(read_file(after)), modes_of(read_file(before)));
    EXPECT_EQ(terminal.pane_format("#{cursor_flag}"), cursor_before);
    EXPECT_EQ(terminal.pane_format("#{alternate_on}"), "0");
    terminal.type("echo al''ive");
    terminal.send_keys("Enter");
    EXPECT_TRUE(wait_until([&] { return terminal.text().find("\nalive") != std::string::npos; },
                           milliseconds(3000)))
        << terminal.text();
}

INSTANTIATE_TEST_SUITE_P(Ways, TerminalEndings, ::testing::ValuesIn(ENDING_CASES),
                         [](const ::testing::TestParamInfo<EndingCase>& info) {
                             return std::string(info.param.name);
                         });

// tmux closing the pane hangs the terminal up: the program must go at once.
TEST(TerminalClosed, EndsTheProgram) {
    TmuxSession terminal(80, 24, "env -u DISPLAY " + quoted(SHIPRAIN_TERM_EXE));
    ASSERT_TRUE(wait_until([&] { return terminal.text().find("^") != std::string::npos; },
                           milliseconds(5000)));
    const pid_t pid = std::stoi(terminal.pane_format("#{pane_pid}"));
    terminal.tmux("kill-pane");
    EXPECT_TRUE(wait_until([&] { return process_ended(pid); }, milliseconds(3000)));
}

// The terminal gone without a hang-up (the program is no session's
// controlling process): the next wait sees it, and the program ends with
// status 1.
TEST(TerminalLost, EndsTheProgramWithStatusOne) {
    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setsid();  // no controlling terminal: nobody sends SIGHUP
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        close(master);
        close(slave);
        unsetenv("DISPLAY");
        setenv("TERM", "tmux-256color", 1);
        execl(SHIPRAIN_TERM_EXE, SHIPRAIN_TERM_EXE, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(slave);
    // Read what it draws until it has drawn a frame's worth.
    std::string drawn;
    ASSERT_TRUE(wait_until(
        [&] {
            char buffer[65536];
            fcntl(master, F_SETFL, O_NONBLOCK);
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got > 0)
                drawn.append(buffer, static_cast<std::size_t>(got));
            return drawn.size() > 4000;
        },
        milliseconds(5000)));
    close(master);
    int status = 0;
    const bool ended =
        wait_until([&] { return waitpid(child, &status, WNOHANG) == child; }, milliseconds(3000));
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// A terminal that takes no more output (nobody reads it): the program
// waits in a write, and the first SIGTERM only asks it to end. The second
// puts the terminal's modes back at once and ends it by the signal.
TEST(TerminalStuck, SecondSignalRestoresTheModesAndEndsIt) {
    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = 67;
    size.ws_col = 240;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    termios found{};
    ASSERT_EQ(tcgetattr(slave, &found), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setsid();
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        close(master);
        close(slave);
        unsetenv("DISPLAY");
        setenv("TERM", "tmux-256color", 1);
        execl(SHIPRAIN_TERM_EXE, SHIPRAIN_TERM_EXE, "--colors", "truecolor",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // Stuck: its output queue stays full, so it sleeps in the terminal's
    // write (the kernel names the wait wait_woken), and stays there.
    auto in_write = [&] {
        return read_file("/proc/" + std::to_string(child) + "/wchan") == "wait_woken";
    };
    ASSERT_TRUE(wait_until(
        [&] {
            if (!in_write())
                return false;
            std::this_thread::sleep_for(milliseconds(200));
            return in_write();
        },
        milliseconds(5000)));
    termios taken{};
    ASSERT_EQ(tcgetattr(slave, &taken), 0);
    EXPECT_NE(taken.c_lflag & ICANON, found.c_lflag & ICANON);  // cbreak: the terminal is taken
    kill(child, SIGTERM);
    int status = 0;
    EXPECT_FALSE(
        wait_until([&] { return waitpid(child, &status, WNOHANG) == child; }, milliseconds(300)));
    kill(child, SIGTERM);
    const bool ended =
        wait_until([&] { return waitpid(child, &status, WNOHANG) == child; }, milliseconds(3000));
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, found.c_lflag);
    EXPECT_EQ(after.c_iflag, found.c_iflag);
    EXPECT_EQ(after.c_oflag, found.c_oflag);
    close(master);
    close(slave);
}

// ---- resizes ----------------------------------------------------------------

TEST(TerminalResize, IsFollowedAtTheNextFrame) {
    TmuxSession terminal(60, 20,
                         "env -u DISPLAY TERM=tmux-256color " + quoted(SHIPRAIN_TERM_EXE) +
                             " --density 40; echo \"status=$?\"; sleep 60");
    ASSERT_TRUE(wait_until([&] { return terminal.text().find("^") != std::string::npos; },
                           milliseconds(5000)));
    terminal.resize(120, 40);
    // Glyphs beyond the old right edge and below the old bottom.
    EXPECT_TRUE(wait_until(
        [&] {
            const ShownScreen screen = parse_captured_screen(terminal.text_with_escapes(), 120, 40);
            bool right = false, low = false;
            for (int y = 0; y < 40; ++y) {
                for (int x = 0; x < 120; ++x) {
                    if (screen[y][x].character == U' ')
                        continue;
                    right = right || x >= 100;
                    low = low || y >= 30;
                }
            }
            return right && low;
        },
        milliseconds(5000)))
        << terminal.text();
    terminal.resize(30, 8);
    EXPECT_TRUE(
        wait_until([&] { return terminal.pane_format("#{pane_width}x#{pane_height}") == "30x8"; },
                   milliseconds(2000)));
    terminal.send_keys("q");
    EXPECT_TRUE(wait_until([&] { return terminal.text().find("status=0") != std::string::npos; },
                           milliseconds(3000)))
        << terminal.text();
}

// ---- keys ------------------------------------------------------------------

int glyphs_shown(const std::string& text) {
    return static_cast<int>(
        std::count_if(text.begin(), text.end(), [](char c) { return c != ' ' && c != '\n'; }));
}

// Space holds the picture, '.' moves it on by one frame and holds it
// again, ']' takes the background down to black (only the model keeps its
// glyphs), Space lets it run.
TEST(TerminalKeys, PauseStepAndContrast) {
    TmuxSession terminal(80, 24,
                         "env -u DISPLAY TERM=tmux-256color " + quoted(SHIPRAIN_TERM_EXE) +
                             " --density 20; echo \"status=$?\"; sleep 60");
    ASSERT_TRUE(
        wait_until([&] { return glyphs_shown(terminal.text()) > 400; }, milliseconds(5000)));
    terminal.send_keys("Space");
    // Held: the same screen twice, 300 ms apart, once the key has arrived.
    std::string held;
    ASSERT_TRUE(wait_until(
        [&] {
            const std::string first = terminal.text();
            std::this_thread::sleep_for(milliseconds(300));
            held = terminal.text();
            return first == held;
        },
        milliseconds(5000)));
    terminal.send_keys(".");
    std::string stepped;
    EXPECT_TRUE(wait_until(
        [&] {
            stepped = terminal.text();
            return stepped != held;
        },
        milliseconds(3000)));
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(terminal.text(), stepped);
    // Eight steps of 16 from 128: a black background. The rain goes on.
    const int before = glyphs_shown(stepped);
    terminal.send_keys("] ] ] ] ] ] ] ] Space");
    EXPECT_TRUE(
        wait_until([&] { return glyphs_shown(terminal.text()) < before / 3; }, milliseconds(5000)))
        << before << " glyphs before\n"
        << terminal.text();
    terminal.send_keys("q");
    EXPECT_TRUE(wait_until([&] { return terminal.text().find("status=0") != std::string::npos; },
                           milliseconds(3000)));
}

// ---- refusals ---------------------------------------------------------------

struct RefusalCase {
    const char* name;
    std::string command;
    const char* line;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class TerminalRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TerminalRefusals, SayWhyInOneLineWithStatusOne) {
    const RefusalCase& c = GetParam();
    // script gives the program a terminal of its own; its lines end in
    // CR LF there.
    const std::string said =
        shell_output("{ " + c.command + " </dev/null; echo \"status=$?\"; } 2>&1 | tr -d '\\r'");
    EXPECT_EQ(said, std::string(c.line) + "\nstatus=1\n");
}

const std::string EXE = quoted(SHIPRAIN_TERM_EXE);

INSTANTIATE_TEST_SUITE_P(
    Ways, TerminalRefusals,
    ::testing::Values(
        RefusalCase{"output_not_a_terminal", "env -u DISPLAY TERM=xterm " + EXE + " >/dev/null",
                    "shiprain-term: standard output is not a terminal"},
        RefusalCase{"dumb_terminal",
                    "env -u DISPLAY TERM=dumb script -qec " + quoted(EXE) + " /dev/null",
                    "shiprain-term: the terminal TERM=dumb cannot place the cursor"},
        RefusalCase{"missing_model",
                    "env -u DISPLAY TERM=xterm script -qec " +
                        quoted(EXE + " --model /nonexistent/ship.asc") + " /dev/null",
                    "shiprain-term: /nonexistent/ship.asc: No such file or directory"},
        RefusalCase{"katakana_without_utf8",
                    "env -u DISPLAY LC_ALL=C TERM=xterm script -qec " +
                        quoted(EXE + " --glyphs katakana") + " /dev/null",
                    "shiprain-term: --glyphs katakana needs a UTF-8 locale (LANG or LC_ALL)"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

}  // namespace
