// Does the running demo keep real time? Watched from outside, as a user
// would see it: the real demo in an Xvfb of its own, with the call probe
// (tests/support/call_probe.cpp) preloaded to note every frame copied to
// the screen, the readout drawn in it and the angles it was turned by. For
// each run it reports
//
//   - frames shown per second, counted at the copy to the screen;
//   - the readout's median against that count, the readouts taken as a
//     rate (the frames over the sum of the lengths they state) against it,
//     each readout against the real length of its frame, and the share of
//     frames that read "-1" (a frame in which no tick passed);
//   - each axis's turn rate, measured from the angles over real time,
//     against the rate the demo states (25.6, 128 and 85 units a second);
//   - CPU of the main thread and of all other threads together, in cores;
//   - the time from Enter in the mode dialog to the first full-size frame.
//
//   clock_check --demo EXE --probe LIB --model-dir DIR [--size 640x480|1920x1080]
//               [--runs N] [--seconds S] [--warm-up S] [--busy N] [--label TEXT]
//               [--bars strict|loose]
//
// 640 x 480 is the dialog's preset window; 1920 x 1080 is the X11
// fullscreen mode of an Xvfb screen of that size. --busy starts that many
// processes that spin beside the demo. With --bars the figures are held
// against the targets (strict: turn rates within 3 %, readout median within
// 10 % of the count, "-1" in under 1 % of frames, other threads at most a
// quarter of a core, Enter to first frame 100 ms at most in every run and
// 50 ms in the median; loose: wider bars for a shared CI machine, which
// still fail a clock that runs at a fraction of real time); the exit
// status is 1 when one is missed.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "support/call_probe.h"

namespace {

using namespace std::chrono_literals;

// The demo's stated turn rates, in the library's angle units a second.
constexpr double STATED_RATES[3] = {25.6, 128.0, 85.0};
constexpr const char* AXIS_NAMES[3] = {"x", "y", "z"};

struct Options {
    std::string demo, probe, model_dir, label;
    int width = 640, height = 480;
    int runs = 3;
    double seconds = 5.0;
    double warm_up_seconds = 1.0;
    int busy = 0;
    std::string bars;  // empty: report only
};

struct Bars {
    double turn_rate_error;          // |measured / stated - 1|
    double readout_error;            // |median readout / frames shown per second - 1|
    double readout_per_frame_error;  // |median of readout x real frame length - 1|
    double no_tick_share;            // frames reading "-1"
    double other_threads_cores;      // CPU of every thread but the main one
    double first_frame_ms_median;
    double first_frame_ms_worst;
};

constexpr Bars STRICT_BARS = {0.03, 0.10, 0.02, 0.01, 0.25, 50.0, 100.0};
// A CI machine runs other work beside the tests and may be slow to start a
// window. When it shares the demo's core, the demo runs in slices: most
// frames are short and read high, a few span a wait and read low, so the
// readout's median says nothing about the count there. Each readout must
// still match the real length of its frame, and a clock that counts a
// fraction of real time fails every bar.
constexpr Bars LOOSE_BARS = {0.10, 1e9, 0.05, 0.05, 0.50, 400.0, 1000.0};

struct Run {
    double frames_per_second = 0.0;
    double readout_median = 0.0;
    double readout_per_frame = 0.0;  // median of readout x the frame's real length
    double readout_as_rate = 0.0;    // readouts / the sum of the lengths they state
    double no_tick_share = 0.0;
    double turn_ratio[3] = {0.0, 0.0, 0.0};
    double main_thread_cores = 0.0;
    double other_threads_cores = 0.0;
    std::vector<double> each_other_thread;  // oldest first: the library's threads
    double first_frame_ms = 0.0;
};

// Thrown, not exited on: the Xvfb, the demo and the busy processes of the
// run in progress are ended by their destructors on the way out.
struct Failure {
    std::string what;
};

[[noreturn]] void fail(const std::string& what) {
    throw Failure{what};
}

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: clock_check --demo EXE --probe LIB --model-dir DIR"
                 " [--size 640x480|1920x1080]\n"
                 "                   [--runs N] [--seconds S] [--warm-up S] [--busy N]"
                 " [--label TEXT] [--bars strict|loose]\n");
    std::exit(2);
}

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc)
            usage();
        const std::string value = argv[++i];
        if (name == "--demo") {
            options.demo = value;
        } else if (name == "--probe") {
            options.probe = value;
        } else if (name == "--model-dir") {
            options.model_dir = value;
        } else if (name == "--label") {
            options.label = value;
        } else if (name == "--size" && value == "640x480") {
            options.width = 640, options.height = 480;
        } else if (name == "--size" && value == "1920x1080") {
            options.width = 1920, options.height = 1080;
        } else if (name == "--runs") {
            options.runs = std::atoi(value.c_str());
        } else if (name == "--seconds") {
            options.seconds = std::atof(value.c_str());
        } else if (name == "--warm-up") {
            options.warm_up_seconds = std::atof(value.c_str());
        } else if (name == "--busy") {
            options.busy = std::atoi(value.c_str());
        } else if (name == "--bars" && (value == "strict" || value == "loose")) {
            options.bars = value;
        } else {
            usage();
        }
    }
    if (options.demo.empty() || options.probe.empty() || options.model_dir.empty() ||
        options.runs < 1 || options.seconds <= 0.0 || options.warm_up_seconds < 0.0 ||
        options.busy < 0)
        usage();
    return options;
}

