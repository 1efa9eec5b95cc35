// Counts and extent of a converted model.
#include "converted_model.h"

#include <algorithm>

// Every object counts, even one with no vertices; vertex and face totals come from each object's
// array sizes divided by three.
ModelCounts count_model(const ConvertedModel& model) {
    ModelCounts counts;
    counts.objects = model.objects.size();
    for (const ModelObject& object : model.objects) {
        counts.vertices += object.vertex_count();
        counts.faces += object.face_count();
    }
    return counts;
}

BoundingBox bounding_box(const ConvertedModel& model) {
    BoundingBox box;
    for (const ModelObject& object : model.objects) {
        for (std::size_t i = 0; i < object.positions.size(); i += 3) {
            for (int axis = 0; axis < 3; ++axis) {
                const float value = object.positions[i + axis];
                // While empty is still true, the first vertex sets both corners on each axis.
                // Empty turns false only after all three axes, so later vertices only widen the
                // box.
                box.low[axis] = box.empty ? value : std::min(box.low[axis], value);
                box.high[axis] = box.empty ? value : std::max(box.high[axis], value);
            }
            box.empty = false;
        }
    }
    return box;
}
