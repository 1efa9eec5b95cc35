// The camera and the per-frame view step: turning the model by measured
// time, building the matrices and projecting every vertex into cell_view
// pixels. Knows nothing of faces or of how the projected points are drawn.
#include "render/render.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

constexpr float CAMERA_X = 0.0f;
constexpr float CAMERA_Y = 0.0f;
constexpr float CAMERA_Z = -600.0f;
constexpr float CAMERA_FRONT_X = 0.0f;
constexpr float CAMERA_FRONT_Y = 0.0f;
constexpr float CAMERA_FRONT_Z = 1.0f;
constexpr float CAMERA_UP_X = 0.0f;
constexpr float CAMERA_UP_Y = -1.0f;
constexpr float CAMERA_UP_Z = 0.0f;
constexpr float CAMERA_FOV_ANGLE = 32.0f;  // 45 degrees
constexpr float CAMERA_ASPECT = 0.75f;

constexpr float INITIAL_ANGLE_X = 64.0f;  // a quarter turn
constexpr float INITIAL_ANGLE_Y = 0.0f;
constexpr float INITIAL_ANGLE_Z = 0.0f;

// Angle units per second: one turn per 10 s about x, per 2 s about y and
// per 256/85 s about z.
constexpr double ANGLE_X_PER_SECOND = 25.6;
constexpr double ANGLE_Y_PER_SECOND = 128.0;
constexpr double ANGLE_Z_PER_SECOND = 85.0;

// Formed in double and rounded once, so a long frame turns by exactly its
// length times the rate. Never reduced modulo a turn.
float advance_angle(float angle, float frame_seconds, double units_per_second) {
    return static_cast<float>(angle + frame_seconds * units_per_second);
}

constexpr double UNITS_PER_TURN = 256.0;

// The turntable's angle is kept within a turn: a saver left running for
// days would otherwise lose the fraction a frame adds to its float.
float advance_spin(float spin, float frame_seconds) {
    return static_cast<float>(
        std::fmod(spin + frame_seconds * TURNTABLE_UNITS_PER_SECOND, UNITS_PER_TURN));
}

// The camera sees world -y as up (its up vector) and looks along +z, so a
// model stands upright when its up axis turns to -y. Each matrix below is
// a quarter or half turn about x (a rotation: determinant 1, so a face's
// winding and its normal's side stay as they were):
// minus_z: (x, y, z) -> (x, z, -y), as the demo's opening turn;
// plus_y:  (x, y, z) -> (x, -y, -z), its front (+z in glTF) to the camera.
MATRIX_f upright_matrix(ModelUp up) {
    MATRIX_f m = identity_matrix_f;
    if (up == ModelUp::minus_z) {
        m.v[1][1] = 0.0f;
        m.v[1][2] = 1.0f;
        m.v[2][1] = -1.0f;
        m.v[2][2] = 0.0f;
    } else {
        m.v[1][1] = -1.0f;
        m.v[2][2] = -1.0f;
    }
    return m;
}

// Upright, turned about the (now vertical) up axis, then tilted about the
// screen's horizontal so the top leans toward the camera.
void turntable_rotation(const ViewState& view, ModelUp up, MATRIX_f& rotation) {
    const MATRIX_f upright = upright_matrix(up);
    MATRIX_f spin, tilt, turned;
    get_y_rotate_matrix_f(&spin, view.spin);
    get_x_rotate_matrix_f(&tilt, view.tilt);
    matrix_mul_f(&upright, &spin, &turned);
    matrix_mul_f(&turned, &tilt, &rotation);
}

}  // namespace

