// The installed launcher `shiprain`, as unpacked from the Debian package
// (SHIPRAIN_LAUNCHER names it), in an Xvfb of its own: which model the
// demo shows and from where, that a model of each common format shows,
// the temporary folder's life, exit statuses and signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "support/model_fixtures.h"
#include "support/test_files.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Over five pictures the bundled ship lights a few dozen such cells.
constexpr std::size_t MODEL_CELLS_SEEN = 20;
constexpr int STATUS_MODEL_NOT_OPENED = 254;  // the demo's -2
constexpr int SHELL_SIGNAL_STATUS_BASE = 128;
constexpr int KILLED_BY_SIGNAL_BASE = -1000;  // how ChildProgram reports a signal

// Vertices and faces the file declares in its "Tri-mesh" lines.
std::pair<int, int> declared_counts(const std::string& path) {
    int vertices = 0, faces = 0;
    std::istringstream lines(read_file(path));
    for (std::string line; std::getline(lines, line);) {
        int v = 0, f = 0;
        if (std::sscanf(line.c_str(), "Tri-mesh, Vertices: %d Faces: %d", &v, &f) == 2) {
            vertices += v;
            faces += f;
        }
    }
    return {vertices, faces};
}

std::string link_target(const std::string& link) {
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    return error ? std::string() : target.string();
}

// The parent process id, field 4 of /proc/<pid>/stat; -1 when unknown.
pid_t parent_of(pid_t pid) {
    constexpr int PARENT_FIELD = 4;
    const std::string parent = stat_field("/proc/" + std::to_string(pid) + "/stat", PARENT_FIELD);
    return parent.empty() ? -1 : std::stoi(parent);
}

const char* launcher_path() {
    return std::getenv("SHIPRAIN_LAUNCHER");
}

struct FormatCase {
    ModelFixture model;
};

void PrintTo(const FormatCase& c, std::ostream* out) {
    *out << c.model.file_name;
}

class Launcher : public ::testing::Test {
  protected:
    void SetUp() override {
        if (launcher_path() == nullptr)
            GTEST_SKIP() << "SHIPRAIN_LAUNCHER names no launcher; the package tests set it";
        ASSERT_TRUE(xserver.running()) << "Xvfb did not start";
        ASSERT_FALSE(tmpdir.path().empty());
        ASSERT_FALSE(folder.path().empty());
        // The unpacked tree: bin/shiprain, libexec/shiprain/shiprain,
        // share/shiprain/shipB.asc.
        const fs::path prefix = fs::canonical(launcher_path()).parent_path().parent_path();
        demo_exe = (prefix / "libexec/shiprain/shiprain").string();
        data_dir = (prefix / "share/shiprain").string();
    }

    void start(const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {launcher_path()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        launcher = std::make_unique<e2e::ChildProgram>(command, folder.path(), xserver.display(),
                                                       e2e::Environment{{"TMPDIR", tmpdir.path()}});
    }

    void wait_for_dialog() {
        window = e2e::wait_for_mode_dialog(xserver.display(), 20s);
        ASSERT_NE(window, 0u) << "no mode dialog; stderr: " << launcher->stderr_text();
    }

    // Accepts the preset mode and waits for the demo's window.
    void accept_mode() {
        std::string failure;
        window = e2e::accept_preset_mode(xserver.display(), window, failure);
        ASSERT_NE(window, 0u) << failure << "; stderr: " << launcher->stderr_text();
    }

    // The demo's process: the launcher itself once it has handed over, or
    // its child running the demo; -1 if there is none.
    pid_t demo_pid() const {
        const pid_t own = launcher->pid();
        if (link_target("/proc/" + std::to_string(own) + "/exe") == demo_exe)
            return own;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const pid_t pid = std::stoi(name);
            if (parent_of(pid) == own && link_target(entry.path().string() + "/exe") == demo_exe)
                return pid;
        }
        return -1;
    }

