// Rendering: a fixed camera looking at the origin, the model's rotation
// driven by measured time, and the per-frame projection of every vertex
// into the low-resolution view (one pixel per glyph cell). Mesh::draw, the
// depth-shaded rasteriser, is declared with the Mesh and defined here.
#pragma once

#include <allegro.h>

#include "mesh/mesh.h"

// Every frame starts with the low-resolution view cleared to this index:
// where no triangle lands, the rain shows at half its intensity.
constexpr int VIEW_BACKGROUND_INDEX = 128;
// The z-buffer's "nothing drawn here yet".
constexpr float DEPTH_CLEAR_VALUE = 0.0f;

// How the model turns. The demo tumbles about three axes at its own
// rates; the front ends turn it on a turntable by default.
enum class Turning {
    tumble,     // the demo's three axes
    turntable,  // about the model's up axis, tilted so its top shows
    still,      // the turntable's opening pose, held
};

// Which axis of the model's own coordinates is up, for the turntable and
// the still pose (the tumble needs none). The loader keeps a file's axes
// (it only centres and scales), so this is the file's convention:
// - minus_z: a .asc as the demo reads it. The bundled ship is laid out
//   with its top along -z, which the demo's opening quarter turn about x
//   shows upright; a file made for the demo follows it.
// - plus_y: a .asc the converter wrote. The converter keeps the import
//   library's scene coordinates, which are y-up: glTF and OBJ are y-up by
//   their own convention, and the library turns the formats that say
//   otherwise (Collada's Z_UP, 3D Studio's z-up) to y-up on import.
enum class ModelUp { minus_z, plus_y };

// The part of the look the view step reads. The defaults are the demo's.
struct ViewLook {
    Turning turning = Turning::tumble;
    ModelUp model_up = ModelUp::minus_z;
    // The model's size in the view: 1 is the fit every view starts at,
    // 2 twice as large. The projection is scaled, not the camera moved, so
    // no zoom brings a point nearer than the depth range allows.
    float zoom = 1.0f;
    // A cell's height over its width as shown (1: square cells).
    float cell_aspect = 1.0f;
};

// Zoom limits: from a quarter of the fit (the model small in the middle)
// to eight times it (a detail filling the view); both keep every corner
// far inside the rasteriser's coordinate range.
constexpr float MIN_ZOOM = 0.25f;
constexpr float MAX_ZOOM = 8.0f;

// The turntable's pace: a turn in 16 s shows each side for a few seconds.
// Its tilt (about 20 degrees) leans the model's top toward the camera; the
// tilt a hand may give stays within a quarter turn either way, so the model
// never turns over. Angles in library units, 256 a turn.
constexpr double TURNTABLE_UNITS_PER_SECOND = 16.0;
constexpr float TURNTABLE_TILT = 14.0f;
constexpr float MAX_HAND_TILT = 64.0f;
// Where the turntable starts and the still pose stays: a three-quarter
// view, about 40 degrees round from the side (or front) the file faces
// toward -z.
constexpr float TURNTABLE_START_SPIN = 28.0f;

// The camera and the model's orientation, owned by the main function.
struct ViewState {
    MATRIX_f camera_matrix;
    MATRIX_f rotation_matrix;         // the model's rotation alone, rebuilt every frame
    float angle_x, angle_y, angle_z;  // the tumble's angles, library units: 256 per turn
    float spin, tilt;                 // the turntable's (and still pose's), in the same units
};

// Places the camera and sets the initial angles: a quarter turn about x
// for the tumble, the three-quarter view for the turntable.
void set_up_camera(ViewState& view);

// Turns the model by hand, `across` and `down` angle units (a drag to the
// right and down, or the arrow keys): about y and x for the tumble; for
// the turntable and the still pose about the model's up axis and, for
// `down`, its tilt, held within MAX_HAND_TILT.
void turn_by_hand(ViewState& view, Turning turning, float across, float down);

// One frame's view step: turns the model by `frame_seconds` as `look`
// says, rebuilds the matrices, sets the projection viewport to the size of
// `rain_field` and projects every vertex of `mesh` into `screen_coords`
// (vertex_count entries): x, y in cell_view pixels, z the camera depth.
// look.cell_aspect keeps the model in its proportions in cells taller than
// wide; look.zoom scales it about the view's centre.
void update_view(ViewState& view, float frame_seconds, const Mesh& mesh, const BITMAP* rain_field,
                 Vec3f* screen_coords, const ViewLook& look = ViewLook{});

// The colours a depth shade gives the model's nearest and farthest points;
// the corners between are shaded linearly by depth. The defaults are the
// demo's shade: 0 down to -255, which the 8-bit fill keeps modulo 256, so
// the nearest point is index 0 (black: a notch in the model, where no
// glyph shows), the surface just behind it 255 and the farthest 1 or 2,
// darker than a background above that.
struct DepthShade {
    int near_color = 0;
    int far_color = -255;
};

// The front ends' shade over a background of `background_index`: from
// near the top of the palette at the nearest point down to a far side
// still clearly brighter than the background, never wrapping.
DepthShade shade_above_background(int background_index);

// Mesh::draw with a shade of the caller's: the front faces of `mesh` drawn
// into `target`, z-buffered, coloured by depth as `shade` says.
void draw_mesh(const Mesh& mesh, const Vec3f* projected, BITMAP* target, const MATRIX_f& rotation,
               const DepthShade& shade);
