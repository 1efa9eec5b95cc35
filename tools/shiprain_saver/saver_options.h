// The saver's command line: the look every front end shares, its pace, and
// where the frames go, read the way xscreensaver's hacks read theirs.
#pragma once

#include <string>

#include "frontend_driver.h"
#include "frontend_options.h"
#include "x11_presenter.h"

constexpr const char* SAVER_PROGRAM = "shiprain-saver";

// Its own window unless the options say otherwise: 1280 x 720 at the top
// left.
constexpr int DEFAULT_WINDOW_WIDTH = 1280;
constexpr int DEFAULT_WINDOW_HEIGHT = 720;

inline PresenterTarget default_saver_target() {
    PresenterTarget target;
    target.kind = PresenterTarget::Kind::own_window;
    target.width = DEFAULT_WINDOW_WIDTH;
    target.height = DEFAULT_WINDOW_HEIGHT;
    return target;
}

struct SaverOptions {
    // Where the frames go (the whole screen for an own window when
    // fullscreen). The window's name is the caller's to fill in.
    PresenterTarget target = default_saver_target();
    Pace pace;
    LookOptions look;  // look.model: the operand or --model; empty: the bundled ship
};

// Reads argv into `options`. `screensaver_window` is the value of
// XSCREENSAVER_WINDOW (null when unset): like the hacks, --window-id wins,
// then --root draws into that window when it is set and into the root
// window when not; without either, a window of our own. On usage_error,
// `error` says what was wrong in one printable line.
ParseOutcome parse_saver_options(int argc, const char* const* argv, const char* screensaver_window,
                                 SaverOptions& options, std::string& error);

// The help text, also printed after a usage error.
std::string saver_usage();
