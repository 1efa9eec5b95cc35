// The terminal's own options beside the shared ones. Nothing here touches
// the terminal.
#include "term_options.h"

#include <algorithm>
#include <charconv>

namespace {

std::string number_text(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// The handlers capture `options` by reference, so the table may be used only while that
// TermOptions lives; each call builds a fresh table bound to the one passed.
OptionTable term_table(TermOptions& options) {
    OptionTable table;
    table.push_back({"colors", 0, "MODE",
                     "truecolor, 256 or 8 colours, whatever the terminal\n"
                     "says (default: as much as it says it has)",
                     [&options](const std::string& value, std::string& wanted) {
                         // `wanted` is filled before the value is checked, so it is ready whenever
                         // the handler returns false.
                         wanted = "truecolor, 256 or 8";
                         if (value == "truecolor") {
                             options.colors = ColorMode::truecolor;
                         } else if (value == "256") {
                             options.colors = ColorMode::xterm256;
                         } else if (value == "8") {
                             options.colors = ColorMode::eight;
                         } else {
                             // Any other text, an empty one included, is refused and leaves
                             // options.colors as it was (automatic unless set earlier).
                             return false;
                         }
                         return true;
                     }});
    table.push_back({"aspect", 0, "R",
                     "a character cell's height over its width, " + number_text(MIN_CELL_ASPECT) +
                         " to " + number_text(MAX_CELL_ASPECT) + "\n(default " +
                         number_text(DEFAULT_CELL_ASPECT) + "); the model keeps its proportions",
                     [&options](const std::string& value, std::string& wanted) {
                         wanted = "a ratio from " + number_text(MIN_CELL_ASPECT) + " to " +
                                  number_text(MAX_CELL_ASPECT);
                         // The bounds 0.25 and 8 come from term_options.h; the parsed ratio goes
                         // straight into look.cell_aspect, replacing the 2 the TermOptions
                         // constructor set.
                         return parse_decimal_number(value, MIN_CELL_ASPECT, MAX_CELL_ASPECT,
                                                     options.look.cell_aspect);
                     }});
    // The shared options are added after the terminal's own two; the erase below then removes
    // every entry named "scale", whichever call added it.
    add_pace_options(table, options.pace);
    add_look_options(table, options.look);
    // One character a cell: a terminal has no pixels to scale glyphs by.
    table.erase(std::remove_if(table.begin(), table.end(),
                               [](const Option& option) { return option.name == "scale"; }),
                table.end());
    return table;
}

}  // namespace

std::string term_usage() {
    // A throwaway TermOptions only gives the table's handlers something to bind to; nothing is
    // parsed into it here.
    TermOptions options;
    return usage_text(TERM_PROGRAM, "[OPTION]... [MODEL]",
                      "Show MODEL (default the bundled ship) turning behind a rain of green\n"
                      "glyphs in the terminal, one glyph a character cell. Every option may\n"
                      "start with one dash or two.",
                      term_table(options),
                      "Keys: q or Escape end it (so do Ctrl+C and a closed terminal); Space\n"
                      "pauses, '.' steps one frame, the arrows turn the model, '[' and ']' lower\n"
                      "and raise the contrast, '-' and '+' thin and thicken the rain, '<' and '>'\n"
                      "slow it and speed it up.");
}

ParseOutcome parse_term_options(int argc, const char* const* argv, TermOptions& options,
                                std::string& error) {
    // The model operand and every option's value land in the caller's `options`, through the
    // handlers bound to it.
    return parse_options_and_model(argc, argv, term_table(options), options.look, error);
}