void set_up_camera(ViewState& view) {
    get_camera_matrix_f(&view.camera_matrix, CAMERA_X, CAMERA_Y, CAMERA_Z, CAMERA_FRONT_X,
                        CAMERA_FRONT_Y, CAMERA_FRONT_Z, CAMERA_UP_X, CAMERA_UP_Y, CAMERA_UP_Z,
                        CAMERA_FOV_ANGLE, CAMERA_ASPECT);
    view.rotation_matrix = identity_matrix_f;
    view.angle_x = INITIAL_ANGLE_X;
    view.angle_y = INITIAL_ANGLE_Y;
    view.angle_z = INITIAL_ANGLE_Z;
    view.spin = TURNTABLE_START_SPIN;
    view.tilt = TURNTABLE_TILT;
}

void turn_by_hand(ViewState& view, Turning turning, float across, float down) {
    if (turning == Turning::tumble) {
        view.angle_y += across;
        view.angle_x += down;
        return;
    }
    view.spin = static_cast<float>(std::fmod(view.spin + across, UNITS_PER_TURN));
    view.tilt = std::clamp(view.tilt + down, -MAX_HAND_TILT, MAX_HAND_TILT);
}

void update_view(ViewState& view, float frame_seconds, const Mesh& mesh, const BITMAP* rain_field,
                 Vec3f* screen_coords, const ViewLook& look) {
    switch (look.turning) {
        case Turning::tumble:
            view.angle_x = advance_angle(view.angle_x, frame_seconds, ANGLE_X_PER_SECOND);
            view.angle_y = advance_angle(view.angle_y, frame_seconds, ANGLE_Y_PER_SECOND);
            view.angle_z = advance_angle(view.angle_z, frame_seconds, ANGLE_Z_PER_SECOND);
            get_rotation_matrix_f(&view.rotation_matrix, view.angle_x, view.angle_y, view.angle_z);
            break;
        case Turning::turntable:
            view.spin = advance_spin(view.spin, frame_seconds);
            turntable_rotation(view, look.model_up, view.rotation_matrix);
            break;
        case Turning::still:
            turntable_rotation(view, look.model_up, view.rotation_matrix);
            break;
    }

    // A point is rotated first, then seen by the camera.
    MATRIX_f rotated_by_camera;
    matrix_mul_f(&view.rotation_matrix, &view.camera_matrix, &rotated_by_camera);

    const int width = rain_field->w;
    const int height = rain_field->h;
    set_projection_viewport(0, 0, width, height);

    // The projection scales x and y alike by half the viewport's size, so
    // a wider field squeezes camera-space x back by h / w: by the shown
    // height, which is h cells of `cell_aspect` widths each. (For square
    // cells the product is exact and the quotient that of h / w.)
    MATRIX_f aspect_matrix = identity_matrix_f;
    aspect_matrix.v[0][0] =
        static_cast<float>(height) * look.cell_aspect / static_cast<float>(width);
    MATRIX_f view_matrix;
    matrix_mul_f(&rotated_by_camera, &aspect_matrix, &view_matrix);

    assert(mesh.vertex_count <= 0 || (mesh.vertices != nullptr && screen_coords != nullptr));
    // A zoom of 1 multiplies by exactly 1: the fit is the demo's to the bit.
    const double x_scale = static_cast<double>(_persp_xscale_f) * look.zoom;
    const double y_scale = static_cast<double>(_persp_yscale_f) * look.zoom;
    const double x_offset = _persp_xoffset_f;
    const double y_offset = _persp_yoffset_f;
    for (int i = 0; i < mesh.vertex_count; ++i) {
        const Vec3f& vertex = mesh.vertices[i];
        float xc, yc, zc;
        apply_matrix_f(&view_matrix, vertex.x, vertex.y, vertex.z, &xc, &yc, &zc);
        // Kept in double, unlike persp_project_f, so each stored value is
        // rounded once. A point in the camera's plane has no projection;
        // its depth alone keeps it from being drawn.
        const double q = zc != 0.0f ? 1.0 / zc : 0.0;
        screen_coords[i].x = static_cast<float>(xc * q * x_scale + x_offset);
        screen_coords[i].y = static_cast<float>(yc * q * y_scale + y_offset);
        screen_coords[i].z = zc;
    }
}
