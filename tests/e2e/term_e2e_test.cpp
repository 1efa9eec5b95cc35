// shiprain-term as a user runs it: the real program in a terminal of
// tmux's (a server of the test's own), without a display. The cells it
// shows against the frame the frame core composes for the same moments
// (--rate), glyph for glyph and colour for colour, in each colour mode and
// glyph set; the model's proportions; every way of ending it, after which
// the terminal must be as it was found; resizes; and the refusals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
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
#include "rain/glyph_sets.h"
#include "support/glyph_blocks.h"
#include "support/test_files.h"
#include "support/unit_test_support.h"
#include "terminal.h"
#include "util/random.h"

namespace {

using std::chrono::milliseconds;

constexpr long RATE = 50;

// The tick of frame k at RATE frames a second: k / RATE seconds of
// TIMERS_PER_SECOND ticks, rounded toward minus infinity.
std::int32_t moment(long k) {
    const std::int64_t product = static_cast<std::int64_t>(k) * TIMERS_PER_SECOND;
    return static_cast<std::int32_t>(product >= 0 ? product / RATE
                                                  : -((-product + RATE - 1) / RATE));
}

// The program at exact moments: frame k at k / RATE seconds, `frames`
// frames as fast as they come, then the last one stays; no display, and
// the terminal type given.
// The demo's rain and glyph pass with the library's font, whose codes the
// window draws as text: what most cases compare against.
const std::string DEMO_LOOK = " --rain demo --glyphs font";

std::string held_command(int frames, const std::string& arguments, const std::string& term,
                         const std::string& environment = "") {
    return "env -u DISPLAY -u COLORTERM TERM=" + term + " " + environment + " " +
           quoted(SHIPRAIN_TERM_EXE) + " --rate " + std::to_string(RATE) + " --frames " +
           std::to_string(frames) + " --delay 0 " + arguments;
}

// The frame core's own frames for the same moments and look, as a window
// draws them.
class ReferenceFrames {
  public:
    ReferenceFrames(int columns, int rows, const FrameLook& look, int frames) {
        const std::string model = std::string(SHIPRAIN_DATA_DIR) + "/shipB.asc";
        create_demo(demo_, columns * 8, rows * 8, mesh_, model.c_str());
        seed_random(1);  // as a program starts
        for (int k = 0; k < frames; ++k) {
            tick_count.hold(moment(k));
            compose_frame(
                demo_,
                FrameTime{frame_seconds_for_ticks(ticks_between(moment(k - 1), moment(k))),
                          moment(k)},
                look);
        }
        tick_count.hold(0);
    }
    ~ReferenceFrames() { destroy_demo(demo_); }
    const Demo& demo() const { return demo_; }