    // A child of the launcher running `exe`; -1 if there is none.
    pid_t child_running(const std::string& exe) const {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const pid_t pid = std::stoi(name);
            if (parent_of(pid) == launcher->pid() &&
                link_target(entry.path().string() + "/exe") == exe)
                return pid;
        }
        return -1;
    }

    std::string demo_folder() const {
        return link_target("/proc/" + std::to_string(demo_pid()) + "/cwd");
    }

    // Cells of the model's shading over five pictures.
    std::set<int> model_cells() { return e2e::model_cells(xserver.display(), 5); }

    int escape_and_wait() {
        e2e::press_key(xserver.display(), window, "Escape");
        EXPECT_TRUE(launcher->wait_for_exit(10s));
        return launcher->exit_status();
    }

    // The one folder the launcher made for a model, once made.
    std::string model_folder() const {
        const std::set<std::string> entries = folder_contents(tmpdir.path());
        if (entries.size() != 1 || entries.begin()->rfind("shiprain.", 0) != 0)
            return "";
        return tmpdir.file(*entries.begin());
    }

    void write_model(const std::string& name, const std::string& text) const {
        write_file(folder.file(name), text);
    }

    // Writes the model into the starting folder, starts the launcher on it
    // and waits for the demo's mode dialog.
    void start_on(const ModelFixture& model) {
        write_model(model.file_name, model.text);
        start({model.file_name});
        ASSERT_NO_FATAL_FAILURE(wait_for_dialog());
    }

    e2e::XServer xserver;
    TempDir tmpdir;  // TMPDIR for the launcher
    TempDir folder;  // where it starts
    std::unique_ptr<e2e::ChildProgram> launcher;
    unsigned long window = 0;
    std::string demo_exe;
    std::string data_dir;
};

TEST_F(Launcher, ShowsTheBundledShipFromAFolderWithoutAModel) {
    start({});
    ASSERT_NO_FATAL_FAILURE(wait_for_dialog());
    ASSERT_NO_FATAL_FAILURE(accept_mode());
    EXPECT_EQ(demo_pid(), launcher->pid()) << "the launcher should have become the demo";
    EXPECT_EQ(demo_folder(), fs::canonical(data_dir).string());
    EXPECT_GT(model_cells().size(), MODEL_CELLS_SEEN) << "no model shows";
    EXPECT_EQ(escape_and_wait(), 0) << launcher->stderr_text();
    EXPECT_TRUE(folder_contents(tmpdir.path()).empty());
}

TEST_F(Launcher, ShowsTheModelFileOfTheCurrentFolder) {
    write_model("shipB.asc", read_file(data_dir + "/shipB.asc"));
    start({});
    ASSERT_NO_FATAL_FAILURE(wait_for_dialog());
    ASSERT_NO_FATAL_FAILURE(accept_mode());
    EXPECT_EQ(demo_folder(), fs::canonical(folder.path()).string());
    EXPECT_GT(model_cells().size(), MODEL_CELLS_SEEN) << "no model shows";
    EXPECT_EQ(escape_and_wait(), 0) << launcher->stderr_text();
}

class LauncherFormat : public Launcher, public ::testing::WithParamInterface<FormatCase> {};

// The model is converted into a folder of its own under TMPDIR, the demo
// shows it from there, and the folder is gone once Escape ends the demo.
TEST_P(LauncherFormat, ShowsTheModelThenRemovesItsFolder) {
    const ModelFixture& model = GetParam().model;
    ASSERT_NO_FATAL_FAILURE(start_on(model));
    const std::string converted = model_folder();
    ASSERT_NE(converted, "") << "no folder of the launcher's in TMPDIR";
    EXPECT_EQ(declared_counts(converted + "/shipB.asc"),
              std::make_pair(model.vertices, model.faces));
    ASSERT_NO_FATAL_FAILURE(accept_mode());
    EXPECT_EQ(demo_folder(), converted);
    EXPECT_GT(model_cells().size(), MODEL_CELLS_SEEN) << "no model shows";
    EXPECT_EQ(escape_and_wait(), 0) << launcher->stderr_text();
    EXPECT_TRUE(folder_contents(tmpdir.path()).empty());
    EXPECT_EQ(folder_contents(folder.path()), std::set<std::string>{model.file_name});
}

INSTANTIATE_TEST_SUITE_P(Formats, LauncherFormat,
                         ::testing::Values(FormatCase{two_cubes_obj()}, FormatCase{cube_stl()},
                                           FormatCase{cube_ply()}, FormatCase{cube_gltf()}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                             return std::string(info.param.model.name);
                         });

