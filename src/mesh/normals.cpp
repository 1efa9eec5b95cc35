// Surface normals: a unit normal per face for the renderer's back-face test
// and the normalised sum of its faces' normals per vertex. A face whose
// indices do not all name a vertex is skipped.
#include <cassert>
#include <cmath>

#include "mesh/mesh.h"

namespace {

bool is_zero(const Vec3f& n) {
    return n.x == 0.0f && n.y == 0.0f && n.z == 0.0f;
}

// The reciprocal length is formed in double and each product rounded once
// to single precision; a zero vector has no direction and stays zero.
void normalise(Vec3f& n) {
    if (is_zero(n))
        return;
    const double x = n.x;
    const double y = n.y;
    const double z = n.z;
    const double scale = 1.0 / std::sqrt(x * x + y * y + z * z);
    n.x = static_cast<float>(x * scale);
    n.y = static_cast<float>(y * scale);
    n.z = static_cast<float>(z * scale);
}

void add_to(Vec3f& sum, const Vec3f& n) {
    sum.x += n.x;
    sum.y += n.y;
    sum.z += n.z;
}

}  // namespace

void Mesh::compute_normals() {
    if (face_count <= 0 || vertex_count <= 0)
        return;
    assert(faces != nullptr);
    assert(vertices != nullptr);
    assert(vertex_normals != nullptr);

    for (int i = 0; i < face_count; ++i) {
        MeshFace& face = faces[i];
        face.normal = Vec3f{0.0f, 0.0f, 0.0f};
        if (!face_is_usable(face, vertex_count))
            continue;
        const Vec3f& a = vertices[face.v[0]];
        const Vec3f& b = vertices[face.v[1]];
        const Vec3f& c = vertices[face.v[2]];
        // The file's winding decides the direction: (B - A) x (C - A), with
        // both edges rounded to single precision first.
        cross_product_f(b.x - a.x, b.y - a.y, b.z - a.z, c.x - a.x, c.y - a.y, c.z - a.z,
                        &face.normal.x, &face.normal.y, &face.normal.z);
        normalise(face.normal);
    }

    for (int i = 0; i < vertex_count; ++i)
        vertex_normals[i] = Vec3f{0.0f, 0.0f, 0.0f};
    for (int i = 0; i < face_count; ++i) {
        const MeshFace& face = faces[i];
        if (!face_is_usable(face, vertex_count))
            continue;
        for (int index : face.v)
            add_to(vertex_normals[index], face.normal);
    }
    for (int i = 0; i < vertex_count; ++i)
        normalise(vertex_normals[i]);
}
