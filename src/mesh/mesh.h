// The in-memory triangle mesh: vertices, faces and a table of per-object
// materials. The Mesh owns its four arrays (malloc'd, freed here); the
// loader fills the vertex and face arrays and hands them over by storing
// the pointers and counts. Drawing lives with the renderer (render/).
#pragma once

#include <allegro.h>

struct Vec3f {
    float x, y, z;
};

struct MeshFace {
    int v[3];                // vertex indices A, B, C, in the order the model file gives them
    Vec3f normal;            // unit normal (B - A) x (C - A), or (0, 0, 0) when degenerate
    unsigned char material;  // index of the named object the face belongs to
};

// Carried per named object; nothing reads the colour or the other members
// yet, pictures are shaded from depth alone.
struct MeshMaterial {
    int color;  // packed 32-bit colour in the library's pixel layout
    int texture;
    int opacity;
    unsigned char flags;
};

constexpr int MATERIAL_CAPACITY = 256;

// The default material: opaque yellow, no texture, no flags.
MeshMaterial default_material();

// A face may be used (for normals, for drawing) only when all three of its
// indices name a vertex of the mesh. The loader stores NO_VERTEX_INDEX for
// any index it could not read or that points outside the model.
constexpr int NO_VERTEX_INDEX = -1;

inline bool face_is_usable(const MeshFace& face, int vertex_count) {
    // Unsigned, a negative index lies past any count.
    const auto count = static_cast<unsigned>(vertex_count);
    return vertex_count > 0 && static_cast<unsigned>(face.v[0]) < count &&
           static_cast<unsigned>(face.v[1]) < count && static_cast<unsigned>(face.v[2]) < count;
}

struct Mesh {
    Mesh();
    ~Mesh() { release(); }
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    // Back to empty: frees the vertex, normal and face arrays, keeps the
    // materials table, one default material.
    void reset();
    // Frees all four arrays; the Mesh is unusable afterwards (it runs as
    // the destructor). Safe to call twice.
    void release();
    void compute_normals();
    // Draws the front faces into `target`, z-buffered against the current
    // z-buffer, coloured by depth. `projected` holds vertex_count points
    // (x, y in target pixels, z the camera depth); null means `vertices`.
    void draw(const Vec3f* projected, BITMAP* target, MATRIX_f rotation) const;

    MeshMaterial* materials;
    int material_count;
    int vertex_count;
    int face_count;
    Vec3f* vertices;
    Vec3f* vertex_normals;
    MeshFace* faces;
};
