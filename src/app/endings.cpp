// Signals and the close button become requests the frame loop honours at
// the end of a frame; before the loop a signal ends the process at once.
// This file owns the signal dispositions and the close-button callback;
// what a lost display does lives in the X11 layer beside it.
#include "app/endings.h"

#include <allegro.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>

#include "app/x11_display.h"

namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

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

void restore_default_action(int signal_number) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
}

// Ends the process by `signal_number` with its default action, so the
// parent sees "killed by SIGINT" (130 from a shell), not an exit status.
// Async-signal-safe: sigaction, raise and sigprocmask only.
void end_by_signal(int signal_number) {
    restore_default_action(signal_number);
    raise(signal_number);
    // Inside the handler the signal is blocked; unblocked, it is delivered
    // here and now, before the interrupted code could run on.
    sigset_t this_signal;
    sigemptyset(&this_signal);
    sigaddset(&this_signal, signal_number);
    sigprocmask(SIG_UNBLOCK, &this_signal, nullptr);
}

// The library's threads block every signal, so this runs on the main
// thread; it only flips an atomic or ends the process. A second signal
// while the loop is finishing does not wait for it.
void on_stop_signal(int signal_number) {
    int expected = NO_STOP_SIGNAL;
    if (stop_signal.compare_exchange_strong(expected, signal_number))
        return;
    end_by_signal(signal_number);
}

// Runs when main has returned, after the shutdown and the Mesh's release.
void end_by_stop_signal_at_exit() {
    const int signal_number = stop_signal.exchange(END_AT_ONCE);
    if (signal_number > 0)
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

void catch_endings() {
    // These replace the library's handlers, which shut it down from inside
    // the handler, or abort when another thread holds its X lock.
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal_number : STOP_SIGNALS)
        sigaddset(&action.sa_mask, signal_number);
    for (int signal_number : STOP_SIGNALS)
        sigaction(signal_number, &action, nullptr);
    // By convention SIGQUIT ends with a core dump.
    restore_default_action(SIGQUIT);
    std::atexit(end_by_stop_signal_at_exit);

    set_close_button_callback(on_close_button);
    library_gui_mouse_b = gui_mouse_b;
    gui_mouse_b = gui_mouse_b_or_close;

    watch_display_connection();
}

void hand_endings_to_frame_loop() {
    stop_signal.store(NO_STOP_SIGNAL);
}

bool stop_requested() {
    return stop_signal.load() > 0 || close_requested.load();
}
