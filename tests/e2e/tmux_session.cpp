// The test terminal: tmux driven through its command line, and the parser
// of what capture-pane -e prints.
#include "e2e/tmux_session.h"

#include <cstdio>
#include <sstream>
#include <thread>

namespace {

// One SGR sequence's parameters ("38;2;0;125;0" or "38:2::0:125:0").
void apply_sgr(const std::string& parameters, ShownCell& state) {
    // Each ';'-separated parameter becomes a group of its ':'-separated numbers, an empty number
    // being -1: "38:2::0:125:0" is the one group {38, 2, -1, 0, 125, 0}.
    std::vector<std::vector<int>> groups;
    std::stringstream stream(parameters);
    std::string group;
    while (std::getline(stream, group, ';')) {
        std::vector<int> numbers;
        std::stringstream parts(group);
        std::string part;
        while (std::getline(parts, part, ':'))
            numbers.push_back(part.empty() ? -1 : std::stoi(part));
        // An empty parameter, as in "1;;2", counts as 0, a reset, and so does a sequence with no
        // parameters at all.
        if (numbers.empty())
            numbers.push_back(0);
        groups.push_back(numbers);
    }
    if (groups.empty())
        groups.push_back({0});
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const std::vector<int>& g = groups[i];
        const int code = g[0];
        // For the ';' form: the first number of the group k places on, or 0 past the end.
        auto next = [&](std::size_t k) { return i + k < groups.size() ? groups[i + k][0] : 0; };
        if (code == 0) {
            state = ShownCell{};
        } else if (code == 1) {
            state.bold = true;
        } else if (code == 2) {
            state.dim = true;
        } else if (code == 22) {
            state.bold = state.dim = false;
        } else if (code >= 30 && code <= 37) {
            state.color_kind = 'a';
            state.color = code - 30;
        } else if (code >= 90 && code <= 97) {
            state.color_kind = 'a';
            state.color = code - 90 + 8;
        } else if (code == 39) {
            state.color_kind = 0;
            state.color = 0;
        } else if (code == 38 || code == 48) {
            int kind = 0, value = 0;
            std::size_t used = 0;
            if (g.size() > 1) {  // colon form: 38:5:N or 38:2::R:G:B
                kind = g[1];
                if (kind == 5 && g.size() > 2)
                    value = g[2];
                // The last three numbers are taken, so "38:2::R:G:B" and "38:2:R:G:B" both work:
                // {38, 2, -1, 0, 125, 0} gives first 3 and 0x007D00.
                if (kind == 2 && g.size() >= 5) {
                    const std::size_t first = g.size() - 3;
                    value = (g[first] << 16) | (g[first + 1] << 8) | g[first + 2];
                }
            } else {
                // "38;2;0;125;0" reads kind 2 and 0x007D00 from the next four groups; `used` makes
                // the loop skip them so they are not taken for codes of their own.
                kind = next(1);
                if (kind == 5) {
                    value = next(2);
                    used = 2;
                } else if (kind == 2) {
                    value = (next(2) << 16) | (next(3) << 8) | next(4);
                    used = 4;
                }
            }
            // 48 is parsed only so that its arguments are skipped; the background is not kept.
            if (code == 38) {
                state.color_kind = kind == 5 ? 'x' : 'r';
                state.color = value;
            }
            i += used;
        }
        // Backgrounds (40..49, 100..107) and anything else: not looked at.
    }
}

// Decodes one UTF-8 sequence at `i` and moves `i` past it, with no checking: the lead byte alone
// sets the count. For C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 is 0xE9.
char32_t next_code_point(const std::string& text, std::size_t& i) {
    const auto byte = static_cast<unsigned char>(text[i++]);
    if (byte < 0x80)
        return byte;
    int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
    char32_t point = byte & (0x3F >> extra);
    while (extra-- > 0 && i < text.size())
        point = (point << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    return point;
}

}  // namespace

// The state is not reset at a newline, and reading stops once `rows` lines are done.
ShownScreen parse_captured_screen(const std::string& text, int columns, int rows) {
    ShownScreen screen(static_cast<std::size_t>(rows),
                       std::vector<ShownCell>(static_cast<std::size_t>(columns)));
    ShownCell state;
    int x = 0, y = 0;
    std::size_t i = 0;
    while (i < text.size() && y < rows) {
        if (text[i] == '\n') {
            ++y;
            x = 0;
            ++i;
            continue;
        }
        // A CSI runs to its final byte in '@'..'~'; only SGR ('m') is applied, the rest dropped.
        // An unterminated one sets `i` past the end, which ends the loop.
        if (text[i] == '\033' && i + 1 < text.size() && text[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < text.size() && !(text[end] >= '@' && text[end] <= '~'))
                ++end;
            if (end < text.size() && text[end] == 'm')
                apply_sgr(text.substr(i + 2, end - i - 2), state);
            i = end + 1;
            continue;
        }
        const char32_t point = next_code_point(text, i);
        // Characters past the last column still move `x` but are dropped; each code point takes
        // one cell.
        if (x < columns) {
            ShownCell cell = state;
            cell.character = point;
            screen[y][x] = cell;
        }
        ++x;
    }
    return screen;
}

// Each ' closes the quote, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string quoted(const std::string& word) {
    std::string out = "'";
    for (char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A failed popen gives "", and the exit status is not kept, so a failing command reads as empty
// output.
std::string shell_output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, got);
        pclose(pipe);
    }
    return out;
}

// `done` is checked before the deadline, so it is asked at least once even with a zero limit.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// `socket_` is built from `folder_`, which must be declared first to exist by then; -f /dev/null
// keeps the user's configuration out.
TmuxSession::TmuxSession(int columns, int rows, const std::string& command)
    : socket_(folder_.path() + "/tmux"), columns_(columns), rows_(rows) {
    tmux("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " +
         std::to_string(rows) + " " + quoted(command));
    // The pane then outlives its command, so its last screen can still be captured.
    tmux("set-option -g remain-on-exit on");
}

TmuxSession::~TmuxSession() {
    tmux("kill-server");
}

std::string TmuxSession::tmux(const std::string& arguments) const {
    // Errors go to /dev/null, so a failed tmux command shows only as empty output.
    return shell_output("tmux -S " + quoted(socket_) + " " + arguments + " 2>/dev/null");
}

std::string TmuxSession::text() const {
    return tmux("capture-pane -p");
}

std::string TmuxSession::text_with_escapes() const {
    return tmux("capture-pane -p -e");
}

ShownScreen TmuxSession::cells() const {
    return parse_captured_screen(text_with_escapes(), columns_, rows_);
}

std::string TmuxSession::pane_format(const std::string& format) const {
    // The format is expanded for the current pane; the trailing newline is stripped so results
    // compare directly.
    std::string out = tmux("display-message -p " + quoted(format));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

void TmuxSession::send_keys(const std::string& keys) const {
    // `keys` is not quoted: sh splits "C-c Enter" into two key names.
    tmux("send-keys " + keys);
}

void TmuxSession::type(const std::string& text) const {
    // -l with quoting sends the text as one literal string, spaces included.
    tmux("send-keys -l " + quoted(text));
}

void TmuxSession::resize(int columns, int rows) const {
    tmux("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}
