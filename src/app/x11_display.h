// The X11 side of the display: the window's identity on the desktop, and
// Xlib's handlers for a broken connection, for protocol errors and for
// missing-extension reports. Built only where the library runs on X11;
// elsewhere the calls do nothing.
#pragma once

#if SHIPRAIN_X11
// Gives the window the library is about to open the identity a desktop
// matches to the shiprain desktop entry: class "shiprain" (WM_CLASS's
// res_name and res_class, the entry's StartupWMClass) and the shiprain
// icon. The X11 port reads both only as it creates its window, inside
// install_allegro, so this must come before that.
void name_window_for_desktop();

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

// The library keeps the window's image in System V shared memory, which it
// removes only in its own shutdown: a process killed, ended by a signal in
// the mode dialog or cut off from its display would leave that memory in
// the kernel until the machine restarts. Call after each successful
// set_gfx_mode: once the server has attached the image, this marks it to
// be freed when the last user lets go of it, however the process ends.
void free_window_image_with_the_process();

// Gives the library's window what current desktops read besides its class
// and WM_HINTS icon: the shiprain icon at several sizes as _NET_WM_ICON
// (docks and taskbars show it) and the process's id as _NET_WM_PID. Call
// after each successful set_gfx_mode; nothing is drawn differently.
void describe_window_for_desktop();
#else
inline void name_window_for_desktop() {}
inline void free_window_image_with_the_process() {}
inline void describe_window_for_desktop() {}
inline void watch_display_connection() {}
inline void check_window_exists() {}
#endif
