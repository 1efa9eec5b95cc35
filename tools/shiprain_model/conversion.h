// The steps from a model file to a model within the demo's limits, as the
// converter runs them and as its fuzz target does: the input checked, the
// contained import, the placement of its meshes, the fit to the limits.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "contained_import.h"
#include "converted_model.h"
#include "import_budget.h"
#include "imported_scene.h"
#include "model_limits.h"
#include "scene_placement.h"

struct ConversionSettings {
    ModelLimits limits;
    std::size_t face_target;  // at most limits.faces
    BudgetRequest budget;     // the import's budgets, where not from the file's size
};

struct Conversion {
    // Why the model could not be converted, in words that say what to do,
    // the library's own text (if any) after a colon; empty on success. Not
    // yet made printable.
    std::string failure;
    // Whether the failure is the model's own (the same file fails the same
    // way again), not what was around it (a file that could not be read,
    // an import out of time, or stopped from outside).
    bool model_refused = true;
    ConvertedModel model;
    ModelCounts read;  // as placed, before the fit
    FitReport fit;
    PlacementReport placement;
    std::vector<RefusedFile> refused;
    bool animations_ignored = false;
    std::string animation_complaint;  // the library's, when animations were left out
};

Conversion convert_model(const std::string& input, const ConversionSettings& settings);

// "ignored 1 reference outside the model's folder: /etc/passwd", with a
// clause like it for files that are not regular files; empty for none.
std::string refused_files_text(const std::vector<RefusedFile>& refused);
