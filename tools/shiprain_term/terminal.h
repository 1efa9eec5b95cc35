// The terminal, through ncurses: which terminfo entry and colour depth to
// use, taking the terminal over (cursor hidden, keys unbuffered, the
// alternate screen where it has one), drawing the frame's cells and giving
// the terminal back as it was found.
#pragma once

#include <string>

#include "cell_colors.h"
#include "term_modes.h"

struct TerminalChoice {
    std::string entry;  // the terminfo entry to open the terminal with
    ColorDepth depth = ColorDepth::none;
};

// Decides from the terminal's entry (`term`, TERM), what the terminal says
// of itself (`colorterm`, COLORTERM: "truecolor" or "24bit" for 24-bit
// colour) and the --colors option. 24-bit colour needs an entry with
// direct colour: the terminal's own, or its "-direct" sibling
// (xterm-256color: xterm-direct); where there is none, automatic falls
// back to the entry's own colours. False with `error` set when the
// terminal cannot place the cursor, has no entry, or cannot show the forced
// colours.
bool choose_terminal(const char* term, const char* colorterm, ColorMode mode,
                     TerminalChoice& choice, std::string& error);

// Whether the locale's characters are UTF-8 (the katakana need it).
bool locale_is_utf8();

class TerminalScreen {
  public:
    // Takes the terminal on standard input and output over; `shade_colors`
    // are the window's colours of the frame's palette indices. False with
    // `error` set when ncurses cannot.
    bool open(const TerminalChoice& choice, GlyphSet glyphs,
              const std::array<ScreenColor, SHADES>& shade_colors, std::string& error);

    // Gives it back (attributes, cursor, screen, modes); again: nothing.
    void close();

    // Its size now, after a resize, in cells.
    int cell_rows() const;
    int cell_columns() const;

    // Takes the terminal's current size (after SIGWINCH).
    void follow_size();

    // Draws every cell of a frame composed as cells, `width` x `height`
    // (`shade_rows`: each row's palette indices, `codes`: the glyph codes,
    // row after row): shade 0 (or one the window shows black) blank, any
    // other its glyph in its colour; `readout` (may be null) at the top
    // left in the brightest green. Then sends what changed.
    void draw(const unsigned char* const* shade_rows, const unsigned char* codes, int width,
              int height, const char* readout);

    // The next key pressed, or -1 when none is waiting.
    int next_key();

  private:
    bool open_ = false;
    GlyphSet glyphs_ = GlyphSet::ascii;
    CellColors colors_;
};

// The terminal's modes as they were found, put back from a signal
// handler (async-signal-safe: tcsetattr and write only), with the bytes
// that show the cursor and leave the alternate screen: for the second
// stop signal, when the first one's tidy shutdown is stuck.
void restore_terminal_at_once();
