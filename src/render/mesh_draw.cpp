// Mesh::draw: the depth-shaded, back-face-culled, z-buffered fill of the
// projected mesh into the low-resolution view. Knows nothing of how the
// points were projected, nor of the rain that later masks the picture.
#include <cassert>
#include <cmath>

#include "mesh/mesh.h"

namespace {

// Where the depth range starts: any vertex of a loaded model lies inside.
constexpr float DEPTH_RANGE_START = 1048575.0f;
// Colours run from 0 at the nearest vertex to -255 at the farthest.
constexpr double DEPTH_SHADES = 255.0;
constexpr int DEPTH_DRAW_TYPE = POLYTYPE_ZBUF | POLYTYPE_GCOL;

// Corners nearer than this (camera units) are not drawn: the z-buffer
// holds 1/z, which has no meaning at or behind the camera.
constexpr float NEAR_DEPTH_LIMIT = 1.0f;
// The rasteriser works in 16.16 fixed point (about +-32767) and subtracts
// corner coordinates from one another, so each must stay well inside half
// that range. Any corner this far out is thousands of views off-screen.
constexpr float CORNER_COORDINATE_LIMIT_PX = 8192.0f;

// Every comparison is false for NaN, so a non-finite corner fails.
bool corner_is_drawable(const Vec3f& corner) {
    return std::fabs(corner.x) <= CORNER_COORDINATE_LIMIT_PX &&
           std::fabs(corner.y) <= CORNER_COORDINATE_LIMIT_PX && corner.z > NEAR_DEPTH_LIMIT &&
           std::isfinite(corner.z);
}

// The product is formed and truncated in double: rounded to float first,
// the farthest corner of a 350..850 range would read -255 instead of
// -254. Clamped to the shade range so the conversion is always defined,
// whatever an extreme depth range makes of the product (NaN included).
int depth_color(float z, float z_near, float depth_scale) {
    const double depth_product = (static_cast<double>(z) - z_near) * depth_scale;
    if (!(depth_product > 0.0))
        return 0;
    if (depth_product >= DEPTH_SHADES)
        return -static_cast<int>(DEPTH_SHADES);
    return -static_cast<int>(depth_product);
}

}  // namespace

void Mesh::draw(const Vec3f* projected, BITMAP* target, MATRIX_f rotation) const {
    assert(target != nullptr);
    assert(vertex_count <= 0 || vertices != nullptr);
    assert(face_count <= 0 || faces != nullptr);
    const Vec3f* points = projected != nullptr ? projected : vertices;

    // Over every vertex, drawn or not, so the shading does not jump as
    // faces turn away.
    float z_near = DEPTH_RANGE_START;
    float z_far = -DEPTH_RANGE_START;
    for (int i = 0; i < vertex_count; ++i) {
        if (points[i].z > z_far)
            z_far = points[i].z;
        if (points[i].z < z_near)
            z_near = points[i].z;
    }
    // With every vertex at one depth the range is 0: 255 / 0 would be a
    // division by zero, and its infinite scale times a zero depth NaN. A
    // scale of 0 gives every corner the intended colour 0 instead.
    const double depth_range = static_cast<double>(z_far) - z_near;
    const float depth_scale =
        depth_range > 0.0 ? static_cast<float>(DEPTH_SHADES / depth_range) : 0.0f;

    if (face_count <= 0 || vertex_count <= 0)
        return;

    for (int f = 0; f < face_count; ++f) {
        const MeshFace& face = faces[f];
        if (!face_is_usable(face, vertex_count))
            continue;

        V3D_f corners[3];
        bool drawable = true;
        for (int j = 0; j < 3; ++j) {
            const Vec3f& point = points[face.v[j]];
            drawable = drawable && corner_is_drawable(point);
            corners[j] = V3D_f{point.x, point.y, point.z, 0.0f, 0.0f, 0};
        }
        if (!drawable)
            continue;

        // The model's rotation alone decides: the camera looks along +z,
        // so a normal with positive z points away from it. Zero normals
        // (degenerate faces) and edge-on faces are drawn.
        float nx, ny, nz;
        apply_matrix_f(&rotation, face.normal.x, face.normal.y, face.normal.z, &nx, &ny, &nz);
        if (nz > 0.0f)
            continue;

        for (V3D_f& corner : corners)
            corner.c = depth_color(corner.z, z_near, depth_scale);
        triangle3d_f(target, DEPTH_DRAW_TYPE, nullptr, &corners[0], &corners[1], &corners[2]);
    }
}
