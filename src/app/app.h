// The demo's program shell: the display it opens, the frame loop that
// shows the composed frame there, and the calls main's start-up list is
// made of. The frame itself is the frame core's (frame/frame.h).
#pragma once

#include "app/display_modes.h"
#include "frame/frame.h"

// The name the demo's lines start with ("shiprain: ...").
constexpr const char* DEMO_PROGRAM = "shiprain";

// Makes the green palette (frame/frame.h) the display's.
void set_green_palette();

// Copies the composed frame to the screen.
void show_frame(const Demo& demo);

// One frame as the demo runs it: measures the time since the previous
// frame, composes the demo's own frame and shows it.
void run_frame(Demo& demo, FrameClock& clock);

// Runs frames until one ends with Escape pressed or a stop requested
// (endings.h).
void run_frame_loop(Demo& demo);
