// Fitting a model to the demo's limits. The objects are simplified as one
// mesh, so the error meshoptimizer allows is spent where the whole model
// can afford it; their vertex ranges stay apart, so an edge collapse never
// joins two objects. Knows nothing of files.
#include "model_limits.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <limits>

#include "loader/asc_format.h"

namespace {

constexpr std::size_t CORNERS = 3;
constexpr std::size_t POSITION_STRIDE_BYTES = 3 * sizeof(float);
// The error is not limited: the face count is what must be met.
constexpr float ANY_ERROR = std::numeric_limits<float>::max();

// Every object's vertices and faces in one set of arrays.
struct FlatModel {
    std::vector<float> positions;
    std::vector<std::uint32_t> indices;        // global vertex numbers
    std::vector<std::uint32_t> vertex_object;  // the object each vertex came from
};

void merge_past(ConvertedModel& model, std::size_t max_objects) {
    ModelObject& last = model.objects[max_objects - 1];
    for (std::size_t k = max_objects; k < model.objects.size(); ++k) {
        ModelObject& extra = model.objects[k];
        const auto base = static_cast<std::uint32_t>(last.vertex_count());
        last.positions.insert(last.positions.end(), extra.positions.begin(), extra.positions.end());
        for (const std::uint32_t index : extra.indices)
            last.indices.push_back(base + index);
    }
    model.objects.resize(max_objects);
}

FlatModel flatten(const ConvertedModel& model) {
    FlatModel flat;
    for (std::size_t k = 0; k < model.objects.size(); ++k) {
        const ModelObject& object = model.objects[k];
        const auto base = static_cast<std::uint32_t>(flat.vertex_object.size());
        flat.positions.insert(flat.positions.end(), object.positions.begin(),
                              object.positions.end());
        flat.vertex_object.insert(flat.vertex_object.end(), object.vertex_count(),
                                  static_cast<std::uint32_t>(k));
        for (const std::uint32_t index : object.indices)
            flat.indices.push_back(base + index);
    }
    return flat;
}

// The faces of `indices`, grouped by object (a face belongs to the object
// of its first corner) and in their order within each: face numbers.
std::vector<std::vector<std::size_t>> faces_by_object(const FlatModel& flat,
                                                      const std::vector<std::uint32_t>& indices,
                                                      std::size_t object_count) {
    std::vector<std::vector<std::size_t>> groups(object_count);
    for (std::size_t f = 0; f * CORNERS < indices.size(); ++f)
        groups[flat.vertex_object[indices[f * CORNERS]]].push_back(f);
    return groups;
}

// How many vertices the objects would hold, each keeping exactly the
// vertices its faces use (a vertex used by two objects counts twice).
std::size_t vertices_needed(const FlatModel& flat, const std::vector<std::uint32_t>& indices,
                            std::size_t object_count) {
    std::vector<std::size_t> seen_in(flat.vertex_object.size(), object_count);
    std::size_t needed = 0;
    const auto groups = faces_by_object(flat, indices, object_count);
    for (std::size_t k = 0; k < groups.size(); ++k) {
        for (const std::size_t f : groups[k]) {
            for (std::size_t j = 0; j < CORNERS; ++j) {
                const std::uint32_t v = indices[f * CORNERS + j];
                if (seen_in[v] != k) {
                    seen_in[v] = k;
                    ++needed;
                }
            }
        }
    }
    return needed;
}

// The objects again, from the faces of `indices`: each with the vertices
// its faces use, in the order first used; objects without faces dropped.
void rebuild(ConvertedModel& model, const FlatModel& flat,
             const std::vector<std::uint32_t>& indices) {
    const std::size_t object_count = model.objects.size();
    const auto groups = faces_by_object(flat, indices, object_count);
    std::vector<std::size_t> seen_in(flat.vertex_object.size(), object_count);
    std::vector<std::uint32_t> local(flat.vertex_object.size());
    std::vector<ModelObject> rebuilt;
    for (std::size_t k = 0; k < object_count; ++k) {
        if (groups[k].empty())
            continue;
        ModelObject object;
        object.name = std::move(model.objects[k].name);
        for (const std::size_t f : groups[k]) {
            for (std::size_t j = 0; j < CORNERS; ++j) {
                const std::uint32_t v = indices[f * CORNERS + j];
                if (seen_in[v] != k) {
                    seen_in[v] = k;
                    local[v] = static_cast<std::uint32_t>(object.vertex_count());
                    object.positions.insert(object.positions.end(),
                                            flat.positions.begin() + v * CORNERS,
                                            flat.positions.begin() + (v + 1) * CORNERS);
                }
                object.indices.push_back(local[v]);
            }
        }
        rebuilt.push_back(std::move(object));
    }
    model.objects = std::move(rebuilt);
}

}  // namespace

ModelLimits demo_limits() {
    return {static_cast<std::size_t>(SCRATCH_ENTRIES), static_cast<std::size_t>(SCRATCH_ENTRIES),
            static_cast<std::size_t>(OBJECT_STARTS_CAPACITY)};
}

// Edge collapses keep the shape best but stop where they cannot go on (a
// surface of separate triangles, for one); clustering vertices on a grid
// then reaches any count.
std::vector<std::uint32_t> simplified_faces(const std::vector<float>& positions,
                                            const std::vector<std::uint32_t>& indices,
                                            std::size_t target_faces) {
    const std::size_t vertex_count = positions.size() / CORNERS;
    std::vector<std::uint32_t> collapsed(indices.size());
    collapsed.resize(meshopt_simplify(collapsed.data(), indices.data(), indices.size(),
                                      positions.data(), vertex_count, POSITION_STRIDE_BYTES,
                                      target_faces * CORNERS, ANY_ERROR));
    if (collapsed.size() <= target_faces * CORNERS)
        return collapsed;
    std::vector<std::uint32_t> clustered(collapsed.size());
    clustered.resize(meshopt_simplifySloppy(clustered.data(), collapsed.data(), collapsed.size(),
                                            positions.data(), vertex_count, POSITION_STRIDE_BYTES,
                                            target_faces * CORNERS, ANY_ERROR));
    return clustered;
}

const char* demo_model_file_name() {
    return MODEL_FILE_NAME;
}

FitReport fit_to_limits(ConvertedModel& model, const ModelLimits& limits, std::size_t face_target) {
    FitReport report;
    face_target = std::min(face_target, limits.faces);
    if (model.objects.size() > limits.objects) {
        report.merged_objects = model.objects.size() - limits.objects;
        merge_past(model, limits.objects);
    }
    const FlatModel flat = flatten(model);
    const std::size_t object_count = model.objects.size();
    std::vector<std::uint32_t> indices = flat.indices;
    std::size_t faces = indices.size() / CORNERS;
    std::size_t vertices = vertices_needed(flat, indices, object_count);
    // Fewer faces use fewer vertices, but not in proportion: aim lower by
    // the share of vertices too many until both fit.
    std::size_t target = face_target;
    while (faces > face_target || vertices > limits.vertices) {
        report.simplified = true;
        if (vertices > limits.vertices)
            target = std::min(target, faces * limits.vertices / vertices);
        indices = simplified_faces(flat.positions, flat.indices, target);
        faces = indices.size() / CORNERS;
        vertices = vertices_needed(flat, indices, object_count);
        if (target == 0)
            break;
        --target;
    }
    rebuild(model, flat, indices);
    assert(count_model(model).faces <= face_target &&
           count_model(model).vertices <= limits.vertices);
    return report;
}
