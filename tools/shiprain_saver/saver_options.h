// The saver's command line, read the way xscreensaver's hacks read theirs:
// every option with one dash or two, a value as the next word.
#pragma once

#include <string>

#include "app/frame.h"
#include "app/x11_presenter.h"

constexpr const char* SAVER_PROGRAM = "shiprain-saver";

// Where the frames go unless the options say otherwise: a window of the
// saver's own, 1280 x 720 at the top left.
inline PresenterTarget default_saver_target() {
    constexpr int DEFAULT_WINDOW_WIDTH = 1280;
    constexpr int DEFAULT_WINDOW_HEIGHT = 720;
    PresenterTarget target;
    target.kind = PresenterTarget::Kind::own_window;
    target.width = DEFAULT_WINDOW_WIDTH;
    target.height = DEFAULT_WINDOW_HEIGHT;
    return target;
}

struct SaverOptions {
    // Where the frames go (the whole screen for an own window when
    // fullscreen). The window's name and the program's are the caller's to
    // fill in.
    PresenterTarget target = default_saver_target();
    long delay_microseconds = 20000;  // from the start of one frame to the next
    bool show_frame_rate = false;
    std::string model;  // empty: the bundled ship
    int background_index = VIEW_BACKGROUND_INDEX;
};

enum class ParseOutcome { run, help, version, usage_error };

// Reads argv into `options`. `screensaver_window` is the value of
// XSCREENSAVER_WINDOW (null when unset): like the hacks, --window-id wins,
// then --root draws into that window when it is set and into the root
// window when not; without either, a window of our own. On usage_error,
// `error` says what was wrong in a few words.
ParseOutcome parse_saver_options(int argc, const char* const* argv, const char* screensaver_window,
                                 SaverOptions& options, std::string& error);

// The help text, also printed after a usage error.
std::string saver_usage();

// The three lines --version prints.
std::string saver_version_text();

// What the frame code is asked for.
FrameLook frame_look_for(const SaverOptions& options);