void sleep_until(std::int64_t nanoseconds) {
    const timespec until{static_cast<time_t>(nanoseconds / 1000000000),
                         static_cast<long>(nanoseconds % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// Processes that do nothing but spin, for a machine as busy as a build
// makes it.
class BusyProcesses {
  public:
    explicit BusyProcesses(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                // Gone with this program, however it ends.
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() == 1)
                    _exit(0);
                for (volatile unsigned long spin = 0;; spin = spin + 1) {
                }
            }
            pids_.push_back(pid);
        }
    }
    ~BusyProcesses() {
        for (pid_t pid : pids_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

  private:
    std::vector<pid_t> pids_;
};

// User + system CPU time, in clock ticks, of each thread of `pid`.
std::map<int, long> thread_cpu_ticks(pid_t pid) {
    std::map<int, long> ticks;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
        constexpr int USER_TIME_FIELD = 14, SYSTEM_TIME_FIELD = 15;
        const std::string stat = (entry.path() / "stat").string();
        ticks[std::atoi(entry.path().filename().c_str())] =
            std::atol(stat_field(stat, USER_TIME_FIELD).c_str()) +
            std::atol(stat_field(stat, SYSTEM_TIME_FIELD).c_str());
    }
    return ticks;
}

// Keys sent through the XTest extension, as a keyboard would send them:
// to whatever window has the focus.
class Keyboard {
  public:
    explicit Keyboard(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
        if (display_ == nullptr)
            fail("cannot open display " + display);
    }
    ~Keyboard() { XCloseDisplay(display_); }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    void focus(unsigned long window) {
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        XSync(display_, False);
    }

    void type(KeySym key) {
        const KeyCode code = XKeysymToKeycode(display_, key);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XSync(display_, False);
    }

  private:
    Display* display_;
};

struct ShownFrame {
    std::int64_t nanoseconds;
    int width, height;
    bool has_readout;
    int readout;
    double angles[3];
};

std::vector<ShownFrame> read_probe_log(const std::string& path) {
    std::vector<ShownFrame> frames;
    std::ifstream log(path);
    for (std::string line; std::getline(log, line);) {
        std::istringstream fields(line);
        ShownFrame frame{};
        std::string readout;
        fields >> frame.nanoseconds >> frame.width >> frame.height >> readout >> frame.angles[0] >>
            frame.angles[1] >> frame.angles[2];
        if (!fields)
            fail("unreadable probe line: " + line);
        frame.has_readout = readout != "none";
        frame.readout = frame.has_readout ? std::atoi(readout.c_str()) : 0;
        frames.push_back(frame);
    }
    return frames;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

bool fullscreen(const Options& options) {
    return options.width == 1920;
}

Run run_once(const Options& options) {
    const std::string screen = fullscreen(options) ? "1920x1080x24" : "1024x768x24";
    e2e::XServer xserver(screen);
    if (!xserver.running())
        fail("Xvfb did not start");
    BusyProcesses busy(options.busy);
    TempDir scratch;
    const std::string log_path = scratch.file("probe.log");
    e2e::ChildProgram demo({options.demo}, options.model_dir, xserver.display(),
                           {{"LD_PRELOAD", options.probe}, {FRAME_LOG_VARIABLE, log_path}});
    const pid_t main_thread = demo.pid();
    const unsigned long dialog = e2e::wait_for_mode_dialog(xserver.display(), 30s);
    if (dialog == 0)
        fail("no mode dialog; stderr: " + demo.stderr_text());

    Keyboard keyboard(xserver.display());
    keyboard.focus(dialog);
    // The dialog offers "Auto windowed" at 640 x 480; the next driver down
    // is "X11 fullscreen", whose one mode is the screen's own size.
    if (fullscreen(options)) {
        // The mode list is filled again for the new driver; Enter before
        // that would pick from the old one.
        const e2e::Screenshot before = e2e::take_screenshot(xserver.display(), dialog);
        keyboard.type(XK_Down);
        if (!e2e::wait_for_window_change(xserver.display(), dialog, before, 10s))
            fail("the mode dialog did not move to the fullscreen driver");
    }
    const std::int64_t enter_pressed = monotonic_nanoseconds();
    keyboard.type(XK_Return);

    const std::int64_t measured_from =
        enter_pressed + static_cast<std::int64_t>(options.warm_up_seconds * 1e9);
    sleep_until(measured_from);
    const std::map<int, long> cpu_before = thread_cpu_ticks(main_thread);
    const std::int64_t measured_to =
        measured_from + static_cast<std::int64_t>(options.seconds * 1e9);
    sleep_until(measured_to);
    const std::map<int, long> cpu_after = thread_cpu_ticks(main_thread);

    if (!fullscreen(options)) {
        const unsigned long window =
            e2e::wait_for_window(xserver.display(), options.width, options.height, 10s);
        if (window != 0)
            keyboard.focus(window);
    }
    keyboard.type(XK_Escape);
    if (!demo.wait_for_exit(10s))
        fail("the demo did not end on Escape");
    if (demo.exit_status() != 0)
        fail("the demo ended with status " + std::to_string(demo.exit_status()) + ": " +
             demo.stderr_text());

    Run run;
    const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto& [tid, ticks] : cpu_after) {
        const auto before = cpu_before.find(tid);
        const double cores =
            (ticks - (before == cpu_before.end() ? 0 : before->second)) / hz / options.seconds;
        if (tid == main_thread) {
            run.main_thread_cores = cores;
        } else {
            run.other_threads_cores += cores;
            run.each_other_thread.push_back(cores);
        }
    }

    std::vector<ShownFrame> shown;
    for (const ShownFrame& frame : read_probe_log(log_path)) {
        if (frame.width == options.width && frame.height == options.height && frame.has_readout)
            shown.push_back(frame);
    }
    if (shown.empty())
        fail("no full-size frame was shown");
    run.first_frame_ms = (shown.front().nanoseconds - enter_pressed) / 1e6;

    std::vector<ShownFrame> measured;
    for (const ShownFrame& frame : shown) {
        if (frame.nanoseconds >= measured_from && frame.nanoseconds <= measured_to)
            measured.push_back(frame);
    }
    if (measured.size() < 2)
        fail("fewer than two frames shown in the measured time");
    run.frames_per_second = measured.size() / options.seconds;
    std::vector<double> readouts;
    int no_tick = 0;
    for (const ShownFrame& frame : measured) {
        readouts.push_back(frame.readout);
        no_tick += frame.readout == -1;
    }
    run.readout_median = median(readouts);
    // Rates average over time, not over frames: the frames the readouts
    // count over the time they say those frames took. When every readout is
    // 1 / its frame's length, this is the count of frames shown.
    double stated_seconds = 0.0;
    int stated_frames = 0;
    for (double readout : readouts) {
        if (readout > 0.0) {
            stated_seconds += 1.0 / readout;
            ++stated_frames;
        }
    }
    run.readout_as_rate = stated_seconds > 0.0 ? stated_frames / stated_seconds : 0.0;
    // A frame's readout is 1 / the time from the previous frame's start to
    // its own; each frame starts right after the previous one was copied,
    // so that time is the span between the two copies before it.
    std::vector<double> readout_times_length;
    for (std::size_t k = 2; k < shown.size(); ++k) {
        if (shown[k].nanoseconds < measured_from || shown[k].nanoseconds > measured_to ||
            shown[k].readout == -1)
            continue;
        readout_times_length.push_back(shown[k].readout *
                                       (shown[k - 1].nanoseconds - shown[k - 2].nanoseconds) / 1e9);
    }
    run.readout_per_frame = median(readout_times_length);
    run.no_tick_share = static_cast<double>(no_tick) / measured.size();
    const double span = (measured.back().nanoseconds - measured.front().nanoseconds) / 1e9;
    for (int axis = 0; axis < 3; ++axis) {
        const double turned = measured.back().angles[axis] - measured.front().angles[axis];
        run.turn_ratio[axis] = turned / span / STATED_RATES[axis];
    }
    return run;
}

std::string percent(double share) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %%", 100.0 * share);
    return text;
}

