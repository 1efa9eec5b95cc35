// The terminal through ncurses (wide-character build): its terminfo entry,
// colour pairs, the cells drawn as characters, and the way back.
#include "terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <ncurses.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cell_glyphs.h"

namespace {

constexpr int DIRECT_COLORS = 1 << 24;
constexpr int ENOUGH_FOR_256 = 256;
constexpr int ENOUGH_FOR_8 = 8;
constexpr int DEFAULT_COLOR = -1;
// Escape alone ends the program; a key's sequence arrives faster than this.
constexpr int ESCAPE_DELAY_MS = 25;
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
bool found_modes_known = false;
// The entry's strings that show the cursor, reset the attributes and leave
// the alternate screen, laid out by tputs when the terminal is taken.
char leave_bytes[256];
std::size_t leave_length = 0;

int keep_leave_byte(int byte) {
    if (leave_length < sizeof leave_bytes)
        leave_bytes[leave_length++] = static_cast<char>(byte);
    return byte;
}

void note_leave_string(const char* capability) {
    const char* text = tigetstr(capability);
    if (text != nullptr && text != reinterpret_cast<char*>(-1))
        tputs(text, 1, keep_leave_byte);
}

attr_t attributes_of(Emphasis emphasis) {
    switch (emphasis) {
        case Emphasis::dim:
            return A_DIM;
        case Emphasis::bold:
            return A_BOLD;
        case Emphasis::normal:
            break;
    }
    return A_NORMAL;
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
        error = std::string("no terminfo entry for TERM=") + term;
        return false;
    }
    if (!own.places_cursor) {
        error = std::string("the terminal TERM=") + term + " cannot place the cursor";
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
            error = std::string("no terminfo entry with 24-bit colour for TERM=") + term +
                    " (looked for " + sibling + ")";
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
                error = std::string("the terminal TERM=") + term + " has no 256 colours";
                return false;
            }
            break;
        case ColorMode::eight:
            choice.depth = ColorDepth::eight;
            if (own.colors < ENOUGH_FOR_8 && !own.direct) {
                error = std::string("the terminal TERM=") + term + " has no colours";
                return false;
            }
            break;
    }
    return true;
}

bool locale_is_utf8() {
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

bool TerminalScreen::open(const TerminalChoice& choice, GlyphSet glyphs,
                          const std::array<ScreenColor, SHADES>& shade_colors, std::string& error) {
    found_modes_known = tcgetattr(STDIN_FILENO, &found_modes) == 0;
    SCREEN* screen = newterm(choice.entry.c_str(), stdout, stdin);
    if (screen == nullptr) {
        error = "cannot open the terminal " + choice.entry;
        return false;
    }
    open_ = true;
    glyphs_ = glyphs;
    leave_length = 0;
    note_leave_string("sgr0");
    note_leave_string("cnorm");
    note_leave_string("rmcup");

    cbreak();  // keys one by one; Ctrl+C stays a signal
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(ESCAPE_DELAY_MS);
    curs_set(0);
    leaveok(stdscr, TRUE);
    // ncurses 6.4 flushes its output at every cursor movement until the
    // screen has been left and resumed once (it takes the first screen
    // for one a low-level program moves the cursor on): hundreds of small
    // writes a frame, each waking the terminal. Left and resumed here,
    // it writes a frame's output in buffer-sized pieces.
    endwin();
    refresh();

    ColorDepth depth = choice.depth;
    if (depth != ColorDepth::none && (!has_colors() || start_color() != OK))
        depth = ColorDepth::none;
    colors_ = cell_colors_for(depth, shade_colors);
    if (depth != ColorDepth::none) {
        // The rain on the terminal's own background, as the other rain
        // programs draw it; black where the terminal cannot keep its own.
        const int background = use_default_colors() == OK ? DEFAULT_COLOR : COLOR_BLACK;
        for (std::size_t i = 0; i < colors_.pair_colors.size(); ++i) {
            init_extended_pair(static_cast<int>(i) + 1, colors_.pair_colors[i], background);
        }
    }
    return true;
}

void TerminalScreen::close() {
    if (!open_)
        return;
    open_ = false;
    endwin();
}

int TerminalScreen::cell_rows() const {
    return LINES;
}

int TerminalScreen::cell_columns() const {
    return COLS;
}

void TerminalScreen::follow_size() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resizeterm(size.ws_row, size.ws_col);
}

