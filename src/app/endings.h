// The ways a desktop ends a program besides Escape: SIGINT, SIGTERM and
// SIGHUP, the window's close button and a display that goes away. Before
// the frame loop a signal ends the process at once; while it runs, a
// signal or the close button ends the loop the way Escape does.
#pragma once

// Installs the handlers; called once, right after the library has started
// (the library installs signal handlers of its own during start-up).
// SIGQUIT keeps its default action. A close during the mode dialog
// cancels the dialog.
void catch_endings();

// From now on SIGINT, SIGTERM and SIGHUP stop the frame loop at the end
// of the frame in progress; the process then shuts down as usual and, as
// it exits, ends by the same signal so its parent sees it.
void hand_endings_to_frame_loop();

// True once a signal or the close button asked the frame loop to stop.
bool stop_requested();
