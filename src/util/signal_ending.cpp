// The default action restored, the signal raised again and let through;
// the stop signals held back for a moment.
#include "util/signal_ending.h"

namespace {

sigset_t stop_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : STOP_SIGNALS)
        sigaddset(&set, signal_number);
    return set;
}

}  // namespace

void catch_stop_signals(void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    action.sa_mask = stop_signal_set();
    for (int signal_number : STOP_SIGNALS)
        sigaction(signal_number, &action, nullptr);
}

void restore_default_action(int signal_number) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
}

void end_by_signal(int signal_number) {
    restore_default_action(signal_number);
    raise(signal_number);
    // Inside its own handler the signal is blocked; unblocked, it is
    // delivered here and now, before the interrupted code could run on.
    sigset_t this_signal;
    sigemptyset(&this_signal);
    sigaddset(&this_signal, signal_number);
    sigprocmask(SIG_UNBLOCK, &this_signal, nullptr);
}

StopSignalsHeld::StopSignalsHeld() {
    const sigset_t stop_signals = stop_signal_set();
    pthread_sigmask(SIG_BLOCK, &stop_signals, &previous_);
}

StopSignalsHeld::~StopSignalsHeld() {
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}
