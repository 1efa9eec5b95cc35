// Placing the file's meshes where its nodes put them: one object per
// placement, with the node transforms applied. How many faces the
// placements make is counted before any is made, so a small file that
// places a mesh millions of times never makes the converter build them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "converted_model.h"
#include "imported_scene.h"

struct PlacementLimits {
    std::size_t face_target;     // the faces wanted in the end
    std::uint64_t placed_faces;  // the faces (and vertices) copies may make
};

struct PlacementReport {
    // Set when the placements would have made too many faces, and each mesh
    // placed more than once was simplified before its copies were made.
    bool copies_simplified = false;
    std::uint64_t placed_faces = 0;  // the faces the file's placements make, as the file holds them
};

// Fills the empty `model` from `scene`, in the order a depth-first walk of
// the nodes meets the meshes. Placements that would make more faces or
// vertices than both the file holds and `limits.placed_faces` have their
// repeated meshes simplified first, towards `limits.face_target` faces in
// all. False with the reason (one line) for a coordinate that is not a
// finite number, or copies too many to place even simplified; an empty
// model is no failure here.
bool place_meshes(const ImportedScene& scene, const PlacementLimits& limits, ConvertedModel& model,
                  PlacementReport& report, std::string& reason);
