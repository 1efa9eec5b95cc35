// The one fatal path of every program of ours: a single line on stderr,
// then exit status 1.
#pragma once

// Prints "<program>: <what>[: <detail>]" on stderr (an empty or null
// detail is left out) and ends the process with status 1. Functions
// registered with atexit run, so a display the graphics library opened is
// restored on the way out.
[[noreturn]] void fatal_error(const char* what, const char* detail = nullptr);

// Has `tidy` run once before fatal_error prints its line: a program that
// has taken over the terminal gives it back first, so the line is printed
// on the terminal as it was and stays there. Null: nothing.
void set_fatal_error_tidy(void (*tidy)());

// The status that ends a process whose display went away, whichever
// program of ours it is.
constexpr int LOST_DISPLAY_STATUS = 1;

// Writes "<program>: lost the connection to the display" once (two threads
// may meet the broken connection together) and ends the process with
// LOST_DISPLAY_STATUS at once, with nothing run at exit: whatever it would
// tidy up talks to the dead connection. Async-signal-safe, so Xlib's
// handlers may call it on any thread, even one holding a library lock.
[[noreturn]] void end_on_lost_display();
