// Turning the scratch columns into the Mesh: the model centred on the
// origin and scaled to a 500-unit bounding-box diagonal, its faces with the
// object each belongs to, one default material per object, the normals.
// Knows nothing of the file format.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "loader/asc_reader.h"
#include "util/program.h"

namespace {

constexpr double MODEL_DIAGONAL = 500.0;
constexpr double CENTRE_FACTOR = -0.5;

// Finite doubles below this in magnitude round to a finite float; from it
// on, rounding to nearest gives infinity (FLT_MAX plus half its last unit).
constexpr double FLOAT_OVERFLOW_THRESHOLD = 0x1.ffffffp+127;

// The result of one single-precision operation whose operands are floats,
// computed in double as `exact`: rounding it once gives the float
// operation's own result (double has more than twice float's precision).
// Where that result would overflow, the double is kept instead, so a model
// spanning most of the float range still ends up finite.
double single_precision(double exact) {
    if (std::fabs(exact) < FLOAT_OVERFLOW_THRESHOLD)
        return static_cast<float>(exact);
    return exact;
}

// The scale that brings the bounding-box diagonal to 500, as the float
// expression 500 / sqrt(dx * dx + dy * dy + dz * dz) gives it.
double model_scale(const AscTally& tally) {
    const double dx = single_precision(static_cast<double>(tally.x_max) - tally.x_min);
    const double dy = single_precision(static_cast<double>(tally.y_max) - tally.y_min);
    const double dz = single_precision(static_cast<double>(tally.z_max) - tally.z_min);
    const double squares =
        single_precision(single_precision(single_precision(dx * dx) + single_precision(dy * dy)) +
                         single_precision(dz * dz));
    const double diagonal = single_precision(std::sqrt(squares));
    if (diagonal > 0.0)
        return single_precision(MODEL_DIAGONAL / diagonal);
    // Extents so small that their float squares vanish: the same diagonal
    // in double. The scale may then exceed float, the scaled vertices not.
    const double fine_diagonal = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (fine_diagonal > 0.0)
        return MODEL_DIAGONAL / fine_diagonal;
    // A single point (one vertex, or all equal): every vertex is the centre
    // and lands on the origin whatever the scale; 0 keeps it finite.
    return 0.0;
}

double centre_offset(float low, float high) {
    return single_precision(single_precision(static_cast<double>(high) + low) * CENTRE_FACTOR);
}

// Every vertex lies inside the bounding box, so offset and scale bring it
// within 500 of the origin and the final rounding to float cannot overflow.
float normalised(float value, double offset, double scale) {
    return static_cast<float>(single_precision(offset + value) * scale);
}

int vertex_index_or_none(int index, int vertex_count) {
    return index >= 0 && index < vertex_count ? index : NO_VERTEX_INDEX;
}

// No block for an empty array: a null pointer is the Mesh's empty array.
template <typename T>
bool obtain_array(int count, const LoaderMemory& memory, T*& array) {
    array = nullptr;
    if (count <= 0)
        return true;
    array = static_cast<T*>(memory.obtain(sizeof(T) * static_cast<std::size_t>(count)));
    return array != nullptr;
}

template <typename T>
void give_back_array(T*& array, const LoaderMemory& memory) {
    if (array != nullptr)
        memory.give_back(array);
    array = nullptr;
}

}  // namespace

void assemble_mesh(Mesh& mesh, const ScratchColumns& scratch, const AscTally& tally,
                   const LoaderMemory& memory) {
    Vec3f* vertices = nullptr;
    Vec3f* vertex_normals = nullptr;
    MeshFace* faces = nullptr;
    const bool vertices_obtained = obtain_array(tally.vertex_count, memory, vertices);
    const bool normals_obtained = obtain_array(tally.vertex_count, memory, vertex_normals);
    const bool faces_obtained = obtain_array(tally.face_count, memory, faces);
    if (!vertices_obtained || !normals_obtained || !faces_obtained) {
        give_back_array(vertices, memory);
        give_back_array(vertex_normals, memory);
        give_back_array(faces, memory);
        std::fprintf(stderr,
                     "%s: cannot allocate the model's mesh arrays (%d vertices, "
                     "%d faces); running without a model\n",
                     program_name(), tally.vertex_count, tally.face_count);
        return;
    }
    // Normals start at zero: compute_normals skips meshes without faces
    // (or vertices) and unusable faces, and nothing indeterminate may stay.
    if (vertex_normals != nullptr) {
        std::memset(vertex_normals, 0,
                    sizeof(Vec3f) * static_cast<std::size_t>(tally.vertex_count));
    }
    mesh.vertex_count = tally.vertex_count;
    mesh.face_count = tally.face_count;
    mesh.vertices = vertices;
    mesh.vertex_normals = vertex_normals;
    mesh.faces = faces;

    // The offset is added before scaling.
    const double cx = centre_offset(tally.x_min, tally.x_max);
    const double cy = centre_offset(tally.y_min, tally.y_max);
    const double cz = centre_offset(tally.z_min, tally.z_max);
    const double scale = model_scale(tally);
    for (int i = 0; i < tally.vertex_count; ++i) {
        vertices[i] =
            Vec3f{normalised(scratch.x[i], cx, scale), normalised(scratch.y[i], cy, scale),
                  normalised(scratch.z[i], cz, scale)};
    }

    if (mesh.materials != nullptr) {
        for (int i = 0; i < tally.object_count; ++i)
            mesh.materials[i] = mesh.materials[0];
        mesh.material_count = tally.object_count;
    } else {
        mesh.material_count = 0;
    }

    // `object` moves on at most one object per face, so objects that begin
    // at the same face (a light, a camera: no faces of their own) are
    // passed one face at a time.
    int object = 0;
    for (int k = 0; k < tally.face_count; ++k) {
        if (object + 1 < tally.object_count && tally.object_starts[object + 1] <= k)
            ++object;
        MeshFace& face = faces[k];
        face.v[0] = vertex_index_or_none(scratch.a[k], tally.vertex_count);
        face.v[1] = vertex_index_or_none(scratch.b[k], tally.vertex_count);
        face.v[2] = vertex_index_or_none(scratch.c[k], tally.vertex_count);
        face.normal = Vec3f{0.0f, 0.0f, 0.0f};
        // Fewer than 256 objects are recorded, so the index fits the byte.
        face.material = static_cast<unsigned char>(object);
    }

    mesh.compute_normals();
}
