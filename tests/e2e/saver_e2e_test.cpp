// shiprain-saver as its users run it: under the real xscreensaver daemon,
// in a window a screensaver or a settings pane hands it, in a window of its
// own at its pace, and with a command line it refuses. Each test has an
// Xvfb of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/saver_window.h"
#include "support/call_probe.h"
#include "support/model_fixtures.h"
#include "support/test_files.h"

#ifndef SHIPRAIN_PROBE_LIBRARY
#error "SHIPRAIN_PROBE_LIBRARY must name the call probe"
#endif

namespace e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int SCREEN_WIDTH = 1024;  // the harness's Xvfb
constexpr int SCREEN_HEIGHT = 768;
constexpr auto RAIN_LIMIT = 20s;
constexpr auto END_LIMIT = 3s;

bool running_as_root() {
    return geteuid() == 0;
}

// Processes running the program file `path`.
std::vector<pid_t> processes_of(const std::string& path) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // The program file itself: a screensaver starts its hacks by name
        // through a shell.
        if (fs::read_symlink(entry.path() / "exe", error) == path)
            found.push_back(std::stoi(name));
    }
    return found;
}

bool wait_until_gone(const std::string& path, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!processes_of(path).empty()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// xscreensaver launches no hack as root, so as root the daemon and its
// hack run as nobody; the hack and the bundled ship are copied into a
// prefix of the test's own, which that user can read wherever the build is.
// The hack is named by its whole path: the daemon puts its own folder of
// hacks first on the PATH, where an installed shiprain-saver would be
// found before ours.
class ScreensaverHome {
  public:
    ScreensaverHome() {
        fs::create_directories(prefix_.file("bin"));
        fs::create_directories(prefix_.file("share/shiprain"));
        fs::copy_file(SHIPRAIN_SAVER_EXE, saver());
        fs::copy_file(bundled_ship_path(), prefix_.file("share/shiprain/shipB.asc"));
        std::ofstream(home_.file(".xscreensaver")) << "timeout:\t1:00:00\n"
                                                      "lock:\t\tFalse\n"
                                                      "splash:\t\tFalse\n"
                                                      "fade:\t\tFalse\n"
                                                      "mode:\t\tone\n"
                                                      "selected:\t0\n"
                                                      "programs:\t\t\t\t\t\\\n"
                                                      "\t\t"
                                                   << saver() << " --root\t\t\\n\\\n\n";
        for (const std::string& folder : {prefix_.path(), home_.path()}) {
            for (const auto& entry : fs::recursive_directory_iterator(folder))
                owned_by_the_daemon(entry.path());
            owned_by_the_daemon(folder);
        }
    }

    std::string saver() const { return prefix_.file("bin/shiprain-saver"); }
    const std::string& home() const { return home_.path(); }
    std::string path() const { return prefix_.file("bin") + ":/usr/bin:/bin"; }

    // The command that starts `words` as the daemon's user.
    std::vector<std::string> as_daemon_user(std::vector<std::string> words) const {
        if (running_as_root()) {
            words.insert(words.begin(), {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                                         "--clear-groups", "--"});
        }
        return words;
    }

  private:
    static void owned_by_the_daemon(const fs::path& path) {
        if (running_as_root()) {
            const int changed = chown(path.c_str(), NOBODY_ID, NOGROUP_ID);
            (void)changed;  // the daemon's own complaints tell what went wrong
        }
    }

    static constexpr uid_t NOBODY_ID = 65534;
    static constexpr gid_t NOGROUP_ID = 65534;
    TempDir prefix_;
    TempDir home_;
};

TEST(Xscreensaver, ActivateShowsTheRainOverTheScreenAndDeactivateEndsIt) {
    XServer xserver;
    ASSERT_TRUE(xserver.running());
    const ScreensaverHome setup;
    const Environment environment = {{"HOME", setup.home()}, {"PATH", setup.path()}};
    ChildProgram daemon(setup.as_daemon_user({"/usr/bin/xscreensaver", "-no-splash"}), setup.home(),
                        xserver.display(), environment);
    // The daemon answers once it has set itself up on the display.
    bool answering = false;
    for (int attempt = 0; attempt < 100 && !answering; ++attempt) {
        answering =
            system(("DISPLAY=" + xserver.display() + " xscreensaver-command -time >/dev/null 2>&1")
                       .c_str()) == 0;
        if (!answering)
            std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(answering) << daemon.stderr_text();

    run_on_display(xserver.display(), "xscreensaver-command -activate");
    ASSERT_TRUE(
        wait_for_rain(xserver.display(), 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, 4, 4, RAIN_LIMIT))
        << "no rain over every part of the screen; daemon: " << daemon.stderr_text();
    const Screenshot shot = take_screenshot(xserver.display());
    EXPECT_EQ(other_pixels(shot, 0, 0, shot.width, shot.height), 0)
        << "only black and green on the screen";
    const std::vector<pid_t> hacks = processes_of(setup.saver());
    EXPECT_EQ(hacks.size(), 1U);

    run_on_display(xserver.display(), "xscreensaver-command -deactivate");
    EXPECT_TRUE(wait_until_gone(setup.saver(), END_LIMIT)) << "the hack is still running";
    run_on_display(xserver.display(), "xscreensaver-command -exit");
    EXPECT_TRUE(daemon.wait_for_exit(END_LIMIT));
    // How the daemon reports a hack that crashed or dumped core.
    for (const char* report : {"core dumped", "dumped core", "crashed"})
        EXPECT_EQ(daemon.stderr_text().find(report), std::string::npos) << daemon.stderr_text();
    for (const auto& entry : fs::recursive_directory_iterator(setup.home()))
        EXPECT_EQ(entry.path().filename().string().rfind("core", 0), std::string::npos);
}

// A window of 300 x 200 the test made, named on the command line or, with
// --root, in the environment as xscreensaver names its own.
struct GivenWindow {
    const char* name;
    bool by_environment;
};

void PrintTo(const GivenWindow& way, std::ostream* out) {
    *out << way.name;
}

class SaverInGivenWindow : public ::testing::TestWithParam<GivenWindow> {};

TEST_P(SaverInGivenWindow, FillsThatWindowAloneAndFollowsItsSize) {
    constexpr int X = 100, Y = 120, WIDTH = 300, HEIGHT = 200;
    constexpr int WIDER = 460, TALLER = 330;
    XServer xserver;
    ASSERT_TRUE(xserver.running());
    TestWindow window(xserver.display(), X, Y, WIDTH, HEIGHT);
    ASSERT_NE(window.id(), 0UL);
    const Screenshot before = take_screenshot(xserver.display());

    const bool by_environment = GetParam().by_environment;
    const Environment environment =
        by_environment ? Environment{{"XSCREENSAVER_WINDOW", window.hex_id()}} : Environment{};
    ChildProgram saver(
        saver_command(by_environment ? std::vector<std::string>{"--root"}
                                     : std::vector<std::string>{"--window-id", window.hex_id()}),
        "/", xserver.display(), environment);
    ASSERT_TRUE(wait_for_rain(xserver.display(), X, Y, WIDTH, HEIGHT, 3, 2, RAIN_LIMIT))
        << saver.stderr_text();
    EXPECT_TRUE(window.keyboard_and_pointer_free()) << "the saver grabbed input";

    // Nothing outside the window changed; inside, nothing of its blue is left.
    auto outside_unchanged = [&](const Screenshot& shot, int width, int height) {
        int changed = 0;
        for (int y = 0; y < shot.height; ++y) {
            for (int x = 0; x < shot.width; ++x) {
                const bool inside = x >= X && x < X + width && y >= Y && y < Y + height;
                const Rgb &now = shot.at(x, y), &then = before.at(x, y);
                changed += !inside && (now.r != then.r || now.g != then.g || now.b != then.b);
            }
        }
        return changed;
    };
    Screenshot shot = take_screenshot(xserver.display());
    EXPECT_EQ(outside_unchanged(shot, WIDTH, HEIGHT), 0);
    EXPECT_EQ(other_pixels(shot, X, Y, WIDTH, HEIGHT), 0);

    window.resize(WIDER, TALLER);
    // The new right and bottom strips fill with rain.
    EXPECT_TRUE(
        wait_for_rain(xserver.display(), X + WIDTH, Y, WIDER - WIDTH, TALLER, 1, 2, RAIN_LIMIT));
    EXPECT_TRUE(
        wait_for_rain(xserver.display(), X, Y + HEIGHT, WIDER, TALLER - HEIGHT, 3, 1, RAIN_LIMIT));
    shot = take_screenshot(xserver.display());
    EXPECT_EQ(outside_unchanged(shot, WIDER, TALLER), 0);
    EXPECT_EQ(other_pixels(shot, X, Y, WIDER, TALLER), 0);
    EXPECT_FALSE(saver.wait_for_exit(0ms)) << saver.stderr_text();
    EXPECT_EQ(saver.stderr_text(), "");
}

// A settings pane, a screen change or a user drags the window through
// every size, down to no whole cell and up to 8K: the saver follows each
// within a few frames and keeps running.
TEST(SaverInGivenWindow, SurvivesEverySize) {
    XServer xserver;
    ASSERT_TRUE(xserver.running());
    TestWindow window(xserver.display(), 0, 0, 300, 200);
    ChildProgram saver(saver_command({"--window-id", window.hex_id()}), "/", xserver.display());
    ASSERT_TRUE(wait_for_rain(xserver.display(), 0, 0, 300, 200, 2, 2, RAIN_LIMIT))
        << saver.stderr_text();
    const int sizes[][2] = {{8, 8}, {1, 1}, {7, 9}, {7680, 4320}, {1, 1}, {9, 7}, {300, 200}};
    for (const auto& size : sizes) {
        window.resize(size[0], size[1]);
        // Five frames at the default pace.
        EXPECT_FALSE(saver.wait_for_exit(100ms))
            << "ended at " << size[0] << "x" << size[1] << ": " << saver.stderr_text();
    }
    EXPECT_TRUE(wait_for_rain(xserver.display(), 0, 0, 300, 200, 2, 2, RAIN_LIMIT));
    saver.send_signal(SIGTERM);
    ASSERT_TRUE(saver.wait_for_exit(END_LIMIT));
    EXPECT_EQ(saver.exit_status(), -1000 - SIGTERM);
    EXPECT_EQ(saver.stderr_text(), "");
}

// A window of X's largest size, its own by --geometry or a given one its
// owner makes that large: the frame stays the screen's size, and so does
// the memory the saver takes (a frame of the window's size would be
// gigabytes).
TEST(SaverWindowSize, AWindowOfAnySizeKeepsTheFrameToTheScreen) {
    constexpr long MEMORY_BAR_KIB = 256 * 1024;
    constexpr int LARGEST = 32767;
    XServer xserver;
    ASSERT_TRUE(xserver.running());
    {
        const std::string side = std::to_string(LARGEST);
        ChildProgram saver(saver_command({"--geometry", side + "x" + side}), "/",
                           xserver.display());
        ASSERT_NE(wait_for_window(xserver.display(), LARGEST, LARGEST, 20s), 0UL)
            << saver.stderr_text();
        EXPECT_TRUE(wait_for_rain(xserver.display(), 0, 0, 1024, 768, 2, 2, RAIN_LIMIT));
        EXPECT_LT(saver.resident_kib(), MEMORY_BAR_KIB);
        saver.send_signal(SIGTERM);
        EXPECT_TRUE(saver.wait_for_exit(END_LIMIT));
        EXPECT_EQ(saver.stderr_text(), "");
    }
    {
        TestWindow window(xserver.display(), 0, 0, 300, 200);
        ChildProgram saver(saver_command({"--window-id", window.hex_id()}), "/", xserver.display());
        ASSERT_TRUE(wait_for_rain(xserver.display(), 0, 0, 300, 200, 2, 2, RAIN_LIMIT))
            << saver.stderr_text();
        window.resize(LARGEST, LARGEST);
        EXPECT_TRUE(wait_for_rain(xserver.display(), 0, 0, 1024, 768, 2, 2, RAIN_LIMIT));
        EXPECT_LT(saver.resident_kib(), MEMORY_BAR_KIB);
        saver.send_signal(SIGTERM);
        EXPECT_TRUE(saver.wait_for_exit(END_LIMIT));
        EXPECT_EQ(saver.stderr_text(), "");
    }
}

// Started with its standard error closed, as a daemon may start a hack, the
// saver runs on: its connection to the display does not take the number of
// standard error, where the loader's note on a model cut to the demo's
// limits would otherwise be written into the X protocol.
TEST(SaverStreams, ClosedStandardStreamsLeaveTheDisplayAlone) {
    XServer xserver;
    ASSERT_TRUE(xserver.running());
    const TempDir folder;
    const std::string model = folder.file("many.asc");
    write_file(model, model_with_a_loader_note());
    ChildProgram saver({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&-", SHIPRAIN_SAVER_EXE,
                        "--geometry", "64x64", "--model", model},
                       "/", xserver.display());
    EXPECT_NE(wait_for_window(xserver.display(), 64, 64, 20s), 0UL);
    EXPECT_TRUE(wait_for_rain(xserver.display(), 0, 0, 64, 64, 1, 1, RAIN_LIMIT));
    EXPECT_FALSE(saver.wait_for_exit(200ms)) << "ended with " << saver.exit_status();
    saver.send_signal(SIGTERM);
    EXPECT_TRUE(saver.wait_for_exit(END_LIMIT));
    EXPECT_EQ(saver.exit_status(), -1000 - SIGTERM);
}

// A window that takes input but shows nothing is refused for what it is.
TEST(SaverRefuses, AnInputOnlyWindowForWhatItIs) {
    XServer xserver;
    ASSERT_TRUE(xserver.running());
    Display* connection = XOpenDisplay(xserver.display().c_str());
    ASSERT_NE(connection, nullptr);
    XSetWindowAttributes attributes{};
    const Window window = XCreateWindow(connection, DefaultRootWindow(connection), 0, 0, 300, 200,
                                        0, 0, InputOnly, CopyFromParent, 0, &attributes);
    XSync(connection, False);
    ChildProgram saver(saver_command({"--window-id", hex_window_id(window)}), "/",
                       xserver.display());
    EXPECT_TRUE(saver.wait_for_exit(10s));
    EXPECT_EQ(saver.exit_status(), 1);
    EXPECT_EQ(saver.stderr_text(), "shiprain-saver: window " + hex_window_id(window) +
                                       " is an input-only window, which cannot show a picture\n");
    XCloseDisplay(connection);
}

INSTANTIATE_TEST_SUITE_P(Ways, SaverInGivenWindow,
                         ::testing::Values(GivenWindow{"window_id", false},
                                           GivenWindow{"xscreensaver_window", true}),
                         [](const ::testing::TestParamInfo<GivenWindow>& info) {
                             return std::string(info.param.name);
                         });

// Frames counted outside the program: the probe counts the one copy of
// each frame that asks the server to report its completion.
TEST(SaverPacing, FramesPerSecondFollowTheDelay) {
    constexpr auto MEASURED = 3s;
    constexpr double TOLERANCE = 0.10;
    XServer xserver;
    ASSERT_TRUE(xserver.running());
    for (long delay : {20000L, 50000L}) {
        SCOPED_TRACE("--delay " + std::to_string(delay));
        const TempDir folder;
        const std::string probe_file = folder.file("counts");
        ChildProgram saver(
            saver_command({"--geometry", "640x480", "--delay", std::to_string(delay)}), "/",
            xserver.display(),
            {{"LD_PRELOAD", SHIPRAIN_PROBE_LIBRARY}, {PROBE_FILE_VARIABLE, probe_file}});
        const unsigned long window = wait_for_window(xserver.display(), 640, 480, 15s);
        ASSERT_NE(window, 0UL) << saver.stderr_text();
        // Named so a desktop matches it to its entry.
        EXPECT_NE(
            run_on_display(xserver.display(), "xprop -id " + std::to_string(window) + " WM_CLASS")
                .find("WM_CLASS(STRING) = \"shiprain\", \"shiprain\""),
            std::string::npos);
        std::this_thread::sleep_for(500ms);  // past the start
        auto frames = [&] {
            ProbeCounts counts{};
            std::ifstream(probe_file, std::ios::binary)
                .read(reinterpret_cast<char*>(&counts), sizeof counts);
            return counts.completed_puts;
        };
        const std::uint64_t first = frames();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(MEASURED);
        const std::uint64_t last = frames();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double per_second = static_cast<double>(last - first) / seconds;
        const double wanted = 1e6 / static_cast<double>(delay);
        EXPECT_NEAR(per_second, wanted, wanted * TOLERANCE);
        saver.send_signal(SIGTERM);
        EXPECT_TRUE(saver.wait_for_exit(END_LIMIT));
    }
}

// The cache as the program uses it: a model in another format is converted
// into $XDG_CACHE_HOME/shiprain on the first start, the same copy is shown on
// the next (the file the converter wrote is untouched), and a changed
// source is converted again.
TEST(SaverModelCache, ASecondStartShowsTheCopyAChangedSourceIsConvertedAgain) {
#ifndef SHIPRAIN_MODEL_EXE
    GTEST_SKIP() << "built without shiprain-model";
#else
    XServer xserver;
    ASSERT_TRUE(xserver.running());
    const TempDir folder;
    const std::string source = folder.file("ball.obj");
    const fs::path cache = folder.file("shiprain");
    write_file(source, sphere_obj(6, 8));

    struct Copy {
        std::string name;
        ino_t inode;
        struct timespec changed;
    };
    auto start_and_look = [&]() -> Copy {
        ChildProgram saver(saver_command({"--geometry", "64x64", "--model", source}), "/",
                           xserver.display(), {{"XDG_CACHE_HOME", folder.path()}});
        EXPECT_NE(wait_for_window(xserver.display(), 64, 64, 15s), 0UL) << saver.stderr_text();
        saver.send_signal(SIGTERM);
        EXPECT_TRUE(saver.wait_for_exit(END_LIMIT));
        EXPECT_EQ(saver.stderr_text(), "");
        std::vector<fs::path> copies;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(cache, error)) {
            if (entry.path().extension() == ".asc")
                copies.push_back(entry.path());
        }
        if (copies.size() != 1U) {
            ADD_FAILURE() << copies.size() << " copies in the cache, one wanted";
            return {};
        }
        struct stat about {};
        EXPECT_EQ(stat(copies[0].c_str(), &about), 0);
        return {copies[0].filename().string(), about.st_ino, about.st_ctim};
    };
    auto same_file = [](const Copy& a, const Copy& b) {
        return a.name == b.name && a.inode == b.inode && a.changed.tv_sec == b.changed.tv_sec &&
               a.changed.tv_nsec == b.changed.tv_nsec;
    };

    const Copy first = start_and_look();
    ASSERT_FALSE(first.name.empty());
    EXPECT_TRUE(same_file(start_and_look(), first)) << "the second start converted again";

    write_file(source, sphere_obj(8, 12));
    fs::last_write_time(source, fs::last_write_time(source) + std::chrono::seconds(2));
    const Copy changed = start_and_look();
    EXPECT_FALSE(changed.name.empty());
    EXPECT_NE(changed.name, first.name) << "a changed source is converted again";
#endif
}

// A command line the saver does not understand: one line on stderr that
// points to --help, status 2, nothing opened. A model it cannot read: one line naming it, status 1.
struct Refusal {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    const char* first_line_start;
};

void PrintTo(const Refusal& row, std::ostream* out) {
    *out << row.name;
}

class SaverRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(SaverRefuses, InOneLine) {
    const Refusal& row = GetParam();
    XServer xserver;
    ASSERT_TRUE(xserver.running());
    const TempDir folder;
    std::vector<std::string> arguments;
    for (const std::string& word : row.arguments)
        arguments.push_back(word == "FOLDER" ? folder.path() : word);
    // A model to convert goes into the test's folder, not the user's cache.
    ChildProgram saver(saver_command(arguments), folder.path(), xserver.display(),
                       {{"XDG_CACHE_HOME", folder.path()}});
    ASSERT_TRUE(saver.wait_for_exit(10s));
    EXPECT_EQ(saver.exit_status(), row.status);
    const std::vector<std::string> lines = lines_of(saver.stderr_text());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind(row.first_line_start, 0), 0U) << lines[0];
    // One line either way; a usage error points to the help.
    EXPECT_EQ(lines.size(), 1U) << saver.stderr_text();
    if (row.status == 2) {
        const std::string see = " (see shiprain-saver --help)";
        EXPECT_EQ(lines[0].substr(lines[0].size() - std::min(lines[0].size(), see.size())), see);
    }
    EXPECT_EQ(wait_for_window(xserver.display(), 1280, 720, 0ms), 0UL) << "no window opened";
}

