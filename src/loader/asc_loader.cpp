// load_model: the scratch columns obtained first, then the file read and
// the Mesh assembled, then the columns given back. Owns the scratch space
// and the file handle; the format and the assembly live beside it.
#include <cstdio>
#include <cstdlib>

#include "loader/asc_loader.h"
#include "loader/asc_reader.h"

namespace {

constexpr const char* OPEN_FAILURE_MESSAGE = "Impossible d'ouvrir le fichier en lecture";
constexpr int OPEN_FAILURE_STATUS = -2;

constexpr std::size_t FLOAT_COLUMN_BYTES = sizeof(float) * SCRATCH_ENTRIES;
constexpr std::size_t INT_COLUMN_BYTES = sizeof(int) * SCRATCH_ENTRIES;

void* obtain_from_heap(std::size_t bytes) {
    return std::malloc(bytes);
}
void give_back_to_heap(void* block) {
    std::free(block);
}

const LoaderMemory HEAP_MEMORY{obtain_from_heap, give_back_to_heap};

template <typename T>
void give_back_column(T*& column, const LoaderMemory& memory) {
    if (column != nullptr)
        memory.give_back(column);
    column = nullptr;
}

void report_cut(const AscModel& model) {
    if (model.dropped_vertices == 0 && model.dropped_faces == 0 && model.unrecorded_objects == 0) {
        return;
    }
    std::fprintf(stderr,
                 "shiprain: model cut to %d vertices, %d faces and %d objects: %lld vertices and "
                 "%lld faces dropped, the faces of %lld more objects kept with the last one\n",
                 SCRATCH_ENTRIES, SCRATCH_ENTRIES, OBJECT_STARTS_CAPACITY, model.dropped_vertices,
                 model.dropped_faces, model.unrecorded_objects);
}

void assemble_and_give_back(Mesh& mesh, ScratchColumns& scratch, const AscModel& model,
                            const LoaderMemory& memory) {
    report_cut(model);
    assemble_mesh(mesh, scratch, model, memory);
    give_back_scratch(scratch, memory);
}

}  // namespace

const LoaderMemory& heap_memory() {
    return HEAP_MEMORY;
}

bool obtain_scratch(ScratchColumns& scratch, const LoaderMemory& memory) {
    // All six are requested before any is tested.
    scratch.x = static_cast<float*>(memory.obtain(FLOAT_COLUMN_BYTES));
    scratch.y = static_cast<float*>(memory.obtain(FLOAT_COLUMN_BYTES));
    scratch.z = static_cast<float*>(memory.obtain(FLOAT_COLUMN_BYTES));
    scratch.a = static_cast<int*>(memory.obtain(INT_COLUMN_BYTES));
    scratch.b = static_cast<int*>(memory.obtain(INT_COLUMN_BYTES));
    scratch.c = static_cast<int*>(memory.obtain(INT_COLUMN_BYTES));
    if (scratch.x != nullptr && scratch.y != nullptr && scratch.z != nullptr &&
        scratch.a != nullptr && scratch.b != nullptr && scratch.c != nullptr) {
        return true;
    }
    give_back_scratch(scratch, memory);
    return false;
}

void give_back_scratch(ScratchColumns& scratch, const LoaderMemory& memory) {
    give_back_column(scratch.x, memory);
    give_back_column(scratch.y, memory);
    give_back_column(scratch.z, memory);
    give_back_column(scratch.a, memory);
    give_back_column(scratch.b, memory);
    give_back_column(scratch.c, memory);
}

void load_model(Mesh& mesh, const char* path, const LoaderMemory& memory) {
    ScratchColumns scratch;
    // Without scratch space the program runs on with the empty mesh, and
    // the file is never opened.
    if (!obtain_scratch(scratch, memory))
        return;
    std::FILE* file = std::fopen(path, MODEL_OPEN_MODE);
    if (file == nullptr) {
        // The process ends here; the scratch columns go with it.
        std::perror(OPEN_FAILURE_MESSAGE);
        std::exit(OPEN_FAILURE_STATUS);
    }
    AscModel model;
    read_asc(file, scratch, model);
    std::fclose(file);
    assemble_and_give_back(mesh, scratch, model, memory);
}

void load_model_from_stream(Mesh& mesh, std::FILE* file, const LoaderMemory& memory) {
    ScratchColumns scratch;
    if (!obtain_scratch(scratch, memory))
        return;
    AscModel model;
    read_asc(file, scratch, model);
    assemble_and_give_back(mesh, scratch, model, memory);
}

void load_model(Mesh& mesh, const char* path) {
    load_model(mesh, path, heap_memory());
}

void load_model_from_stream(Mesh& mesh, std::FILE* file) {
    load_model_from_stream(mesh, file, heap_memory());
}
