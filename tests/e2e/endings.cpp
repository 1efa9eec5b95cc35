// Runs one ending against the real demo and sorts what happened into the
// outcomes of the table. Every run has its own Xvfb, its own folder and,
// for the close button, its own openbox.
#include "e2e/endings.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "e2e/harness.h"
#include "e2e/saver_window.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The demo's bundled data folder, fixed at build time by SHIPRAIN_DATA_DIR; endings that need the
// real ship run with it as the working directory.
const std::string DATA_DIR = SHIPRAIN_DATA_DIR;

// Expected on standard error, byte for byte, when the demo's X server ends, its client is killed
// or its window is destroyed; all_endings pairs it with exit status 1.
const char* const LOST_DISPLAY = "shiprain: lost the connection to the display\n";
// perror's form, with the system's texts for EISDIR and for ENXIO, which
// the demo gives for a FIFO, a socket or a device.
const char* const MODEL_IS_A_DIRECTORY =
    "Impossible d'ouvrir le fichier en lecture: Is a directory\n";
const char* const MODEL_IS_A_FIFO =
    "Impossible d'ouvrir le fichier en lecture: No such device or address\n";

// The saver's counterpart of LOST_DISPLAY, expected with status 1 when its server ends or its
// client is killed.
const char* const SAVER_LOST_DISPLAY = "shiprain-saver: lost the connection to the display\n";
// expected_text replaces %W with the window's hex id before comparing, so the message must name
// the very window the strike destroyed.
const char* const SAVER_WINDOW_DESTROYED = "shiprain-saver: the window %W was destroyed\n";

// The random moment: up to this long after the dialog is drawn, or after
// the demo's window appears (a signal then may still find it setting up,
// which must end the same way), or after the saver was started.
constexpr int DIALOG_DELAY_MAX_MS = 1000;
// Each delay is drawn uniformly from 0 to its maximum inclusive, e.g. anywhere from 0 to 1500 ms
// once the demo's window or the saver's rain is up.
constexpr int RUNNING_DELAY_MAX_MS = 1500;
// Counted from the saver's launch with nothing awaited first, so a draw of 0 strikes as early as
// the test can.
constexpr int STARTING_DELAY_MAX_MS = 300;

// The saver's own window, and the window the test makes for it.
constexpr int SAVER_WINDOW_WIDTH = 640;
// wait_for_window finds the saver's own window by this size, and saver_arguments passes the same
// size as --geometry 640x480.
constexpr int SAVER_WINDOW_HEIGHT = 480;
// The window the test makes for --window-id; wait_for_saver watches only this rectangle for rain.
constexpr int GIVEN_X = 50, GIVEN_Y = 40, GIVEN_WIDTH = 300, GIVEN_HEIGHT = 200;
// The area watched for rain when the saver draws on the root window.
constexpr int SCREEN_WIDTH = 1024, SCREEN_HEIGHT = 768;  // the harness's Xvfb
// How long wait_for_saver waits for rain before the run counts as not started.
constexpr auto RAIN_LIMIT = 20s;

// Running out of this wait for the mode dialog, or of WINDOW_LIMIT for a program window, makes the
// run not started rather than failed.
constexpr auto DIALOG_LIMIT = 20s;
// The wait judge passes to shared_memory_left_by when it checks for segments the program left.
constexpr auto SERVER_LETS_GO_LIMIT = 1s;
// Bound for wait_for_window, used alike for the demo's preset-sized window and for the saver's own
// window.
constexpr auto WINDOW_LIMIT = 15s;

// Signals whose default action dumps core.
constexpr int CORE_SIGNALS[] = {SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                SIGFPE,  SIGSEGV, SIGSYS,  SIGXCPU, SIGXFSZ};

// With the status a shell reports for it.
std::string killed_by(int signal_number) {
    // sigabbrev_np gives the name without its SIG prefix, and 128 plus the number is the shell's
    // status, so SIGINT gives "killed by SIGINT (130)".
    return std::string("killed by SIG") + sigabbrev_np(signal_number) + " (" +
           std::to_string(128 + signal_number) + ")";
}

