// What the viewer's keys and pointer do, apart from any window or frame:
// the state they change, which the frame loop reads. The keys: Space
// pauses and goes on, '.' steps one frame (pausing first), the arrows and
// a drag with the first button turn the model by hand, + and - change the
// rain's density, ] and [ the contrast (the background darker or lighter),
// > and < the pace, f asks for fullscreen, s for the frame as a picture,
// h or ? show the keys. (Escape and q end the program in the presenter.)
#pragma once

#include <string>
#include <vector>

#include "frontend_options.h"
#include "x11_presenter.h"

// Turning by hand, in the library's angle units (256 a turn): an arrow key
// turns a sixty-fourth of a turn; a drag across the whole window half a turn.
constexpr float ARROW_TURN_UNITS = 4.0f;
constexpr float DRAG_TURN_UNITS_PER_WINDOW = 128.0f;
// Each press of ] or [ moves the background's shade by this much.
constexpr int BACKGROUND_STEP = 8;
// Each press of + or - multiplies or divides the density by this; > and <
// the frame rate.
constexpr double DENSITY_STEP = 1.25;
constexpr double PACE_STEP = 1.25;
// The shortest pause < starts from when there was none, and the shortest
// > leaves (1000 frames a second).
constexpr long MIN_STEPPED_DELAY_MICROSECONDS = 1000;

struct ViewControls {
    bool paused = false;
    int steps = 0;        // frames to step on while paused
    float turn_x = 0.0f;  // angle units to add by hand, not yet applied
    float turn_y = 0.0f;
    bool help = false;        // the keys shown over the rain
    bool save = false;        // the frame is to be saved
    bool fullscreen = false;  // fullscreen is to be switched
    std::string note;         // what the last key changed, to show for a moment; empty: nothing new
    bool dragging = false;
    int drag_x = 0, drag_y = 0;
};

// Applies one input of a window of `window_width` x `window_height` pixels
// to the controls, the look and the pace.
void apply_input(const PresenterInput& input, int window_width, int window_height,
                 ViewControls& controls, LookOptions& look, long& delay_microseconds);

// The lines the help shows.
std::vector<std::string> help_lines();
