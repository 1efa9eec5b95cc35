// One reader and one help printer for every front end's options. Nothing
// here opens a display or a file.
#include "frontend_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "option_pages.h"

#include "util/cell_grid.h"
#include "util/printable_text.h"
#include "util/program.h"
#include "util/strings.h"

namespace {

constexpr const char* HELP_NAME = "help";
constexpr const char* VERSION_NAME = "version";
constexpr char HELP_LETTER = 'h';
constexpr const char* PRINT_OPTIONS_NAME = "print-options";
// Help lines: the option in a column this wide, its text beside it.
constexpr std::size_t HELP_COLUMN = 24;

std::string shown(const std::string& word) {
    return "'" + printable(word) + "'";
}

// A double's shortest decimal form ("0.5", "1", "100").
std::string number_text(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

constexpr const char* AUTO_SCALE_NAME = "auto";

std::string scale_text(int scale) {
    return scale == AUTO_CELL_SCALE ? std::string(AUTO_SCALE_NAME) : std::to_string(scale);
}

std::string option_label(const Option& option) {
    std::string label = "  ";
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
    while (start <= option.help.size()) {
        const std::size_t end = std::min(option.help.find('\n', start), option.help.size());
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
    return {{HELP_NAME, HELP_LETTER, "", "show this help and exit", nullptr},
            {VERSION_NAME, 0, "", "show the version and exit", nullptr}};
}

// The table as --print-options prints it, on standard output; the program
// ends there.
[[noreturn]] void print_option_page(const OptionTable& table, OptionPage page) {
    OptionTable listed = table;
    for (Option& option : standard_options())
        listed.push_back(std::move(option));
    std::fputs(option_page(page, listed, program_name()).c_str(), stdout);
    std::exit(std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE);
}

const Option* find_by_name(const OptionTable& table, const std::string& name) {
    for (const Option& option : table) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

const Option* find_by_letter(const OptionTable& table, char letter) {
    for (const Option& option : table) {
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
    const auto result = std::from_chars(begin, end, parsed);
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
    const auto result = std::from_chars(begin, end, parsed, std::chars_format::fixed);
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
    frame_look.sparks_per_frame =
        look.density > 0.0 ? look.density * columns / DENSITY_COLUMNS : 1.0;
    return frame_look;
}

int cell_scale_for(const LookOptions& look, int width, int height) {
    const int asked =
        look.cell_scale != AUTO_CELL_SCALE
            ? look.cell_scale
            : std::min(width / AUTO_SCALE_MIN_WIDTH_PX, height / AUTO_SCALE_MIN_HEIGHT_PX);
    // Never so large that the frame would have no pixel.
    return std::clamp(std::min({asked, width, height}), 1, MAX_CELL_SCALE);
}

int frame_side_for(int output_side, int cell_scale) {
    return output_side / std::max(cell_scale, 1);
}

void add_look_options(OptionTable& table, LookOptions& look, const char* readout_name) {
    table.push_back({"model", 0, "FILE",
                     "the model to show (default the bundled ship); a .asc\n"
                     "file is read as it is, any other format is converted\n"
                     "once with shiprain-model into $XDG_CACHE_HOME/shiprain",
                     [&look](const std::string& value, std::string& wanted) {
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
                     "D sparks a frame for every " + std::to_string(DENSITY_COLUMNS) +
                         " columns of glyphs, up to " + number_text(MAX_DENSITY) + "\n(default " +
                         (DEFAULT_DENSITY > 0.0 ? number_text(DEFAULT_DENSITY)
                                                : std::string("one spark a frame")) +
                         ")",
                     [&look](const std::string& value, std::string& wanted) {
                         wanted = "sparks from " + number_text(MIN_DENSITY) + " to " +
                                  number_text(MAX_DENSITY);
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
    table.push_back(
        {readout_name, 0, "", "show the frame rate", [&look](const std::string&, std::string&) {
             look.show_frame_rate = true;
             return true;
         }});
}

void add_pace_options(OptionTable& table, long& delay_microseconds) {
    table.push_back(
        {"delay", 0, "USEC",
         "microseconds from one frame to the next\n(default " +
             std::to_string(DEFAULT_DELAY_MICROSECONDS) + ": " +
             std::to_string(1000000 / DEFAULT_DELAY_MICROSECONDS) +
             " frames a second; 0: no pause)",
         [&delay_microseconds](const std::string& value, std::string& wanted) {
             wanted = "microseconds from 0 to " + std::to_string(MAX_DELAY_MICROSECONDS);
             return parse_whole_number(value, 0, MAX_DELAY_MICROSECONDS, delay_microseconds);
         }});
}

ParseOutcome parse_options(int argc, const char* const* argv, const OptionTable& table,
                           std::vector<std::string>* operands, std::string& error) {
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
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
            print_option_page(table, page);
        }
        if (option == nullptr) {
            if (name == HELP_NAME || (name.size() == 1 && name[0] == HELP_LETTER))
                return ParseOutcome::help;
            if (name == VERSION_NAME)
                return ParseOutcome::version;
            error = "unknown option " + shown(word);
            return ParseOutcome::usage_error;
        }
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
            value = argv[++i];
        } else {
            error = "option " + shown(spelled) + " needs " + option->value_name;
            return ParseOutcome::usage_error;
        }
        std::string wanted;
        if (!option->take(value, wanted)) {
            error = "option " + shown(spelled) + " takes " + wanted + ", not " + shown(value);
            return ParseOutcome::usage_error;
        }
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
            std::fprintf(stderr, "%s: %s\n%s", program, error.c_str(), usage.c_str());
            return STATUS_USAGE;
        case ParseOutcome::run:
            break;
    }
    return -1;
}

std::string usage_text(const char* program, const std::string& synopsis,
                       const std::string& description, const OptionTable& table,
                       const std::string& epilogue) {
    std::string text = std::string("Usage: ") + program + " " + synopsis + "\n" + description;
    if (!description.empty() && description.back() != '\n')
        text += "\n";
    text += "\n";
    for (const Option& option : table)
        text += option_help(option);
    for (const Option& option : standard_options())
        text += option_help(option);
    if (!epilogue.empty())
        text += "\n" + epilogue;
    if (!text.empty() && text.back() != '\n')
        text += "\n";
    return text;
}
