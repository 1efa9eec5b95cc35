// Which 3D Studio ASCII file a front end reads: the bundled ship, a .asc
// the user names, or any other model converted once by shiprain-model into
// the user's cache and reused while the source stays as it was.
#pragma once

#include <sys/types.h>

#include <string>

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

// The file to read for `requested` (empty: the bundled ship). False with a
// one-line `error` (without the program's name) when there is none: the
// file cannot be read, or cannot be converted.
bool model_to_read(const std::string& requested, const ModelPlaces& places,
                   const std::string& cache_dir, std::string& asc_path, std::string& error);

// The converted copy of `source` in `cache_dir` (model_cache.h): reused
// when a sound one was made from the source as it is now (same path, size,
// modification and change times, and file), else made with `converter`,
// and the entries of earlier states of the source removed. `converted`
// says which happened. A source the converter refused is remembered: the
// next call fails at once with the same line until the source changes.
bool cached_conversion(const std::string& source, const std::string& cache_dir,
                       const std::string& converter, std::string& asc_path, bool& converted,
                       std::string& error);

// The converter's process id while one runs, else 0: a signal that ends
// the front end ends it too.
pid_t running_converter();