// "status N" for a normal exit; any other wait status is described as a death by signal.
std::string describe_end(int wait_status) {
    if (WIFEXITED(wait_status))
        return "status " + std::to_string(WEXITSTATUS(wait_status));
    return killed_by(WTERMSIG(wait_status));
}

// True only for a death by signal, whether or not a core file was written.
bool dumps_core(int wait_status) {
    if (!WIFSIGNALED(wait_status))
        return false;
    // WCOREDUMP is set only when a core file was actually written, which a zero core size limit
    // prevents.
    if (WCOREDUMP(wait_status))
        return true;
    // Without a core file the signal alone decides, so a crash still counts as core_dump when
    // cores are turned off.
    for (int signal_number : CORE_SIGNALS) {
        if (WTERMSIG(wait_status) == signal_number)
            return true;
    }
    return false;
}

// With expected_signal set, only death by that signal passes; otherwise only a normal exit with
// expected_status passes, e.g. status 1 for the lost-display endings.
bool ended_as_expected(const Ending& ending, int wait_status) {
    if (ending.expected_signal != 0)
        return WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == ending.expected_signal;
    return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == ending.expected_status;
}

// The stderr text quoted on one line, for the details.
std::string quoted(const std::string& text) {
    // Newlines become the two characters \n so a multi-line stderr stays on one detail line; other
    // characters pass unchanged.
    std::string out = "\"";
    for (char c : text)
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out + "\"";
}

// Where the demo runs: the bundled ship, an empty folder (a close in the
// dialog must not read the model at all), or a folder whose shipB.asc is
// a FIFO or a directory. False if that cannot be made.
bool prepare_folder(const Ending& ending, const TempDir& folder, std::string& working_dir) {
    // Computed in every case, but only the FIFO and directory triggers create anything at this
    // path.
    const std::string model = folder.path() + "/shipB.asc";
    switch (ending.trigger) {
        case Trigger::model_is_a_fifo:
            working_dir = folder.path();
            // Failing here, for instance because the node exists, makes the caller report the run
            // as not started.
            return mkfifo(model.c_str(), 0600) == 0;
        case Trigger::model_is_a_directory:
            working_dir = folder.path();
            return mkdir(model.c_str(), 0700) == 0;
        case Trigger::close_button:
            // Once running, the close button needs the real model to get past the dialog, so only
            // the dialog phase runs in the empty folder.
            working_dir = ending.phase == Phase::dialog ? folder.path() : DATA_DIR;
            // True as long as the temporary folder has a path, since nothing is created in it.
            return !folder.path().empty();
        default:
            // Signal, server, client, window and key endings all run in the bundled data folder.
            working_dir = DATA_DIR;
            return true;
    }
}

// Performs exactly one action; `window` is the dialog's, the demo's or the saver's window, and 0
// for the saver on the root window.
void strike(const Ending& ending, XServer& xserver, const ChildProgram& demo,
            unsigned long window) {
    switch (ending.trigger) {
        case Trigger::signal:
            // Sent to the program's own process, wherever in start-up or drawing it happens to be.
            demo.send_signal(ending.signal_number);
            break;
        case Trigger::close_button:
            close_window(xserver.display(), window);
            break;
        case Trigger::server_ends:
            // Stops this run's own Xvfb, which no other run shares.
            xserver.stop();
            break;
        case Trigger::client_killed:
            kill_client(xserver.display(), window);
            break;
        case Trigger::window_destroyed:
            destroy_window(xserver.display(), window);
            break;
        case Trigger::model_is_a_fifo:
        case Trigger::model_is_a_directory:
            // In the dialog Return makes the demo open shipB.asc, so the FIFO or directory
            // prepared by prepare_folder is met at this moment.
            press_key(xserver.display(), window, "Return");  // the model is read now
            break;
        case Trigger::key_escape:
            press_key(xserver.display(), window, "Escape");
            break;
        case Trigger::key_q:
            press_key(xserver.display(), window, "q");
            break;
    }
}

// The expected text with the window's id in place of %W.
std::string expected_text(const Ending& ending, unsigned long window) {
    // Only the first %W is replaced; a text without one is returned unchanged.
    std::string text = ending.expected_stderr;
    const std::size_t at = text.find("%W");
    if (at != std::string::npos)
        text.replace(at, 2, hex_window_id(window));
    return text;
}

