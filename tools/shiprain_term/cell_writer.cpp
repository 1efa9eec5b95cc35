// The frame-to-frame difference of a terminal's cells as bytes, look by
// look. A run of changed cells is written as it lies; a gap of a few
// unchanged cells inside a row is written over with what it already shows
// when that is shorter than moving the cursor (blanks and cells already in
// the pen's look look the same written again); a change of look is sent
// only where a glyph needs it, never for a blank.
#include "cell_writer.h"

#include <algorithm>

namespace {

// A gap of unchanged cells this long or shorter is written over rather
// than jumped (a cursor move is 4 to 8 bytes).
constexpr int REWRITE_GAP = 3;
constexpr char32_t BLANK = U' ';

}  // namespace

void append_utf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void CellWriter::start(const TerminalStrings& strings, int columns, int rows) {
    strings_ = &strings;
    columns_ = columns;
    rows_ = rows;
    cleared_ = false;
    changes_.clear();
    shown_.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows),
                  cell_of(BLANK, 0));
}

void CellWriter::begin_frame(std::string& out) {
    if (cleared_)
        return;
    out += strings_->clear;
    std::fill(shown_.begin(), shown_.end(), cell_of(BLANK, 0));
    cursor_column_ = 0;
    cursor_row_ = 0;
    cleared_ = true;
}

void CellWriter::move_to(int column, int row, std::string& out) {
    if (row == cursor_row_ && column == cursor_column_)
        return;
    if (row == cursor_row_ && column > cursor_column_) {
        const int gap = column - cursor_column_;
        const std::uint32_t* cells = &shown_[static_cast<std::size_t>(row) * columns_];
        bool rewritable = gap <= REWRITE_GAP;
        for (int x = cursor_column_; rewritable && x < column; ++x) {
            const auto look = static_cast<int>(cells[x] & 0xFF);
            rewritable = (cells[x] >> 8) == BLANK || look == pen_;
        }
        if (rewritable) {
            for (int x = cursor_column_; x < column; ++x)
                append_utf8(static_cast<char32_t>(cells[x] >> 8), out);
            cursor_column_ = column;
            return;
        }
        if (strings_->forward) {
            const std::string forward = strings_->forward(gap);
            if (!forward.empty()) {
                out += forward;
                cursor_column_ = column;
                return;
            }
        }
    }
    out += strings_->move(row, column);
    cursor_row_ = row;
    cursor_column_ = column;
}

void CellWriter::put(int column, int row, char32_t character, int look) {
    if (column >= columns_ || row >= rows_)
        return;
    if (character == BLANK)
        look = 0;
    const std::uint32_t wanted = cell_of(character, look);
    if (shown_[static_cast<std::size_t>(row) * columns_ + column] == wanted)
        return;
    if (strings_->spare_last_cell && row == rows_ - 1 && column == columns_ - 1)
        return;
    changes_.push_back({look, row, column, character});
}

void CellWriter::end_frame(std::string& out) {
    // Look by look, each in the order the cells were put (reading order):
    // the attributes are set once for every look the frame changes to,
    // where cells of two looks side by side (two drops, a drop beside its
    // trail) would set them at nearly every cell; the cursor moves this
    // costs in between are shorter. A counting sort, stable and linear.
    int most = 0;
    for (const Change& change : changes_)
        most = std::max(most, change.look);
    look_starts_.assign(static_cast<std::size_t>(most) + 2, 0);
    for (const Change& change : changes_)
        ++look_starts_[static_cast<std::size_t>(change.look) + 1];
    for (std::size_t look = 1; look < look_starts_.size(); ++look)
        look_starts_[look] += look_starts_[look - 1];
    sorted_.resize(changes_.size());
    for (const Change& change : changes_)
        sorted_[look_starts_[static_cast<std::size_t>(change.look)]++] = change;
    for (const Change& change : sorted_)
        write(change, out);
    changes_.clear();
}

void CellWriter::write(const Change& change, std::string& out) {
    move_to(change.column, change.row, out);
    const int look = change.look;
    if (look != 0 && look != pen_) {
        const auto index = static_cast<std::size_t>(look - 1);
        const bool same_emphasis =
            pen_ > 0 && index < strings_->colours.size() &&
            strings_->emphases[index] == strings_->emphases[static_cast<std::size_t>(pen_ - 1)];
        out += same_emphasis ? strings_->colours[index] : strings_->looks[index];
        pen_ = look;
    }
    append_utf8(change.character, out);
    shown_[static_cast<std::size_t>(change.row) * columns_ + change.column] =
        cell_of(change.character, look);
    // After the last column the cursor waits to wrap, or has wrapped:
    // where it is depends on the terminal.
    if (++cursor_column_ >= columns_)
        cursor_column_ = cursor_row_ = -1;
}