void print_header() {
    std::printf(
        "| run | frames shown/s | readout median | readout / shown |"
        " readouts as a rate / shown | readout x frame length | \"-1\" frames |"
        " turn x | turn y | turn z | CPU main thread | CPU other threads |"
        " Enter -> first frame |\n"
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
}

// The other threads' sum, then each of them: "0.020 (0.018 + 0.002)".
std::string other_threads(const Run& run) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", run.other_threads_cores);
    std::string listed = text;
    for (std::size_t i = 0; i < run.each_other_thread.size(); ++i) {
        std::snprintf(text, sizeof text, "%s%.3f", i == 0 ? " (" : " + ", run.each_other_thread[i]);
        listed += text;
    }
    return run.each_other_thread.empty() ? listed : listed + ")";
}

void print_row(const std::string& name, const Run& run) {
    std::printf(
        "| %s | %.0f | %.0f | %.3f | %.3f | %.3f | %s | %.4f | %.4f | %.4f | %.3f | %s |"
        " %.1f ms |\n",
        name.c_str(), run.frames_per_second, run.readout_median,
        run.readout_median / run.frames_per_second, run.readout_as_rate / run.frames_per_second,
        run.readout_per_frame, percent(run.no_tick_share).c_str(), run.turn_ratio[0],
        run.turn_ratio[1], run.turn_ratio[2], run.main_thread_cores, other_threads(run).c_str(),
        run.first_frame_ms);
    std::fflush(stdout);
}