// Checks from worst to least: a core dump wins over a wrong end, a wrong end over a wrong text,
// and shared memory is checked only once all else matched, so each run gets one outcome.
RunResult judge(const Ending& ending, const ChildProgram& program, const std::string& expected,
                const std::string& when) {
    const int status = program.wait_status();
    const std::string text = program.stderr_text();
    // Every detail starts with how it ended and the stderr, e.g. killed by SIGINT (130), stderr ""
    // (struck 412 ms in).
    const std::string what = describe_end(status) + ", stderr " + quoted(text) + when;
    if (dumps_core(status))
        return {Outcome::core_dump, what};
    if (!ended_as_expected(ending, status))
        return {Outcome::other_end, what};
    if (text != expected)
        return {Outcome::other_text, what};
    // Any nonzero count of System V segments the program left makes the run memory_left even when
    // its end and text were right.
    if (const int left = shared_memory_left_by(program, SERVER_LETS_GO_LIMIT); left != 0)
        return {Outcome::memory_left,
                std::to_string(left) + " shared memory segment(s) left" + when};
    return {Outcome::as_expected, what};
}

// Lets the program run `delay_ms` more (the random moment), strikes, and
// judges how it ended within the ending's time limit.
RunResult strike_after(const Ending& ending, XServer& xserver, ChildProgram& program,
                       unsigned long window, int delay_ms) {
    // Appended to every detail, so a failing run shows the random moment it was struck at.
    const std::string when = " (struck " + std::to_string(delay_ms) + " ms in)";
    // The delay is spent waiting for an exit, so a program that dies before the strike is reported
    // as other_end instead of being struck when already gone.
    if (program.wait_for_exit(std::chrono::milliseconds(delay_ms))) {
        return {Outcome::other_end, "ended by itself before the ending struck: " +
                                        describe_end(program.wait_status()) + when};
    }
    // The end limit starts just before the strike; the time the strike itself takes is subtracted
    // below.
    const auto struck = std::chrono::steady_clock::now();
    strike(ending, xserver, program, window);
    // Example: a 3000 ms limit and a strike that took 400 ms leave 2600 ms; the saver's 100 ms
    // limit after a 150 ms strike is clamped to 0, so only an exit already done passes.
    const auto limit = std::chrono::milliseconds(ending.end_limit_ms) -
                       std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - struck);
    if (!program.wait_for_exit(std::max(limit, std::chrono::milliseconds(0))))
        return {Outcome::hung,
                "still running " + std::to_string(ending.end_limit_ms) + " ms later" + when};
    // expected_text uses the same window the strike used, so a %W in the message names that
    // window.
    return judge(ending, program, expected_text(ending, window), when);
}

// own_window leaves the switch and gets --geometry 640x480; the other targets return their flags
// directly.
std::vector<std::string> saver_arguments(const Ending& ending, unsigned long given_window) {
    switch (ending.saver_target) {
        case SaverTarget::root_window:
            return {"--root"};
        case SaverTarget::given_window:
            return {"--window-id", hex_window_id(given_window)};
        case SaverTarget::own_window:
            break;
    }
    return {"--geometry",
            std::to_string(SAVER_WINDOW_WIDTH) + "x" + std::to_string(SAVER_WINDOW_HEIGHT)};
}

