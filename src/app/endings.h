// The ways a desktop ends a program besides Escape: the stop signals
// SIGINT, SIGTERM and SIGHUP, the window's close button and a display that
// goes away. Before the frame loop a signal ends the process at once;
// while it runs, a signal or the close button ends the loop the way Escape
// does, and once main has shut down the process ends by that signal.
#pragma once

// Installs the signal handlers and the close-button callback; called once,
// right after the library has started (the library installs signal
// handlers of its own during start-up). SIGQUIT keeps its default action.
// A close during the mode dialog cancels the dialog.
void catch_signals_and_close_button();

// From now on SIGINT, SIGTERM and SIGHUP stop the frame loop at the end
// of the frame in progress, and the process shuts down as usual.
void let_signals_stop_the_frame_loop();

// True once a signal or the close button asked the frame loop to stop.
bool stop_requested();

// When a signal stopped the frame loop: ends the process by that signal,
// so its parent sees it. Otherwise returns.
void end_by_stop_signal();
