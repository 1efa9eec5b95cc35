// The saver's cache of converted models, tried through the program itself
// with caches prepared the ways a crash, a full disk, another program or an
// attacker leave them: what is not a sound copy of ours is converted again
// and replaced; no link is followed; an existing folder keeps its mode; a
// model the converter refused fails again at once; a converter left by a
// saver killed outright ends with it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/saver_window.h"
#include "loader/asc_loader.h"
#include "support/model_fixtures.h"
#include "support/test_files.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int WINDOW_SIDE = 64;
constexpr auto WINDOW_LIMIT = 20s;
constexpr auto END_LIMIT = 3s;
constexpr int RINGS = 6, SEGMENTS = 8;

// A model folder, a cache home and the source model in it.
struct CacheScene {
    TempDir folder;
    std::string source = folder.file("ball.obj");
    std::string cache_home = folder.file("cache");
    fs::path cache = fs::path(cache_home) / "shiprain";

    CacheScene() { write_file(source, sphere_obj(RINGS, SEGMENTS)); }

    // The cache's converted copies (*.asc), by name.
    std::vector<fs::path> copies() const {
        std::vector<fs::path> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(cache, error)) {
            if (entry.path().extension() == ".asc" && entry.path().filename().string()[0] != '.')
                found.push_back(entry.path());
        }
        return found;
    }
};

// The saver on `model`, in a window of its own: true when its window came
// (then it is ended by SIGTERM), false with its stderr in `failure` when it
// ended first.
bool saver_shows(const std::string& display, const std::string& model,
                 const std::string& cache_home, std::string& failure,
                 const std::string& saver = SHIPRAIN_SAVER_EXE) {
    ChildProgram program({saver, "--geometry", "64x64", "--model", model}, "/", display,
                         {{"XDG_CACHE_HOME", cache_home}});
    const auto deadline = std::chrono::steady_clock::now() + WINDOW_LIMIT;
    while (std::chrono::steady_clock::now() < deadline) {
        if (program.wait_for_exit(50ms)) {
            failure = program.stderr_text();
            return false;
        }
        if (wait_for_window(display, WINDOW_SIDE, WINDOW_SIDE, 0ms) != 0) {
            program.send_signal(SIGTERM);
            EXPECT_TRUE(program.wait_for_exit(END_LIMIT));
            failure = program.stderr_text();
            return true;
        }
    }
    failure = "no window and no end: " + program.stderr_text();
    return false;
}

int faces_in(const fs::path& copy) {
    Mesh mesh;
    mesh.reset();
    load_model(mesh, copy.c_str());
    return mesh.face_count;
}

struct Preparation {
    const char* name;
    // Done to the cache (and the scene) after a first good start.
    std::function<void(CacheScene&, const fs::path& copy)> damage;
};

void PrintTo(const Preparation& row, std::ostream* out) {
    *out << row.name;
}

class PreparedCache : public ::testing::TestWithParam<Preparation> {};

// Whatever stands where the copy was, the next start shows the source
// again from a fresh copy, a regular file of ours that loads.
TEST_P(PreparedCache, IsConvertedAgainAndReplaced) {
    XServer xserver;
    ASSERT_TRUE(xserver.running());
    CacheScene scene;
    std::string failure;
    ASSERT_TRUE(saver_shows(xserver.display(), scene.source, scene.cache_home, failure)) << failure;
    ASSERT_EQ(scene.copies().size(), 1U);
    const fs::path copy = scene.copies()[0];
    const std::string before = read_file(copy);

    GetParam().damage(scene, copy);

    EXPECT_TRUE(saver_shows(xserver.display(), scene.source, scene.cache_home, failure)) << failure;
    EXPECT_EQ(failure, "");
    const std::vector<fs::path> copies = scene.copies();
    ASSERT_EQ(copies.size(), 1U);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(copies[0]))) << copies[0];
    EXPECT_EQ(faces_in(copies[0]), sphere_faces(RINGS, SEGMENTS));
}

// Another valid model, outside the cache, that a link may point at.
std::string outside_model(const CacheScene& scene) {
    const std::string path = scene.folder.file("elsewhere.obj.asc");
    write_file(path,
               "Named object: \"other\"\n"
               "Vertex 0: X: 0 Y: 0 Z: 0\nVertex 1: X: 1 Y: 0 Z: 0\n"
               "Vertex 2: X: 0 Y: 1 Z: 0\nFace 0: A:0 B:1 C:2\n");
    return path;
}

