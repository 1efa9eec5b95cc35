// The front ends' cache of converted models (tools/frontend/model_cache.h)
// through cached_conversion, as front ends use it: two started together,
// converters that fail for the model and for what is around it, what may
// stand in the cache, and how the cache is kept small. A stand-in converter
// (a shell script) makes the timing and the failures; the real one makes
// the copies where what it writes matters.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "loader/asc_loader.h"
#include "model_source.h"
#include "support/model_fixtures.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* TRIANGLE_ASC =
    "Named object: \"t\"\n"
    "Vertex 0: X: 0 Y: 0 Z: 0\nVertex 1: X: 1 Y: 0 Z: 0\n"
    "Vertex 2: X: 0 Y: 1 Z: 0\nFace 0: A:0 B:1 C:2\n";
// What a sweep on every call asks, and a bound no test reaches.
const CacheBounds SWEEP_EACH_TIME{UINT64_MAX, 0};
const CacheBounds LARGE_AND_RARE{UINT64_MAX, 60 * 60};

// A source model, a cache folder, and a stand-in converter that notes each
// run in `runs` and then does what its script says. The converter is called
// as "converter -q -f -o OUTPUT -- SOURCE": $4 is the output, $6 the source.
struct Scene {
    TempDir folder;
    std::string source = folder.file("ball.obj");
    std::string cache = folder.file("cache/shiprain");
    std::string converter = folder.file("converter");
    std::string runs = folder.file("runs");

    Scene() { write_file(source, sphere_obj(6, 8)); }

    void stand_in(const std::string& script) const {
        write_file(folder.file("triangle.asc"), TRIANGLE_ASC);
        write_file(converter, "#!/bin/sh\necho run >> '" + runs + "'\n" + script + "\n");
        fs::permissions(converter, fs::perms::owner_all);
    }
    // Writes the copy as the real converter does: a whole file renamed in.
    std::string writes_copy() const {
        return "cp '" + folder.file("triangle.asc") + "' \"$4.part\" && mv \"$4.part\" \"$4\"";
    }
    int run_count() const { return static_cast<int>(lines_of(read_file(runs)).size()); }

    // The cache's files, but the stamp of its last sweep.
    std::set<std::string> entries() const {
        std::set<std::string> names = folder_contents(cache);
        names.erase(".swept");
        return names;
    }
    bool remembers_a_failure() const {
        for (const std::string& name : entries()) {
            if (fs::path(name).extension() == ".failed")
                return true;
        }
        return false;
    }
};

int faces_of(const std::string& path) {
    Mesh mesh;
    mesh.reset();
    load_model(mesh, path.c_str());
    return mesh.face_count;
}