const Refusal REFUSALS[] = {
    {"unknown_option", {"--blank"}, 2, "shiprain-saver: unknown option '--blank'"},
    {"bad_delay", {"-delay", "soon"}, 2, "shiprain-saver: option '-delay' takes"},
    {"bad_background", {"--background", "300"}, 2, "shiprain-saver: option '--background'"},
    {"missing_value", {"--window-id"}, 2, "shiprain-saver: option '--window-id' needs"},
    {"missing_model", {"--model", "nowhere.asc"}, 1, "shiprain-saver: nowhere.asc: No such file"},
    {"folder_as_model", {"--model", "FOLDER"}, 1, "shiprain-saver: /"},
    {"unconvertible_model", {"--model", "/etc/hostname"}, 1, "shiprain-saver: cannot convert"},
    {"no_such_window", {"--window-id", "0x7fffff"}, 1, "shiprain-saver: no window 0x7fffff"},
};

INSTANTIATE_TEST_SUITE_P(Table, SaverRefuses, ::testing::ValuesIn(REFUSALS),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                             return std::string(info.param.name);
                         });

TEST(SaverRefuses, WithoutADisplayInOneLine) {
    ChildProgram saver(saver_command({}), "/", "");
    ASSERT_TRUE(saver.wait_for_exit(10s));
    EXPECT_EQ(saver.exit_status(), 1);
    EXPECT_EQ(saver.stderr_text(), "shiprain-saver: cannot open the display \"\"\n");
}

}  // namespace
}  // namespace e2e
