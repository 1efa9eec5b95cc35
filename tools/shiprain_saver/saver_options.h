// The saver's command line, read the way xscreensaver's hacks read theirs:
// every option with one dash or two, a value as the next word.
#pragma once

#include <string>

#include "app/frame.h"

constexpr const char* SAVER_PROGRAM = "shiprain-saver";

struct SaverOptions {
    enum class Target { own_window, root_window, given_window };
    Target target = Target::own_window;
    unsigned long window_id = 0;  // for given_window
    // The own window's size and place; the whole screen when fullscreen.
    int width = 1280;
    int height = 720;
    int x = 0;
    int y = 0;
    bool fullscreen = false;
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
