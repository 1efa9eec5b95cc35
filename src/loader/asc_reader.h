// The loader's inner steps, shared by its own files, the tests and the fuzz
// target: the six scratch columns, what reading the file leaves in them and
// beside them, and the assembly of the Mesh from that. The rest of the
// program uses asc_loader.h only.
#pragma once

#include <cstddef>
#include <cstdio>

#include "loader/asc_format.h"
#include "mesh/mesh.h"

// Not the largest floats: a model lying wholly beyond +-16777215 on an axis
// keeps this start value as its bound there, and is centred with it.
constexpr float BOUNDING_BOX_START = 16777215.0f;

struct ScratchColumns {
    float* x = nullptr;  // one entry per vertex read
    float* y = nullptr;
    float* z = nullptr;
    int* a = nullptr;  // one entry per face read: absolute vertex indices,
    int* b = nullptr;  // or NO_VERTEX_INDEX where the file gave none that fits
    int* c = nullptr;  // in an int
};

// The reader's tally: what reading the file leaves beside the scratch
// columns (the counts, where each object began, the bounds, and what the
// limits cut off). Not a model: the vertices and faces are in the columns.
struct AscTally {
    int vertex_count = 0;
    int face_count = 0;
    int object_count = 0;                            // named objects recorded in object_starts
    int object_starts[OBJECT_STARTS_CAPACITY] = {};  // face_count as each began
    int vertex_base = 0;  // vertex_count when the latest named object began
    float x_min = BOUNDING_BOX_START;
    float y_min = BOUNDING_BOX_START;
    float z_min = BOUNDING_BOX_START;
    float x_max = -BOUNDING_BOX_START;
    float y_max = -BOUNDING_BOX_START;
    float z_max = -BOUNDING_BOX_START;
    // What the limits above cut off; the rest of the file is read as usual.
    long long dropped_vertices = 0;
    long long dropped_faces = 0;
    long long unrecorded_objects = 0;
};

// Where the loader's blocks come from. Whatever `obtain` hands out must be
// releasable with std::free, because the mesh arrays pass to the Mesh,
// which frees them itself; `give_back` is how the loader returns a block.
// The tests swap in one that fails on demand and records the order.
struct LoaderMemory {
    void* (*obtain)(std::size_t bytes);
    void (*give_back)(void* block);
};

// malloc and free.
const LoaderMemory& heap_memory();

// Requests all six columns, in the order x, y, z, a, b, c, before testing
// any; if one failed, gives back those obtained and returns false.
bool obtain_scratch(ScratchColumns& scratch, const LoaderMemory& memory);

// Gives back every column held, in the order x, y, z, a, b, c.
void give_back_scratch(ScratchColumns& scratch, const LoaderMemory& memory);

// Reads the whole stream, a line piece of at most 99 characters at a time,
// into the columns and `tally`, which must hold its starting values.
void read_asc(std::FILE* file, const ScratchColumns& scratch, AscTally& tally);

// Centres the model on the origin, scales its bounding-box diagonal to 500,
// hands the vertex, normal and face arrays to the empty `mesh`, sets one
// default material per recorded object and computes the normals. If a mesh
// array cannot be obtained the mesh stays empty (a line on stderr says so).
void assemble_mesh(Mesh& mesh, const ScratchColumns& scratch, const AscTally& tally,
                   const LoaderMemory& memory);

// load_model and load_model_from_stream with the memory they draw on.
void load_model(Mesh& mesh, const char* path, const LoaderMemory& memory);
void load_model_from_stream(Mesh& mesh, std::FILE* file, const LoaderMemory& memory);
