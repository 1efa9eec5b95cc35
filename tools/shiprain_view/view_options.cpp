// The viewer's options beside the shared ones. Nothing here opens a
// display or a file.
#include "view_options.h"

#include "window_options.h"

namespace {

// The table is bound to the fields of `options`, so parsing with it writes straight into them.
// Window, pace and look options are added in that order.
OptionTable view_table(ViewOptions& options) {
    OptionTable table;
    add_window_options(table, options.target, "the window",
                       "open covering the screen (f switches)");
    add_pace_options(table, options.pace);
    add_look_options(table, options.look);
    return table;
}

}  // namespace

std::string view_usage() {
    // A throwaway ViewOptions with its defaults exists only so the table can be built for the
    // text.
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
    // The same table, bound to the caller's options; options.look is passed too, whose model field
    // takes the operand.
    return parse_options_and_model(argc, argv, view_table(options), options.look, error);
}
