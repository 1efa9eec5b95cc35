// What current desktops read from a window besides its class and WM_HINTS:
// the shiprain icon at several sizes (_NET_WM_ICON, which docks and
// taskbars show) and the process behind it (_NET_WM_PID). One writer for
// the demo's window and the front ends' windows. Xlib only; built where
// the X libraries are.
#pragma once

#include <X11/Xlib.h>

// Sets both properties on `window` (the window the desktop manages). The
// caller holds whatever lock guards `display` and flushes when it likes.
void describe_window_to_desktop(Display* display, Window window);
