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

// The camera and the model's orientation, owned by the main function.
struct ViewState {
    MATRIX_f camera_matrix;
    MATRIX_f rotation_matrix;         // the model's rotation alone, rebuilt every frame
    float angle_x, angle_y, angle_z;  // library angle units: 256 per turn
};

// Places the camera and sets the initial angles (a quarter turn about x).
void set_up_camera(ViewState& view);

// One frame's view step: turns the model by `frame_seconds`, rebuilds the
// matrices, sets the projection viewport to the size of `rain_field` and
// projects every vertex of `mesh` into `screen_coords` (vertex_count
// entries): x, y in cell_view pixels, z the camera depth. `cell_aspect` is
// a cell's height over its width as shown (1: square cells), so that cells
// taller than wide still show the model in its proportions.
void update_view(ViewState& view, float frame_seconds, const Mesh& mesh, const BITMAP* rain_field,
                 Vec3f* screen_coords, float cell_aspect = 1.0f);
