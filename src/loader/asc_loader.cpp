// load_model: the scratch columns obtained first, then the file read and
// the Mesh assembled, then the columns given back. Owns the scratch space
// and the file handle; the format and the assembly live beside it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "loader/asc_loader.h"
#include "loader/asc_reader.h"
#include "util/program.h"
#include "util/regular_file.h"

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

// Opens `path` for reading if it is a regular file; otherwise nullptr with
// errno set (EISDIR for a folder, ENXIO for a FIFO, a socket or a device),
// which the open-failure message then names.
std::FILE* open_model_file(const char* path) {
    struct stat status {};
    const int fd = open_regular_file(path, status);
    if (fd < 0)
        return nullptr;
    if (std::FILE* file = fdopen(fd, MODEL_OPEN_MODE))
        return file;
    const int error = errno;
    close(fd);
    errno = error;
    return nullptr;
}

template <typename T>
void give_back_column(T*& column, const LoaderMemory& memory) {
    if (column != nullptr)
        memory.give_back(column);
    column = nullptr;
}

void report_cut(const AscTally& tally) {
    if (tally.dropped_vertices == 0 && tally.dropped_faces == 0 && tally.unrecorded_objects == 0) {
        return;
    }
    std::fprintf(stderr,
                 "%s: model cut to %d vertices, %d faces and %d objects: %lld vertices and "
                 "%lld faces dropped, the faces of %lld more objects kept with the last one\n",
                 program_name(), SCRATCH_ENTRIES, SCRATCH_ENTRIES, OBJECT_STARTS_CAPACITY,
                 tally.dropped_vertices, tally.dropped_faces, tally.unrecorded_objects);
}

void assemble_and_give_back(Mesh& mesh, ScratchColumns& scratch, const AscTally& tally,
                            const LoaderMemory& memory) {
    report_cut(tally);
    assemble_mesh(mesh, scratch, tally, memory);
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
    std::FILE* file = open_model_file(path);
    if (file == nullptr) {
        // The process ends here; the scratch columns go with it.
        std::perror(OPEN_FAILURE_MESSAGE);
        std::exit(OPEN_FAILURE_STATUS);
    }
    AscTally tally;
    read_asc(file, scratch, tally);
    std::fclose(file);
    assemble_and_give_back(mesh, scratch, tally, memory);
}

void load_model_from_stream(Mesh& mesh, std::FILE* file, const LoaderMemory& memory) {
    ScratchColumns scratch;
    if (!obtain_scratch(scratch, memory))
        return;
    AscTally tally;
    read_asc(file, scratch, tally);
    assemble_and_give_back(mesh, scratch, tally, memory);
}

void load_model(Mesh& mesh, const char* path) {
    load_model(mesh, path, heap_memory());
}

void load_model_from_stream(Mesh& mesh, std::FILE* file) {
    load_model_from_stream(mesh, file, heap_memory());
}
