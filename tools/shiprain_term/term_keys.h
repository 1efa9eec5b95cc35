// The terminal's keys as the front ends' shared controls: the characters
// every output reads the same way, the arrows as ncurses names them, and
// Escape and Ctrl+C to end.
#pragma once

#include "frame_controls.h"

// The control of `key` as ncurses' getch gives it (keypad mode on).
Control control_for_terminal_key(int key);
