// One reader and one help printer for every front end's options. Nothing
// here opens a display or a file.
#include "frontend_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "frontend_driver.h"
#include "option_pages.h"
#include "util/cell_grid.h"
#include "util/printable_text.h"
#include "util/program.h"
#include "util/strings.h"
#include "view_turning.h"

namespace {

// With --rate 50 and no --delay, the delay becomes 1000000 / 50 = 20000 microseconds.
constexpr long MICROSECONDS_PER_SECOND = 1000000;
// These names and HELP_LETTER are looked up only after the table has no match. A table entry named
// "help" or lettered 'h' would therefore take the word instead.
constexpr const char* HELP_NAME = "help";
constexpr const char* VERSION_NAME = "version";
constexpr char HELP_LETTER = 'h';
// Read only when the table has no entry of that name. Its page name must follow '=' and is never
// taken from the next word.
constexpr const char* PRINT_OPTIONS_NAME = "print-options";
// Help lines: the option in a column this wide, its text beside it.
constexpr std::size_t HELP_COLUMN = 24;

std::string shown(const std::string& word) {
    // Every word echoed into an error goes through printable() and is quoted, so the message stays
    // one line.
    return "'" + printable(word) + "'";
}

// A double's shortest decimal form ("0.5", "1", "100").
std::string number_text(double value) {
    char text[32];
    // std::to_chars with no format gives the shortest text that reads back to the same double,
    // which fits easily in 32 characters.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

constexpr const char* AUTO_SCALE_NAME = "auto";

std::string scale_text(int scale) {
    // AUTO_CELL_SCALE is printed as the same word the --scale reader accepts, so the stated
    // default can be typed back.
    return scale == AUTO_CELL_SCALE ? std::string(AUTO_SCALE_NAME) : std::to_string(scale);
}

std::string joined_names(const std::vector<std::string>& names) {
    // For {a, b, c} this gives "a, b, c"; an empty list gives an empty string.
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// `text` in lines of at most HELP_TEXT_WIDTH, broken between words.
std::string wrapped(const std::string& text) {
    constexpr std::size_t HELP_TEXT_WIDTH = 54;
    std::string out;
    std::size_t line = 0;
    // Greedy wrapping: each space-separated word goes on the current line if it fits with its
    // space, otherwise on a new line. A word longer than the width is never split.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::size_t length = end - start;
        // At column 50, a 5-letter word needs 50 + 1 + 5 = 56 > 54, so it starts a new line.
        if (line > 0 && line + 1 + length > HELP_TEXT_WIDTH) {
            out += "\n";
            line = 0;
        } else if (line > 0) {
            out += " ";
            ++line;
        }
        out.append(text, start, length);
        line += length;
        // Skips the space just found. At the last word, end is text.size(), so start passes the
        // end and the loop stops.
        start = end + 1;
    }
    return out;
}

std::string option_label(const Option& option) {
    std::string label = "  ";
    // Options without a letter get four spaces, so every "--name" starts in the same column: "
    // -h, --help" and "      --version".
    label += option.letter != 0 ? std::string("-") + option.letter + ", " : "    ";
    label += "--" + option.name;
    if (!option.value_name.empty())
        label += " " + option.value_name;
    return label;
}

// The option's lines: its label, and its help beside it (below it when the
// label fills the column), every further line of help indented as far.
std::string option_help(const Option& option) {
    std::string out = option_label(option);
    std::size_t start = 0;
    bool first = true;
    // The test uses <=, so an empty help still runs once and pads the label. A help ending in '\n'
    // gives one more, empty, indented line.
    while (start <= option.help.size()) {
        const std::size_t end = std::min(option.help.find('\n', start), option.help.size());
        // The +2 keeps at least two spaces between label and help. "      --changes SHARE" is 21
        // characters; 23 <= 24, so 3 spaces pad it to column 24.
        if (first && out.size() + 2 <= HELP_COLUMN) {
            out.append(HELP_COLUMN - out.size(), ' ');
        } else {
            out += "\n";
            out.append(HELP_COLUMN, ' ');
        }
        out.append(option.help, start, end - start);
        first = false;
        start = end + 1;
    }
    return out + "\n";
}

// --help and --version, which every program knows beside its table.
OptionTable standard_options() {
    // Their take is null. parse_options recognises these two by name, never through the table, so
    // neither is ever called; they exist for the help and the printed pages.
    return {{HELP_NAME, HELP_LETTER, "", "show this help and exit", nullptr},
            {VERSION_NAME, 0, "", "show the version and exit", nullptr}};
}

// The table as --print-options prints it, on standard output; the program
// ends there.
[[noreturn]] void print_option_page(const OptionTable& table, OptionPage page) {
    // A copy, so the caller's table is left unchanged while --help and --version are appended for
    // the page.
    OptionTable listed = table;
    for (Option& option : standard_options())
        listed.push_back(std::move(option));
    std::fputs(option_page(page, listed, program_name()).c_str(), stdout);
    // The exit status reports whether the page actually reached standard output; a failed flush
    // gives EXIT_FAILURE.
    std::exit(std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE);
}

const Option* find_by_name(const OptionTable& table, const std::string& name) {
    // Linear search; with duplicate names the first entry wins.
    for (const Option& option : table) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

const Option* find_by_letter(const OptionTable& table, char letter) {
    for (const Option& option : table) {
        // The test against 0 keeps letter-less entries from ever matching a one-letter word.
        if (option.letter != 0 && option.letter == letter)
            return &option;
    }
    return nullptr;
}

}  // namespace

bool parse_whole_number(const std::string& text, long low, long high, long& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    long parsed = 0;
    // from_chars takes no leading '+' or whitespace. Overflow sets ec, so a number too large for
    // long is rejected rather than cut.
    const auto result = std::from_chars(begin, end, parsed);
    // "10x" or "0x10" stop before the end and are rejected; "-5" parses but fails the range test.
    // `value` is written only on success, so a rejected word leaves the caller's setting as it
    // was.
    if (text.empty() || result.ec != std::errc() || result.ptr != end || parsed < low ||
        parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

bool parse_decimal_number(const std::string& text, double low, double high, double& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    double parsed = 0;
    // The fixed format takes no exponent: "1e3" stops at 'e' and fails the end test.
    const auto result = std::from_chars(begin, end, parsed, std::chars_format::fixed);
    // isfinite rejects any infinity or NaN the parse may have produced, which no range test would
    // otherwise catch.
    if (text.empty() || result.ec != std::errc() || result.ptr != end || !std::isfinite(parsed) ||
        parsed < low || parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

FrameLook frame_look_for(const LookOptions& look, int columns) {
    FrameLook frame_look;
    frame_look.background_index = look.background_index;
    frame_look.show_frame_rate = look.show_frame_rate;
    // Density is scaled to the frame's width: 3 at 160 columns gives 3 * 160 / 80 = 6 sparks. The
    // options never store 0 (MIN_DENSITY is 0.01), so 1.0 applies only to a look set up in code.
    frame_look.sparks_per_frame =
        look.density > 0.0 ? look.density * columns / DENSITY_COLUMNS : 1.0;
    frame_look.cell_aspect = static_cast<float>(look.cell_aspect);
    frame_look.turning = look.turning;
    frame_look.model_up = model_up_for(look.model);
    frame_look.zoom = static_cast<float>(look.zoom);
    frame_look.depth_shade = shade_above_background(look.background_index);
    frame_look.rain_style = look.rain_style;
    frame_look.glyph_changes_per_second = look.glyph_changes;
    // The demo's rain falls a cell a frame, as the demo's does.
    frame_look.rain_cells_per_second =
        look.rain_style == RainStyle::steady ? RAIN_CELLS_PER_SECOND : 0;
    std::string error;
    // Both names were checked as the options were read.
    parse_color_theme(look.color, frame_look.theme, error);
    // FONT_GLYPHS is passed on as null, never looked up as a set name.
    frame_look.glyphs = look.glyphs == FONT_GLYPHS ? nullptr : glyph_set_named(look.glyphs);
    return frame_look;
}

void frame_palette_for(const FrameLook& look, PALETTE palette) {
    // Passes the palette straight through; the colours come from the look frame_look_for built.
    make_palette(look, palette);
}

namespace {

// The name after `current` in `names`, round to the first.
std::string next_name(const std::vector<std::string>& names, const std::string& current) {
    // For names {a, b, c}: b gives c, c wraps to a, and a name not in the list (a #RRGGBB colour,
    // a text set) gives a. front() needs at least one name.
    const auto found = std::find(names.begin(), names.end(), current);
    return found == names.end() || found + 1 == names.end() ? names.front() : *(found + 1);
}

}  // namespace

void next_color_theme(LookOptions& look) {
    // Changes only the option's name. The frame sees it once frame_look_for is called again.
    look.color = next_name(color_theme_names(), look.color);
}

void next_glyph_set(LookOptions& look) {
    look.glyphs = next_name(glyph_set_names(), look.glyphs);
}

int cell_scale_for(const LookOptions& look, int width, int height) {
    // Auto takes the largest whole multiple of 640 x 480 that fits. 1920 x 1080 gives min(3, 2) =
    // 2; 600 x 400 gives 0, which the clamp raises to 1.
    const int asked =
        look.cell_scale != AUTO_CELL_SCALE
            ? look.cell_scale
            : std::min(width / AUTO_SCALE_MIN_WIDTH_PX, height / AUTO_SCALE_MIN_HEIGHT_PX);
    // Never so large that the frame would have no pixel.
    return std::clamp(std::min({asked, width, height}), 1, MAX_CELL_SCALE);
}

int frame_side_for(int output_side, int cell_scale) {
    // The floor of 1 keeps AUTO_CELL_SCALE (0) from dividing by zero. Integer division drops
    // leftover pixels: 1001 / 2 = 500.
    return output_side / std::max(cell_scale, 1);
}

// Every take writes through a reference to `look`, so `look` must outlive any parse with this
// table. Entries are pushed in the order --help lists them.
void add_look_options(OptionTable& table, LookOptions& look) {
    // An empty file name is rejected here. The model operand is checked separately in
    // parse_options_and_model.
    table.push_back({"model", 0, "FILE",
                     "the model to show (default the bundled ship); a .asc\n"
                     "file is read as it is, any other format is converted\n"
                     "once with shiprain-model into $XDG_CACHE_HOME/shiprain",
                     [&look](const std::string& value, std::string& wanted) {
                         // Each reader sets `wanted` before checking, so a rejection always
                         // carries the accepted range.
                         wanted = "a file name";
                         look.model = value;
                         return !value.empty();
                     }});
    table.push_back({"background", 0, "N",
                     "shade where no model lies, 0 (black) to " +
                         std::to_string(MAX_BACKGROUND_INDEX) + "\n(default " +
                         std::to_string(DEFAULT_BACKGROUND_INDEX) + ")",
                     [&look](const std::string& value, std::string& wanted) {
                         wanted = "a shade from 0 to " + std::to_string(MAX_BACKGROUND_INDEX);
                         long index = 0;
                         if (!parse_whole_number(value, 0, MAX_BACKGROUND_INDEX, index))
                             return false;
                         look.background_index = static_cast<int>(index);
                         return true;
                     }});
    table.push_back({"density", 0, "D",
                     "D new drops each time the rain falls a cell,\nfor every " +
                         std::to_string(DENSITY_COLUMNS) + " columns of glyphs, up to " +
                         number_text(MAX_DENSITY) + " (default " +
                         (DEFAULT_DENSITY > 0.0 ? number_text(DEFAULT_DENSITY)
                                                : std::string("one spark a frame")) +
                         ")",
                     [&look](const std::string& value, std::string& wanted) {
                         wanted = "sparks from " + number_text(MIN_DENSITY) + " to " +
                                  number_text(MAX_DENSITY);
                         // Parses straight into the field, which parse_decimal_number leaves alone
                         // on failure.
                         return parse_decimal_number(value, MIN_DENSITY, MAX_DENSITY, look.density);
                     }});
    table.push_back({"scale", 0, "N",
                     "glyphs N times their size, 1 to " + std::to_string(MAX_CELL_SCALE) +
                         ", or auto:\nthe largest that leaves " +
                         std::to_string(cells_for_pixels(AUTO_SCALE_MIN_WIDTH_PX)) + " x " +
                         std::to_string(cells_for_pixels(AUTO_SCALE_MIN_HEIGHT_PX)) +
                         " glyphs or more (default " + scale_text(DEFAULT_CELL_SCALE) + ")",
                     [&look](const std::string& value, std::string& wanted) {
                         wanted =
                             "a scale from 1 to " + std::to_string(MAX_CELL_SCALE) + " or auto";
                         // "auto" is matched before the number. A typed 0 fails the range 1 to
                         // MAX_CELL_SCALE, so AUTO_CELL_SCALE can only be set by the word.
                         if (value == AUTO_SCALE_NAME) {
                             look.cell_scale = AUTO_CELL_SCALE;
                             return true;
                         }
                         long scale = 0;
                         if (!parse_whole_number(value, 1, MAX_CELL_SCALE, scale))
                             return false;
                         look.cell_scale = static_cast<int>(scale);
                         return true;
                     }});
    table.push_back({"turn", 0, "HOW",
                     std::string("how the model turns: turntable (about its up axis,\n"
                                 "tilted so its top shows), tumble (about three axes)\n"
                                 "or still (default ") +
                         turning_name(DEFAULT_TURNING) + ")",
                     [&look](const std::string& value, std::string& wanted) {
                         wanted = turning_names();
                         return turning_from_name(value, look.turning);
                     }});
    table.push_back({"zoom", 0, "Z",
                     "the model Z times its fitted size, " + number_text(MIN_ZOOM) + " to " +
                         number_text(MAX_ZOOM) + "\n(default " + number_text(DEFAULT_ZOOM) + ")",
                     [&look](const std::string& value, std::string& wanted) {
                         wanted = "a zoom from " + number_text(MIN_ZOOM) + " to " +
                                  number_text(MAX_ZOOM);
                         return parse_decimal_number(value, MIN_ZOOM, MAX_ZOOM, look.zoom);
                     }});
    table.push_back({"glyphs", 0, "SET",
                     wrapped("the rain's glyphs: " + joined_names(glyph_set_names()) + ", " +
                             FONT_GLYPHS + " (the demo's), or " + TEXT_SET_PREFIX +
                             "CHARACTERS of your own (default " + DEFAULT_GLYPH_SET + ")"),
                     [&look](const std::string& value, std::string& wanted) {
                         // FONT_GLYPHS is not a named set, so it skips the check. For other names
                         // check_glyph_set_name fills `wanted` itself.
                         if (value != FONT_GLYPHS && !check_glyph_set_name(value, wanted))
                             return false;
                         look.glyphs = value;
                         return true;
                     }});
    table.push_back({"rain", 0, "STYLE",
                     std::string(STEADY_RAIN) + ": glyphs hold still while their drop passes;\n" +
                         DEMO_RAIN + ": the demo's, new glyphs every frame (default " +
                         STEADY_RAIN + ")",
                     [&look](const std::string& value, std::string& wanted) {
                         wanted = std::string(STEADY_RAIN) + " or " + DEMO_RAIN;
                         // Only the two exact words are taken; anything else fails with both
                         // named.
                         if (value != STEADY_RAIN && value != DEMO_RAIN)
                             return false;
                         look.rain_style = value == DEMO_RAIN ? RainStyle::demo : RainStyle::steady;
                         return true;
                     }});
    table.push_back({"color", 0, "THEME",
                     wrapped("the rain's colour: " + joined_names(color_theme_names()) +
                             ", or #RRGGBB (default " + DEFAULT_COLOR_THEME + ")"),
                     [&look](const std::string& value, std::string& wanted) {
                         // Parsed only to validate; the name is stored and frame_look_for parses
                         // it again.
                         ColorTheme theme;
                         if (!parse_color_theme(value, theme, wanted))
                             return false;
                         look.color = value;
                         return true;
                     }});
    table.push_back({"changes", 0, "SHARE",
                     "share of the glyphs that change each second, 0 to " +
                         number_text(MAX_GLYPH_CHANGES_PER_SECOND) + "\n(default " +
                         number_text(DEFAULT_GLYPH_CHANGES) + ")",
                     [&look](const std::string& value, std::string& wanted) {
                         wanted = "a share from 0 to " + number_text(MAX_GLYPH_CHANGES_PER_SECOND);
                         return parse_decimal_number(value, 0.0, MAX_GLYPH_CHANGES_PER_SECOND,
                                                     look.glyph_changes);
                     }});
    table.push_back(
        {"fps", 0, "", "show the frame rate", [&look](const std::string&, std::string&) {
             look.show_frame_rate = true;
             return true;
         }});
}

void add_rate_option(OptionTable& table, long& rate, const std::string& help) {
    table.push_back({"rate", 0, "N", help, [&rate](const std::string& value, std::string& wanted) {
                         wanted = "frames a second from 1 to " + std::to_string(MAX_FRAME_RATE);
                         // `rate` is written only when the whole word is a number in range.
                         return parse_whole_number(value, 1, MAX_FRAME_RATE, rate);
                     }});
}

void add_pace_options(OptionTable& table, Pace& pace) {
    // --rate sets the delay too unless --delay is given, before or after.
    const auto delay_given = std::make_shared<bool>(false);
    table.push_back(
        {"delay", 0, "USEC",
         "microseconds from one frame to the next\n(default " +
             std::to_string(DEFAULT_DELAY_MICROSECONDS) + ": " +
             std::to_string(1000000 / DEFAULT_DELAY_MICROSECONDS) +
             " frames a second; 0: no pause)",
         [&pace, delay_given](const std::string& value, std::string& wanted) {
             wanted = "microseconds from 0 to " + std::to_string(MAX_DELAY_MICROSECONDS);
             *delay_given = true;
             return parse_whole_number(value, 0, MAX_DELAY_MICROSECONDS, pace.delay_microseconds);
         }});
    table.push_back(
        {"rate", 0, "N",
         "frame k shows the moment k / N seconds after the start,\nexactly, however fast the "
         "machine (as a recording\ndoes); paced at N a second unless --delay is given\n(default: "
         "each frame shows the moment it is made)",
         [&pace, delay_given](const std::string& value, std::string& wanted) {
             wanted = "frames a second from 1 to " + std::to_string(MAX_FRAME_RATE);
             if (!parse_whole_number(value, 1, MAX_FRAME_RATE, pace.rate))
                 return false;
             if (!*delay_given)
                 pace.delay_microseconds = MICROSECONDS_PER_SECOND / pace.rate;
             return true;
         }});
    table.push_back({"frames", 0, "N", "show N frames, then keep the last one (default: no end)",
                     [&pace](const std::string& value, std::string& wanted) {
                         wanted = "frames from 1 to " + std::to_string(MAX_FRAMES);
                         return parse_whole_number(value, 1, MAX_FRAMES, pace.frames);
                     }});
}

ParseOutcome parse_options(int argc, const char* const* argv, const OptionTable& table,
                           std::vector<std::string>* operands, std::string& error) {
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // A lone "-", an empty word, any word without a leading dash, and everything after "--"
        // are operands.
        if (options_ended || word == "-" || word.empty() || word[0] != '-') {
            if (operands == nullptr) {
                error = "unexpected argument " + shown(word);
                return ParseOutcome::usage_error;
            }
            operands->push_back(word);
            continue;
        }
        if (word == "--") {
            options_ended = true;
            continue;
        }
        // "--name", "-name", "--name=value"; "-x" by its letter first.
        std::string name = starts_with(word, "--") ? word.substr(2) : word.substr(1);
        std::string attached;
        bool has_attached = false;
        if (const std::size_t equals = name.find('='); equals != std::string::npos) {
            attached = name.substr(equals + 1);
            name.erase(equals);
            has_attached = true;
        }
        const Option* option = nullptr;
        // Only a one-dash, one-character word is tried as a letter. If no letter matches, "-x" is
        // still tried as a long name "x".
        if (!starts_with(word, "--") && name.size() == 1)
            option = find_by_letter(table, name[0]);
        if (option == nullptr && !name.empty() && name[0] != '-')
            option = find_by_name(table, name);
        if (option == nullptr && name == PRINT_OPTIONS_NAME) {
            OptionPage page = OptionPage::man;
            if (!option_page_for(attached, page)) {
                error = "option '--" + std::string(PRINT_OPTIONS_NAME) + "' takes " +
                        OPTION_PAGE_NAMES + ", not " + shown(attached);
                return ParseOutcome::usage_error;
            }
            // Never returns; the page is printed and the program exits.
            print_option_page(table, page);
        }
        if (option == nullptr) {
            // The name is compared after the dashes are stripped, so "--h", "-help" and "--help=x"
            // all give help; any attached value is ignored.
            if (name == HELP_NAME || (name.size() == 1 && name[0] == HELP_LETTER))
                return ParseOutcome::help;
            if (name == VERSION_NAME)
                return ParseOutcome::version;
            error = "unknown option " + shown(word);
            return ParseOutcome::usage_error;
        }
        // The option as the user spelled it, without any "=value", so errors quote "-delay" or
        // "--delay" as typed.
        const std::string spelled = starts_with(word, "--") || name.size() == 1
                                        ? word.substr(0, word.find('='))
                                        : "-" + name;
        std::string value;
        if (option->value_name.empty()) {
            if (has_attached) {
                error = "option " + shown(spelled) + " takes no value";
                return ParseOutcome::usage_error;
            }
        } else if (has_attached) {
            value = attached;
        } else if (i + 1 < argc) {
            // The next word is taken even if it starts with a dash. "--model --fps" reads "--fps"
            // as the file name.
            value = argv[++i];
        } else {
            error = "option " + shown(spelled) + " needs " + option->value_name;
            return ParseOutcome::usage_error;
        }
        std::string wanted;
        // Earlier options have already been applied when a later one fails; the caller sees
        // usage_error and the error text.
        if (!option->take(value, wanted)) {
            error = "option " + shown(spelled) + " takes " + wanted + ", not " + shown(value);
            return ParseOutcome::usage_error;
        }
    }
    return ParseOutcome::run;
}

ParseOutcome parse_options_and_model(int argc, const char* const* argv, const OptionTable& table,
                                     LookOptions& look, std::string& error) {
    std::vector<std::string> operands;
    const ParseOutcome outcome = parse_options(argc, argv, table, &operands, error);
    if (outcome != ParseOutcome::run)
        return outcome;
    // Checked after the whole parse, so order does not matter. "--model a b" and "a b" are both
    // errors, quoting the last operand.
    if (operands.size() > 1 || (operands.size() == 1 && !look.model.empty())) {
        error = "one model at a time, not also " + shown(operands.back());
        return ParseOutcome::usage_error;
    }
    if (operands.size() == 1) {
        // An empty word arrives as an operand and gets its own message here.
        if (operands[0].empty()) {
            error = "the model's name is empty";
            return ParseOutcome::usage_error;
        }
        look.model = operands[0];
    }
    return ParseOutcome::run;
}

int command_line_status(ParseOutcome outcome, const char* program, const std::string& usage,
                        const std::string& error) {
    constexpr int STATUS_OK = 0;
    constexpr int STATUS_USAGE = 2;
    switch (outcome) {
        case ParseOutcome::help:
            std::fputs(usage.c_str(), stdout);
            return STATUS_OK;
        case ParseOutcome::version:
            std::fputs(version_text(program).c_str(), stdout);
            return STATUS_OK;
        case ParseOutcome::usage_error:
            std::fprintf(stderr, "%s: %s (see %s --help)\n", program, error.c_str(), program);
            return STATUS_USAGE;
        case ParseOutcome::run:
            break;
    }
    // Only `run` reaches here. -1 tells the caller to go on; 0 and 2 are exit statuses.
    return -1;
}

std::string usage_text(const char* program, const std::string& synopsis,
                       const std::string& description, const OptionTable& table,
                       const std::string& epilogue) {
    // With an empty description this is "Usage: <program> <synopsis>\n", and the blank line below
    // still follows.
    std::string text = std::string("Usage: ") + program + " " + synopsis + "\n" + description;
    if (!description.empty() && description.back() != '\n')
        text += "\n";
    text += "\n";
    // The table's options come first in their own order, then --help and --version, as
    // standard_options lists them.
    for (const Option& option : table)
        text += option_help(option);
    for (const Option& option : standard_options())
        text += option_help(option);
    if (!epilogue.empty())
        text += "\n" + epilogue;
    // Whatever the epilogue ends with, the text ends with exactly one added newline if it lacked
    // one.
    if (!text.empty() && text.back() != '\n')
        text += "\n";
    return text;
}
