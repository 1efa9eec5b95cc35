// Bringing a model within what the demo keeps: objects past its last one
// merged into that one, then the faces simplified (meshoptimizer) until
// both the faces and the vertices fit.
#pragma once

#include <cstddef>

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
