// What a terminal is sent for a frame: only the cells whose character or
// look changed since the last frame it was sent, with as few cursor moves
// and changes of attributes as the terminal's strings allow. Knows nothing
// of terminfo or of the terminal itself: the strings come in, the bytes go
// out into a string.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The strings that drive a terminal (from its terminfo entry).
struct TerminalStrings {
    // The cursor to row, column (0-based).
    std::function<std::string(int row, int column)> move;
    // The cursor `count` columns to the right; empty where the terminal has
    // no such string.
    std::function<std::string(int count)> forward;
    // Clears the screen and homes the cursor.
    std::string clear;
    // For look n (1 ..), looks[n - 1]: the attributes reset, then its
    // emphasis and colour; colours[n - 1]: its colour alone, enough after
    // a look of the same emphasis (emphases[n - 1]).
    std::vector<std::string> looks;
    std::vector<std::string> colours;
    std::vector<int> emphases;
    // The terminal scrolls when its bottom-right cell is written (automatic
    // margins without the delayed wrap): that cell is never drawn.
    bool spare_last_cell = false;
};

class CellWriter {
  public:
    // A screen of `columns` x `rows` cells to be drawn with `strings`
    // (kept by reference): the next frame begins by clearing it.
    void start(const TerminalStrings& strings, int columns, int rows);

    // The cells of one frame, each put as its character (a code point;
    // ' ' blank) and its look (0 for a blank, 1 ..), a cell at most once,
    // row by row from the top left; end_frame appends to `out` what the
    // screen needs to show them.
    void begin_frame(std::string& out);
    void put(int column, int row, char32_t character, int look);
    void end_frame(std::string& out);

    // Forgets what the screen shows and its attributes (after it was
    // disturbed): the next frame is drawn whole, after a clear.
    void forget() {
        cleared_ = false;
        pen_ = -1;
    }

  private:
    static std::uint32_t cell_of(char32_t character, int look) {
        return (static_cast<std::uint32_t>(character) << 8) | static_cast<std::uint32_t>(look);
    }
    struct Change {
        int look, row, column;
        char32_t character;
    };
    void move_to(int column, int row, std::string& out);
    void write(const Change& change, std::string& out);

    const TerminalStrings* strings_ = nullptr;
    int columns_ = 0;
    int rows_ = 0;
    bool cleared_ = false;
    std::vector<std::uint32_t> shown_;
    int cursor_column_ = -1;  // -1: not known
    int cursor_row_ = -1;
    int pen_ = -1;                 // the look the attributes are set for; -1: not known
    std::vector<Change> changes_;  // the frame's cells that differ from shown_
    std::vector<Change> sorted_;   // the same, look by look
    std::vector<std::size_t> look_starts_;
};

// Appends `character` to `out` in UTF-8.
void append_utf8(char32_t character, std::string& out);
