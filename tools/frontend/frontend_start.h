// What every front end does first, and the same way: the graphics library
// started without a display of its own, the model file to show found (and
// converted) for the look, and a converter that may be running stopped
// when a signal ends the front end.
#pragma once

#include <string>

#include "frontend_options.h"

// Starts the library with no graphics driver: memory bitmaps, the
// z-buffer, the font and the maths are all a frame needs, and this way it
// opens no display, installs no signal handlers and starts no threads. A
// failure ends the process through fatal_error.
void start_library_without_display();

// The 3D Studio ASCII file to read for the look's model: the bundled ship,
// a .asc as it is, or any other model converted through the cache (the
// bundled ship and the converter found relative to the running program).
// The file is opened once, here, and checked to have faces; the path
// returned reopens that very file (model_source.h, path_to_open_file), so
// a model removed or replaced after the check is still the one checked. A
// model that cannot be read or converted, or that has no faces, ends the
// process through fatal_error, in one printable line naming the model as
// the user gave it.
std::string model_file_for(const LookOptions& look);

// Asks a converter that is running to stop (SIGTERM); nothing when none
// runs. Async-signal-safe, for the front ends' stop-signal handlers.
void stop_running_converter();

// A stop-signal handler for a front end with nothing to tidy (the server
// frees a window's resources when the connection closes, shared images are
// marked for removal as soon as the server has them): stops a running
// converter and ends the process by the same signal with its default
// action, at once. Async-signal-safe.
void stop_converter_and_end_by_signal(int signal_number);
