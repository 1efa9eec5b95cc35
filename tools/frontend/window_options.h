// The options of a front end that can open a window of its own: its size
// and place (--geometry, X's own syntax) and --fullscreen.
#pragma once

#include <string>

#include "frontend_options.h"
#include "x11_presenter.h"

// Adds --geometry and --fullscreen, which set `target`'s size, place and
// fullscreen flag. `window` names the window in the help ("its own
// window"); `fullscreen_help` is --fullscreen's help line. The default size
// in the help is the one `target` holds now.
void add_window_options(OptionTable& table, PresenterTarget& target, const std::string& window,
                        const std::string& fullscreen_help);
