// How a model looks in the demo's view, for the tests and measuring
// programs that compare two models by their pictures: drawn by the demo's
// own view step and Mesh::draw into a low-resolution view of one pixel per
// cell, in the orientations the demo shows in its first seconds. Library
// calls only, so programs without a test framework use it too.
#pragma once

#include <allegro.h>

#include "mesh/mesh.h"

// The orientations the demo shows after 0, 0.1, ... 9.9 s: one turn about
// x, five about y and three and a third about z.
constexpr int LOOK_ORIENTATIONS = 100;
constexpr float LOOK_STEP_SECONDS = 0.1f;

// A low-resolution view with its own z-buffer.
class CellView {
  public:
    CellView(int width, int height);
    ~CellView();
    CellView(const CellView&) = delete;
    CellView& operator=(const CellView&) = delete;

    const BITMAP* get() const { return bitmap_; }
    int shade(int x, int y) const { return bitmap_->line[y][x]; }
    // Judged from the z-buffer, not the index: a face lying mid-way in the
    // depth range is drawn in the background's own index.
    bool covered(int x, int y) const;

    // The picture of `mesh` after `seconds` of the demo's turning, on a
    // view cleared as a frame clears it.
    void draw(const Mesh& mesh, float seconds);

  private:
    BITMAP* bitmap_;
    ZBUFFER* depth_;
};

struct LookDifference {
    double coverage;  // cells covered in one picture only, as a share of the reference's
    double shade;     // mean palette-index difference where both cover
};

LookDifference compare_pictures(const CellView& reference, const CellView& candidate);
