// --geometry and --fullscreen for the front ends with a window of their own.
#include "window_options.h"

void add_window_options(OptionTable& table, PresenterTarget& target, const std::string& window,
                        const std::string& fullscreen_help) {
    // The help's default size is read from `target` when this runs, and the handler keeps a
    // reference to `target`, so `target` must outlive the table.
    table.push_back({"geometry", 0, "WxH[+X+Y]",
                     "size of " + window + " (default " + std::to_string(target.width) + "x" +
                         std::to_string(target.height) + ")",
                     [&target](const std::string& value, std::string& wanted) {
                         // `wanted` is filled before parsing on every call, so it is set whichever
                         // way the parse goes.
                         wanted = "a size WxH[+X+Y] of 1 to " + std::to_string(MAX_WINDOW_SIDE_PX) +
                                  " pixels a side";
                         return parse_window_geometry(value, target);
                     }});
    // --fullscreen takes no value; any text given is ignored and the handler always succeeds.
    table.push_back(
        {"fullscreen", 0, "", fullscreen_help, [&target](const std::string&, std::string&) {
             target.fullscreen = true;
             return true;
         }});
}