TEST_F(Launcher, PassesFacesOnToTheConverter) {
    write_model("ball.obj", sphere_obj(21, 20));
    start({"--faces", "100", "ball.obj"});
    ASSERT_NO_FATAL_FAILURE(wait_for_dialog());
    const std::string converted = model_folder();
    ASSERT_NE(converted, "");
    const auto [vertices, faces] = declared_counts(converted + "/shipB.asc");
    EXPECT_GT(faces, 0);
    EXPECT_LE(faces, 100);
    e2e::press_key(xserver.display(), window, "Escape");  // cancels the dialog
    ASSERT_TRUE(launcher->wait_for_exit(10s));
    EXPECT_EQ(launcher->exit_status(), 0);
    EXPECT_TRUE(folder_contents(tmpdir.path()).empty());
}

TEST_F(Launcher, PassesTheDemosExitStatusOn) {
    ASSERT_NO_FATAL_FAILURE(start_on(two_cubes_obj()));
    // The demo reads its model once the mode is chosen: take it away first.
    ASSERT_TRUE(fs::remove(model_folder() + "/shipB.asc"));
    e2e::press_key(xserver.display(), window, "Return");
    ASSERT_TRUE(launcher->wait_for_exit(10s));
    EXPECT_EQ(launcher->exit_status(), STATUS_MODEL_NOT_OPENED);
    EXPECT_NE(launcher->stderr_text().find("Impossible d'ouvrir le fichier en lecture"),
              std::string::npos)
        << launcher->stderr_text();
    EXPECT_TRUE(folder_contents(tmpdir.path()).empty());
}

TEST_F(Launcher, ADemoEndedByASignalGivesTheShellsStatus) {
    ASSERT_NO_FATAL_FAILURE(start_on(two_cubes_obj()));
    ASSERT_NO_FATAL_FAILURE(accept_mode());
    const pid_t demo = demo_pid();
    ASSERT_GT(demo, 0);
    ASSERT_NE(demo, launcher->pid());
    kill(demo, SIGKILL);
    ASSERT_TRUE(launcher->wait_for_exit(10s));
    EXPECT_EQ(launcher->exit_status(), SHELL_SIGNAL_STATUS_BASE + SIGKILL);
    EXPECT_TRUE(folder_contents(tmpdir.path()).empty());
}

struct SignalCase {
    const char* name;
    int number;
};

void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << c.name;
}

class LauncherSignal : public Launcher, public ::testing::WithParamInterface<SignalCase> {};