  private:
    Mesh mesh_;
    Demo demo_;
};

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

ColorDepth depth_of(Mode mode) {
    return mode == Mode::truecolor  ? ColorDepth::truecolor
           : mode == Mode::xterm256 ? ColorDepth::xterm256
                                    : ColorDepth::eight;
}

// Why the terminal's cell (x, y) is not the window's glyph in the colour
// the terminal's depth gives the window's colour; empty when it is.
std::string cell_fault(const CellsCase& c, const Demo& frame, const ShadePalette& window,
                       const ShownCell& cell, int x, int y) {
    const CellColors colors = cell_colors_for(depth_of(c.mode), window, DEFAULT_BACKGROUND_INDEX);
    const int shade = frame.cell_view->line[y][x];
    const int look_number = colors.look_of_shade[shade];
    const bool window_black = cell_is_black(frame.back_buffer, x, y) || look_number == 0;
    const auto where = " at " + std::to_string(x) + "," + std::to_string(y) + " (shade " +
                       std::to_string(shade) + ")";
    if (cell.character == U' ')
        return window_black ? "" : "blank where the window shows a glyph" + where;
    if (window_black)
        return "a glyph where the window shows black" + where;
    if (c.katakana) {
        // The glyph the window drew here, found by its bitmap among the
        // set's, and the character the set gives it.
        const GlyphTable& set = *glyph_set_named("katakana");
        int drawn = -1;
        for (int code = 0; code < set.size() && drawn < 0; ++code) {
            if (cell_shows_bitmap(frame.back_buffer, x, y, set.bitmaps[code].rows, shade))
                drawn = code;
        }
        if (drawn < 0)
            return "the window draws no glyph of the set" + where;
        if (cell.character != glyph_code_point(set, drawn))
            return "not the character of the window's glyph" + where;
    } else if (cell.character > 126 ||
               !(cell_shows_text(frame.back_buffer, x, y,
                                 static_cast<unsigned char>(cell.character), shade) ||
                 (cell.character == U'#' &&
                  cell_shows_text(frame.back_buffer, x, y, 127, shade)))) {
        return "'" + std::string(1, static_cast<char>(cell.character)) +
               "' is not the window's glyph" + where;
    }
    const CellLook& look = colors.look(look_number);
    const char kind = c.mode == Mode::truecolor ? 'r' : c.mode == Mode::xterm256 ? 'x' : 'a';
    if (cell.color_kind != kind || cell.color != look.color ||
        cell.dim != (look.emphasis == Emphasis::dim) ||
        cell.bold != (look.emphasis == Emphasis::bold)) {
        return "not the colour and emphasis of the window's shade at this depth" + where;
    }
    return "";
}

// The first cell that differs from the window's, described; empty when
// none does. Also counts the glyphs shown.
std::string screen_fault(const CellsCase& c, const Demo& frame, const ShadePalette& window,
                         const ShownScreen& screen, int& glyphs) {
    glyphs = 0;
    for (int y = 0; y < frame.cell_view->h; ++y) {
        for (int x = 0; x < frame.cell_view->w; ++x) {
            const ShownCell& cell = screen[y][x];
            glyphs += cell.character != U' ';
            if (std::string fault = cell_fault(c, frame, window, cell, x, y); !fault.empty())
                return fault;
        }
    }
    return "";
}

class TerminalCells : public ::testing::TestWithParam<CellsCase> {};

// 200 frames at exact moments (enough for the oldest drops to fade to
// the darkest greens): the sparks of each frame depend on where
// the glyph pass of the one before left the generator, so the last screen
// matches only if every frame's pass did.
TEST_P(TerminalCells, AreTheFramesCellsGlyphForGlyphForAHeldClock) {
    const CellsCase& c = GetParam();
    constexpr int COLUMNS = 80, ROWS = 24, FRAMES = 200;
    LookOptions look_options;
    if (c.katakana)
        look_options.glyphs = "katakana";
    FrameLook look = frame_look_for(look_options, COLUMNS);
    if (!c.katakana) {
        // The demo's rain and glyph pass, as DEMO_LOOK asks the program.
        look.rain_style = RainStyle::demo;
        look.glyphs = nullptr;
    }
    look.cell_aspect = 2.0f;
    look.show_frame_rate = false;
    const ReferenceFrames reference(COLUMNS, ROWS, look, FRAMES);
    // The theme's colours as the program takes them.
    PALETTE palette;
    frame_palette_for(look, palette);
    const ShadePalette window = shade_palette_of(palette);
    // The darkest greens come up (the ones 256 colours show as black).
    int darkest = 0;
    for (int y = 0; y < ROWS; ++y) {
        for (int x = 0; x < COLUMNS; ++x) {
            const int green = reference.demo().cell_view->line[y][x] >> 2;
            darkest += green == 1 || green == 2;
        }
    }
    // The demo's rain fades through them; the steady rain's trails stay above.
    if (!c.katakana) {
        EXPECT_GT(darkest, 0);
    }

    TmuxSession terminal(
        COLUMNS, ROWS,
        held_command(FRAMES, c.arguments + (c.katakana ? "" : DEMO_LOOK), c.term, c.environment));
    std::string fault = "nothing shown";
    int glyphs = 0;
    wait_until(
        [&] {
            fault = screen_fault(c, reference.demo(), window, terminal.cells(), glyphs);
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
    TmuxSession terminal(
        COLUMNS, ROWS,
        held_command(FRAMES, look_arguments + " --colors 256" + DEMO_LOOK, "tmux-256color"));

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
    std::string name;
    // The terminal's entry.
    std::string term;
    // What ends the program: tmux keys, or a signal sent to it by pid.
    std::string keys;
    int signal_number;
    int expected_status;
    // A line the screen must show after it (the error's).
    std::string line_after;
};

void PrintTo(const EndingCase& c, std::ostream* out) {
    *out << c.name;
}

// Every common entry with every ending a user has: the screen, the
// cursor and the modes come back (a terminal without an alternate screen,
// such as the Linux console, is cleared); every signal that ends a
// process by default gives them back too.
std::vector<EndingCase> ending_cases() {
    struct Way {
        const char* name;
        const char* keys;
        int signal_number;
        int status;
    };
    const Way ways[] = {
        {"q", "q", 0, 0},
        {"escape", "Escape", 0, 0},
        {"ctrl_c", "C-c", 0, 128 + SIGINT},
        {"sigterm", "", SIGTERM, 128 + SIGTERM},
        {"sighup", "", SIGHUP, 128 + SIGHUP},
    };
    std::vector<EndingCase> cases;
    for (const char* term :
         {"xterm", "xterm-256color", "tmux-256color", "screen", "linux", "vt100"}) {
        for (const Way& way : ways) {
            std::string name = std::string(term) + "_" + way.name;
            std::replace(name.begin(), name.end(), '-', '_');
            cases.push_back({name, term, way.keys, way.signal_number, way.status, ""});
        }
    }
    const std::pair<const char*, int> signals[] = {
        {"sigquit", SIGQUIT}, {"sigsegv", SIGSEGV}, {"sigabrt", SIGABRT},
        {"sigpipe", SIGPIPE}, {"sigalrm", SIGALRM}, {"sigusr1", SIGUSR1},
    };
    for (const auto& [name, number] : signals)
        cases.push_back({name, "tmux-256color", "", number, 128 + number, ""});
    // A terminal too large for the memory the shell allows: the frame's
    // surfaces cannot be made after the resize, a fatal error.
    cases.push_back({"error", "tmux-256color", "", 0, 1, "shiprain-term: cannot create"});
    return cases;
}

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
    // 40 MB of address space: the program at 80 x 24 cells takes about
    // 17 MB, at its largest frame (MAX_CELL_*) about 85 MB.
    const std::string memory = c.expected_status == 1 ? "ulimit -v 40000; " : "";
    // A terminal without an alternate screen keeps the held frame's lines
    // unless the program clears them.
    const bool alternate = c.term != "linux" && c.term != "vt100";
    // Line by line: a shell drops the rest of a line whose command Ctrl+C
    // ended. The status is echoed as "stat""us=", so the typed line itself
    // never reads "status=".
    terminal.type("ulimit -c 0; stty -a > " + before);
    terminal.send_keys("Enter");
    // A few frames at exact moments: the last frame then stays as it is.
    const std::string held = c.expected_status == 1 ? "" : " --rate 50 --frames 40";
    terminal.type(memory + "TERM=" + c.term + " " + quoted(SHIPRAIN_TERM_EXE) + held);
    terminal.send_keys("Enter");
    // Started: the program has the screen (the alternate one, no cursor).
    // vt100 cannot hide the cursor.
    const std::string taken =
        std::string(alternate ? "1" : "0") + (c.term == "vt100" ? cursor_before : "0");
    // A line of the last frame, once the screen has settled on it.
    std::string frame_line, last;
    ASSERT_TRUE(wait_until(
        [&] {
            const std::string text = terminal.text();
            const std::size_t line = text.find('\n', text.size() / 2);
            frame_line = text.substr(line + 1, text.find('\n', line + 1) - line - 1);
            const bool settled = text == last || c.expected_status == 1;
            last = text;
            return terminal.pane_format("#{alternate_on}#{cursor_flag}") == taken &&
                   frame_line.size() > 60 && settled;
        },
        milliseconds(5000)))
        << terminal.text();
    const pid_t pid = child_named(std::stoi(terminal.pane_format("#{pane_pid}")), "shiprain-term");
    ASSERT_GT(pid, 0);
    if (!c.keys.empty())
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
    if (c.expected_status != 1) {
        EXPECT_EQ(shown.find(frame_line), std::string::npos) << "the frame stayed\n" << shown;
    }
    terminal.type("echo al''ive");
    terminal.send_keys("Enter");
    EXPECT_TRUE(wait_until([&] { return terminal.text().find("\nalive") != std::string::npos; },
                           milliseconds(3000)))
        << terminal.text();
}

INSTANTIATE_TEST_SUITE_P(Ways, TerminalEndings, ::testing::ValuesIn(ending_cases()),
                         [](const ::testing::TestParamInfo<EndingCase>& info) {
                             return info.param.name;
                         });

int glyphs_shown(const std::string& text) {
    return static_cast<int>(
        std::count_if(text.begin(), text.end(), [](char c) { return c != ' ' && c != '\n'; }));
}

// Ctrl+Z: the shell gets its terminal back while the program is stopped
// (main screen, cursor, modes), and the program takes it again after fg.
TEST(TerminalSuspended, GivesTheTerminalBackUntilItGoesOn) {
    TempDir folder;
    const std::string before = folder.file("before"), stopped = folder.file("stopped");
    TmuxSession terminal(80, 24, "env -u DISPLAY PS1='$ ' bash --norc --noprofile");
    ASSERT_TRUE(wait_until([&] { return terminal.text().find('$') != std::string::npos; },
                           milliseconds(5000)));
    const std::string cursor_before = terminal.pane_format("#{cursor_flag}");
    terminal.type("stty -a > " + before + "; TERM=tmux-256color " + quoted(SHIPRAIN_TERM_EXE));
    terminal.send_keys("Enter");
    auto running = [&] {
        return terminal.pane_format("#{alternate_on}#{cursor_flag}") == "10" &&
               glyphs_shown(terminal.text()) > 400;
    };
    ASSERT_TRUE(wait_until(running, milliseconds(5000))) << terminal.text();
    terminal.send_keys("C-z");
    ASSERT_TRUE(wait_until([&] { return terminal.text().find("Stopped") != std::string::npos; },
                           milliseconds(3000)))
        << terminal.text();
    EXPECT_EQ(terminal.pane_format("#{alternate_on}#{cursor_flag}"), "0" + cursor_before);
    terminal.type("stty -a > " + stopped);
    terminal.send_keys("Enter");
    ASSERT_TRUE(wait_until([&] { return read_file(stopped).size() > 0; }, milliseconds(3000)));
    EXPECT_EQ(read_file(stopped), read_file(before));
    terminal.type("fg");
    terminal.send_keys("Enter");
    EXPECT_TRUE(wait_until(running, milliseconds(5000))) << terminal.text();
    terminal.send_keys("q");
    EXPECT_TRUE(wait_until([&] { return terminal.pane_format("#{alternate_on}") == "0"; },
                           milliseconds(3000)));
}

// tmux closing the pane hangs the terminal up: the program must go at once.
TEST(TerminalClosed, EndsTheProgram) {
    TmuxSession terminal(80, 24, "env -u DISPLAY " + quoted(SHIPRAIN_TERM_EXE) + DEMO_LOOK);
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

// The program on a terminal of the test's own (a pseudo-terminal of
// `columns` x `rows`, no controlling terminal: nobody sends SIGHUP), which
// the test reads, or does not.
class PtyProgram {
  public:
    PtyProgram(int columns, int rows, std::vector<std::string> arguments,
               const std::string& term = "tmux-256color") {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0)
            return;
        tcgetattr(slave_, &found_);
        arguments.insert(arguments.begin(), SHIPRAIN_TERM_EXE);
        std::vector<char*> argv;
        for (std::string& word : arguments)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            dup2(slave_, 0);
            dup2(slave_, 1);
            dup2(slave_, 2);
            close(master_);
            close(slave_);
            unsetenv("DISPLAY");
            setenv("TERM", term.c_str(), 1);
            execv(SHIPRAIN_TERM_EXE, argv.data());
            _exit(127);
        }
        fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    ~PtyProgram() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
        }
        close(master_);
        close(slave_);
    }
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    // What it drew since the last call.
    std::string read_drawn() {
        std::string drawn;
        char buffer[65536];
        for (ssize_t got; (got = read(master_, buffer, sizeof buffer)) > 0;)
            drawn.append(buffer, static_cast<std::size_t>(got));
        return drawn;
    }
    void type(const std::string& keys) const {
        const ssize_t written = write(master_, keys.data(), keys.size());
        (void)written;
    }
    // Whether it ended within `limit` (reading what it draws meanwhile
    // when `reading`); its wait status in status().
    bool ended_within(milliseconds limit, bool reading) {
        ended_ = wait_until(
            [&] {
                if (reading)
                    read_drawn();
                return waitpid(pid_, &status_, WNOHANG) == pid_;
            },
            limit);
        return ended_;
    }
    int status() const { return status_; }
    // Whether the terminal's modes are as they were before it started.
    std::string modes_fault() const {
        termios now{};
        tcgetattr(slave_, &now);
        if (now.c_lflag != found_.c_lflag || now.c_iflag != found_.c_iflag ||
            now.c_oflag != found_.c_oflag)
            return "the terminal's modes were not put back";
        return "";
    }
    // Whether the program's modes are on (keys one by one: the terminal
    // is taken).
    bool taken() const {
        termios now{};
        tcgetattr(slave_, &now);
        return (now.c_lflag & ICANON) != (found_.c_lflag & ICANON);
    }
    // Bytes it wrote that nobody has read yet.
    int unread() const {
        int count = 0;
        return ioctl(master_, FIONREAD, &count) == 0 ? count : -1;
    }
    std::string process_status(const std::string& field) const {
        const std::string status = read_file("/proc/" + std::to_string(pid_) + "/status");
        const std::size_t at = status.find(field + ":");
        return at == std::string::npos ? "" : status.substr(at, status.find('\n', at) - at);
    }

