// The Mesh's life cycle: construction, reset and release. The Mesh owns
// its four arrays; each is freed here and nowhere else.
#include <cstdlib>

#include "mesh/mesh.h"

namespace {

constexpr int DEFAULT_RED = 255;
constexpr int DEFAULT_GREEN = 255;
constexpr int DEFAULT_BLUE = 0;

template <typename T>
void free_array(T*& array) {
    if (array != nullptr)
        std::free(array);
    array = nullptr;
}

}  // namespace

MeshMaterial default_material() {
    MeshMaterial material;
    // Packed as makecol32 would, in the library's 32-bit pixel layout.
    material.color = (DEFAULT_RED << _rgb_r_shift_32) | (DEFAULT_GREEN << _rgb_g_shift_32) |
                     (DEFAULT_BLUE << _rgb_b_shift_32);
    material.texture = 0;
    material.opacity = 1;
    material.flags = 0;
    return material;
}

Mesh::Mesh()
    : materials(static_cast<MeshMaterial*>(std::malloc(sizeof(MeshMaterial) * MATERIAL_CAPACITY))),
      material_count(1),
      vertex_count(0),
      face_count(0),
      vertices(nullptr),
      vertex_normals(nullptr),
      faces(nullptr) {
    if (materials != nullptr)
        materials[0] = default_material();
}

void Mesh::reset() {
    free_array(vertices);
    free_array(vertex_normals);
    free_array(faces);
    vertex_count = 0;
    face_count = 0;
    material_count = 1;
    if (materials != nullptr)
        materials[0] = default_material();
}

void Mesh::release() {
    free_array(materials);
    free_array(vertices);
    free_array(vertex_normals);
    free_array(faces);
    vertex_count = 0;
    face_count = 0;
}
