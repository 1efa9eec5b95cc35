// STUB: replaced by the rasteriser.
#include "mesh/mesh.h"
void Mesh::draw(const Vec3f*, BITMAP*, MATRIX_f) const {}
