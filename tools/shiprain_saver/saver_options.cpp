// The saver's options: names, values, limits and the help text. Nothing
// here opens a display or a file.
#include "saver_options.h"

#include <X11/Xutil.h>

#include <charconv>
#include <cstring>
#include <system_error>

#ifndef SHIPRAIN_VERSION
#error "SHIPRAIN_VERSION must give the program's version"
#endif

namespace {

// X measures windows in 16 signed bits.
constexpr int MAX_WINDOW_SIDE_PX = 32767;
constexpr long MAX_DELAY_MICROSECONDS = 10000000;  // ten seconds between frames
constexpr int MAX_BACKGROUND_INDEX = 255;
constexpr unsigned long MAX_WINDOW_ID = 0xffffffffUL;  // X resource ids are 32 bits
constexpr int HEX_BASE = 16;
constexpr int DECIMAL_BASE = 10;

// The whole of `text` as a number of `base` within [low, high].
template <typename Number>
bool parse_number(const char* text, int base, Number low, Number high, Number& value) {
    const char* end = text + std::strlen(text);
    Number parsed{};
    const auto result = std::from_chars(text, end, parsed, base);
    if (result.ec != std::errc() || result.ptr != end || text == end || parsed < low ||
        parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

// A window id as xscreensaver writes it ("0x2a00007") or in decimal.
bool parse_window_id(const char* text, unsigned long& id) {
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return parse_number(text + 2, HEX_BASE, 1UL, MAX_WINDOW_ID, id);
    return parse_number(text, DECIMAL_BASE, 1UL, MAX_WINDOW_ID, id);
}

// X's own geometry syntax: WxH, WxH+X+Y or +X+Y; sizes 1 to 32767, places
// from the top left only.
bool parse_geometry(const char* text, SaverOptions& options) {
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
    const int given = XParseGeometry(text, &x, &y, &width, &height);
    if (given == NoValue || (given & (XNegative | YNegative)) != 0)
        return false;
    if ((given & WidthValue) != 0) {
        if (width < 1 || width > MAX_WINDOW_SIDE_PX)
            return false;
        options.target.width = static_cast<int>(width);
    }
    if ((given & HeightValue) != 0) {
        if (height < 1 || height > MAX_WINDOW_SIDE_PX)
            return false;
        options.target.height = static_cast<int>(height);
    }
    if ((given & XValue) != 0)
        options.target.x = x;
    if ((given & YValue) != 0)
        options.target.y = y;
    return true;
}

// "--delay" and "-delay" are the same option; anything else is not one.
std::string option_name(const char* word) {
    if (std::strncmp(word, "--", 2) == 0 && word[2] != '\0' && word[2] != '-')
        return word + 2;
    if (word[0] == '-' && word[1] != '\0' && word[1] != '-')
        return word + 1;
    return "";
}

}  // namespace

std::string saver_usage() {
    return std::string("Usage: ") + SAVER_PROGRAM +
           " [OPTION]...\n"
           "Show the shiprain ship turning behind a rain of green glyphs, as an\n"
           "xscreensaver hack or in a window of its own. Every option may start with\n"
           "one dash or two.\n"
           "\n"
           "  --root              draw into the root window, or into the window\n"
           "                      XSCREENSAVER_WINDOW names\n"
           "  --window-id ID      draw into window ID (decimal or 0x hex)\n"
           "  --window            draw into a window of its own (the default)\n"
           "  --geometry WxH[+X+Y]  size of its own window (default 1280x720)\n"
           "  --fullscreen        its own window covers the screen, undecorated\n"
           "  --delay USEC        microseconds from one frame to the next\n"
           "                      (default 20000: 50 frames a second; 0: no pause)\n"
           "  --fps               show the frame rate\n"
           "  --model FILE        the model to show (default the bundled ship); a .asc\n"
           "                      file is read as it is, any other format is converted\n"
           "                      once with shiprain-model into $XDG_CACHE_HOME/shiprain\n"
           "  --background N      shade where no model lies, 0 (black) to 255\n"
           "                      (default 128)\n"
           "  --help              show this help and exit\n"
           "  --version           show the version and exit\n"
           "\n"
           "In its own window Escape, q or the close button end it.\n";
}

std::string saver_version_text() {
    return std::string(SAVER_PROGRAM) + " " + SHIPRAIN_VERSION +
           "\n"
           "Copyright (c) 2026 the shiprain developers\n"
           "Free software under the MIT licence; there is NO WARRANTY.\n";
}

ParseOutcome parse_saver_options(int argc, const char* const* argv, const char* screensaver_window,
                                 SaverOptions& options, std::string& error) {
    bool root = false;
    bool window_id_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = option_name(argv[i]);
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        const auto needs_value = [&](const char* what) {
            if (value == nullptr) {
                error = "option '" + std::string(argv[i]) + "' needs " + what;
                return false;
            }
            ++i;
            return true;
        };
        const auto bad_value = [&](const char* what) {
            error = "option '" + std::string(argv[i - 1]) + "' takes " + what + ", not '" +
                    argv[i] + "'";
            return ParseOutcome::usage_error;
        };
        if (name == "help" || name == "h") {
            return ParseOutcome::help;
        } else if (name == "version") {
            return ParseOutcome::version;
        } else if (name == "root") {
            root = true;
        } else if (name == "window") {
            root = false;
            window_id_given = false;
        } else if (name == "fullscreen") {
            options.target.fullscreen = true;
        } else if (name == "fps") {
            options.show_frame_rate = true;
        } else if (name == "window-id") {
            if (!needs_value("a window id"))
                return ParseOutcome::usage_error;
            if (!parse_window_id(argv[i], options.target.window_id))
                return bad_value("a window id (decimal or 0x hex)");
            window_id_given = true;
        } else if (name == "geometry") {
            if (!needs_value("a size WxH"))
                return ParseOutcome::usage_error;
            if (!parse_geometry(argv[i], options))
                return bad_value("a size WxH[+X+Y] of 1 to 32767 pixels a side");
        } else if (name == "delay") {
            if (!needs_value("microseconds"))
                return ParseOutcome::usage_error;
            if (!parse_number(argv[i], DECIMAL_BASE, 0L, MAX_DELAY_MICROSECONDS,
                              options.delay_microseconds)) {
                return bad_value("microseconds from 0 to 10000000");
            }
        } else if (name == "model") {
            if (!needs_value("a file"))
                return ParseOutcome::usage_error;
            if (argv[i][0] == '\0')
                return bad_value("a file name");
            options.model = argv[i];
        } else if (name == "background") {
            if (!needs_value("a shade"))
                return ParseOutcome::usage_error;
            if (!parse_number(argv[i], DECIMAL_BASE, 0, MAX_BACKGROUND_INDEX,
                              options.background_index)) {
                return bad_value("a shade from 0 to 255");
            }
        } else {
            error = name.empty() ? "unexpected argument '" + std::string(argv[i]) + "'"
                                 : "unknown option '" + std::string(argv[i]) + "'";
            return ParseOutcome::usage_error;
        }
    }

    if (window_id_given) {
        options.target.kind = PresenterTarget::Kind::given_window;
    } else if (root && screensaver_window != nullptr && screensaver_window[0] != '\0') {
        if (!parse_window_id(screensaver_window, options.target.window_id)) {
            error =
                "XSCREENSAVER_WINDOW is not a window id: '" + std::string(screensaver_window) + "'";
            return ParseOutcome::usage_error;
        }
        options.target.kind = PresenterTarget::Kind::given_window;
    } else if (root) {
        options.target.kind = PresenterTarget::Kind::root_window;
    }
    return ParseOutcome::run;
}

FrameLook frame_look_for(const SaverOptions& options) {
    FrameLook look;
    look.background_index = options.background_index;
    look.show_frame_rate = options.show_frame_rate;
    return look;
}
