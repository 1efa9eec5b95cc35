// Signals and the close button become requests the frame loop honours at
// the end of a frame; before the loop a signal ends the process at once.
// This file owns the signal dispositions and the close-button callback;
// what a lost display does lives in the X11 layer beside it.
#include "app/endings.h"

#include <allegro.h>
#include <signal.h>

#include <atomic>

#include "app/x11_display.h"
#include "util/signal_ending.h"

namespace {

// stop_signal holds END_AT_ONCE until the frame loop starts, then
// NO_STOP_SIGNAL until a signal arrives, whose number it then keeps.
constexpr int END_AT_ONCE = -1;
constexpr int NO_STOP_SIGNAL = 0;

// Written by the signal handler and by the library's input thread, which
// runs the close-button callback while it holds the library's X lock: both
// may only set a lock-free flag.
std::atomic<int> stop_signal{END_AT_ONCE};
std::atomic<bool> close_requested{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

// The scancode in the high byte, the ASCII code in the low one, as
// simulate_keypress takes them; the mode dialog's Cancel button answers
// to this key.
constexpr int ESCAPE_KEYPRESS = (KEY_ESC << 8) | 27;

int (*library_gui_mouse_b)() = nullptr;

// The library's threads block every signal, so this runs on the main
// thread; it only flips an atomic or ends the process. A second signal
// while the loop is finishing does not wait for it.
void on_stop_signal(int signal_number) {
    int expected = NO_STOP_SIGNAL;
    if (stop_signal.compare_exchange_strong(expected, signal_number))
        return;
    end_by_signal(signal_number);
}

void on_close_button() {
    close_requested.store(true);
}

// The mode dialog offers no hook of its own, but its loop asks this one for
// the mouse buttons on every pass, on the main thread. There a requested
// close becomes the Escape that cancels the dialog the usual way. It is
// pressed again while the keyboard buffer is empty, because the dialog
// clears the buffer once as it opens. An idle dialog draws nothing, so it
// is also where a destroyed window has to be looked for.
int gui_mouse_b_or_close() {
    if (close_requested.load() && !keypressed())
        simulate_keypress(ESCAPE_KEYPRESS);
    check_window_exists();
    return library_gui_mouse_b();
}

}  // namespace

void catch_signals_and_close_button() {
    // These replace the library's handlers, which shut it down from inside
    // the handler, or abort when another thread holds its X lock.
    catch_stop_signals(on_stop_signal, SA_RESTART);
    // By convention SIGQUIT ends with a core dump.
    restore_default_action(SIGQUIT);

    set_close_button_callback(on_close_button);
    library_gui_mouse_b = gui_mouse_b;
    gui_mouse_b = gui_mouse_b_or_close;

    watch_display_connection();
}

void let_signals_stop_the_frame_loop() {
    stop_signal.store(NO_STOP_SIGNAL);
}

bool stop_requested() {
    return stop_signal.load() > 0 || close_requested.load();
}

void end_by_stop_signal() {
    const int signal_number = stop_signal.exchange(END_AT_ONCE);
    if (signal_number > 0)
        end_by_signal(signal_number);
}
