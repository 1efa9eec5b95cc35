// The demo's view of a model, cell by cell; see cell_look.h.
#include "support/cell_look.h"

#include <cassert>
#include <cstdlib>
#include <vector>

#include "render/render.h"

namespace {
// An 8-bit view, so each pixel is one byte, a palette index, which shade reads straight from the
// row.
constexpr int VIEW_COLOR_DEPTH = 8;
}  // namespace

// bitmap_ is set first, since the z-buffer is created for that bitmap.
CellView::CellView(int width, int height)
    : bitmap_(create_bitmap_ex(VIEW_COLOR_DEPTH, width, height)) {
    assert(bitmap_ != nullptr && "the library is started and has memory");
    depth_ = create_zbuffer(bitmap_);
}

// Frees in the reverse order of creation: the z-buffer, then the bitmap it was made for.
CellView::~CellView() {
    destroy_zbuffer(depth_);
    destroy_bitmap(bitmap_);
}

// Reads row y of the z-buffer as floats; any value other than the clear value means a face wrote
// depth at that cell. x and y must lie within the view.
bool CellView::covered(int x, int y) const {
    return reinterpret_cast<const float*>(depth_->line[y])[x] != DEPTH_CLEAR_VALUE;
}

// A fresh ViewState each call, so a picture depends only on `seconds`, not on earlier draws.
void CellView::draw(const Mesh& mesh, float seconds) {
    ViewState view;
    set_up_camera(view);
    std::vector<Vec3f> screen_coords(mesh.vertex_count);
    // The view step reads only the rain field's size, which is the view's.
    update_view(view, seconds, mesh, bitmap_, screen_coords.data());
    clear_to_color(bitmap_, VIEW_BACKGROUND_INDEX);
    // Makes depth_ the z-buffer used for drawing, then clears it before the mesh is drawn.
    set_zbuffer(depth_);
    clear_zbuffer(depth_, DEPTH_CLEAR_VALUE);
    mesh.draw(screen_coords.data(), bitmap_, view.rotation_matrix);
}

// Walks the reference's size, so the candidate must be at least as large.
LookDifference compare_pictures(const CellView& reference, const CellView& candidate) {
    int reference_cells = 0, differing_cells = 0, common_cells = 0;
    double shade_sum = 0.0;
    for (int y = 0; y < reference.get()->h; ++y) {
        for (int x = 0; x < reference.get()->w; ++x) {
            const bool a_covered = reference.covered(x, y);
            const bool b_covered = candidate.covered(x, y);
            reference_cells += a_covered;
            differing_cells += a_covered != b_covered;
            if (a_covered && b_covered) {
                ++common_cells;
                shade_sum += std::abs(reference.shade(x, y) - candidate.shade(x, y));
            }
        }
    }
    // With 50 reference cells and 5 differing, coverage is 0.1; a reference that covers nothing
    // gives 1.0, and no shared cells give a shade of 255.
    return {reference_cells > 0 ? double(differing_cells) / reference_cells : 1.0,
            common_cells > 0 ? shade_sum / common_cells : 255.0};
}