void TerminalScreen::draw(const unsigned char* const* shade_rows, const unsigned char* codes,
                          int width, int height, const char* readout) {
    const int shown_rows = std::min(LINES, height);
    const int shown_columns = std::min(COLS, width);
    // Each row is laid out whole and copied into the screen in one call:
    // no cursor to advance, no wrapping or width to work out per cell.
    static std::vector<chtype> narrow_row;
    static std::vector<cchar_t> wide_row;
    narrow_row.resize(static_cast<std::size_t>(std::max(shown_columns, 0)));
    wide_row.resize(narrow_row.size());
    for (int y = 0; y < shown_rows; ++y) {
        const unsigned char* shades = shade_rows[y];
        const unsigned char* row_codes = codes + static_cast<std::size_t>(y) * width;
        // A blank takes the colour of the glyph before it: a space shows
        // the background whatever its colour, and a run of one colour needs
        // no change of attributes sent between its glyphs.
        attr_t attributes = A_NORMAL;
        int pair = 0;
        for (int x = 0; x < shown_columns; ++x) {
            const ShadeLook& look = colors_.shades[shades[x]];
            if (glyphs_ == GlyphSet::ascii) {
                const char shown = look.shown ? window_character(row_codes[x]) : ' ';
                if (shown != ' ') {
                    attributes = attributes_of(look.emphasis);
                    pair = look.pair;
                }
                narrow_row[x] = static_cast<chtype>(static_cast<unsigned char>(shown)) |
                                attributes | COLOR_PAIR(pair);
            } else {
                const wchar_t shown[2] = {look.shown ? katakana_character(row_codes[x]) : L' ',
                                          L'\0'};
                if (shown[0] != L' ') {
                    attributes = attributes_of(look.emphasis);
                    pair = look.pair;
                }
                setcchar(&wide_row[x], shown, attributes, static_cast<short>(pair), nullptr);
            }
        }
        if (glyphs_ == GlyphSet::ascii) {
            mvaddchnstr(y, 0, narrow_row.data(), shown_columns);
        } else {
            mvadd_wchnstr(y, 0, wide_row.data(), shown_columns);
        }
    }
    if (readout != nullptr) {
        const ShadeLook& look = colors_.shades[SHADES - 1];
        attr_set(attributes_of(look.emphasis), static_cast<short>(look.pair), nullptr);
        mvaddnstr(0, 0, readout, COLS);
        attr_set(A_NORMAL, 0, nullptr);
    }
    wnoutrefresh(stdscr);
    doupdate();
}

int TerminalScreen::next_key() {
    const int key = getch();
    return key == ERR ? -1 : key;
}

void restore_terminal_at_once() {
    // The terminal may take no output (that is why we are here): the bytes
    // go only as far as they go without waiting, and the modes are put back
    // without waiting for the output to drain. The descriptor's flags are
    // shared with the shell, so they are put back too.
    if (leave_length > 0) {
        const int flags = fcntl(STDOUT_FILENO, F_GETFL);
        if (flags != -1)
            fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
        const ssize_t written = write(STDOUT_FILENO, leave_bytes, leave_length);
        (void)written;  // nothing better to do on a terminal that takes nothing
        if (flags != -1)
            fcntl(STDOUT_FILENO, F_SETFL, flags);
    }
    if (found_modes_known)
        tcsetattr(STDIN_FILENO, TCSANOW, &found_modes);
}
