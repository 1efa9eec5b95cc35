// The walk over the node tree, done by the converter itself on the data
// the import handed over. It counts first and makes objects only when the
// count is bounded; transforms are composed in double, parents before
// children, without recursion.
#include "scene_placement.h"

#include <assimp/types.h>  // the vector and matrix types with their operators

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "model_limits.h"

namespace {

using Transform = aiMatrix4x4t<double>;

constexpr int TRIANGLE_CORNERS = 3;
constexpr int MATRIX_SIDE = 4;
constexpr std::uint64_t SATURATED = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > SATURATED - b ? SATURATED : a + b;
}

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
    return b != 0 && a > SATURATED / b ? SATURATED : a * b;
}

struct Counts {
    std::vector<std::uint64_t> copies;  // per mesh
    std::uint64_t placed_faces = 0, placed_vertices = 0;
    std::uint64_t own_faces = 0, own_vertices = 0;  // each placed mesh counted once
};

Counts count_placements(const ImportedScene& scene, const std::vector<const SceneMesh*>& meshes) {
    Counts counts;
    counts.copies.assign(meshes.size(), 0);
    for (const SceneNode& node : scene.nodes) {
        for (const std::uint32_t m : node.meshes)
            ++counts.copies[m];
    }
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        if (counts.copies[m] == 0)
            continue;
        const SceneMesh& mesh = *meshes[m];
        counts.placed_faces = saturating_add(
            counts.placed_faces, saturating_product(counts.copies[m], mesh.triangle_count()));
        counts.placed_vertices = saturating_add(
            counts.placed_vertices, saturating_product(counts.copies[m], mesh.vertex_count()));
        counts.own_faces += mesh.triangle_count();
        counts.own_vertices += mesh.vertex_count();
    }
    return counts;
}

// Placing copies may make as much as the file holds, or up to the limit.
bool within_bounds(const Counts& counts, std::uint64_t limit) {
    return counts.placed_faces <= std::max(limit, counts.own_faces) &&
           counts.placed_vertices <= std::max(limit, counts.own_vertices);
}

// The mesh simplified towards `target_faces`, keeping only the vertices
// its faces still use, in the order first used.
SceneMesh simplified_mesh(const SceneMesh& mesh, std::size_t target_faces) {
    const std::vector<std::uint32_t> faces =
        simplified_faces(mesh.positions, mesh.triangles, target_faces);
    SceneMesh result;
    result.name = mesh.name;
    constexpr std::uint32_t UNUSED = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> renumbered(mesh.vertex_count(), UNUSED);
    for (const std::uint32_t v : faces) {
        if (renumbered[v] == UNUSED) {
            renumbered[v] = static_cast<std::uint32_t>(result.vertex_count());
            result.positions.insert(result.positions.end(), mesh.positions.begin() + v * 3,
                                    mesh.positions.begin() + (v + 1) * 3);
        }
        result.triangles.push_back(renumbered[v]);
    }
    return result;
}

// "the file places 2000 copies of a 20000-face mesh: 40000000 faces ..."
std::string too_many_copies(const Counts& counts, const std::vector<const SceneMesh*>& meshes,
                            std::uint64_t limit) {
    std::size_t largest = 0;
    std::uint64_t largest_faces = 0;
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        const std::uint64_t faces =
            saturating_product(counts.copies[m], meshes[m]->triangle_count());
        if (faces >= largest_faces) {
            largest = m;
            largest_faces = faces;
        }
    }
    return "the file places " + std::to_string(counts.copies[largest]) + " copies of a " +
           std::to_string(meshes[largest]->triangle_count()) +
           "-face mesh: " + std::to_string(counts.placed_faces) + " faces in all, more than the " +
           std::to_string(limit) + " the converter places even with each mesh simplified";
}

// A node's own name names its mesh, unless the node holds several meshes
// (a multi-material part, split by material) whose own names tell them
// apart. A name ends at its first NUL, as a C string.
std::string object_name(const SceneNode& node, const SceneMesh& mesh) {
    const bool mesh_named = !mesh.name.empty();
    if (!node.name.empty() && (node.meshes.size() == 1 || !mesh_named))
        return node.name.c_str();
    return mesh_named ? mesh.name.c_str() : node.name.c_str();
}

