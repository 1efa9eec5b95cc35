// Long and hostile runs of the demo built with AddressSanitizer, UBSan and
// LeakSanitizer: a soak with the bundled ship, watched for sanitizer reports
// and for resident memory that keeps growing, and short runs with model
// files no exporter would write. Registered only in the sanitised build.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>

#include "e2e/harness.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

const std::string DATA_DIR = SHIPRAIN_DATA_DIR;

// How the soak's length is chosen: this many seconds unless the variable
// says otherwise (scripts/soak.sh sets it for the long run).
constexpr int DEFAULT_SOAK_SECONDS = 15;
constexpr const char* SOAK_SECONDS_VARIABLE = "SHIPRAIN_SOAK_SECONDS";

// The demo's memory is first measured this long after its window opens,
// once every surface and the model are in place and the first frames ran.
constexpr auto SETTLE_TIME = 1500ms;

// How much the resident memory may grow between the two measurements.
// With the quarantine off (see sanitizer_environment) the bundled ship's
// soak does not move it by a single page, over 15 s or over 120 s; the
// unsanitised build is just as flat. Sixteen pages leave room for one late
// mapping by the allocator or Xlib, yet a single 16-byte block kept per
// frame, at the 700 or so frames a second the instrumented demo runs here,
// adds over 300 KiB in a 15 s soak.
constexpr long RESIDENT_GROWTH_TOLERANCE_KIB = 64;

// After Escape: the last frame, the shutdown and LeakSanitizer's scan of
// the heap at exit.
constexpr auto EXIT_LIMIT = 5s;

// A hostile model runs this long before Escape.
constexpr auto HOSTILE_RUN_TIME = 3s;

// The lines the sanitizers begin their reports with.
constexpr const char* SANITIZER_MARKERS[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                             "runtime error:", "SUMMARY: "};

// The first sanitizer marker in `text`, or an empty string.
std::string sanitizer_marker_in(const std::string& text) {
    for (const char* marker : SANITIZER_MARKERS) {
        if (text.find(marker) != std::string::npos)
            return marker;
    }
    return {};
}

int soak_seconds() {
    const char* text = std::getenv(SOAK_SECONDS_VARIABLE);
    if (text == nullptr || *text == '\0')
        return DEFAULT_SOAK_SECONDS;
    char* end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    if (*end != '\0' || seconds < 5 || seconds > 24 * 3600) {
        ADD_FAILURE() << SOAK_SECONDS_VARIABLE << "=" << text
                      << " is not a whole number of seconds from 5 to 86400";
        return DEFAULT_SOAK_SECONDS;
    }
    return static_cast<int>(seconds);
}

// The sanitizers' settings, all of them, so nothing from the caller's
// environment changes what the demo checks: leaks are looked for at exit,
// the first fault ends the process with its stack trace.
//
// With `quarantine` off, freed blocks are reused at once instead of being
// held back to catch a late use. The library's input thread asks the X
// server for a reply about a hundred times a second, and Xlib allocates
// and frees a few small blocks for each; held in the default 256 MB
// quarantine, those freed blocks alone make the resident memory climb by
// about 16 KiB a second for hours, which would hide a real leak. A freed
// block stays poisoned until it is handed out again, so most uses after
// free are still caught; the other runs keep the quarantine.
e2e::Environment sanitizer_environment(bool quarantine) {
    std::string asan = "detect_leaks=1:halt_on_error=1:abort_on_error=0";
    if (!quarantine)
        asan += ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
    return {{"ASAN_OPTIONS", asan},
            {"LSAN_OPTIONS", "print_suppressions=0"},
            {"UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1"}};
}

