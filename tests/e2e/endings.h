// Every way a desktop ends the demo besides Escape, and every way a
// screensaver or a desktop ends shiprain-saver, each tried against the real
// program in an Xvfb of its own at a random moment, with the end it must
// come to: the exit status or signal, standard error to the byte, and
// nothing of it left in the kernel.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace e2e {

// What ends the demo.
enum class Trigger {
    signal,            // kill(2) with Ending::signal_number
    close_button,      // the window manager's close (WM_DELETE_WINDOW)
    server_ends,       // the X server is stopped
    client_killed,     // XKillClient on the demo's window
    window_destroyed,  // another client destroys the demo's window
    model_is_a_fifo,   // shipB.asc is a FIFO with no writer
    model_is_a_directory,
    key_escape,  // typed into the saver's own window
    key_q,
};

// When: while the mode dialog is open, or once the demo's own window is up;
// for the saver, at any moment of its start-up (from the exec to the first
// frames), or once its rain shows.
enum class Phase { dialog, running, starting };

enum class Program { demo, saver };

// Where the saver draws: a window of its own (640 x 480), the root window
// (--root), or a window the test made (--window-id).
enum class SaverTarget { own_window, root_window, given_window };

// The longest the demo may take to end once the ending has struck.
constexpr int END_LIMIT_MS = 3000;
// A screensaver stops its hack with a signal and expects it gone at once.
constexpr int SAVER_SIGNAL_END_LIMIT_MS = 100;

struct Ending {
    const char* name;         // test name, e.g. "sigint_while_running"
    const char* description;  // row of the table, e.g. "SIGINT while running"
    Trigger trigger;
    Phase phase;
    int signal_number;            // what Trigger::signal sends
    int expected_signal;          // the demo must be killed by this signal, or,
    int expected_status;          // when it is 0, exit with this status
    const char* expected_stderr;  // "%W" stands for the window's id in hex
    Program program = Program::demo;
    SaverTarget saver_target = SaverTarget::own_window;
    int end_limit_ms = END_LIMIT_MS;
};

// Every way, in the order of the table.
const std::vector<Ending>& all_endings();

// "killed by SIGINT (130)", "status 1 + message", for the table.
std::string expected_end(const Ending& ending);

// memory_left: a System V shared memory segment the program made (the
// window's image the server reads) outlived it, and with it its memory,
// until the machine restarts.
enum class Outcome {
    as_expected,
    core_dump,
    hung,
    other_end,
    other_text,
    memory_left,
    not_started
};
constexpr Outcome ALL_OUTCOMES[] = {Outcome::as_expected, Outcome::core_dump,  Outcome::hung,
                                    Outcome::other_end,   Outcome::other_text, Outcome::memory_left,
                                    Outcome::not_started};
const char* outcome_name(Outcome outcome);

struct RunResult {
    Outcome outcome;
    std::string detail;  // what happened, when not as expected
};

// Starts a server and the demo, brings it to the ending's phase, waits a
// random time drawn from `random`, strikes and judges the end.
RunResult run_ending(const Ending& ending, std::mt19937& random);

}  // namespace e2e
