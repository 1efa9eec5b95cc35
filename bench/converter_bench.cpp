// shiprain-model, the real program, on closed spheres over the demo's face
// limit, from reading the OBJ to the written file: how long a conversion
// with simplification takes and how much memory the converter needs at its
// peak (the largest resident size of the converter processes run, the
// import's own process among them).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "loader/asc_format.h"
#include "support/model_fixtures.h"
#include "support/run_program.h"
#include "support/test_files.h"

namespace {

constexpr int SEGMENTS = 1000;
constexpr double KIB_PER_MIB = 1024.0;

bool convert(const std::string& input, const std::string& output) {
    // The demo's limit, not the converter's smaller default: the heaviest
    // simplification the converter is asked for.
    return run_program({SHIPRAIN_MODEL_EXE, "--force", "--quiet", "--faces",
                        std::to_string(SCRATCH_ENTRIES), "-o", output, input});
}

// The argument is the sphere's face count, a multiple of 2 * SEGMENTS.
void BM_ConvertSphereToTheFaceLimit(benchmark::State& state) {
    const int faces = static_cast<int>(state.range(0));
    const int rings = faces / (2 * SEGMENTS) + 1;
    TempDir dir;
    const std::string input = dir.file("sphere.obj"), output = dir.file("shipB.asc");
    write_file(input, sphere_obj(rings, SEGMENTS));
    for (auto _ : state) {
        if (!convert(input, output)) {
            state.SkipWithError("shiprain-model failed");
            return;
        }
    }
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    state.counters["input_faces"] = sphere_faces(rings, SEGMENTS);
    state.counters["peak_rss_MiB"] = static_cast<double>(children.ru_maxrss) / KIB_PER_MIB;
}

BENCHMARK(BM_ConvertSphereToTheFaceLimit)
    ->Arg(200000)
    ->Arg(1000000)
    ->Arg(2000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
