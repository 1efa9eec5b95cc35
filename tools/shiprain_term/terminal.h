// The terminal, through its terminfo entry (ncurses' low-level calls):
// which entry and colour depth to use, taking the terminal over (cursor
// hidden, keys unbuffered, the alternate screen where it has one), drawing
// the frame's cells (only what changed, written by us without blocking)
// and giving the terminal back as it was found, however the program ends.
#pragma once

#include <string>

#include "cell_colors.h"
#include "cell_writer.h"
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

// The most cells a frame takes, whatever the terminal's size (more than
// any screen shows at a readable font): the frame's memory stays bounded.
// A larger terminal shows the frame at the top left and one line saying so.
constexpr int MAX_CELL_COLUMNS = 1600;
constexpr int MAX_CELL_ROWS = 600;

class TerminalScreen {
  public:
    // Takes the terminal on standard input and output over; `palette` is
    // the colour of each of the frame's palette indices (the theme's) and
    // `rain_shade` the brightest the rain alone takes (cell_colors_for).
    // From here until close() any signal that ends the process gives the
    // terminal back first. False with `error` set when it cannot.
    // `characters` gives the character each glyph code shows as.
    bool open(const TerminalChoice& choice, const GlyphCharacters& characters,
              const ShadePalette& palette, int rain_shade, std::string& error);

    // Other characters or colours (a key changed the glyph set or the
    // theme): every cell is drawn again with them.
    void restyle(const GlyphCharacters& characters, const ShadePalette& palette, int rain_shade);

    // A descriptor (the frame loop's wake-up pipe) whose input ends a wait
    // for a terminal that takes no output: the frame is left to finish
    // later, and the loop sees its signal or its keys.
    void watch(int descriptor) { watched_ = descriptor; }

    // Gives it back (attributes, cursor, screen, modes), waiting at most a
    // moment for a terminal that takes no output; again: nothing.
    void close();

    // Its size now, after a resize, in cells, at most MAX_CELL_*.
    int cell_rows() const;
    int cell_columns() const;

    // Takes the terminal's current size (after SIGWINCH).
    void follow_size();

    // Draws a frame composed as cells, `width` x `height` (`shade_rows`:
    // each row's palette indices, `codes`: the glyph codes, row after row):
    // a shade the terminal shows black blank, any other its glyph in its
    // colour; `readout` (may be null) at the top left in the brightest
    // colour. Sends only the cells whose character or colour changed; while
    // the last frame's bytes have not all gone (a terminal that does not
    // read), the frame is skipped.
    void draw(const unsigned char* const* shade_rows, const unsigned char* codes, int width,
              int height, const char* readout);

    // The next key pressed, or -1 when none is waiting.
    int next_key();

    // Bytes sent to the terminal since it was opened (for the tests).
    long long bytes_sent() const { return bytes_sent_; }

  private:
    bool flush();
    void put_row(int row, const unsigned char* shades, const unsigned char* codes, int width,
                 const char* overlay, int overlay_look);

    bool open_ = false;
    void set_style(const GlyphCharacters& characters, const ShadePalette& palette, int rain_shade);

    ColorDepth depth_ = ColorDepth::none;
    GlyphCharacters characters_{};
    CellColors colors_;
    TerminalStrings strings_;
    CellWriter writer_;
    int rows_ = 1, columns_ = 1;            // the terminal's, capped
    int full_rows_ = 1, full_columns_ = 1;  // the terminal's
    int watched_ = -1;
    std::string output_;
    std::size_t output_sent_ = 0;
    long long bytes_sent_ = 0;
    std::string input_;
};

// The terminal's modes as they were found, put back from a signal
// handler (async-signal-safe: tcsetattr and write only), with the bytes
// that end a sequence cut short, reset the attributes, show the cursor and
// leave the alternate screen (or clear a screen that has none), written
// only as far as they go without waiting: for the second stop signal, when
// the first one's tidy shutdown is stuck, and for every signal that ends
// the process on its own.
void restore_terminal_at_once();
