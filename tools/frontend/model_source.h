// Which 3D Studio ASCII file a front end reads: the bundled ship, a .asc
// the user names, or any other model converted once by shiprain-model into
// the user's cache and reused while the source stays as it was.
#pragma once

#include <sys/types.h>

#include <string>

#include "model_cache.h"

// The bundled ship and the converter, found relative to the program so an
// installed tree may be moved: beside it, or under share/ and bin/ of the
// folder one or two levels up (bin/ and libexec/xscreensaver/ of a prefix;
// the build folder holds share/shiprain/ itself).
struct ModelPlaces {
    std::string bundled_model;  // empty when not found
    std::string converter;      // a path, or the bare name for a PATH search
};
ModelPlaces find_model_places(const std::string& program_path);

// $XDG_CACHE_HOME/shiprain, or ~/.cache/shiprain when that is unset, empty
// or not absolute. Not created here.
std::string model_cache_dir();

// Whether `path` names a .asc file (any case), which is read as it is;
// any other is converted.
bool has_asc_extension(const std::string& path);

// A model file open for reading: the very file that was found and checked.
// The front end reads the model through `fd`, so a name that stands for
// another file by then (a source replaced, a copy swapped for a link) or
// for none is never what it shows.
struct ModelFile {
    std::string path;   // where it was found: the file named, the bundled ship, the cache's copy
    std::string shown;  // the model as the user named it, for messages (not yet printable)
    int fd = -1;

    ModelFile() = default;
    ~ModelFile();
    ModelFile(ModelFile&& other) noexcept;
    ModelFile& operator=(ModelFile&& other) noexcept;
    ModelFile(const ModelFile&) = delete;
    ModelFile& operator=(const ModelFile&) = delete;
};

// The file to read for `requested` (empty: the bundled ship), open in
// `model`. False with a one-line `error` (without the program's name)
// when there is none: the file cannot be read, or cannot be converted.
bool model_to_read(const std::string& requested, const ModelPlaces& places,
                   const std::string& cache_dir, ModelFile& model, std::string& error);

// The converted copy of `source` in `cache_dir` (model_cache.h), open in
// `model`: reused when a sound one was made from the source as it is now
// (same path, size, modification and change times, and file), else made
// with `converter`, and the entries of earlier states of the source
// removed. `converted` says which happened. A source the converter refused
// for what it is is remembered: the next call fails at once with the same
// line until the source changes; a conversion that failed for anything
// else (a full disk, a signal, a time-out) is tried again next time.
bool cached_conversion(const std::string& source, const std::string& cache_dir,
                       const std::string& converter, ModelFile& model, bool& converted,
                       std::string& error, const CacheBounds& bounds = CacheBounds());

// True when `model` reads as a mesh with faces, as the loader reads it.
bool model_has_faces(const ModelFile& model);

// "<model>: no faces to show in the model", printable.
std::string no_faces_line(const ModelFile& model);

// A path that opens the file `model` holds open, whatever its name has
// become ("/proc/self/fd/N", checked to reach the same file), for a loader
// that takes a path; the descriptor then stays open for the process's life.
// Where that does not work (no /proc), the file's own path.
std::string path_to_open_file(ModelFile&& model);

// The converter's process id while one runs, else 0: a signal that ends
// the front end ends it too.
pid_t running_converter();
