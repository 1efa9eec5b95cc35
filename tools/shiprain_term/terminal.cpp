// The terminal through its terminfo entry (ncurses' low-level calls, no
// screen of ncurses'): the entry's strings for each look, the cells drawn
// by the cell writer and sent through a non-blocking descriptor of our own,
// keys read as they come, and the way back from every ending.
#include "terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <ncurses.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cell_glyphs.h"
#include "util/printable_text.h"
#include "util/signal_ending.h"

namespace {

constexpr int DIRECT_COLORS = 1 << 24;
constexpr int ENOUGH_FOR_256 = 256;
constexpr int ENOUGH_FOR_8 = 8;
// Escape alone ends the program; a key's sequence arrives faster than this.
constexpr int ESCAPE_DELAY_MS = 25;
constexpr int KEY_ESCAPE = 27;
// How long the way back may wait for a terminal that is slow to read.
constexpr std::chrono::milliseconds CLOSING_WAIT{500};
// The longest string of the entry's kept (xterm's longest is under 100).
constexpr std::size_t MAX_STRING = 256;
// Room for the line that says a terminal is larger than the frame.
constexpr int LARGE_NOTE_ROOM = 64;
const char* const SIZE_SUFFIXES[] = {"-256color", "-88color", "-16color", "-color"};

struct EntryFacts {
    bool found = false;
    bool places_cursor = false;
    int colors = 0;
    bool direct = false;
};

// Reads an entry without keeping it (ncurses' current terminal is put back).
EntryFacts entry_facts(const char* name) {
    EntryFacts facts;
    TERMINAL* const previous = cur_term;
    int status = 0;
    if (setupterm(name, STDOUT_FILENO, &status) != OK) {
        set_curterm(previous);
        return facts;
    }
    facts.found = true;
    const char* cup = tigetstr("cup");
    facts.places_cursor = cup != nullptr && cup != reinterpret_cast<char*>(-1);
    facts.colors = tigetnum("colors");
    facts.direct = facts.colors >= DIRECT_COLORS || tigetflag("RGB") > 0;
    TERMINAL* const probe = set_curterm(previous);
    del_curterm(probe);
    return facts;
}

std::string direct_sibling(const std::string& term) {
    std::string base = term;
    for (const char* suffix : SIZE_SUFFIXES) {
        const std::size_t length = std::strlen(suffix);
        if (base.size() > length && base.compare(base.size() - length, length, suffix) == 0) {
            base.erase(base.size() - length);
            break;
        }
    }
    return base + "-direct";
}

ColorDepth depth_of(const EntryFacts& facts) {
    if (facts.direct)
        return ColorDepth::truecolor;
    if (facts.colors >= ENOUGH_FOR_256)
        return ColorDepth::xterm256;
    if (facts.colors >= ENOUGH_FOR_8)
        return ColorDepth::eight;
    return ColorDepth::none;
}

// ---- what a signal handler may put back ---------------------------------

termios found_modes{};
termios taken_modes{};
volatile sig_atomic_t found_modes_known = 0;
// Where the frame's bytes go: a descriptor of our own on the terminal,
// non-blocking (the flags of standard output are the shell's too).
int output_descriptor = -1;
// The bytes that give the screen back (see restore_terminal_at_once), and
// the ones that take it again after a suspension.
char leave_bytes[512];
std::size_t leave_length = 0;
char enter_bytes[512];
std::size_t enter_length = 0;
volatile sig_atomic_t resumed = 0;
// Cancels an escape sequence a write cut short (VT100 and all after it),
// so the bytes after it are read as they are meant.
constexpr char CANCEL = 0x18;

// The signals that end a process by default and that a program of ours
// does not otherwise catch: each gives the terminal back first.
constexpr int ENDING_SIGNALS[] = {SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
                                  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGXCPU,
                                  SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS};

void write_at_once(const char* bytes, std::size_t length) {
    if (output_descriptor < 0 || length == 0)
        return;
    const ssize_t written = write(output_descriptor, bytes, length);
    (void)written;  // nothing better to do on a terminal that takes nothing
}

void on_ending_signal(int signal_number) {
    restore_terminal_at_once();
    end_by_signal(signal_number);
}

// Ctrl+Z: the terminal given back while stopped, taken again after.
void on_suspend(int) {
    const int saved = errno;
    restore_terminal_at_once();
    signal(SIGTSTP, SIG_DFL);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);
    // Continued.
    sigprocmask(SIG_BLOCK, &tstp, nullptr);
    signal(SIGTSTP, on_suspend);
    if (found_modes_known != 0)
        tcsetattr(STDIN_FILENO, TCSANOW, &taken_modes);
    write_at_once(enter_bytes, enter_length);
    resumed = 1;
    errno = saved;
}

