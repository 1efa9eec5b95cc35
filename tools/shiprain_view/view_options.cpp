// The viewer's options beside the shared ones. Nothing here opens a
// display or a file.
#include "view_options.h"

#include <vector>

#include "util/printable_text.h"
#include "window_options.h"

namespace {

OptionTable view_table(ViewOptions& options) {
    OptionTable table;
    add_window_options(table, options.target, "the window",
                       "open covering the screen (f switches)");
    add_pace_options(table, options.delay_microseconds);
    add_look_options(table, options.look, "fps");
    return table;
}

}  // namespace

std::string view_usage() {
    ViewOptions options;
    return usage_text(VIEW_PROGRAM, "[OPTION]... [MODEL]",
                      "Open MODEL (any format shiprain-model reads; default the bundled ship)\n"
                      "in a window, turning behind a rain of green glyphs. Every option may\n"
                      "start with one dash or two.",
                      view_table(options),
                      "Keys: Space pause, . one frame on, arrows or a drag turn the model,\n"
                      "+ - rain density, ] [ contrast, > < pace, f fullscreen, s save the\n"
                      "frame as a PNG, h or ? the keys, q or Escape quit.");
}

ParseOutcome parse_view_options(int argc, const char* const* argv, ViewOptions& options,
                                std::string& error) {
    std::vector<std::string> operands;
    const ParseOutcome outcome = parse_options(argc, argv, view_table(options), &operands, error);
    if (outcome != ParseOutcome::run)
        return outcome;
    if (operands.size() > 1 || (operands.size() == 1 && !options.look.model.empty())) {
        error = "one model at a time, not also '" + printable(operands.back()) + "'";
        return ParseOutcome::usage_error;
    }
    if (operands.size() == 1) {
        if (operands[0].empty()) {
            error = "the model's name is empty";
            return ParseOutcome::usage_error;
        }
        options.look.model = operands[0];
    }
    return ParseOutcome::run;
}