class SanitisedDemo : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(xserver.running()) << "Xvfb did not start"; }

    // Starts the demo in `working_dir`, accepts the preset mode and waits
    // for the demo's window.
    void start_running(const std::string& working_dir, const e2e::Environment& environment) {
        demo = std::make_unique<e2e::ChildProgram>(working_dir, xserver.display(), environment);
        window = e2e::wait_for_mode_dialog(xserver.display(), 30s);
        ASSERT_NE(window, 0u) << "the mode dialog never appeared; stderr: " << demo->stderr_text();
        e2e::press_key(xserver.display(), window, "Return");
        window =
            e2e::wait_for_window(xserver.display(), e2e::PRESET_WIDTH, e2e::PRESET_HEIGHT, 30s);
        ASSERT_NE(window, 0u) << "no " << e2e::PRESET_WIDTH << " x " << e2e::PRESET_HEIGHT
                              << " window; stderr: " << demo->stderr_text();
    }

    // Lets the demo run for `time`, failing at once if it ends meanwhile.
    void keep_running(std::chrono::milliseconds time) {
        if (demo->wait_for_exit(time)) {
            FAIL() << "the demo ended by itself with status " << demo->exit_status()
                   << "; stderr: " << demo->stderr_text();
        }
    }

    // Escape, then a prompt exit with status 0 and nothing from the
    // sanitizers on stderr.
    void quit_cleanly() {
        e2e::press_key(xserver.display(), window, "Escape");
        ASSERT_TRUE(demo->wait_for_exit(EXIT_LIMIT))
            << "still running " << EXIT_LIMIT.count() << " s after Escape";
        const std::string text = demo->stderr_text();
        EXPECT_EQ(demo->exit_status(), 0) << text;
        EXPECT_EQ(sanitizer_marker_in(text), "") << text;
    }

    e2e::XServer xserver;
    std::unique_ptr<e2e::ChildProgram> demo;
    unsigned long window = 0;
};

TEST_F(SanitisedDemo, SoakWithTheBundledShipKeepsItsMemoryFlat) {
    const int seconds = soak_seconds();
    ASSERT_NO_FATAL_FAILURE(start_running(DATA_DIR, sanitizer_environment(false)));
    const auto window_open = std::chrono::steady_clock::now();

    ASSERT_NO_FATAL_FAILURE(keep_running(SETTLE_TIME));
    const long start_kib = demo->resident_kib();
    ASSERT_GT(start_kib, 0) << "cannot read the demo's resident memory";

    const auto end_of_soak = window_open + std::chrono::seconds(seconds);
    ASSERT_NO_FATAL_FAILURE(keep_running(std::chrono::duration_cast<std::chrono::milliseconds>(
        end_of_soak - std::chrono::steady_clock::now())));
    const long end_kib = demo->resident_kib();
    ASSERT_GT(end_kib, 0) << "cannot read the demo's resident memory";

    std::printf(
        "soak of %d s: resident memory %ld KiB after %.1f s, %ld KiB at the end (%+ld KiB)\n",
        seconds, start_kib, std::chrono::duration<double>(SETTLE_TIME).count(), end_kib,
        end_kib - start_kib);
    std::fflush(stdout);
    RecordProperty("resident_kib_start", static_cast<int>(start_kib));
    RecordProperty("resident_kib_end", static_cast<int>(end_kib));
    EXPECT_LE(end_kib - start_kib, RESIDENT_GROWTH_TOLERANCE_KIB)
        << "resident memory grew from " << start_kib << " KiB to " << end_kib << " KiB";

    ASSERT_NO_FATAL_FAILURE(quit_cleanly());
}

// --- Hostile model files --------------------------------------------------