void catch_ending_signals() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = on_ending_signal;
    for (int signal_number : ENDING_SIGNALS) {
        struct sigaction found {};
        // One the parent ignored stays ignored.
        if (sigaction(signal_number, nullptr, &found) == 0 && found.sa_handler == SIG_IGN)
            continue;
        sigaction(signal_number, &action, nullptr);
    }
    action.sa_handler = on_suspend;
    action.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &action, nullptr);
}

void release_ending_signals() {
    for (int signal_number : ENDING_SIGNALS) {
        struct sigaction found {};
        if (sigaction(signal_number, nullptr, &found) == 0 && found.sa_handler == on_ending_signal)
            restore_default_action(signal_number);
    }
    restore_default_action(SIGTSTP);
}

// ---- the entry's strings ------------------------------------------------

const char* capability(const char* name) {
    const char* text = tigetstr(name);
    return text == nullptr || text == reinterpret_cast<char*>(-1) ? nullptr : text;
}

// A capability's text without its padding: "$<5>", "$<20*/>" ask tputs
// to wait or to send filler bytes, which no terminal of today needs, and an
// entry asking for seconds of either would hold every frame (and the way
// back). At most MAX_STRING bytes of it: an entry is no place for more.
std::string laid_out(const char* text) {
    std::string result;
    if (text == nullptr)
        return result;
    for (const char* at = text; *at != '\0' && result.size() < MAX_STRING; ++at) {
        if (at[0] == '$' && at[1] == '<') {
            const char* end = std::strchr(at, '>');
            if (end != nullptr) {
                at = end;
                continue;
            }
        }
        result += *at;
    }
    return result;
}

std::string with_parameters(const char* name, int first, int second = 0) {
    const char* text = capability(name);
    if (text == nullptr)
        return {};
    return laid_out(tiparm(text, first, second));
}

void keep(const std::string& text, char* bytes, std::size_t size, std::size_t& length) {
    const std::size_t taken = std::min(text.size(), size - length);
    std::memcpy(bytes + length, text.data(), taken);
    length += taken;
}

// The terminal's size, or its entry's, at least a cell.
void terminal_size(int& rows, int& column_count) {
    winsize size{};
    if (ioctl(output_descriptor, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows = size.ws_row;
        column_count = size.ws_col;
        return;
    }
    rows = std::max(1, tigetnum("lines"));
    column_count = std::max(1, tigetnum("cols"));
}

// A descriptor of our own on the terminal of standard output, opened
// anew so that its non-blocking flag is ours alone.
int open_own_output() {
    int descriptor = open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        const char* name = ttyname(STDOUT_FILENO);
        if (name != nullptr)
            descriptor = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    return descriptor;
}

}  // namespace

