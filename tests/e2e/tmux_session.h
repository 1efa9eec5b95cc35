// A terminal for tests: a tmux server of its own (its socket in a
// temporary folder, no configuration read), one session of a given size
// running one command, and what the terminal shows, read back with
// capture-pane, character by character with each one's colour and
// intensity. No display and no terminal of the test's own are needed.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/test_files.h"

// What a terminal cell shows: its character (a code point) and how it is
// drawn: the foreground as the terminal was told it (`color_kind` 0: the
// default; 'a': an ANSI colour 0..15 in `color`; 'x': a 256-colour index;
// 'r': 24-bit RGB 0xRRGGBB), bold and dim.
struct ShownCell {
    char32_t character = U' ';
    char color_kind = 0;
    int color = 0;
    bool bold = false;
    bool dim = false;
};

using ShownScreen = std::vector<std::vector<ShownCell>>;

// Reads capture-pane -p -e output (SGR sequences between UTF-8 text, the
// state carried from line to line) into `rows` rows of `columns` cells;
// what a line leaves out is blank.
ShownScreen parse_captured_screen(const std::string& text, int columns, int rows);

class TmuxSession {
  public:
    // Starts the server and a session `columns` x `rows` whose one window
    // runs `command` through sh. The window stays after the command ends.
    TmuxSession(int columns, int rows, const std::string& command);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Runs tmux with `arguments` (shell words) against this server;
    // returns its standard output.
    std::string tmux(const std::string& arguments) const;

    // The screen as text (trailing blanks dropped), or with escapes.
    std::string text() const;
    std::string text_with_escapes() const;
    ShownScreen cells() const;

    // A tmux format for the pane ("#{cursor_flag}", "#{pane_pid}").
    std::string pane_format(const std::string& format) const;

    // Types `keys` (tmux key names, e.g. "q", "Escape", "C-c", "Enter").
    void send_keys(const std::string& keys) const;
    // Types `text` literally.
    void type(const std::string& text) const;

    void resize(int columns, int rows) const;

    int columns() const { return columns_; }
    int rows() const { return rows_; }

  private:
    TempDir folder_;
    std::string socket_;
    int columns_;
    int rows_;
};

// Polls `done` every 20 ms until it is true or `limit` has passed.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Runs a shell command; its standard output.
std::string shell_output(const std::string& command);

// Quotes `word` for the shell.
std::string quoted(const std::string& word);