  private:
    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;
    termios found_{};
    int status_ = 0;
    bool ended_ = false;
};

struct StuckCase {
    const char* name;
    const char* keys;
    int signal_number;
};

void PrintTo(const StuckCase& c, std::ostream* out) {
    *out << c.name;
}

class TerminalStuck : public ::testing::TestWithParam<StuckCase> {};

// A pseudo-terminal holds a few kilobytes unread before its writer waits.
constexpr int STUCK_BYTES = 1024;

// A terminal that takes no more output (nobody reads it): the program
// waits for room, but one key or one signal ends it at once and gives the
// terminal's modes back.
TEST_P(TerminalStuck, OneKeyOrSignalEndsItAndGivesTheTerminalBack) {
    const StuckCase& c = GetParam();
    PtyProgram program(240, 67, {"--colors", "truecolor"});
    ASSERT_TRUE(program.started());
    // Stuck: its output queue stays full, so it sleeps in its wait for
    // room, and stays there.
    auto waiting = [&] {
        return program.unread() >= STUCK_BYTES &&
               read_file("/proc/" + std::to_string(program.pid()) + "/wchan").find("poll") !=
                   std::string::npos;
    };
    ASSERT_TRUE(wait_until(
        [&] {
            if (!waiting())
                return false;
            std::this_thread::sleep_for(milliseconds(300));
            return waiting();
        },
        milliseconds(5000)));
    ASSERT_TRUE(program.taken());
    if (c.keys[0] != '\0')
        program.type(c.keys);
    if (c.signal_number != 0)
        kill(program.pid(), c.signal_number);
    ASSERT_TRUE(program.ended_within(milliseconds(3000), false));
    if (c.signal_number != 0) {
        EXPECT_TRUE(WIFSIGNALED(program.status()) && WTERMSIG(program.status()) == c.signal_number)
            << program.status();
    } else {
        EXPECT_TRUE(WIFEXITED(program.status()) && WEXITSTATUS(program.status()) == 0)
            << program.status();
    }
    EXPECT_EQ(program.modes_fault(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, TerminalStuck,
    ::testing::Values(StuckCase{"q", "q", 0}, StuckCase{"sigterm", "", SIGTERM},
                      StuckCase{"sighup", "", SIGHUP}, StuckCase{"sigquit", "", SIGQUIT}),
    [](const ::testing::TestParamInfo<StuckCase>& info) { return std::string(info.param.name); });

// The smallest terminal and one larger than any screen: the program draws
// in both (the larger one's frame capped, its memory with it) and ends on
// 'q' with status 0 and the modes given back.
TEST(TerminalSizes, FromOneCellToAHugeTerminal) {
    struct SizeCase {
        int columns, rows;
        long max_resident_kb;
    };
    for (const SizeCase& size : {SizeCase{1, 1, 100000}, SizeCase{3000, 3000, 150000}}) {
        SCOPED_TRACE(std::to_string(size.columns) + " x " + std::to_string(size.rows));
        PtyProgram program(size.columns, size.rows, {});
        ASSERT_TRUE(program.started());
        std::string drawn;
        // Two seconds of frames, read as they come.
        wait_until(
            [&] {
                drawn += program.read_drawn();
                return false;
            },
            milliseconds(2000));
        ASSERT_EQ(waitpid(program.pid(), nullptr, WNOHANG), 0) << "ended early";
        EXPECT_GT(drawn.size(), 10u);
        const std::string resident = program.process_status("VmHWM");
        ASSERT_FALSE(resident.empty());
        EXPECT_LT(std::atol(resident.c_str() + 6), size.max_resident_kb) << resident;
        if (size.columns > MAX_CELL_COLUMNS) {
            EXPECT_NE(drawn.find("cells shown of 3000 x 3000"), std::string::npos);
        }
        program.type("q");
        ASSERT_TRUE(program.ended_within(milliseconds(3000), true));
        EXPECT_TRUE(WIFEXITED(program.status()) && WEXITSTATUS(program.status()) == 0)
            << program.status();
        EXPECT_EQ(program.modes_fault(), "");
    }
}

// ---- resizes ----------------------------------------------------------------

TEST(TerminalResize, IsFollowedAtTheNextFrame) {
    TmuxSession terminal(60, 20,
                         "env -u DISPLAY TERM=tmux-256color " + quoted(SHIPRAIN_TERM_EXE) +
                             DEMO_LOOK + " --density 40; echo \"status=$?\"; sleep 60");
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

// Space holds the picture, '.' moves it on by one frame and holds it
// again, ']' takes the background down to black (only the model keeps its
// glyphs), Space lets it run.
TEST(TerminalKeys, PauseStepAndContrast) {
    TmuxSession terminal(80, 24,
                         "env -u DISPLAY TERM=tmux-256color " + quoted(SHIPRAIN_TERM_EXE) +
                             DEMO_LOOK +
                             " --background 48 --density 20; echo \"status=$?\"; sleep 60");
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
    // Eight steps of 8 from 48: a black background. The rain goes on.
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
        // A TERM holding a terminal's commands is printed escaped.
        RefusalCase{"term_with_escapes",
                    "env -u DISPLAY TERM=\"$(printf 'x\\033]2;y\\007')\" script -qec " +
                        quoted(EXE) + " /dev/null",
                    "shiprain-term: no terminfo entry for TERM=x\\x1b]2;y\\x07"},
        RefusalCase{
            "katakana_without_utf8",
            "env -u DISPLAY LC_ALL=C TERM=xterm script -qec " +
                quoted(EXE + " --glyphs katakana-mirrored") + " /dev/null",
            "shiprain-term: --glyphs katakana-mirrored needs a UTF-8 locale (LANG or LC_ALL)"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// A model whose name holds a terminal's commands and that has no faces:
// the line names it escaped.
TEST(TerminalRefusalsOfModels, NameAModelWithoutFacesPrintably) {
    TempDir folder;
    const std::string model = folder.file("no\x1b[31mfaces.asc");
    write_file(model,
               "Named object: \"A\"\nTri-mesh, Vertices: 3     Faces: 0\nVertex list:\n"
               "Vertex 0:  X:1.0     Y:0.0     Z:0.0\nVertex 1:  X:0.0     Y:1.0     Z:0.0\n"
               "Vertex 2:  X:0.0     Y:0.0     Z:1.0\nFace list:\n");
    const std::string said = shell_output(
        "{ env -u DISPLAY TERM=xterm script -qec " + quoted(EXE + " --model " + quoted(model)) +
        " /dev/null </dev/null; echo \"status=$?\"; } 2>&1 | tr -d '\\r'");
    EXPECT_EQ(said, "shiprain-term: " + folder.path() +
                        "/no\\x1b[31mfaces.asc: no faces to show in the model\nstatus=1\n");
}

}  // namespace
