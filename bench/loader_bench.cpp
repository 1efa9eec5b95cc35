// How long load_model takes, set against what reading alone costs: the
// same file read line by line as the reader reads it (the same stdio open
// mode, fgets into a buffer of the same size), with nothing done to the
// lines. That reading is part of every load, so it is the loader's floor.
//
// Two files: the bundled ship, and a generated one at the reader's limits
// (SCRATCH_ENTRIES vertices and as many faces, in the line layout of a 3D
// Studio ASCII export), written once to a temporary file. For each there is
// <file>/load_model and <file>/io_floor. load_model also reports x_floor,
// its own time over the floor's: both passes are timed in every iteration,
// from the same starting state, in processor time of this thread, so that
// waiting for a busy machine counts in neither.
//
// The target: on the at-limits file, the whole load_model (scratch space,
// reading, centring and scaling, assembly, normals) stays within 3 times
// the floor.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <time.h>
#include <unistd.h>

#include "loader/asc_loader.h"
#include "loader/asc_reader.h"

namespace {

std::string ship_path() {
    return std::string(SHIPRAIN_DATA_DIR) + "/" + MODEL_FILE_NAME;
}

// --- The file at the reader's limits ----------------------------------------

// A ribbon wound into a helix: vertex i lies on rail i % 2 at step i / 2,
// and face k joins vertices k, k + 1 and k + 2 (wrapping round at the end),
// wound alternately so that all face one way. Every vertex belongs to
// three faces, and the normals turn with the helix.
constexpr int LIMIT_VERTICES = SCRATCH_ENTRIES;
constexpr int LIMIT_FACES = SCRATCH_ENTRIES;
constexpr int STEPS_PER_TURN = 500;
constexpr double HELIX_RADIUS = 40.0;
constexpr double RISE_PER_STEP = 0.02;
constexpr double RIBBON_WIDTH = 1.5;
constexpr double TWO_PI = 6.283185307179586;

std::string at_limits_text() {
    std::string text = "Ambient light color: Red=0.3 Green=0.3 Blue=0.3\n\n";
    text += "Named object: \"Ribbon\"\n";
    text += "Tri-mesh, Vertices: " + std::to_string(LIMIT_VERTICES) +
            "     Faces: " + std::to_string(LIMIT_FACES) + "\n";
    text += "Vertex list:\n";
    char line[128];
    for (int i = 0; i < LIMIT_VERTICES; ++i) {
        const int step = i / 2;
        const double angle = TWO_PI * step / STEPS_PER_TURN;
        const double height = step * RISE_PER_STEP + (i % 2) * RIBBON_WIDTH;
        std::snprintf(line, sizeof line, "Vertex %d:  X:%f     Y:%f     Z:%f\n", i,
                      HELIX_RADIUS * std::cos(angle), HELIX_RADIUS * std::sin(angle), height);
        text += line;
    }
    text += "Face list:\n";
    for (int k = 0; k < LIMIT_FACES; ++k) {
        const int a = k;
        const int b = (k + 1) % LIMIT_VERTICES;
        const int c = (k + 2) % LIMIT_VERTICES;
        std::snprintf(line, sizeof line, "Face %d:    A:%d B:%d C:%d AB:1 BC:1 CA:1\n", k, a,
                      k % 2 == 0 ? b : c, k % 2 == 0 ? c : b);
        text += line;
        text += "Smoothing:  1\n";
    }
    return text;
}

// Written on first use, removed when the program ends; empty if it could
// not be written.
class AtLimitsFile {
  public:
    AtLimitsFile() {
        const std::string text = at_limits_text();
        char name[] = "/tmp/shiprain_loader_bench_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            return;
        const bool written =
            write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        if (written)
            path_ = name;
        else
            std::remove(name);
    }
    ~AtLimitsFile() {
        if (!path_.empty())
            std::remove(path_.c_str());
    }
    AtLimitsFile(const AtLimitsFile&) = delete;
    AtLimitsFile& operator=(const AtLimitsFile&) = delete;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

std::string at_limits_path() {
    static const AtLimitsFile file;
    return file.path();
}

// --- The two passes -----------------------------------------------------------

// The floor: the reader's own reading loop with nothing done to the pieces.
// Returns how many pieces it read, or -1 if the file does not open.
long long read_pieces(const std::string& path, std::size_t& bytes) {
    std::FILE* file = std::fopen(path.c_str(), MODEL_OPEN_MODE);
    if (file == nullptr)
        return -1;
    char buffer[LINE_BUFFER_SIZE];
    long long pieces = 0;
    while (std::fgets(buffer, LINE_BUFFER_SIZE, file) != nullptr)
        ++pieces;
    bytes = static_cast<std::size_t>(std::ftell(file));
    std::fclose(file);
    return pieces;
}

double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// load_model ends the process on a file it cannot open; this says so first.
bool readable(benchmark::State& state, const std::string& path, std::size_t& bytes) {
    if (path.empty() || read_pieces(path, bytes) < 0) {
        state.SkipWithError(("cannot read the model file " + path).c_str());
        return false;
    }
    return true;
}

void load_model_pass(benchmark::State& state, std::string (*path_of)()) {
    const std::string path = path_of();
    std::size_t bytes = 0;
    if (!readable(state, path, bytes))
        return;
    Mesh mesh;
    double load_seconds = 0.0;
    double floor_seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        mesh.reset();
        // Both timed passes below start from the same state: the file has
        // just been read. (Alternating the two alone would start every load
        // from a file just read and every floor pass from the caches a load
        // leaves behind.)
        read_pieces(path, bytes);
        const double floor_start = thread_seconds();
        benchmark::DoNotOptimize(read_pieces(path, bytes));
        floor_seconds += thread_seconds() - floor_start;
        state.ResumeTiming();
        const double load_start = thread_seconds();
        load_model(mesh, path.c_str());
        load_seconds += thread_seconds() - load_start;
        benchmark::DoNotOptimize(mesh.faces);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["vertices"] = mesh.vertex_count;
    state.counters["faces"] = mesh.face_count;
    state.counters["floor_ms"] = 1e3 * floor_seconds / iterations;
    state.counters["x_floor"] = load_seconds / floor_seconds;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void io_floor_pass(benchmark::State& state, std::string (*path_of)()) {
    const std::string path = path_of();
    std::size_t bytes = 0;
    if (!readable(state, path, bytes))
        return;
    long long pieces = 0;
    for (auto _ : state) {
        pieces = read_pieces(path, bytes);
        benchmark::DoNotOptimize(pieces);
    }
    state.counters["pieces"] = static_cast<double>(pieces);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

[[maybe_unused]] const bool registered = [] {
    benchmark::RegisterBenchmark("ship/load_model", load_model_pass, ship_path)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ship/io_floor", io_floor_pass, ship_path)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("at_limits/load_model", [](benchmark::State& state) {
        load_model_pass(state, at_limits_path);
        state.SetLabel("target: x_floor <= 3");
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("at_limits/io_floor", io_floor_pass, at_limits_path)
        ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