// The median of each figure over the runs.
Run median_run(const std::vector<Run>& runs) {
    auto of = [&](auto figure) {
        std::vector<double> values;
        for (const Run& run : runs)
            values.push_back(figure(run));
        return median(values);
    };
    Run result;
    result.frames_per_second = of([](const Run& r) { return r.frames_per_second; });
    result.readout_median = of([](const Run& r) { return r.readout_median; });
    result.readout_per_frame = of([](const Run& r) { return r.readout_per_frame; });
    result.readout_as_rate = of([](const Run& r) { return r.readout_as_rate; });
    result.no_tick_share = of([](const Run& r) { return r.no_tick_share; });
    for (int axis = 0; axis < 3; ++axis)
        result.turn_ratio[axis] = of([axis](const Run& r) { return r.turn_ratio[axis]; });
    result.main_thread_cores = of([](const Run& r) { return r.main_thread_cores; });
    result.other_threads_cores = of([](const Run& r) { return r.other_threads_cores; });
    result.first_frame_ms = of([](const Run& r) { return r.first_frame_ms; });
    return result;
}

// Every run against the bars; prints what is missed and returns whether
// all was met.
bool meets(const std::vector<Run>& runs, const Bars& bars) {
    bool met = true;
    auto miss = [&met](int run, const std::string& what) {
        std::printf("MISSED (run %d): %s\n", run, what.c_str());
        met = false;
    };
    std::vector<double> first_frames;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Run& run = runs[i];
        const int number = static_cast<int>(i) + 1;
        for (int axis = 0; axis < 3; ++axis) {
            if (std::fabs(run.turn_ratio[axis] - 1.0) > bars.turn_rate_error)
                miss(number, std::string("turn rate about ") + AXIS_NAMES[axis] + " is " +
                                 std::to_string(run.turn_ratio[axis]) + " of the stated one");
        }
        if (std::fabs(run.readout_median / run.frames_per_second - 1.0) > bars.readout_error)
            miss(number, "the readout's median is not the frame rate shown");
        if (std::fabs(run.readout_per_frame - 1.0) > bars.readout_per_frame_error)
            miss(number, "the readout is not 1 / the real length of its frame");
        if (run.no_tick_share >= bars.no_tick_share)
            miss(number, "too many frames read \"-1\": " + percent(run.no_tick_share));
        if (run.other_threads_cores > bars.other_threads_cores)
            miss(number, "the threads beside the frame loop take " +
                             std::to_string(run.other_threads_cores) + " cores");
        if (run.first_frame_ms > bars.first_frame_ms_worst)
            miss(number, "Enter to first frame took " + std::to_string(run.first_frame_ms) + " ms");
        first_frames.push_back(run.first_frame_ms);
    }
    if (median(first_frames) > bars.first_frame_ms_median)
        miss(0, "Enter to first frame: median " + std::to_string(median(first_frames)) + " ms");
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_options(argc, argv);
    const std::string label = options.label.empty() ? "" : options.label + ", ";
    std::printf("%s%d x %d, %s, %d run(s) of %.1f s after %.1f s\n\n", label.c_str(), options.width,
                options.height,
                options.busy == 0
                    ? "quiet"
                    : (std::to_string(options.busy) + " busy processes beside it").c_str(),
                options.runs, options.seconds, options.warm_up_seconds);
    print_header();
    std::vector<Run> runs;
    try {
        for (int i = 0; i < options.runs; ++i) {
            runs.push_back(run_once(options));
            print_row(std::to_string(i + 1), runs.back());
        }
    } catch (const Failure& failure) {
        std::fprintf(stderr, "clock_check: %s\n", failure.what.c_str());
        return 1;
    }
    if (runs.size() > 1)
        print_row("median", median_run(runs));
    std::printf("\n");
    if (options.bars.empty())
        return 0;
    const bool met = meets(runs, options.bars == "strict" ? STRICT_BARS : LOOSE_BARS);
    std::printf("%s bars: %s\n", options.bars.c_str(), met ? "all met" : "missed");
    return met ? 0 : 1;
}
