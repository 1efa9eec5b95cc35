// The signals a desktop, a terminal or a screensaver stops a program with,
// and ending a process by a signal as the signal's default action would
// have ended it, once the program has done what it must first (stopped a
// child, removed a file, shut down): its parent then sees "killed by
// SIGINT" (130 from a shell), not an exit status. Every program of ours
// that catches a signal lets it end the process this way.
#pragma once

#include <signal.h>

// Interrupt, termination and hang-up.
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Installs `handler` for every stop signal (sigaction, with `flags`), each
// of them blocked while it runs, so it runs once at a time.
void catch_stop_signals(void (*handler)(int), int flags);

// Puts back the default action of `signal_number`.
void restore_default_action(int signal_number);

// Ends the process by `signal_number` with its default action; returns
// only if that action does not end a process. Async-signal-safe (sigaction,
// raise and sigprocmask only), so a handler may call it for its own
// signal, which is blocked while the handler runs.
void end_by_signal(int signal_number);

// While one lives, the stop signals wait (blocked on the calling thread)
// and are delivered as it ends: for a step that must not be cut in two,
// such as a resource made and not yet handed to whatever frees it.
class StopSignalsHeld {
  public:
    StopSignalsHeld();
    ~StopSignalsHeld();
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

  private:
    sigset_t previous_;
};
