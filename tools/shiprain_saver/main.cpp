// shiprain-saver: the frame as an xscreensaver hack. No dialog: the
// frame is composed for whatever window it is given (or a window of its
// own), paced by --delay, and shown in that window by the driver.
#include <cstdlib>
#include <string>

#include "frontend_driver.h"
#include "saver_options.h"
#include "window_output.h"

namespace {

constexpr const char* WINDOW_NAME = "shiprain";

}  // namespace

int main(int argc, char** argv) {
    begin_front_end(SAVER_PROGRAM);
    SaverOptions options;
    std::string error;
    const int command_line = command_line_status(
        parse_saver_options(argc, argv, std::getenv("XSCREENSAVER_WINDOW"), options, error),
        SAVER_PROGRAM, saver_usage(), error);
    if (command_line >= 0)
        return command_line;
    // A screensaver stops its hack with SIGTERM and expects it gone at
    // once; the driver's default stop needs nothing tidied first.
    PresenterTarget target = options.target;
    target.window_name = WINDOW_NAME;
    WindowOutput output(target);
    return drive_front_end(output, options.look, options.pace);
}