bool choose_terminal(const char* term, const char* colorterm, ColorMode mode,
                     TerminalChoice& choice, std::string& error) {
    if (term == nullptr || term[0] == '\0') {
        error = "TERM is not set: no terminal to draw in";
        return false;
    }
    const EntryFacts own = entry_facts(term);
    if (!own.found) {
        error = "no terminfo entry for TERM=" + printable(term);
        return false;
    }
    if (!own.places_cursor) {
        error = "the terminal TERM=" + printable(term) + " cannot place the cursor";
        return false;
    }
    choice.entry = term;
    const bool says_truecolor = colorterm != nullptr && (std::strcmp(colorterm, "truecolor") == 0 ||
                                                         std::strcmp(colorterm, "24bit") == 0);
    const bool wants_truecolor =
        mode == ColorMode::truecolor || (mode == ColorMode::automatic && says_truecolor);
    if (wants_truecolor && !own.direct) {
        const std::string sibling = direct_sibling(term);
        const EntryFacts direct = entry_facts(sibling.c_str());
        if (direct.found && direct.direct && direct.places_cursor) {
            choice.entry = sibling;
            choice.depth = ColorDepth::truecolor;
            return true;
        }
        if (mode == ColorMode::truecolor) {
            error = "no terminfo entry with 24-bit colour for TERM=" + printable(term) +
                    " (looked for " + printable(sibling) + ")";
            return false;
        }
    }
    switch (mode) {
        case ColorMode::automatic:
        case ColorMode::truecolor:
            choice.depth = depth_of(own);
            break;
        case ColorMode::xterm256:
            choice.depth = ColorDepth::xterm256;
            if (own.colors < ENOUGH_FOR_256 && !own.direct) {
                error = "the terminal TERM=" + printable(term) + " has no 256 colours";
                return false;
            }
            break;
        case ColorMode::eight:
            choice.depth = ColorDepth::eight;
            if (own.colors < ENOUGH_FOR_8 && !own.direct) {
                error = "the terminal TERM=" + printable(term) + " has no colours";
                return false;
            }
            break;
    }
    return true;
}

