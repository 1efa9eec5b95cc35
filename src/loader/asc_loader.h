// Loading the model: a 3D Studio ASCII export read into scratch columns,
// then centred, scaled to a 500-unit bounding-box diagonal and handed to
// the Mesh with its faces, materials and normals.
#pragma once

#include <cstdio>

#include "loader/asc_format.h"
#include "mesh/mesh.h"

// Fills the empty `mesh` from the file at `path`. A file that cannot be
// opened, or a path that is no regular file (a directory, FIFO, socket or
// device), ends the process (message on stderr, status -2); scratch space
// that cannot be obtained leaves the mesh empty and the file unopened.
// Any content is safe: what exceeds the limits is dropped, faces whose
// indices name no vertex are kept but never drawn, coordinates stay finite.
void load_model(Mesh& mesh, const char* path = MODEL_FILE_NAME);

// The same from a stream that is already open (left open), for callers
// whose model is not a file on disk.
void load_model_from_stream(Mesh& mesh, std::FILE* file);
