// Cost of one frame's rendering for an 80 x 60 view (a 640 x 480 screen):
// the view step (matrices and projection of every vertex) and Mesh::draw
// (cull, shade, z-buffered fill), on a procedural torus of 3072 triangles
// and on the bundled ship, data/shipB.asc.
#include <benchmark/benchmark.h>

#include <allegro.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "loader/asc_loader.h"
#include "render/render.h"
#include "support/test_files.h"

namespace {

// The library runs without a display: memory bitmaps, the z-buffer and the
// maths are all these need. Started before main, as benchmark_main owns it.
const bool library_started = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;

constexpr int VIEW_WIDTH = 80;
constexpr int VIEW_HEIGHT = 60;
// About one frame at 1000 frames per second: the model keeps turning, so
// every iteration sees a new orientation.
constexpr float FRAME_SECONDS = 0.001f;

// The torus: 64 steps round the ring, 24 round the tube, two triangles per
// quad; the tube is a third of the ring's radius. Scaled, like a loaded
// model, to a 500-unit bounding-box diagonal around the origin.
constexpr int RING_STEPS = 64;
constexpr int TUBE_STEPS = 24;
constexpr double RING_RADIUS = 3.0;
constexpr double TUBE_RADIUS = 1.0;
constexpr double MODEL_DIAGONAL = 500.0;
constexpr double TWO_PI = 6.283185307179586;

template <typename T>
T* allocate(int count) {
    return static_cast<T*>(std::malloc(sizeof(T) * count));
}

void build_torus(Mesh& mesh) {
    mesh.vertex_count = RING_STEPS * TUBE_STEPS;
    mesh.face_count = 2 * RING_STEPS * TUBE_STEPS;
    mesh.vertices = allocate<Vec3f>(mesh.vertex_count);
    mesh.vertex_normals = allocate<Vec3f>(mesh.vertex_count);
    mesh.faces = allocate<MeshFace>(mesh.face_count);

    // Bounding box 2(R + r) x 2(R + r) x 2r.
    const double extent = 2.0 * (RING_RADIUS + TUBE_RADIUS);
    const double diagonal = std::sqrt(2.0 * extent * extent + 4.0 * TUBE_RADIUS * TUBE_RADIUS);
    const double scale = MODEL_DIAGONAL / diagonal;
    for (int i = 0; i < RING_STEPS; ++i) {
        const double ring_angle = TWO_PI * i / RING_STEPS;
        for (int j = 0; j < TUBE_STEPS; ++j) {
            const double tube_angle = TWO_PI * j / TUBE_STEPS;
            const double distance = RING_RADIUS + TUBE_RADIUS * std::cos(tube_angle);
            mesh.vertices[i * TUBE_STEPS + j] = {
                static_cast<float>(scale * distance * std::cos(ring_angle)),
                static_cast<float>(scale * distance * std::sin(ring_angle)),
                static_cast<float>(scale * TUBE_RADIUS * std::sin(tube_angle))};
        }
    }
    int f = 0;
    for (int i = 0; i < RING_STEPS; ++i) {
        const int next_i = (i + 1) % RING_STEPS;
        for (int j = 0; j < TUBE_STEPS; ++j) {
            const int next_j = (j + 1) % TUBE_STEPS;
            const int a = i * TUBE_STEPS + j;
            const int b = next_i * TUBE_STEPS + j;
            const int c = next_i * TUBE_STEPS + next_j;
            const int d = i * TUBE_STEPS + next_j;
            // Wound so (B - A) x (C - A) points out of the tube.
            mesh.faces[f++] = MeshFace{{a, b, c}, {0.0f, 0.0f, 0.0f}, 0};
            mesh.faces[f++] = MeshFace{{a, c, d}, {0.0f, 0.0f, 0.0f}, 0};
        }
    }
    mesh.compute_normals();
}

// Null when the ship file is not there (load_model would end the process).
std::unique_ptr<Mesh> load_ship() {
    const std::string path = bundled_ship_path();
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return nullptr;
    std::unique_ptr<Mesh> mesh(new Mesh);
    mesh->reset();
    load_model_from_stream(*mesh, file);
    std::fclose(file);
    return mesh;
}

// What one frame renders into, as the program sets it up.
struct Frame {
    BITMAP* rain_field = create_bitmap_ex(8, VIEW_WIDTH, VIEW_HEIGHT);
    BITMAP* cell_view = create_bitmap_ex(8, VIEW_WIDTH, VIEW_HEIGHT);
    ZBUFFER* depth_buffer = create_zbuffer(cell_view);
    Vec3f* screen_coords;
    ViewState view;

    explicit Frame(const Mesh& mesh) : screen_coords(allocate<Vec3f>(mesh.vertex_count + 1)) {
        set_zbuffer(depth_buffer);
        set_up_camera(view);
    }
    ~Frame() {
        std::free(screen_coords);
        destroy_zbuffer(depth_buffer);
        destroy_bitmap(cell_view);
        destroy_bitmap(rain_field);
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
};

void run_view_step(benchmark::State& state, const Mesh& mesh) {
    Frame frame(mesh);
    for (auto _ : state) {
        update_view(frame.view, FRAME_SECONDS, mesh, frame.rain_field, frame.screen_coords);
        benchmark::DoNotOptimize(frame.screen_coords[0]);
    }
    state.counters["vertices"] = mesh.vertex_count;
    state.SetItemsProcessed(state.iterations() * mesh.vertex_count);
}

// The clears are part of the measured frame: without them every pixel
// after the first iteration would fail the depth test and cost less.
void run_draw(benchmark::State& state, const Mesh& mesh) {
    Frame frame(mesh);
    for (auto _ : state) {
        state.PauseTiming();
        update_view(frame.view, FRAME_SECONDS, mesh, frame.rain_field, frame.screen_coords);
        state.ResumeTiming();
        clear_to_color(frame.cell_view, VIEW_BACKGROUND_INDEX);
        clear_zbuffer(frame.depth_buffer, DEPTH_CLEAR_VALUE);
        mesh.draw(frame.screen_coords, frame.cell_view, frame.view.rotation_matrix);
        benchmark::ClobberMemory();
    }
    state.counters["faces"] = mesh.face_count;
    state.SetItemsProcessed(state.iterations() * mesh.face_count);
}

const Mesh& torus() {
    static std::unique_ptr<Mesh> mesh = [] {
        std::unique_ptr<Mesh> built(new Mesh);
        built->reset();
        build_torus(*built);
        return built;
    }();
    return *mesh;
}

const Mesh* ship() {
    static std::unique_ptr<Mesh> mesh = load_ship();
    return mesh.get();
}

void BM_ViewStepTorus(benchmark::State& state) {
    run_view_step(state, torus());
}
void BM_DrawTorus(benchmark::State& state) {
    run_draw(state, torus());
}

void BM_ViewStepShip(benchmark::State& state) {
    if (ship() == nullptr) {
        state.SkipWithError(("cannot read " + bundled_ship_path()).c_str());
        return;
    }
    run_view_step(state, *ship());
}

void BM_DrawShip(benchmark::State& state) {
    if (ship() == nullptr) {
        state.SkipWithError(("cannot read " + bundled_ship_path()).c_str());
        return;
    }
    run_draw(state, *ship());
}

}  // namespace

BENCHMARK(BM_ViewStepTorus);
BENCHMARK(BM_DrawTorus);
BENCHMARK(BM_ViewStepShip);
BENCHMARK(BM_DrawShip);