// Waits until the saver's rain shows where it draws; `window` is then the
// window it draws into (0 for the root window). False with `failure` set.
bool wait_for_saver(const Ending& ending, const std::string& display, unsigned long given_window,
                    unsigned long& window, std::string& failure) {
    // For the root window given_window is 0 and stays the result, and the rain is watched over the
    // whole SCREEN_WIDTH by SCREEN_HEIGHT screen.
    window = given_window;
    int x = 0, y = 0, width = SCREEN_WIDTH, height = SCREEN_HEIGHT;
    if (ending.saver_target == SaverTarget::own_window) {
        // The saver's window is found by its 640 x 480 size; 0 means none appeared within
        // WINDOW_LIMIT.
        window = wait_for_window(display, SAVER_WINDOW_WIDTH, SAVER_WINDOW_HEIGHT, WINDOW_LIMIT);
        if (window == 0) {
            failure = "no saver window";
            return false;
        }
        // The scan starts at the first X= in xdotool's output and needs both X and Y; without them
        // there is no rectangle to watch and the run counts as not started.
        const std::string geometry =
            run_on_display(display, "xdotool getwindowgeometry --shell " + std::to_string(window));
        const std::size_t at = geometry.find("X=");
        if (at == std::string::npos ||
            std::sscanf(geometry.c_str() + at, "X=%d\nY=%d", &x, &y) != 2) {
            failure = "the saver's window has no place on the screen";
            return false;
        }
        width = SAVER_WINDOW_WIDTH;
        height = SAVER_WINDOW_HEIGHT;
    } else if (ending.saver_target == SaverTarget::given_window) {
        // The test's window has a known place, so no lookup is needed.
        x = GIVEN_X, y = GIVEN_Y, width = GIVEN_WIDTH, height = GIVEN_HEIGHT;
    }
    // The rectangle chosen above is where rain must appear: the saver's window as placed, the
    // test's window, or the whole screen.
    if (!wait_for_rain(display, x, y, width, height, 2, 2, RAIN_LIMIT)) {
        failure = "no rain";
        return false;
    }
    return true;
}

// The desktop the ending needs: the X server, and openbox for the close
// button. Empty when it runs, else what did not start.
std::string start_desktop(const Ending& ending, const XServer& xserver,
                          std::optional<WindowManager>& window_manager) {
    // The XServer already exists in the caller; this only checks that it runs.
    if (!xserver.running())
        return "Xvfb did not start";
    if (ending.trigger == Trigger::close_button) {
        // A window manager is started only for the close button, which the strike sends through
        // it; every other ending runs without one.
        window_manager.emplace(xserver.display());
        if (!window_manager->running())
            return "openbox did not start";
    }
    // An empty string means success; both callers test it with empty().
    return std::string();
}

// On return the locals go in reverse order: saver, given window, window manager, X server, then
// the folder.
RunResult run_saver_ending(const Ending& ending, std::mt19937& random) {
    // An empty folder serves as the saver's working directory.
    const TempDir folder;
    XServer xserver;
    std::optional<WindowManager> window_manager;
    const std::string not_started = start_desktop(ending, xserver, window_manager);
    if (!not_started.empty())
        return {Outcome::not_started, not_started};
    std::optional<TestWindow> given;
    if (ending.saver_target == SaverTarget::given_window)
        given.emplace(xserver.display(), GIVEN_X, GIVEN_Y, GIVEN_WIDTH, GIVEN_HEIGHT);
    // 0 when the saver does not draw into a test window, which is also the window strike gets for
    // --root.
    const unsigned long given_id = given ? given->id() : 0;

    // In the starting phase nothing is awaited after this launch, so the random delay counts from
    // here.
    ChildProgram saver(saver_command(saver_arguments(ending, given_id)), folder.path(),
                       xserver.display());
    unsigned long window = given_id;
    int delay_ms = 0;
    if (ending.phase == Phase::running) {
        std::string failure;
        if (!wait_for_saver(ending, xserver.display(), given_id, window, failure))
            return {Outcome::not_started, failure + "; stderr " + quoted(saver.stderr_text())};
        delay_ms = std::uniform_int_distribution<int>(0, RUNNING_DELAY_MAX_MS)(random);
    } else {
        delay_ms = std::uniform_int_distribution<int>(0, STARTING_DELAY_MAX_MS)(random);
    }
    return strike_after(ending, xserver, saver, window, delay_ms);
}

// The two endings whose strike is Return in the dialog, the moment the demo reads the model.
bool reads_the_model(Trigger trigger) {
    return trigger == Trigger::model_is_a_fifo || trigger == Trigger::model_is_a_directory;
}

}  // namespace

