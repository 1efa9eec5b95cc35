// Fuzz target for the model loader: any bytes are read as a model file,
// the Mesh they give is checked against what the loader promises, and one
// frame of it is projected and drawn into a small z-buffered 8-bit bitmap.
// A broken promise aborts, so libFuzzer keeps the input.
#include <allegro.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "frame/frame.h"
#include "loader/asc_loader.h"
#include "mesh/mesh.h"
#include "render/render.h"
#include "support/mesh_promises.h"
#include "util/fnv1a.h"

namespace {

// The cell view of a 640 x 480 screen.
constexpr int VIEW_WIDTH = 80;
constexpr int VIEW_HEIGHT = 60;
constexpr int BITMAP_DEPTH = 8;

struct Canvas {
    BITMAP* cell_view = nullptr;
    ZBUFFER* depth_buffer = nullptr;
};

Canvas canvas;

void require(bool holds, const char* promise, int index = -1) {
    if (holds)
        return;
    std::fprintf(stderr, "fuzz_loader: %s\n", describe(BrokenPromise{promise, index}).c_str());
    std::abort();
}

// The frame's length comes from the input too, so the fuzzer explores
// orientations as well as shapes: a hash of the input as the ticks the
// frame lasted, timed as the frame loop times it.
float frame_seconds_for(const std::uint8_t* data, std::size_t size) {
    return frame_seconds_for_ticks(static_cast<std::uint32_t>(fnv1a(data, size)));
}

void draw_one_frame(const Mesh& mesh, float frame_seconds) {
    std::vector<Vec3f> screen_coords(static_cast<std::size_t>(mesh.vertex_count));
    clear_to_color(canvas.cell_view, VIEW_BACKGROUND_INDEX);
    clear_zbuffer(canvas.depth_buffer, DEPTH_CLEAR_VALUE);
    ViewState view;
    set_up_camera(view);
    update_view(view, frame_seconds, mesh, canvas.cell_view, screen_coords.data());
    for (int i = 0; i < mesh.vertex_count; ++i) {
        require(is_finite(screen_coords[i]), "finite projection", i);
    }
    mesh.draw(screen_coords.data(), canvas.cell_view, view.rotation_matrix);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "fuzz_loader: cannot start the library: %s\n", allegro_error);
        std::abort();
    }
    canvas.cell_view = create_bitmap_ex(BITMAP_DEPTH, VIEW_WIDTH, VIEW_HEIGHT);
    canvas.depth_buffer = canvas.cell_view != nullptr ? create_zbuffer(canvas.cell_view) : nullptr;
    if (canvas.depth_buffer == nullptr) {
        std::fprintf(stderr, "fuzz_loader: cannot create the view bitmap and z-buffer\n");
        std::abort();
    }
    set_zbuffer(canvas.depth_buffer);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // fmemopen wants a writable buffer and refuses an empty one: an empty
    // file is a one-byte stream whose byte has been read already.
    std::vector<char> bytes(data, data + size);
    if (bytes.empty())
        bytes.push_back('\0');
    std::FILE* file = fmemopen(bytes.data(), bytes.size(), "r");
    require(file != nullptr, "fmemopen");
    if (size == 0)
        std::fgetc(file);

    Mesh mesh;
    require(mesh.materials != nullptr, "materials table");
    mesh.reset();
    load_model_from_stream(mesh, file);
    std::fclose(file);

    if (const std::optional<BrokenPromise> broken = first_broken_promise(mesh))
        require(false, broken->promise, broken->entry);
    draw_one_frame(mesh, frame_seconds_for(data, size));
    return 0;
}