const Preparation PREPARATIONS[] = {
    {"truncated_by_a_crash",
     [](CacheScene&, const fs::path& copy) { fs::resize_file(copy, fs::file_size(copy) / 2); }},
    {"garbage", [](CacheScene&, const fs::path& copy) { write_file(copy, "\x01\x02 no model\n"); }},
    {"emptied", [](CacheScene&, const fs::path& copy) { write_file(copy, ""); }},
    {"replaced_by_another_model",
     [](CacheScene& scene, const fs::path& copy) {
         fs::remove(copy);
         fs::copy_file(outside_model(scene), copy);
     }},
    {"a_link_to_another_file",
     [](CacheScene& scene, const fs::path& copy) {
         const std::string target = outside_model(scene);
         fs::remove(copy);
         fs::create_symlink(target, copy);
     }},
    {"a_link_to_the_password_file",
     [](CacheScene&, const fs::path& copy) {
         fs::remove(copy);
         fs::create_symlink("/etc/passwd", copy);
     }},
    {"a_folder_in_its_place",
     [](CacheScene&, const fs::path& copy) {
         fs::remove(copy);
         fs::create_directory(copy);
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, PreparedCache, ::testing::ValuesIn(PREPARATIONS),
                         [](const ::testing::TestParamInfo<Preparation>& info) {
                             return std::string(info.param.name);
                         });

// The link's target is neither read as the model nor touched.
TEST(SaverCache, ALinkInTheCacheIsNeverFollowed) {
    XServer xserver;
    ASSERT_TRUE(xserver.running());
    CacheScene scene;
    std::string failure;
    ASSERT_TRUE(saver_shows(xserver.display(), scene.source, scene.cache_home, failure));
    const fs::path copy = scene.copies().at(0);
    const std::string target = outside_model(scene);
    const std::string target_bytes = read_file(target);
    fs::remove(copy);
    fs::create_symlink(target, copy);
    ASSERT_TRUE(saver_shows(xserver.display(), scene.source, scene.cache_home, failure));
    EXPECT_EQ(read_file(target), target_bytes);
    EXPECT_FALSE(fs::is_symlink(copy));
    EXPECT_EQ(faces_in(copy), sphere_faces(RINGS, SEGMENTS)) << "the source shown, not the link's";
}

// Rewritten in place at the same size, its modification time put back: the
// change time still tells, and the new model is shown.
TEST(SaverCache, ASourceRewrittenAtTheSameSizeWithItsTimePutBackIsConvertedAgain) {
    XServer xserver;
    ASSERT_TRUE(xserver.running());
    CacheScene scene;
    std::string failure;
    ASSERT_TRUE(saver_shows(xserver.display(), scene.source, scene.cache_home, failure));
    const std::string first_copy = read_file(scene.copies().at(0));

    struct stat before {};
    ASSERT_EQ(stat(scene.source.c_str(), &before), 0);
    std::string text = read_file(scene.source);
    const std::size_t vertex = text.find("v ");
    ASSERT_NE(vertex, std::string::npos);
    // The first coordinate's first digit: another position, the same size.
    const std::size_t digit = text.find_first_of("123456789", vertex);
    text[digit] = text[digit] == '9' ? '8' : static_cast<char>(text[digit] + 1);
    std::this_thread::sleep_for(20ms);  // a change time the clock can tell apart
    write_file(scene.source, text);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, scene.source.c_str(), times, 0), 0);

    ASSERT_TRUE(saver_shows(xserver.display(), scene.source, scene.cache_home, failure)) << failure;
    ASSERT_EQ(scene.copies().size(), 1U);
    EXPECT_NE(read_file(scene.copies()[0]), first_copy) << "the old copy was shown";
}

