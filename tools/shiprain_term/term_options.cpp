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

OptionTable term_table(TermOptions& options) {
    OptionTable table;
    table.push_back({"glyphs", 0, "SET",
                     "the characters that show the glyphs: ascii, the\n"
                     "window's own (the default), or katakana (half-width,\n"
                     "for a UTF-8 terminal)",
                     [&options](const std::string& value, std::string& wanted) {
                         wanted = "ascii or katakana";
                         if (value == "ascii") {
                             options.glyphs = GlyphSet::ascii;
                         } else if (value == "katakana") {
                             options.glyphs = GlyphSet::katakana;
                         } else {
                             return false;
                         }
                         return true;
                     }});
    table.push_back({"colors", 0, "MODE",
                     "truecolor, 256 or 8 colours, whatever the terminal\n"
                     "says (default: as much as it says it has)",
                     [&options](const std::string& value, std::string& wanted) {
                         wanted = "truecolor, 256 or 8";
                         if (value == "truecolor") {
                             options.colors = ColorMode::truecolor;
                         } else if (value == "256") {
                             options.colors = ColorMode::xterm256;
                         } else if (value == "8") {
                             options.colors = ColorMode::eight;
                         } else {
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
                         return parse_decimal_number(value, MIN_CELL_ASPECT, MAX_CELL_ASPECT,
                                                     options.cell_aspect);
                     }});
    add_pace_options(table, options.delay_microseconds);
    add_look_options(table, options.look, "fps");
    // One character a cell: a terminal has no pixels to scale glyphs by.
    table.erase(std::remove_if(table.begin(), table.end(),
                               [](const Option& option) { return option.name == "scale"; }),
                table.end());
    return table;
}

}  // namespace

std::string term_usage() {
    TermOptions options;
    return usage_text(
        TERM_PROGRAM, "[OPTION]...",
        "Show the shiprain ship turning behind a rain of green glyphs in the\n"
        "terminal, one glyph a character cell. Every option may start with one\n"
        "dash or two.",
        term_table(options),
        "Keys: q or Escape end it (so do Ctrl+C and a closed terminal); Space\n"
        "pauses, '.' steps one frame, '[' and ']' lower and raise the contrast,\n"
        "'-' and '+' thin and thicken the rain, '<' and '>' slow it and speed it up.");
}

ParseOutcome parse_term_options(int argc, const char* const* argv, TermOptions& options,
                                std::string& error) {
    return parse_options(argc, argv, term_table(options), nullptr, error);
}

FrameLook term_frame_look(const TermOptions& options, int columns) {
    FrameLook look = frame_look_for(options.look, columns);
    look.cell_aspect = static_cast<float>(options.cell_aspect);
    // The terminal's characters follow the codes of the demo's glyph pass
    // (its own --glyphs), so it keeps that pass and the demo's rain until
    // it shows a glyph set's own characters (glyph_code_point).
    look.rain_style = RainStyle::demo;
    look.glyphs = nullptr;
    return look;
}
