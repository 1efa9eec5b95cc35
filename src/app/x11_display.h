// The X11 side of the display: Xlib's handlers for a broken connection, for
// protocol errors and for missing-extension reports. Built only where the
// library runs on X11; elsewhere the call does nothing.
#pragma once

#if SHIPRAIN_X11
// A connection that breaks (the server ends, the client is killed, the
// window is destroyed) prints one line and ends the process with status 1
// at once, on whichever thread noticed; Xlib's own handler would call
// exit() there and race the main thread's shutdown. Reports of extensions
// the server lacks, which the library probes for, are dropped.
void watch_display_connection();

// For loops that may draw nothing for a long time (the mode dialog): now
// and then sends the window a request that names it, so a window destroyed
// by another client is noticed as a protocol error, as it is at once when
// a frame is drawn into it. Cheap to call on every pass.
void check_window_exists();
#else
inline void watch_display_connection() {}
inline void check_window_exists() {}
#endif