// Built once on first call and kept for the program's life, so the pointers main keeps into it
// stay valid; its order is the table's.
const std::vector<Ending>& all_endings() {
    // Each entry gives name, description, trigger, phase, signal sent, expected signal, status and
    // stderr, then program, saver target and end limit only where they differ from demo,
    // own_window and END_LIMIT_MS.
    static const std::vector<Ending> endings = {
        {"sigint_while_running", "SIGINT while running", Trigger::signal, Phase::running, SIGINT,
         SIGINT, 0, ""},
        {"sigterm_while_running", "SIGTERM while running", Trigger::signal, Phase::running, SIGTERM,
         SIGTERM, 0, ""},
        {"sighup_while_running", "SIGHUP while running", Trigger::signal, Phase::running, SIGHUP,
         SIGHUP, 0, ""},
        {"sigint_in_dialog", "SIGINT in the mode dialog", Trigger::signal, Phase::dialog, SIGINT,
         SIGINT, 0, ""},
        {"sigterm_in_dialog", "SIGTERM in the mode dialog", Trigger::signal, Phase::dialog, SIGTERM,
         SIGTERM, 0, ""},
        {"sighup_in_dialog", "SIGHUP in the mode dialog", Trigger::signal, Phase::dialog, SIGHUP,
         SIGHUP, 0, ""},
        {"close_button_in_dialog", "close button in the mode dialog (openbox, wmctrl -c)",
         Trigger::close_button, Phase::dialog, 0, 0, 0, ""},
        {"close_button_while_running", "close button while running (openbox, wmctrl -c)",
         Trigger::close_button, Phase::running, 0, 0, 0, ""},
        {"server_ends_while_running", "X server ends while running (SIGTERM to Xvfb)",
         Trigger::server_ends, Phase::running, 0, 0, 1, LOST_DISPLAY},
        {"server_ends_in_dialog", "X server ends in the mode dialog", Trigger::server_ends,
         Phase::dialog, 0, 0, 1, LOST_DISPLAY},
        {"client_killed_while_running", "XKillClient while running (xkill -id)",
         Trigger::client_killed, Phase::running, 0, 0, 1, LOST_DISPLAY},
        {"client_killed_in_dialog", "XKillClient in the mode dialog", Trigger::client_killed,
         Phase::dialog, 0, 0, 1, LOST_DISPLAY},
        {"window_destroyed_while_running", "window destroyed by another client while running",
         Trigger::window_destroyed, Phase::running, 0, 0, 1, LOST_DISPLAY},
        {"window_destroyed_in_dialog", "window destroyed by another client in the mode dialog",
         Trigger::window_destroyed, Phase::dialog, 0, 0, 1, LOST_DISPLAY},
        {"model_is_a_fifo", "shipB.asc is a FIFO with no writer", Trigger::model_is_a_fifo,
         Phase::dialog, 0, 0, 254, MODEL_IS_A_FIFO},
        {"model_is_a_directory", "shipB.asc is a directory", Trigger::model_is_a_directory,
         Phase::dialog, 0, 0, 254, MODEL_IS_A_DIRECTORY},
        {"saver_sigterm_root", "saver --root: SIGTERM (xscreensaver's stop)", Trigger::signal,
         Phase::running, SIGTERM, SIGTERM, 0, "", Program::saver, SaverTarget::root_window,
         SAVER_SIGNAL_END_LIMIT_MS},
        {"saver_sigint_root", "saver --root: SIGINT", Trigger::signal, Phase::running, SIGINT,
         SIGINT, 0, "", Program::saver, SaverTarget::root_window, SAVER_SIGNAL_END_LIMIT_MS},
        {"saver_sighup_root", "saver --root: SIGHUP", Trigger::signal, Phase::running, SIGHUP,
         SIGHUP, 0, "", Program::saver, SaverTarget::root_window, SAVER_SIGNAL_END_LIMIT_MS},
        {"saver_sigterm_window_id", "saver --window-id: SIGTERM", Trigger::signal, Phase::running,
         SIGTERM, SIGTERM, 0, "", Program::saver, SaverTarget::given_window,
         SAVER_SIGNAL_END_LIMIT_MS},
        {"saver_sigterm_own_window", "saver in its own window: SIGTERM", Trigger::signal,
         Phase::running, SIGTERM, SIGTERM, 0, "", Program::saver, SaverTarget::own_window,
         SAVER_SIGNAL_END_LIMIT_MS},
        {"saver_sigterm_starting", "saver --root: SIGTERM during start-up", Trigger::signal,
         Phase::starting, SIGTERM, SIGTERM, 0, "", Program::saver, SaverTarget::root_window,
         SAVER_SIGNAL_END_LIMIT_MS},
        {"saver_escape", "saver in its own window: Escape", Trigger::key_escape, Phase::running, 0,
         0, 0, "", Program::saver},
        {"saver_q", "saver in its own window: q", Trigger::key_q, Phase::running, 0, 0, 0, "",
         Program::saver},
        {"saver_close_button", "saver in its own window: close button (openbox, wmctrl -c)",
         Trigger::close_button, Phase::running, 0, 0, 0, "", Program::saver},
        {"saver_given_window_destroyed", "saver --window-id: the window destroyed",
         Trigger::window_destroyed, Phase::running, 0, 0, 1, SAVER_WINDOW_DESTROYED, Program::saver,
         SaverTarget::given_window},
        {"saver_own_window_destroyed", "saver: its own window destroyed by another client",
         Trigger::window_destroyed, Phase::running, 0, 0, 1, SAVER_WINDOW_DESTROYED,
         Program::saver},
        {"saver_server_ends", "saver --root: X server ends", Trigger::server_ends, Phase::running,
         0, 0, 1, SAVER_LOST_DISPLAY, Program::saver, SaverTarget::root_window},
        {"saver_client_killed", "saver in its own window: XKillClient (xkill -id)",
         Trigger::client_killed, Phase::running, 0, 0, 1, SAVER_LOST_DISPLAY, Program::saver},
    };
    return endings;
}

