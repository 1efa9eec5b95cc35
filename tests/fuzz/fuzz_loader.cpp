// Fuzz target for the model loader: any bytes are read as a model file,
// the Mesh they give is checked against what the loader promises, and one
// frame of it is projected and drawn into a small z-buffered 8-bit bitmap.
// A broken promise aborts, so libFuzzer keeps the input.
#include <allegro.h>

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "loader/asc_loader.h"
#include "loader/asc_reader.h"
#include "mesh/mesh.h"
#include "render/render.h"

namespace {

// The cell view of a 640 x 480 screen.
constexpr int VIEW_WIDTH = 80;
constexpr int VIEW_HEIGHT = 60;
constexpr int BITMAP_DEPTH = 8;

// One timer tick in seconds, as the frame loop measures time.
constexpr double SECONDS_PER_TICK = 8.380958e-7;

// The bounding-box diagonal is 500 and every vertex lies in the box.
constexpr float LARGEST_COORDINATE = 500.0f;
constexpr double UNIT_LENGTH_TOLERANCE = 1e-5;

constexpr std::uint32_t FNV_OFFSET_BASIS = 2166136261u;
constexpr std::uint32_t FNV_PRIME = 16777619u;

struct Canvas {
    BITMAP* cell_view = nullptr;
    ZBUFFER* depth_buffer = nullptr;
};

Canvas canvas;

void require(bool holds, const char* promise, int index = -1) {
    if (holds)
        return;
    std::fprintf(stderr, "fuzz_loader: broken promise: %s (entry %d)\n", promise, index);
    std::abort();
}

bool is_finite(const Vec3f& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool is_unit_or_zero(const Vec3f& v) {
    if (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f)
        return true;
    const double length = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    return std::fabs(length - 1.0) <= UNIT_LENGTH_TOLERANCE;
}

bool is_default_material(const MeshMaterial& m, const MeshMaterial& d) {
    return m.color == d.color && m.texture == d.texture && m.opacity == d.opacity &&
           m.flags == d.flags;
}

void check_mesh(const Mesh& mesh) {
    require(mesh.vertex_count >= 0 && mesh.vertex_count <= SCRATCH_ENTRIES, "vertex count");
    require(mesh.face_count >= 0 && mesh.face_count <= SCRATCH_ENTRIES, "face count");
    require(mesh.material_count >= 0 && mesh.material_count <= OBJECT_STARTS_CAPACITY,
            "material count");
    require(mesh.vertex_count == 0 || (mesh.vertices != nullptr && mesh.vertex_normals != nullptr),
            "vertex arrays");
    require(mesh.face_count == 0 || mesh.faces != nullptr, "face array");

    for (int i = 0; i < mesh.vertex_count; ++i) {
        const Vec3f& v = mesh.vertices[i];
        require(is_finite(v), "finite vertex", i);
        require(std::fabs(v.x) <= LARGEST_COORDINATE && std::fabs(v.y) <= LARGEST_COORDINATE &&
                    std::fabs(v.z) <= LARGEST_COORDINATE,
                "vertex within the diagonal", i);
        require(is_finite(mesh.vertex_normals[i]), "finite vertex normal", i);
        require(is_unit_or_zero(mesh.vertex_normals[i]), "unit vertex normal", i);
    }

    const MeshMaterial defaults = default_material();
    for (int i = 0; i < mesh.material_count; ++i) {
        require(is_default_material(mesh.materials[i], defaults), "default material", i);
    }

    for (int k = 0; k < mesh.face_count; ++k) {
        const MeshFace& face = mesh.faces[k];
        for (int index : face.v) {
            require(index == NO_VERTEX_INDEX || (index >= 0 && index < mesh.vertex_count),
                    "face index is a vertex or NO_VERTEX_INDEX", k);
        }
        require(is_finite(face.normal), "finite face normal", k);
        require(is_unit_or_zero(face.normal), "unit face normal", k);
        if (!face_is_usable(face, mesh.vertex_count)) {
            require(face.normal.x == 0.0f && face.normal.y == 0.0f && face.normal.z == 0.0f,
                    "unusable face has no normal", k);
        }
        require(mesh.material_count == 0 ? face.material == 0 : face.material < mesh.material_count,
                "face material", k);
        if (k > 0)
            require(face.material >= mesh.faces[k - 1].material, "materials ascend", k);
    }
}

// The frame's length comes from the input too, so the fuzzer explores
// orientations as well as shapes.
float frame_seconds_for(const std::uint8_t* data, std::size_t size) {
    std::uint32_t ticks = FNV_OFFSET_BASIS;
    for (std::size_t i = 0; i < size; ++i)
        ticks = (ticks ^ data[i]) * FNV_PRIME;
    return static_cast<float>(ticks * SECONDS_PER_TICK);
}

void draw_one_frame(const Mesh& mesh, float frame_seconds) {
    std::vector<Vec3f> screen_coords(static_cast<std::size_t>(mesh.vertex_count));
    clear_to_color(canvas.cell_view, VIEW_BACKGROUND_INDEX);
    clear_zbuffer(canvas.depth_buffer, 0);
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

    check_mesh(mesh);
    draw_one_frame(mesh, frame_seconds_for(data, size));
    return 0;
}