// A small fixed generator, so the generated files are the same on every run.
struct Lcg {
    std::uint32_t state;
    std::uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

constexpr int VERTEX_LIMIT = 100000;  // the loader keeps this many vertices
constexpr int FACE_LIMIT = 100000;    // and this many faces
constexpr int OBJECT_LIMIT = 255;     // and records this many named objects

std::string vertex_line(long long number, const std::string& x, const std::string& y,
                        const std::string& z) {
    return "Vertex " + std::to_string(number) + ": X:" + x + " Y:" + y + " Z:" + z + "\n";
}

std::string face_line(long long number, const std::string& a, const std::string& b,
                      const std::string& c) {
    return "Face " + std::to_string(number) + ": A:" + a + " B:" + b + " C:" + c +
           " AB:1 BC:1 CA:1\n";
}

// Random bytes, NULs among them, with fragments of the format's own lines
// cut short by NULs and stray bytes.
std::string binary_garbage() {
    Lcg random{20240601u};
    std::string text = "Named object: \"\0x\"\n"s + "Vertex 0: X:1\0 Y:2 Z:3\n"s +
                       "\0Vertex 1: X:4 Y:5 Z:6\n"s + "\xff\xfe\x80" + "Face 0: A:0 B:1 C:1\n";
    for (int i = 0; i < 65536; ++i)
        text += static_cast<char>(random.next() & 0xFF);
    for (int i = 0; i < 4096; ++i)
        text += '\0';
    return text;
}

std::string empty_file() {
    return "";
}

// Five more vertices and five more faces than the loader keeps, the last
// faces naming the dropped vertices.
std::string over_the_vertex_and_face_limits() {
    Lcg random{7u};
    std::string text = "Named object: \"big\"\n";
    for (int i = 0; i < VERTEX_LIMIT + 5; ++i) {
        text += vertex_line(i, std::to_string(random.next() % 2000), std::to_string(i % 300),
                            std::to_string(random.next() % 500));
    }
    for (int k = 0; k < FACE_LIMIT + 5; ++k) {
        const int a = (k * 7) % (VERTEX_LIMIT + 5);
        text += face_line(k, std::to_string(a), std::to_string((a + 1) % (VERTEX_LIMIT + 5)),
                          std::to_string((a + 2) % (VERTEX_LIMIT + 5)));
    }
    return text;
}

// Forty-five named objects more than the loader records, a triangle each.
std::string over_the_object_limit() {
    std::string text;
    for (int object = 0; object < OBJECT_LIMIT + 45; ++object) {
        text += "Named object: \"part" + std::to_string(object) + "\"\n";
        const std::string offset = std::to_string(object * 3);
        text += vertex_line(0, offset, "0", "0") + vertex_line(1, offset, "10", "0") +
                vertex_line(2, offset, "0", "10") + face_line(0, "0", "1", "2");
    }
    return text;
}

// Indices that are negative, past the vertex count, beyond an int, or
// missing, in a first object and in a second one (whose indices count
// from its own first vertex).
std::string bad_face_indices() {
    std::string text;
    for (const char* object : {"first", "second"}) {
        text += "Named object: \""s + object + "\"\n";
        text += vertex_line(0, "0", "0", "0") + vertex_line(1, "10", "0", "0") +
                vertex_line(2, "0", "10", "0") + vertex_line(3, "0", "0", "10");
        text += face_line(0, "0", "1", "2") + face_line(1, "-1", "0", "1") +
                face_line(2, "-7", "-2147483648", "2") + face_line(3, "3", "4", "1000000") +
                face_line(4, "2147483647", "2147483644", "0") +
                face_line(5, "99999999999", "2147483648", "-2147483649") +
                face_line(6, std::string(81, '9'), "1", "2") + "Face 7: A:0 C:2\nFace 8:\n" +
                "Face 9: B:1 C:2 A\n";
    }
    return text;
}

// Coordinates that are infinite, not a number, beyond a float, or missing.
std::string bad_coordinates() {
    return "Named object: \"odd\"\n" + vertex_line(0, "inf", "nan", "1e39") +
           vertex_line(1, "-inf", "-nan", "-1e39") + vertex_line(2, "1e-50", "NAN", "INFINITY") +
           vertex_line(3, "3e38", "-3e38", "3e38") + "Vertex 4: X: Y: Z:\n" + "Vertex 5:\n" +
           "Vertex 6: Y:2 Z:3 X\n" + vertex_line(7, "abc", "-", "0x1p200") +
           face_line(0, "0", "1", "2") + face_line(1, "3", "4", "5") + face_line(2, "5", "6", "7") +
           face_line(3, "7", "0", "3");
}

// Every vertex in one place: a model of no size at all.
std::string zero_size_model() {
    std::string text = "Named object: \"point\"\n";
    for (int i = 0; i < 12; ++i)
        text += vertex_line(i, "5", "5", "5");
    for (int k = 0; k < 10; ++k)
        text += face_line(k, std::to_string(k), std::to_string(k + 1), std::to_string(k + 2));
    return text;
}

// Lines far past the 99 characters the reader takes at a time: padding
// inside vertex lines, keywords that start a later piece of a line, a face
// index of a hundred thousand digits, fields repeated for a megabyte, and
// a last line without its line end.
std::string long_lines() {
    std::string text = "Named object: \"" + std::string(300, 'n') + "\"\n";
    text += "Vertex 0: X:1 Y:2" + std::string(200, ' ') + "Z:3\n";
    text += std::string(99, '#') + "Vertex 1: X:40 Y:5 Z:6\n";
    text += std::string(198, ' ') + "Face 0: A:0 B:1 C:2\n";
    text += "Vertex 2: X:0 Y:30 Z:0";
    for (int i = 0; i < 20; ++i)
        text += " U:0.5";
    text += "\n" + face_line(1, "0", "1", std::string(100000, '0') + "2");
    text += "Vertex 3: ";
    while (text.size() < (1u << 20))
        text += "X:1e39 Y:nan Z:";
    text += "\nFace 2: A:" + std::string(5000, '1');
    return text;
}

struct HostileModel {
    const char* name;
    std::string (*contents)();
    // What the loader says on stderr when it cuts the model down, so the
    // run is known to have read this very file; empty where nothing is cut.
    const char* loader_message;
};

void PrintTo(const HostileModel& model, std::ostream* out) {
    *out << model.name;
}

class HostileModelFile : public SanitisedDemo,
                         public ::testing::WithParamInterface<HostileModel> {};

// Any model file: the demo reads it, runs on it and quits on Escape with
// status 0, and the sanitizers see nothing on the way. The quarantine stays
// on here, to catch uses after free for as long as possible.
TEST_P(HostileModelFile, RunsAndQuitsCleanly) {
    const TempDir model_dir;
    const std::string& folder = model_dir.path();
    {
        std::ofstream file(folder + "/shipB.asc", std::ios::binary);
        const std::string contents = GetParam().contents();
        file.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        ASSERT_TRUE(file.good()) << "cannot write the model into " << folder;
    }
    ASSERT_NO_FATAL_FAILURE(start_running(folder, sanitizer_environment(true)));
    ASSERT_NO_FATAL_FAILURE(keep_running(HOSTILE_RUN_TIME));
    ASSERT_NO_FATAL_FAILURE(quit_cleanly());
    const std::string text = demo->stderr_text();
    if (*GetParam().loader_message != '\0') {
        EXPECT_NE(text.find(GetParam().loader_message), std::string::npos) << text;
    } else {
        EXPECT_EQ(text.find("model cut"), std::string::npos) << text;
    }
}

// The cut counts follow from the generators: five vertices and five faces
// past the limits; 300 objects, 255 recorded.
const HostileModel HOSTILE_MODELS[] = {
    {"binary_garbage", binary_garbage, ""},
    {"empty_file", empty_file, ""},
    {"over_the_vertex_and_face_limits", over_the_vertex_and_face_limits,
     "5 vertices and 5 faces dropped, the faces of 0 more objects"},
    {"over_the_object_limit", over_the_object_limit,
     "0 vertices and 0 faces dropped, the faces of 45 more objects"},
    {"bad_face_indices", bad_face_indices, ""},
    {"bad_coordinates", bad_coordinates, ""},
    {"zero_size_model", zero_size_model, ""},
    {"long_lines", long_lines, ""},
};

INSTANTIATE_TEST_SUITE_P(SanitisedDemo, HostileModelFile, ::testing::ValuesIn(HOSTILE_MODELS),
                         [](const ::testing::TestParamInfo<HostileModel>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