// E.g. the SIGINT endings give "killed by SIGINT (130)" and the lost-display endings "status 1 +
// message"; an empty expected stderr adds nothing.
std::string expected_end(const Ending& ending) {
    std::string end = ending.expected_signal != 0
                          ? killed_by(ending.expected_signal)
                          : "status " + std::to_string(ending.expected_status);
    return *ending.expected_stderr != '\0' ? end + " + message" : end;
}

// The table's column names and the prefixes of its details; "?" is reached only by a value outside
// the enum.
const char* outcome_name(Outcome outcome) {
    switch (outcome) {
        case Outcome::as_expected:
            return "as expected";
        case Outcome::core_dump:
            return "core dump";
        case Outcome::hung:
            return "hung";
        case Outcome::other_end:
            return "other end";
        case Outcome::other_text:
            return "other stderr";
        case Outcome::memory_left:
            return "memory left";
        case Outcome::not_started:
            return "not started";
    }
    return "?";
}

// Saver endings take their own path; the demo path prepares the folder before starting any server,
// so a folder failure starts no Xvfb.
RunResult run_ending(const Ending& ending, std::mt19937& random) {
    if (ending.program == Program::saver)
        return run_saver_ending(ending, random);
    const TempDir folder;
    std::string working_dir;
    if (!prepare_folder(ending, folder, working_dir))
        return {Outcome::not_started, "cannot prepare " + folder.path()};
    XServer xserver;
    std::optional<WindowManager> window_manager;
    const std::string not_started = start_desktop(ending, xserver, window_manager);
    if (!not_started.empty())
        return {Outcome::not_started, not_started};

    ChildProgram demo(working_dir, xserver.display());
    // The dialog is always waited for, even in the dialog phase, so the strike meets a drawn
    // dialog and has its window id.
    unsigned long window = wait_for_mode_dialog(xserver.display(), DIALOG_LIMIT);
    if (window == 0)
        return {Outcome::not_started, "no mode dialog; stderr " + quoted(demo.stderr_text())};
    int delay_ms = 0;
    if (ending.phase == Phase::running) {
        // Return leaves the dialog, and the demo's own window is then found by its preset size.
        press_key(xserver.display(), window, "Return");
        window = wait_for_window(xserver.display(), PRESET_WIDTH, PRESET_HEIGHT, WINDOW_LIMIT);
        if (window == 0)
            return {Outcome::not_started, "no demo window; stderr " + quoted(demo.stderr_text())};
        delay_ms = std::uniform_int_distribution<int>(0, RUNNING_DELAY_MAX_MS)(random);
    } else if (!reads_the_model(ending.trigger)) {
        delay_ms = std::uniform_int_distribution<int>(0, DIALOG_DELAY_MAX_MS)(random);
    }
    return strike_after(ending, xserver, demo, window, delay_ms);
}

}  // namespace e2e
