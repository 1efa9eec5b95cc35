// The viewer's command line: the model to open (an operand, so a desktop
// entry's %f works, or --model), the look every front end shares, its pace
// and its window.
#pragma once

#include <string>

#include "frontend_driver.h"
#include "frontend_options.h"
#include "x11_presenter.h"

constexpr const char* VIEW_PROGRAM = "shiprain-view";

// Its window opens at this size unless --geometry or --fullscreen say
// otherwise; the user may resize it.
constexpr int DEFAULT_VIEW_WIDTH = 1280;
constexpr int DEFAULT_VIEW_HEIGHT = 720;

inline PresenterTarget default_view_target() {
    PresenterTarget target;
    target.kind = PresenterTarget::Kind::own_window;
    target.width = DEFAULT_VIEW_WIDTH;
    target.height = DEFAULT_VIEW_HEIGHT;
    target.takes_input = true;
    return target;
}

struct ViewOptions {
    // Its own window; the name and title are the caller's to fill in.
    PresenterTarget target = default_view_target();
    Pace pace;
    LookOptions look;  // look.model: the operand or --model; empty: the bundled ship
};

// Reads argv into `options`. On usage_error, `error` says what was wrong
// in one printable line (two models, say).
ParseOutcome parse_view_options(int argc, const char* const* argv, ViewOptions& options,
                                std::string& error);

// The help text, also printed after a usage error.
std::string view_usage();