// Interrupted, hung up or terminated, the launcher ends the demo, removes
// the folder and ends by the same signal, as it would without its trap.
TEST_P(LauncherSignal, EndsTheDemoRemovesTheFolderAndEndsTheSameWay) {
    ASSERT_NO_FATAL_FAILURE(start_on(cube_stl()));
    ASSERT_NO_FATAL_FAILURE(accept_mode());
    const pid_t demo = demo_pid();
    ASSERT_GT(demo, 0);
    kill(launcher->pid(), GetParam().number);
    ASSERT_TRUE(launcher->wait_for_exit(10s)) << "the launcher is still running";
    EXPECT_EQ(launcher->exit_status(), KILLED_BY_SIGNAL_BASE - GetParam().number);
    EXPECT_NE(link_target("/proc/" + std::to_string(demo) + "/exe"), demo_exe)
        << "the demo is still running";
    EXPECT_TRUE(folder_contents(tmpdir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, LauncherSignal,
                         ::testing::Values(SignalCase{"interrupt", SIGINT},
                                           SignalCase{"terminate", SIGTERM},
                                           SignalCase{"hang_up", SIGHUP}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                             return std::string(info.param.name);
                         });

bool gone_within(pid_t pid, const std::string& exe, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (link_target("/proc/" + std::to_string(pid) + "/exe") == exe) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Killed outright, no trap of the launcher runs: the demo it started ends
// with it all the same, and the folder it left goes at the next start.
TEST_F(Launcher, KilledOutrightTakesTheDemoAlongAndTheNextStartRemovesItsFolder) {
    ASSERT_NO_FATAL_FAILURE(start_on(cube_stl()));
    ASSERT_NO_FATAL_FAILURE(accept_mode());
    const pid_t demo = demo_pid();
    ASSERT_GT(demo, 0);
    const std::string left = model_folder();
    ASSERT_NE(left, "");
    kill(launcher->pid(), SIGKILL);
    ASSERT_TRUE(launcher->wait_for_exit(10s));
    EXPECT_TRUE(gone_within(demo, demo_exe, 5s)) << "the demo outlived the launcher";
    ASSERT_TRUE(fs::exists(left));

    start({});
    ASSERT_NO_FATAL_FAILURE(wait_for_dialog());
    EXPECT_FALSE(fs::exists(left)) << "the folder of the launcher killed outright is still there";
    launcher->send_signal(SIGTERM);
    EXPECT_TRUE(launcher->wait_for_exit(10s));
}

// The same while the model is still being converted: the converter ends.
TEST_F(Launcher, KilledOutrightWhileConvertingTakesTheConverterAlong) {
    const std::string converter =
        (fs::canonical(launcher_path()).parent_path() / "shiprain-model").string();
    // Two million faces: seconds to convert, far longer than the converter
    // takes to end once told.
    write_model("ball.obj", sphere_obj(1000, 1000));
    start({"ball.obj"});
    pid_t running = -1;
    for (int attempt = 0; attempt < 500 && running < 0; ++attempt) {
        running = child_running(converter);
        if (running < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(running, 0) << "no converter seen; stderr: " << launcher->stderr_text();
    kill(launcher->pid(), SIGKILL);
    ASSERT_TRUE(launcher->wait_for_exit(10s));
    EXPECT_TRUE(gone_within(running, converter, 1s)) << "the converter outlived the launcher";
}

// The converter's line, signed by the program the user ran.
TEST_F(Launcher, AModelItCannotConvertEndsWithTheConvertersMessage) {
    write_model("garbage.bin", std::string("\x01\x02 not a model \xff", 16));
    start({"garbage.bin"});
    ASSERT_TRUE(launcher->wait_for_exit(20s));
    EXPECT_EQ(launcher->exit_status(), 1);
    EXPECT_EQ(launcher->stderr_text().rfind("shiprain: garbage.bin: ", 0), 0u)
        << launcher->stderr_text();
    // No line signed by the converter (its hint may name it).
    EXPECT_EQ(launcher->stderr_text().find("shiprain-model:"), std::string::npos)
        << launcher->stderr_text();
    EXPECT_TRUE(folder_contents(tmpdir.path()).empty());
}

// Runs the launcher without a display and returns what it printed.
std::string launcher_output(const std::string& arguments, int& status) {
    const std::string command = std::string("'") + launcher_path() + "' " + arguments + " 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, got);
        const int raw = pclose(pipe);
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    return output;
}

TEST(LauncherCommandLine, HelpVersionAndMisuse) {
    if (launcher_path() == nullptr)
        GTEST_SKIP() << "SHIPRAIN_LAUNCHER names no launcher; the package tests set it";
    int status = -1;
    EXPECT_EQ(launcher_output("--help", status).rfind("Usage: shiprain [--faces N] [MODEL]\n", 0),
              0u);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(launcher_output("--version", status),
              std::string("shiprain ") + SHIPRAIN_VERSION +
                  "\n"
                  "Copyright (c) 2026 the shiprain developers\n"
                  "Free software under the MIT licence; there is NO WARRANTY.\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(launcher_output("--shiny", status),
              "shiprain: unknown option '--shiny' (see shiprain --help)\n");
    EXPECT_EQ(status, 2);
    EXPECT_EQ(launcher_output("--faces 10", status),
              "shiprain: option '--faces' needs a MODEL (see shiprain --help)\n");
    EXPECT_EQ(status, 2);
    EXPECT_EQ(launcher_output("a.obj b.obj", status),
              "shiprain: one model at most (see shiprain --help)\n");
    EXPECT_EQ(status, 2);
    // A folder in the front ends' words.
    EXPECT_EQ(launcher_output("/", status), "shiprain: /: is a folder\n");
    EXPECT_EQ(status, 1);
    // What was typed comes back printable: no escape reaches the terminal.
    EXPECT_EQ(launcher_output("\"$(printf -- '--x\\033[2J\\t\\303\\251')\"", status),
              "shiprain: unknown option '--x\\x1b[2J\\t\\xc3\\xa9' (see shiprain --help)\n");
    EXPECT_EQ(status, 2);
}

}  // namespace
