// STUB: replaced by the surface-normal implementation.
#include "mesh/mesh.h"
void Mesh::compute_normals() {}