// A cache folder that is a link is not used, and the folder it points to
// is neither written nor changed; an existing folder keeps its mode.
TEST(SaverCache, TheFolderIsNeverALinkAndKeepsTheModeItHas) {
    XServer xserver;
    ASSERT_TRUE(xserver.running());
    {
        CacheScene scene;
        const std::string shared = scene.folder.file("shared");
        fs::create_directories(shared);
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
        fs::create_directories(scene.cache_home);
        fs::create_directory_symlink(shared, scene.cache);
        std::string failure;
        EXPECT_FALSE(saver_shows(xserver.display(), scene.source, scene.cache_home, failure));
        EXPECT_EQ(lines_of(failure).size(), 1U) << failure;
        EXPECT_NE(failure.find("symbolic link"), std::string::npos) << failure;
        struct stat status {};
        ASSERT_EQ(stat(shared.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 01777U) << "the mode of the link's folder changed";
        EXPECT_TRUE(folder_contents(shared).empty()) << "written into the link's folder";
    }
    {
        CacheScene scene;
        fs::create_directories(scene.cache);
        ASSERT_EQ(chmod(scene.cache.c_str(), 0755), 0);
        std::string failure;
        EXPECT_TRUE(saver_shows(xserver.display(), scene.source, scene.cache_home, failure))
            << failure;
        struct stat status {};
        ASSERT_EQ(stat(scene.cache.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0755U) << "an existing folder's mode changed";
    }
    {
        CacheScene scene;
        std::string failure;
        EXPECT_TRUE(saver_shows(xserver.display(), scene.source, scene.cache_home, failure));
        struct stat status {};
        ASSERT_EQ(stat(scene.cache.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0700U) << "a new folder is private";
    }
}

// The saver and a stand-in converter beside it, which notes each run in
// `runs` and then does what `script` says.
struct SaverWithConverter {
    TempDir prefix;
    std::string saver = prefix.file("bin/shiprain-saver");
    std::string runs = prefix.file("runs");

    explicit SaverWithConverter(const std::string& script) {
        fs::create_directories(prefix.file("bin"));
        fs::copy_file(SHIPRAIN_SAVER_EXE, saver);
        const std::string converter = prefix.file("bin/shiprain-model");
        write_file(converter, "#!/bin/sh\necho $$ >> '" + runs + "'\n" + script + "\n");
        fs::permissions(converter, fs::perms::owner_all);
    }
    int run_count() const { return static_cast<int>(lines_of(read_file(runs)).size()); }
};

// A model the converter refused fails the next start at once, with the
// same line, without running the converter again.
TEST(SaverCache, ARefusedModelFailsAgainAtOnceWithTheSameLine) {
    XServer xserver;
    ASSERT_TRUE(xserver.running());
    CacheScene scene;
    const SaverWithConverter setup(
        "echo \"shiprain-model: $6: the importer failed on it (bad)\" >&2; exit 1");
    std::string first, second;
    EXPECT_FALSE(
        saver_shows(xserver.display(), scene.source, scene.cache_home, first, setup.saver));
    EXPECT_EQ(first, "shiprain-saver: cannot convert " + scene.source +
                         ": the importer failed on it (bad)\n");
    EXPECT_FALSE(
        saver_shows(xserver.display(), scene.source, scene.cache_home, second, setup.saver));
    EXPECT_EQ(second, first);
    EXPECT_EQ(setup.run_count(), 1) << "the converter ran again";

    // A changed source is tried again.
    write_file(scene.source, sphere_obj(RINGS + 1, SEGMENTS));
    EXPECT_FALSE(
        saver_shows(xserver.display(), scene.source, scene.cache_home, second, setup.saver));
    EXPECT_EQ(setup.run_count(), 2);
}

bool process_alive(pid_t pid) {
    return kill(pid, 0) == 0;
}

// Killed outright while its converter runs, the saver takes the converter
// with it.
TEST(SaverCache, AConverterEndsWithASaverKilledOutright) {
    XServer xserver;
    ASSERT_TRUE(xserver.running());
    CacheScene scene;
    const SaverWithConverter setup("exec sleep 60");
    ChildProgram saver({setup.saver, "--geometry", "64x64", "--model", scene.source}, "/",
                       xserver.display(), {{"XDG_CACHE_HOME", scene.cache_home}});
    pid_t converter = 0;
    for (int attempt = 0; attempt < 200 && converter == 0; ++attempt) {
        const std::vector<std::string> runs = lines_of(read_file(setup.runs));
        if (!runs.empty())
            converter = std::stoi(runs[0]);
        else
            std::this_thread::sleep_for(25ms);
    }
    ASSERT_NE(converter, 0) << "the converter never started: " << saver.stderr_text();
    ASSERT_TRUE(process_alive(converter));
    saver.send_signal(SIGKILL);
    ASSERT_TRUE(saver.wait_for_exit(END_LIMIT));
    bool gone = false;
    for (int attempt = 0; attempt < 80 && !gone; ++attempt) {
        gone = !process_alive(converter);
        if (!gone)
            std::this_thread::sleep_for(25ms);
    }
    EXPECT_TRUE(gone) << "the converter outlived the saver";
    if (!gone)
        kill(converter, SIGKILL);
}

// Temporary copies a converter killed in the middle left behind go at the
// next conversion, once they are old enough to belong to none still
// running; younger ones stay.
TEST(SaverCache, OldTemporaryCopiesAreSwept) {
    XServer xserver;
    ASSERT_TRUE(xserver.running());
    CacheScene scene;
    fs::create_directories(scene.cache);
    const fs::path old_copy = scene.cache / ".0123456789abcdef-0123456789abcdef.asc.Ab3dE9";
    const fs::path young_copy = scene.cache / ".fedcba9876543210-0123456789abcdef.asc.Zz9yX1";
    write_file(old_copy, "half a model");
    write_file(young_copy, "half a model");
    fs::last_write_time(old_copy, fs::file_time_type::clock::now() - std::chrono::hours(1));
    std::string failure;
    ASSERT_TRUE(saver_shows(xserver.display(), scene.source, scene.cache_home, failure)) << failure;
    EXPECT_FALSE(fs::exists(old_copy));
    EXPECT_TRUE(fs::exists(young_copy));
}

// A model without faces is one printable line naming it as the user gave
// it, status 1: a name holding escapes reaches the terminal escaped.
TEST(SaverCache, AModelWithoutFacesIsOnePrintableLineNamingIt) {
    XServer xserver;
    ASSERT_TRUE(xserver.running());
    const TempDir folder;
    const std::string model = folder.file("a\x1b]0;owned\x07\x1b[2Jb.asc");
    write_file(model, "Named object: \"empty\"\n");
    ChildProgram saver({SHIPRAIN_SAVER_EXE, "--geometry", "64x64", "--model", model}, "/",
                       xserver.display(), {{"XDG_CACHE_HOME", folder.file("cache")}});
    ASSERT_TRUE(saver.wait_for_exit(WINDOW_LIMIT));
    EXPECT_EQ(saver.exit_status(), 1);
    EXPECT_EQ(saver.stderr_text(), "shiprain-saver: " + folder.path() +
                                       "/a\\x1b]0;owned\\x07\\x1b[2Jb.asc: no faces to show in "
                                       "the model\n");
}

// A model removed while the saver starts is either shown (it was opened
// first: the file opened is the one read) or one line, status 1 (it was
// gone before): never the loader's own ending.
TEST(SaverCache, AModelRemovedWhileTheSaverStartsIsShownOrOneLine) {
    XServer xserver;
    ASSERT_TRUE(xserver.running());
    constexpr int RUNS = 20;
    constexpr auto LONGEST_DELAY = 30ms;
    int shown = 0;
    for (int run = 0; run < RUNS; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const TempDir folder;
        const std::string model = folder.file("ship.asc");
        fs::copy_file(bundled_ship_path(), model);
        ChildProgram saver({SHIPRAIN_SAVER_EXE, "--geometry", "64x64", "--model", model}, "/",
                           xserver.display(), {{"XDG_CACHE_HOME", folder.file("cache")}});
        std::this_thread::sleep_for(LONGEST_DELAY * run / RUNS);
        fs::remove(model);
        const auto deadline = std::chrono::steady_clock::now() + WINDOW_LIMIT;
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            ended = saver.wait_for_exit(20ms);
            if (!ended && wait_for_window(xserver.display(), WINDOW_SIDE, WINDOW_SIDE, 0ms) != 0)
                break;
        }
        if (!ended) {
            ++shown;
            saver.send_signal(SIGTERM);
            ASSERT_TRUE(saver.wait_for_exit(END_LIMIT));
            continue;
        }
        EXPECT_EQ(saver.exit_status(), 1) << saver.stderr_text();
        EXPECT_EQ(saver.stderr_text(),
                  "shiprain-saver: " + model + ": No such file or directory\n");
    }
    RecordProperty("shown", shown);
}

}  // namespace
}  // namespace e2e