bool locale_is_utf8() {
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

void TerminalScreen::set_style(const GlyphCharacters& characters, const ShadePalette& palette,
                               int rain_shade) {
    characters_ = characters;
    colors_ = cell_colors_for(depth_, palette, rain_shade);
    // The strings: each look is the attributes reset, then its emphasis
    // and colour, so no look depends on the one before.
    const std::string reset = laid_out(capability("sgr0"));
    strings_.looks.clear();
    strings_.colours.clear();
    strings_.emphases.clear();
    for (const CellLook& look : colors_.looks) {
        std::string text = reset;
        if (look.emphasis == Emphasis::bold)
            text += laid_out(capability("bold"));
        else if (look.emphasis == Emphasis::dim)
            text += laid_out(capability("dim"));
        const std::string colour =
            depth_ != ColorDepth::none ? with_parameters("setaf", look.color) : std::string();
        strings_.looks.push_back(text + colour);
        strings_.colours.push_back(colour.empty() ? text : colour);
        strings_.emphases.push_back(static_cast<int>(look.emphasis));
    }
}

void TerminalScreen::restyle(const GlyphCharacters& characters, const ShadePalette& palette,
                             int rain_shade) {
    set_style(characters, palette, rain_shade);
    // Every cell is drawn again in its new character and colour.
    writer_.forget();
}

bool TerminalScreen::open(const TerminalChoice& choice, const GlyphCharacters& characters,
                          const ShadePalette& palette, int rain_shade, std::string& error) {
    int status = 0;
    if (setupterm(choice.entry.c_str(), STDOUT_FILENO, &status) != OK) {
        error = "cannot open the terminal " + printable(choice.entry);
        return false;
    }
    output_descriptor = open_own_output();
    if (output_descriptor < 0) {
        error = "cannot open the terminal for writing";
        return false;
    }
    depth_ = choice.depth;
    if (depth_ == ColorDepth::truecolor || depth_ == ColorDepth::xterm256 ||
        depth_ == ColorDepth::eight) {
        if (capability("setaf") == nullptr)
            depth_ = ColorDepth::none;
    }
    set_style(characters, palette, rain_shade);

    strings_.move = [](int row, int column) { return with_parameters("cup", row, column); };
    if (capability("cuf") != nullptr)
        strings_.forward = [](int count) { return with_parameters("cuf", count); };
    const char* clear = capability("clear");
    strings_.clear = clear != nullptr ? laid_out(clear)
                                      : with_parameters("cup", 0, 0) + laid_out(capability("ed"));
    strings_.spare_last_cell = tigetflag("am") > 0 && tigetflag("xenl") <= 0;

    // What gives the screen back: the alternate screen left, or (a
    // terminal without one, such as the Linux console) the last frame
    // cleared away.
    const char* leave_screen = capability("rmcup");
    const std::string leave = std::string(1, CANCEL) + laid_out(capability("sgr0")) +
                              laid_out(capability("cnorm")) +
                              (leave_screen != nullptr ? laid_out(leave_screen) : strings_.clear);
    const std::string enter = laid_out(capability("smcup")) + laid_out(capability("civis"));
    leave_length = enter_length = 0;
    keep(leave, leave_bytes, sizeof leave_bytes, leave_length);
    keep(enter, enter_bytes, sizeof enter_bytes, enter_length);

    // Keys one by one, unechoed, reads that never wait; Ctrl+C stays a
    // signal.
    found_modes_known = tcgetattr(STDIN_FILENO, &found_modes) == 0 ? 1 : 0;
    taken_modes = found_modes;
    taken_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    taken_modes.c_cc[VMIN] = 0;
    taken_modes.c_cc[VTIME] = 0;
    catch_ending_signals();
    open_ = true;
    if (found_modes_known != 0)
        tcsetattr(STDIN_FILENO, TCSANOW, &taken_modes);
    output_ = enter;
    output_sent_ = 0;
    follow_size();
    return true;
}

void TerminalScreen::close() {
    if (!open_)
        return;
    open_ = false;
    // What the last frame left unsent is dropped; the terminal gets a
    // moment to take the way back, the modes are put back regardless.
    output_.assign(leave_bytes, leave_length);
    output_sent_ = 0;
    const auto deadline = std::chrono::steady_clock::now() + CLOSING_WAIT;
    while (output_sent_ < output_.size()) {
        const ssize_t written =
            write(output_descriptor, output_.data() + output_sent_, output_.size() - output_sent_);
        if (written > 0) {
            output_sent_ += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd out{output_descriptor, POLLOUT, 0};
        poll(&out, 1, static_cast<int>(left.count()));
    }
    if (found_modes_known != 0)
        tcsetattr(STDIN_FILENO, TCSANOW, &found_modes);
    found_modes_known = 0;
    leave_length = 0;
    release_ending_signals();
    ::close(output_descriptor);
    output_descriptor = -1;
    output_.clear();
}

int TerminalScreen::cell_rows() const {
    return rows_;
}

int TerminalScreen::cell_columns() const {
    return columns_;
}

void TerminalScreen::follow_size() {
    terminal_size(full_rows_, full_columns_);
    rows_ = std::min(full_rows_, MAX_CELL_ROWS);
    columns_ = std::min(full_columns_, MAX_CELL_COLUMNS);
    // A terminal larger than the frame: the writer covers all of it (the
    // line beyond the frame says why the rest stays blank).
    writer_.start(strings_,
                  full_columns_ > columns_ || full_rows_ > rows_
                      ? std::min(full_columns_, MAX_CELL_COLUMNS + LARGE_NOTE_ROOM)
                      : columns_,
                  full_rows_ > rows_ ? rows_ + 1 : rows_);
}

bool TerminalScreen::flush() {
    while (output_sent_ < output_.size()) {
        const ssize_t written =
            write(output_descriptor, output_.data() + output_sent_, output_.size() - output_sent_);
        if (written > 0) {
            output_sent_ += static_cast<std::size_t>(written);
            bytes_sent_ += written;
            continue;
        }
        if (written < 0 && errno == EINTR)
            return false;
        if (written < 0 && errno != EAGAIN) {
            // The terminal is gone: the frame loop's wait finds out.
            output_.clear();
            output_sent_ = 0;
            return false;
        }
        // Full: wait for room, a key or the loop's wake-up (a signal).
        pollfd watched[3] = {
            {output_descriptor, POLLOUT, 0}, {STDIN_FILENO, POLLIN, 0}, {watched_, POLLIN, 0}};
        const int count = poll(watched, watched_ >= 0 ? 3 : 2, -1);
        if (count < 0 || watched[1].revents != 0 || watched[2].revents != 0)
            return false;
    }
    output_.clear();
    output_sent_ = 0;
    return true;
}

void TerminalScreen::put_row(int row, const unsigned char* shades, const unsigned char* codes,
                             int width, const char* overlay, int overlay_look) {
    for (int x = 0; x < width; ++x) {
        char32_t character = U' ';
        int look = colors_.look_of_shade[shades[x]];
        if (overlay != nullptr && *overlay != '\0') {
            const auto byte = static_cast<unsigned char>(*overlay++);
            character = byte >= ' ' && byte < 0x7F ? byte : '?';
            look = overlay_look;
        } else if (look != 0) {
            character = characters_[codes[x]];
        }
        writer_.put(x, row, character, look);
    }
}

void TerminalScreen::draw(const unsigned char* const* shade_rows, const unsigned char* codes,
                          int width, int height, const char* readout) {
    if (!flush())
        return;
    if (resumed != 0) {
        resumed = 0;
        writer_.forget();
    }
    const int shown_rows = std::min(rows_, height);
    const int shown_columns = std::min(columns_, width);
    const int readout_look = colors_.look_of_shade[SHADES - 1];
    writer_.begin_frame(output_);
    for (int y = 0; y < shown_rows; ++y) {
        put_row(y, shade_rows[y], codes + static_cast<std::size_t>(y) * width, shown_columns,
                y == 0 ? readout : nullptr, readout_look);
    }
    if (full_columns_ > columns_ || full_rows_ > rows_) {
        char note[LARGE_NOTE_ROOM];
        std::snprintf(note, sizeof note, "%s%d x %d cells shown of %d x %d",
                      full_rows_ > rows_ ? "" : " ", columns_, rows_, full_columns_, full_rows_);
        const int row = full_rows_ > rows_ ? rows_ : 0;
        const int column = full_rows_ > rows_ ? 0 : columns_;
        for (int i = 0; note[i] != '\0'; ++i)
            writer_.put(column + i, row, static_cast<unsigned char>(note[i]), readout_look);
    }
    writer_.end_frame(output_);
    flush();
}

int TerminalScreen::next_key() {
    char bytes[64];
    ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
    if (got > 0)
        input_.append(bytes, static_cast<std::size_t>(got));
    while (!input_.empty()) {
        const auto key = static_cast<unsigned char>(input_[0]);
        if (key != KEY_ESCAPE) {
            input_.erase(0, 1);
            return key;
        }
        if (input_.size() == 1) {
            // Escape alone, or the first byte of a key's sequence: a
            // sequence's next byte arrives well within the delay.
            pollfd in{STDIN_FILENO, POLLIN, 0};
            if (poll(&in, 1, ESCAPE_DELAY_MS) > 0 &&
                (got = read(STDIN_FILENO, bytes, sizeof bytes)) > 0) {
                input_.append(bytes, static_cast<std::size_t>(got));
                continue;
            }
            input_.clear();
            return KEY_ESCAPE;
        }
        // A key's sequence (an arrow, a function key, Alt with a key):
        // none of them does anything here, so it is dropped whole.
        std::size_t end = 2;
        if (input_[1] == '[') {
            while (end < input_.size() && (input_[end] < 0x40 || input_[end] > 0x7E))
                ++end;
            ++end;
        } else if (input_[1] == 'O') {
            end = 3;
        }
        input_.erase(0, std::min(end, input_.size()));
    }
    return -1;
}

void restore_terminal_at_once() {
    // The terminal may take no output (that is why we are here): the bytes
    // go only as far as they go without waiting (our descriptor does not
    // block), and the modes are put back without waiting for the output to
    // drain.
    const int saved = errno;
    write_at_once(leave_bytes, leave_length);
    if (found_modes_known != 0)
        tcsetattr(STDIN_FILENO, TCSANOW, &found_modes);
    errno = saved;
}