// Runs `call` in a child process; its exit status (0 for true).
pid_t start_child(const std::function<bool()>& call) {
    const pid_t pid = fork();
    if (pid == 0)
        _exit(call() ? 0 : 1);
    return pid;
}
int child_status(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One front end's start: the model converted or reused, and read with faces
// from the descriptor it was checked on.
bool front_end_start(const Scene& scene) {
    ModelFile model;
    std::string error;
    bool converted = false;
    return cached_conversion(scene.source, scene.cache, scene.converter, model, converted, error,
                             LARGE_AND_RARE) &&
           model_has_faces(model);
}

// Two front ends started together on a model not yet converted (a saver on
// each screen), many times: both show it, the converter runs once, and
// nothing is remembered as a failure. The converter reads a while before
// its copy is in place and stays a while after, as a real one does to tidy
// up and report; the second front end starts between the two, when its
// look-up meets a copy without its sum and its own conversion would put a
// copy in place only after the first front end's looked for it.
TEST(ModelCacheRace, TwoFrontEndsStartedTogetherBothShowTheModelAndRememberNoFailure) {
    constexpr int RUNS = 30;
    for (int run = 0; run < RUNS; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const Scene scene;
        scene.stand_in("sleep 0.05; " + scene.writes_copy() + "; sleep 0.05");
        const pid_t first = start_child([&] { return front_end_start(scene); });
        std::this_thread::sleep_for(75ms);
        const pid_t second = start_child([&] { return front_end_start(scene); });
        EXPECT_EQ(child_status(first), 0);
        EXPECT_EQ(child_status(second), 0);
        EXPECT_FALSE(scene.remembers_a_failure());
        EXPECT_EQ(scene.run_count(), 1) << "the second front end converted again";
        EXPECT_TRUE(front_end_start(scene)) << "the next start";
        if (HasFailure())
            break;
    }
}

struct ConverterEnding {
    const char* name;
    std::string script;  // after the run is noted
    bool remembered;     // the model's own fault: the next start fails at once
    const char* words;   // in the line
};

void PrintTo(const ConverterEnding& row, std::ostream* out) {
    *out << row.name;
}

class ConverterEnds : public ::testing::TestWithParam<ConverterEnding> {};

// Only the converter's refusal of the model is remembered: a conversion
// that failed for what was around it is tried again at the next start.
TEST_P(ConverterEnds, IsRememberedOnlyWhenTheModelIsRefused) {
    const ConverterEnding& row = GetParam();
    const Scene scene;
    scene.stand_in(row.script);
    for (int start = 1; start <= 2; ++start) {
        ModelFile model;
        std::string error;
        bool converted = true;
        EXPECT_FALSE(
            cached_conversion(scene.source, scene.cache, scene.converter, model, converted, error));
        EXPECT_EQ(error.rfind("cannot convert " + scene.source + ": ", 0), 0U) << error;
        EXPECT_NE(error.find(row.words), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    EXPECT_EQ(scene.run_count(), row.remembered ? 1 : 2);
    EXPECT_EQ(scene.remembers_a_failure(), row.remembered);
}

const ConverterEnding CONVERTER_ENDINGS[] = {
    {"refused_model",
     "echo \"shiprain-model: $6: is in no model format the converter reads\" >&2; exit 1", true,
     "is in no model format"},
    {"full_disk", "echo \"shiprain-model: $4: No space left on device\" >&2; exit 3", false,
     "No space left on device"},
    {"read_only_folder", "echo \"shiprain-model: $4: Read-only file system\" >&2; exit 3", false,
     "Read-only file system"},
    {"time_out", "echo \"shiprain-model: $6: the import used its 3 s time budget\" >&2; exit 3",
     false, "time budget"},
    {"killed", "kill -KILL $$", false, "ended by signal 9"},
    {"terminated", "kill -TERM $$", false, "ended by signal 15"},
    {"misused", "echo \"shiprain-model: unknown option\" >&2; exit 2", false, "unknown option"},
    {"copy_without_faces", "echo 'Named object: \"x\"' > \"$4\"", true,
     "no faces to show in the model"},
};

INSTANTIATE_TEST_SUITE_P(Table, ConverterEnds, ::testing::ValuesIn(CONVERTER_ENDINGS),
                         [](const ::testing::TestParamInfo<ConverterEnding>& info) {
                             return std::string(info.param.name);
                         });

// The real converter with a file-size limit (a disk that fills up as it
// writes) fails; with the limit gone, the next start converts.
TEST(ModelCache, AFullDiskIsForgottenOnceThereIsRoom) {
    const std::string converter = SHIPRAIN_MODEL_EXE;
    const Scene scene;
    write_file(scene.source, sphere_obj(20, 24));
    const pid_t limited = start_child([&] {
        const rlimit small{1024, 1024};
        setrlimit(RLIMIT_FSIZE, &small);
        ModelFile model;
        std::string error;
        bool converted = false;
        const bool shown =
            cached_conversion(scene.source, scene.cache, converter, model, converted, error);
        return !shown && error.find("File too large") != std::string::npos;
    });
    EXPECT_EQ(child_status(limited), 0) << "the limited start failed for the disk";
    EXPECT_FALSE(scene.remembers_a_failure());
    ModelFile model;
    std::string error;
    bool converted = false;
    ASSERT_TRUE(cached_conversion(scene.source, scene.cache, converter, model, converted, error))
        << error;
    EXPECT_TRUE(converted);
    EXPECT_EQ(faces_of(path_to_open_file(std::move(model))), sphere_faces(20, 24));
}

// A cache on a disk that is full (a small tmpfs, where mounting one is
// allowed): the copy cannot be written, and that is not remembered; with
// room made, the next start converts.
TEST(ModelCache, ACacheOnAFullDiskIsTriedAgainOnceThereIsRoom) {
    const Scene scene;
    write_file(scene.source, sphere_obj(20, 24));
    const std::string disk = scene.folder.file("disk");
    fs::create_directories(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=512k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    const std::string filler = disk + "/filler";
    write_file(filler, std::string(500 * 1024, 'x'));
    const std::string cache = disk + "/shiprain";
    ModelFile model;
    std::string error;
    bool converted = false;
    EXPECT_FALSE(
        cached_conversion(scene.source, cache, SHIPRAIN_MODEL_EXE, model, converted, error));
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(cache) && std::any_of(fs::directory_iterator(cache), {},
                                                  [](const fs::directory_entry& entry) {
                                                      return entry.path().extension() == ".failed";
                                                  }));
    fs::remove(filler);
    EXPECT_TRUE(cached_conversion(scene.source, cache, SHIPRAIN_MODEL_EXE, model, converted, error))
        << error;
    EXPECT_TRUE(converted);
    model = ModelFile();
    umount2(disk.c_str(), MNT_DETACH);
}

// The stem of the entry whose copy is at `copy_path`.
std::string stem_of(const std::string& copy_path) {
    return fs::path(copy_path).stem().string();
}

// A failure remembered beside a sound copy (left by a race of an older
// front end) never hides it; a folder with files where the copy goes is
// reported, not remembered, and once it is gone the model converts.
TEST(ModelCache, WhatStandsBesideACopyIsNeverRememberedAsTheModelsFault) {
    const Scene scene;
    scene.stand_in(scene.writes_copy());
    ModelFile model;
    std::string error;
    bool converted = false;
    ASSERT_TRUE(
        cached_conversion(scene.source, scene.cache, scene.converter, model, converted, error));
    const std::string copy = model.path;
    write_file(fs::path(scene.cache) / (stem_of(copy) + ".failed"), "the importer crashed\n");
    ModelFile again;
    EXPECT_TRUE(
        cached_conversion(scene.source, scene.cache, scene.converter, again, converted, error))
        << error;
    EXPECT_FALSE(converted);

    fs::remove(copy);
    fs::remove(fs::path(scene.cache) / (stem_of(copy) + ".failed"));
    fs::create_directories(fs::path(copy) / "inside");
    ModelFile blocked;
    EXPECT_FALSE(
        cached_conversion(scene.source, scene.cache, scene.converter, blocked, converted, error));
    EXPECT_EQ(error.rfind(copy + ": ", 0), 0U) << error;
    EXPECT_NE(error.find("remove it"), std::string::npos) << error;
    EXPECT_FALSE(scene.remembers_a_failure());
    fs::remove_all(copy);
    ModelFile after;
    EXPECT_TRUE(
        cached_conversion(scene.source, scene.cache, scene.converter, after, converted, error))
        << error;
    EXPECT_TRUE(converted);
}

// A cache folder others may write in is refused, with what to do, and
// nothing is written in it.
TEST(ModelCache, AFolderOthersMayWriteInIsRefused) {
    for (const mode_t mode : {0777, 0770, 0702, 01777}) {
        SCOPED_TRACE(mode);
        const Scene scene;
        scene.stand_in(scene.writes_copy());
        fs::create_directories(scene.cache);
        ASSERT_EQ(chmod(scene.cache.c_str(), mode), 0);
        ModelFile model;
        std::string error;
        bool converted = false;
        EXPECT_FALSE(
            cached_conversion(scene.source, scene.cache, scene.converter, model, converted, error));
        EXPECT_EQ(error, "cannot use the cache folder " + scene.cache +
                             ": others may write in it (make it yours alone: chmod go-w " +
                             scene.cache + ")");
        EXPECT_TRUE(folder_contents(scene.cache).empty());
        EXPECT_EQ(scene.run_count(), 0);
    }
}

// The model read is the file checked: a copy swapped for a link to another
// model after the check, or a .asc removed after it, still reads as the
// model that was checked.
TEST(ModelCache, TheFileCheckedIsTheFileRead) {
    const Scene scene;
    const std::string converter = SHIPRAIN_MODEL_EXE;
    ModelFile model;
    std::string error;
    bool converted = false;
    ASSERT_TRUE(cached_conversion(scene.source, scene.cache, converter, model, converted, error))
        << error;
    const std::string copy = model.path;
    const std::string other = scene.folder.file("other.asc");
    write_file(other, TRIANGLE_ASC);
    fs::remove(copy);
    fs::create_symlink(other, copy);
    EXPECT_EQ(faces_of(path_to_open_file(std::move(model))), sphere_faces(6, 8));

    const std::string given = scene.folder.file("given.asc");
    fs::copy_file(copy, given);  // the triangle, through the link
    ModelFile direct;
    ASSERT_TRUE(model_to_read(given, ModelPlaces{}, scene.cache, direct, error)) << error;
    fs::remove(given);
    write_file(given, "Named object: \"empty\"\n");
    EXPECT_EQ(faces_of(path_to_open_file(std::move(direct))), 1);
}

// The cache's bytes, its .asc and .sum files, for each stem.
std::uint64_t entry_bytes(const Scene& scene, const std::string& stem) {
    return fs::file_size(fs::path(scene.cache) / (stem + ".asc")) +
           fs::file_size(fs::path(scene.cache) / (stem + ".sum"));
}

void set_last_use(const Scene& scene, const std::string& stem, std::chrono::hours ago) {
    fs::last_write_time(fs::path(scene.cache) / (stem + ".sum"),
                        fs::file_time_type::clock::now() - ago);
}

// Entries whose source is gone are dropped, then the least recently used
// (a use counts) until the cache fits its size; at most once in a while.
TEST(ModelCacheSweep, DropsEntriesOfSourcesGoneThenTheLeastRecentlyUsed) {
    const Scene scene;
    scene.stand_in(scene.writes_copy());
    std::vector<std::string> sources, stems;
    for (const char* name : {"a.obj", "b.obj", "c.obj"}) {
        sources.push_back(scene.folder.file(name));
        write_file(sources.back(), name);
        ModelFile model;
        std::string error;
        bool converted = false;
        ASSERT_TRUE(cached_conversion(sources.back(), scene.cache, scene.converter, model,
                                      converted, error, SWEEP_EACH_TIME))
            << error;
        stems.push_back(stem_of(model.path));
    }
    // a is the oldest, then c, then b; b's source goes; a is used again.
    set_last_use(scene, stems[0], 3h);
    set_last_use(scene, stems[1], 1h);
    set_last_use(scene, stems[2], 2h);
    fs::remove(sources[1]);
    {
        ModelFile model;
        std::string error;
        bool converted = true;
        ASSERT_TRUE(cached_conversion(sources[0], scene.cache, scene.converter, model, converted,
                                      error, LARGE_AND_RARE));
        EXPECT_FALSE(converted);
    }
    // Swept a moment ago: nothing goes yet.
    EXPECT_EQ(scene.entries().size(), 3U * 2);

    // Room for one entry: b goes for its source, then c, the least
    // recently used; a stays, and d is added.
    const std::string d = scene.folder.file("d.obj");
    write_file(d, "d");
    ModelFile model;
    std::string error;
    bool converted = false;
    ASSERT_TRUE(cached_conversion(d, scene.cache, scene.converter, model, converted, error,
                                  CacheBounds{entry_bytes(scene, stems[0]), 0}))
        << error;
    const std::string d_stem = stem_of(model.path);
    EXPECT_EQ(scene.entries(), (std::set<std::string>{stems[0] + ".asc", stems[0] + ".sum",
                                                      d_stem + ".asc", d_stem + ".sum"}));
}

}  // namespace