Transform local_transform(const SceneNode& node) {
    aiMatrix4x4 matrix;
    for (int row = 0; row < MATRIX_SIDE; ++row) {
        for (int column = 0; column < MATRIX_SIDE; ++column)
            matrix[row][column] = node.transform[row * MATRIX_SIDE + column];
    }
    return static_cast<Transform>(matrix);
}

bool add_instance(const SceneNode& node, const SceneMesh& mesh, const Transform& transform,
                  ConvertedModel& model, std::string& reason) {
    ModelObject object;
    object.name = object_name(node, mesh);
    object.positions.reserve(mesh.positions.size());
    for (std::size_t i = 0; i < mesh.positions.size(); i += 3) {
        const float* v = &mesh.positions[i];
        const aiVector3t<double> p = transform * aiVector3t<double>(v[0], v[1], v[2]);
        for (const double coordinate : {p.x, p.y, p.z}) {
            const float rounded = static_cast<float>(coordinate);
            if (!std::isfinite(rounded)) {
                reason = "a vertex of \"" + object.name +
                         "\" has a coordinate that is not a finite number";
                return false;
            }
            object.positions.push_back(rounded);
        }
    }
    // A mirroring transform turns the surface inside out; swapping two
    // corners of every face turns it back, so the outside stays the side
    // the corners run anticlockwise around.
    const bool mirrored = transform.Determinant() < 0.0;
    object.indices.reserve(mesh.triangles.size());
    for (std::size_t f = 0; f < mesh.triangles.size(); f += TRIANGLE_CORNERS) {
        const std::uint32_t* corners = &mesh.triangles[f];
        object.indices.push_back(corners[0]);
        object.indices.push_back(corners[mirrored ? 2 : 1]);
        object.indices.push_back(corners[mirrored ? 1 : 2]);
    }
    if (!object.indices.empty())
        model.objects.push_back(std::move(object));
    return true;
}

}  // namespace

bool place_meshes(const ImportedScene& scene, const PlacementLimits& limits, ConvertedModel& model,
                  PlacementReport& report, std::string& reason) {
    std::vector<const SceneMesh*> meshes;
    for (const SceneMesh& mesh : scene.meshes)
        meshes.push_back(&mesh);
    Counts counts = count_placements(scene, meshes);
    report.placed_faces = counts.placed_faces;
    std::vector<SceneMesh> simplified;
    if (!within_bounds(counts, limits.placed_faces)) {
        // Each repeated mesh gets its share of the face target, in
        // proportion to the faces its copies make.
        simplified.reserve(meshes.size());
        for (std::size_t m = 0; m < meshes.size(); ++m) {
            if (counts.copies[m] < 2)
                continue;
            const std::uint64_t share =
                saturating_product(meshes[m]->triangle_count(), limits.face_target) /
                std::max<std::uint64_t>(counts.placed_faces, 1);
            simplified.push_back(simplified_mesh(
                *meshes[m], static_cast<std::size_t>(std::max<std::uint64_t>(share, 1))));
            meshes[m] = &simplified.back();
        }
        report.copies_simplified = true;
        counts = count_placements(scene, meshes);
        if (!within_bounds(counts, limits.placed_faces)) {
            reason = too_many_copies(counts, meshes, limits.placed_faces);
            return false;
        }
    }
    std::vector<Transform> transforms(scene.nodes.size());
    for (std::size_t n = 0; n < scene.nodes.size(); ++n) {
        const SceneNode& node = scene.nodes[n];
        const Transform& parent = node.parent == NO_PARENT ? Transform() : transforms[node.parent];
        transforms[n] = parent * local_transform(node);
        for (const std::uint32_t m : node.meshes) {
            if (!add_instance(node, *meshes[m], transforms[n], model, reason))
                return false;
        }
    }
    return true;
}
