// Mesh::draw and draw_mesh: the depth-shaded, back-face-culled,
// z-buffered fill of the projected mesh into the low-resolution view.
// Knows nothing of how the points were projected, nor of the rain that
// later masks the picture.
#include <algorithm>
#include <cassert>
#include <cmath>

#include "mesh/mesh.h"
#include "render/render.h"

namespace {

// Where the depth range starts: any vertex of a loaded model lies inside.
constexpr float DEPTH_RANGE_START = 1048575.0f;
// The front ends' shade: the nearest point one below the top of the
// palette, because the fill's interpolation may overshoot a corner's colour
// by a step and 256 would wrap to black. The farthest lies this share of
// the way from the background up to the nearest.
constexpr int FRONT_NEAR_COLOR = 254;
constexpr double FRONT_FAR_SHARE = 0.35;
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

// The camera looks along +z, so a normal whose rotated z is positive
// points away from it; zero normals (degenerate faces) and edge-on faces
// are drawn. This is the z row of apply_matrix_f, operation for operation
// and in single precision: a face on the edge must fall on the same side
// as the library puts it.
bool turned_away(const Vec3f& normal, const MATRIX_f& rotation) {
    const float z = normal.x * rotation.v[2][0] + normal.y * rotation.v[2][1] +
                    normal.z * rotation.v[2][2] + rotation.t[2];
    return z > 0.0f;
}

// What one frame's corners are coloured by: the shade, the model's
// nearest depth and the colour steps per unit of depth beyond it.
struct DepthRamp {
    int near_color;
    double shades;  // near_color - far_color
    float z_near;
    float depth_scale;
};

// The product is formed and truncated in double: rounded to float first,
// the farthest corner of a 350..850 range would read -255 instead of
// -254. A frame with an unsafe point may have an infinite depth range,
// and so NaN or huge products: those are held to the shade range, so the
// conversion is always defined. When every point is safe, every depth is
// finite and no nearer than z_near, so the product already lies within
// 0 .. shades and a rounding, and truncates as the held one would.
template <bool SOME_POINT_UNSAFE>
int depth_color(float z, const DepthRamp& ramp) {
    double depth_product = (static_cast<double>(z) - ramp.z_near) * ramp.depth_scale;
    if constexpr (SOME_POINT_UNSAFE) {
        // Written this way round, a NaN product becomes 0.
        depth_product = depth_product > 0.0 ? depth_product : 0.0;
        depth_product = depth_product < ramp.shades ? depth_product : ramp.shades;
    }
    return ramp.near_color - static_cast<int>(depth_product);
}

template <bool SOME_POINT_UNSAFE>
void shade_corner(V3D_f& corner, const Vec3f& point, const DepthRamp& ramp) {
    corner.x = point.x;
    corner.y = point.y;
    corner.z = point.z;
    corner.c = depth_color<SOME_POINT_UNSAFE>(point.z, ramp);
}

// Hands every front face to the rasteriser, its corners coloured by depth.
// Only a frame with some unsafe point tests each face's corners.
template <bool SOME_POINT_UNSAFE>
void draw_front_faces(const Mesh& mesh, const Vec3f* points, BITMAP* target,
                      const MATRIX_f& rotation, const DepthRamp& ramp) {
    // Only x, y, z and the colour change from face to face: this polygon
    // type reads no u or v.
    V3D_f corners[3] = {};
    const MeshFace* const end = mesh.faces + mesh.face_count;
    for (const MeshFace* face = mesh.faces; face != end; ++face) {
        // Most of the faces left out turn away, so that is decided first,
        // before any corner is looked at.
        if (turned_away(face->normal, rotation))
            continue;
        if (!face_is_usable(*face, mesh.vertex_count))
            continue;
        const Vec3f& a = points[face->v[0]];
        const Vec3f& b = points[face->v[1]];
        const Vec3f& c = points[face->v[2]];
        if constexpr (SOME_POINT_UNSAFE) {
            if (!(corner_is_drawable(a) && corner_is_drawable(b) && corner_is_drawable(c)))
                continue;
        }
        shade_corner<SOME_POINT_UNSAFE>(corners[0], a, ramp);
        shade_corner<SOME_POINT_UNSAFE>(corners[1], b, ramp);
        shade_corner<SOME_POINT_UNSAFE>(corners[2], c, ramp);
        triangle3d_f(target, DEPTH_DRAW_TYPE, nullptr, &corners[0], &corners[1], &corners[2]);
    }
}

}  // namespace

DepthShade shade_above_background(int background_index) {
    const int far_color =
        background_index +
        static_cast<int>(std::lround((FRONT_NEAR_COLOR - background_index) * FRONT_FAR_SHARE));
    return {FRONT_NEAR_COLOR, std::min(far_color, FRONT_NEAR_COLOR)};
}

void Mesh::draw(const Vec3f* projected, BITMAP* target, MATRIX_f rotation) const {
    draw_mesh(*this, projected, target, rotation, DepthShade{});
}

void draw_mesh(const Mesh& mesh, const Vec3f* projected, BITMAP* target, const MATRIX_f& rotation,
               const DepthShade& shade) {
    assert(target != nullptr);
    assert(mesh.vertex_count <= 0 || mesh.vertices != nullptr);
    assert(mesh.face_count <= 0 || mesh.faces != nullptr);
    assert(shade.far_color <= shade.near_color);
    const int vertex_count = mesh.vertex_count;
    const Vec3f* points = projected != nullptr ? projected : mesh.vertices;

    // Over every vertex, drawn or not, so the shading does not jump as
    // faces turn away. The same pass finds out whether any point is unsafe
    // to hand to the rasteriser; in a sound frame none is.
    float z_near = DEPTH_RANGE_START;
    float z_far = -DEPTH_RANGE_START;
    bool every_point_drawable = true;
    for (int i = 0; i < vertex_count; ++i) {
        const Vec3f& point = points[i];
        if (point.z > z_far)
            z_far = point.z;
        if (point.z < z_near)
            z_near = point.z;
        every_point_drawable &= corner_is_drawable(point);
    }
    // With every vertex at one depth the range is 0: 255 / 0 would be a
    // division by zero, and its infinite scale times a zero depth NaN. A
    // scale of 0 gives every corner the nearest colour instead.
    const double shades = static_cast<double>(shade.near_color) - shade.far_color;
    const double depth_range = static_cast<double>(z_far) - z_near;
    const float depth_scale = depth_range > 0.0 ? static_cast<float>(shades / depth_range) : 0.0f;
    const DepthRamp ramp{shade.near_color, shades, z_near, depth_scale};

    if (mesh.face_count <= 0 || vertex_count <= 0)
        return;
    if (every_point_drawable)
        draw_front_faces<false>(mesh, points, target, rotation, ramp);
    else
        draw_front_faces<true>(mesh, points, target, rotation, ramp);
}
