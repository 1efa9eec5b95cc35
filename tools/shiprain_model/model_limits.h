// Bringing a model within what the demo keeps: objects past its last one
// merged into that one, then the faces simplified (meshoptimizer) until
// both the faces and the vertices fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "converted_model.h"

struct ModelLimits {
    std::size_t vertices;
    std::size_t faces;
    std::size_t objects;
};

// The demo loader's own limits, read from its header.
ModelLimits demo_limits();

// The demo's model file name, read from the loader's header.
const char* demo_model_file_name();

struct FitReport {
    std::size_t merged_objects = 0;  // objects past the limit, merged into the last kept one
    bool simplified = false;
};

// Merges, simplifies towards at most `face_target` faces (itself at most
// limits.faces) and drops vertices no face uses and objects left without
// a face. The result meets all three limits; it may be empty when
// `face_target` is too small for anything to survive.
FitReport fit_to_limits(ConvertedModel& model, const ModelLimits& limits, std::size_t face_target);

// At most `target_faces` faces of the mesh of `positions` (x, y, z of each
// vertex) and `indices` (three vertex numbers per face), simplified with
// meshoptimizer, as vertex numbers into the same `positions`.
std::vector<std::uint32_t> simplified_faces(const std::vector<float>& positions,
                                            const std::vector<std::uint32_t>& indices,
                                            std::size_t target_faces);
