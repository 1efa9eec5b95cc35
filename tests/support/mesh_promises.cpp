/*
 * Checks a Mesh against the loader's promises in a fixed order and reports the first one broken,
 * together with the entry that breaks it. Counts and array pointers are checked first, because the
 * later loops index the arrays by those counts. Then comes each vertex with its normal, each
 * material against default_material(), and each face's indices, normal, material and ordering. A
 * normal passes if it is exactly zero or within 1e-5 of unit length.
 */
#include "support/mesh_promises.h"

#include <cmath>

#include "loader/asc_format.h"

namespace {

// The bounding-box diagonal is 500 and every vertex lies in the box.
constexpr float LARGEST_COORDINATE = 500.0f;
constexpr double UNIT_LENGTH_TOLERANCE = 1e-5;

bool is_zero(const Vec3f& v) {
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

bool is_unit_or_zero(const Vec3f& v) {
    if (is_zero(v))
        return true;
    // The length is summed in double, so squaring a large finite float component cannot overflow
    // to infinity.
    const double length = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    return std::fabs(length - 1.0) <= UNIT_LENGTH_TOLERANCE;
}

bool within_diagonal(const Vec3f& v) {
    return std::fabs(v.x) <= LARGEST_COORDINATE && std::fabs(v.y) <= LARGEST_COORDINATE &&
           std::fabs(v.z) <= LARGEST_COORDINATE;
}

// A material counts as default only if all four fields match; any other field is not compared.
bool is_default_material(const MeshMaterial& m, const MeshMaterial& d) {
    return m.color == d.color && m.texture == d.texture && m.opacity == d.opacity &&
           m.flags == d.flags;
}

// Counts are bounded by SCRATCH_ENTRIES and OBJECT_STARTS_CAPACITY before any array is read, and a
// zero count allows a null array.
std::optional<BrokenPromise> broken_by_counts_or_arrays(const Mesh& mesh) {
    if (mesh.vertex_count < 0 || mesh.vertex_count > SCRATCH_ENTRIES)
        return BrokenPromise{"vertex count", -1};
    if (mesh.face_count < 0 || mesh.face_count > SCRATCH_ENTRIES)
        return BrokenPromise{"face count", -1};
    if (mesh.material_count < 0 || mesh.material_count > OBJECT_STARTS_CAPACITY)
        return BrokenPromise{"material count", -1};
    if (mesh.vertex_count > 0 && (mesh.vertices == nullptr || mesh.vertex_normals == nullptr))
        return BrokenPromise{"vertex arrays", -1};
    if (mesh.face_count > 0 && mesh.faces == nullptr)
        return BrokenPromise{"face array", -1};
    return std::nullopt;
}

// Finiteness is tested first: a NaN fails every fabs comparison and would otherwise be reported as
// lying outside the diagonal.
std::optional<BrokenPromise> broken_by_vertex(const Mesh& mesh, int i) {
    const Vec3f& v = mesh.vertices[i];
    if (!is_finite(v))
        return BrokenPromise{"finite vertex", i};
    if (!within_diagonal(v))
        return BrokenPromise{"vertex within the diagonal", i};
    if (!is_finite(mesh.vertex_normals[i]))
        return BrokenPromise{"finite vertex normal", i};
    if (!is_unit_or_zero(mesh.vertex_normals[i]))
        return BrokenPromise{"unit vertex normal", i};
    return std::nullopt;
}

std::optional<BrokenPromise> broken_by_face(const Mesh& mesh, int k) {
    const MeshFace& face = mesh.faces[k];
    // A corner may be NO_VERTEX_INDEX; any other index must name a vertex from 0 to vertex_count -
    // 1.
    for (int index : face.v) {
        if (index != NO_VERTEX_INDEX && (index < 0 || index >= mesh.vertex_count))
            return BrokenPromise{"face index is a vertex or NO_VERTEX_INDEX", k};
    }
    if (!is_finite(face.normal))
        return BrokenPromise{"finite face normal", k};
    if (!is_unit_or_zero(face.normal))
        return BrokenPromise{"unit face normal", k};
    // A face that face_is_usable rejects must carry a zero normal, not a stale or invented one.
    if (!face_is_usable(face, mesh.vertex_count) && !is_zero(face.normal))
        return BrokenPromise{"unusable face has no normal", k};
    // With no materials every face must use material 0; otherwise the material must lie below
    // material_count.
    if (mesh.material_count == 0 ? face.material != 0 : face.material >= mesh.material_count)
        return BrokenPromise{"face material", k};
    // Materials never decrease from face to face: 0, 0, 1, 1 passes, while 0, 1, 0 fails at face
    // 2.
    if (k > 0 && face.material < mesh.faces[k - 1].material)
        return BrokenPromise{"materials ascend", k};
    return std::nullopt;
}

}  // namespace

std::optional<BrokenPromise> first_broken_promise(const Mesh& mesh) {
    if (auto broken = broken_by_counts_or_arrays(mesh))
        return broken;
    for (int i = 0; i < mesh.vertex_count; ++i) {
        if (auto broken = broken_by_vertex(mesh, i))
            return broken;
    }
    // Each material must equal default_material(); materials are checked before faces, so a mesh
    // failing both reports the material.
    const MeshMaterial defaults = default_material();
    for (int i = 0; i < mesh.material_count; ++i) {
        if (!is_default_material(mesh.materials[i], defaults))
            return BrokenPromise{"default material", i};
    }
    for (int k = 0; k < mesh.face_count; ++k) {
        if (auto broken = broken_by_face(mesh, k))
            return broken;
    }
    return std::nullopt;
}

std::string describe(const BrokenPromise& broken) {
    return std::string("broken promise: ") + broken.promise + " (entry " +
           std::to_string(broken.entry) + ")";
}

// Any NaN or infinity in a single component makes the whole vector non-finite.
bool is_finite(const Vec3f& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
