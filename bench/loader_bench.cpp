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
#include "support/limits_model.h"

namespace {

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
    benchmark::RegisterBenchmark("ship/load_model", load_model_pass, bundled_ship_path)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ship/io_floor", io_floor_pass, bundled_ship_path)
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
