// How long load_model takes on a model the size of a detailed ship: a
// generated file of two objects with tens of thousands of faces, written
// once to a temporary file, then read, normalised and assembled per run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "loader/asc_loader.h"

namespace {

// Each object is a grid of GRID_SIDE x GRID_SIDE vertices, two triangles
// per cell: 2 x 22500 vertices and 2 x 44402 faces in all.
constexpr int GRID_SIDE = 150;
constexpr int OBJECTS = 2;

std::string grid_object(int object) {
    std::string text = "Named object: \"grid" + std::to_string(object) + "\"\n";
    text += "Tri-mesh, Vertices: " + std::to_string(GRID_SIDE * GRID_SIDE) + "\nVertex list:\n";
    char line[128];
    for (int row = 0; row < GRID_SIDE; ++row) {
        for (int column = 0; column < GRID_SIDE; ++column) {
            // A gentle wave, so the normals are not all equal.
            const double height = 0.25 * ((row * 7 + column * 3) % 11) + object * 40.0;
            std::snprintf(line, sizeof line, "Vertex %d:  X:%.6f     Y:%.6f     Z:%.6f\n",
                          row * GRID_SIDE + column, column * 0.5, row * 0.5, height);
            text += line;
        }
    }
    text += "Face list:\n";
    int face = 0;
    for (int row = 0; row + 1 < GRID_SIDE; ++row) {
        for (int column = 0; column + 1 < GRID_SIDE; ++column) {
            const int a = row * GRID_SIDE + column;
            const int b = a + 1;
            const int c = a + GRID_SIDE;
            const int d = c + 1;
            std::snprintf(line, sizeof line, "Face %d:    A:%d B:%d C:%d AB:1 BC:1 CA:0\n", face++,
                          a, b, d);
            text += line;
            std::snprintf(line, sizeof line, "Face %d:    A:%d B:%d C:%d AB:0 BC:1 CA:1\n", face++,
                          a, d, c);
            text += line;
            text += "Smoothing:  1\n";
        }
    }
    return text;
}

class LoaderFixture : public benchmark::Fixture {
  public:
    void SetUp(const benchmark::State&) override {
        if (!path_.empty())
            return;
        std::string text;
        for (int object = 0; object < OBJECTS; ++object)
            text += grid_object(object);
        bytes_ = text.size();
        char name[] = "/tmp/shiprain_loader_bench_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            return;
        const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(bytes_);
        close(fd);
        if (written)
            path_ = name;
    }
    void TearDown(const benchmark::State&) override {}
    ~LoaderFixture() override {
        if (!path_.empty())
            std::remove(path_.c_str());
    }

  protected:
    std::string path_;
    std::size_t bytes_ = 0;
};

BENCHMARK_F(LoaderFixture, LoadGeneratedModel)(benchmark::State& state) {
    if (path_.empty()) {
        state.SkipWithError("cannot write the model file");
        return;
    }
    Mesh mesh;
    int faces = 0;
    for (auto _ : state) {
        mesh.reset();
        load_model(mesh, path_.c_str());
        faces = mesh.face_count;
        benchmark::DoNotOptimize(mesh.faces);
    }
    state.counters["faces"] = faces;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes_));
    state.SetItemsProcessed(state.iterations() * faces);
}

}  // namespace
