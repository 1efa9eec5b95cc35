// The user's cache of converted models. The folder is opened once, without
// following a link, and every name in it is opened from the folder's
// descriptor, again without following links: whatever stands in the cache,
// the front end reads and writes only files of its own there.
//
// An entry is named by its source and the source's state ("<stem>"):
//   <stem>.asc     the converted model, written by shiprain-model;
//   <stem>.sum     the hash of the .asc's bytes, written once it was
//                  converted and loaded, so a copy damaged or replaced since
//                  is known;
//   <stem>.failed  the reason the source in that state could not be
//                  converted, so the next start fails at once with it.
#pragma once

#include <string>

class ModelCache {
  public:
    ModelCache() = default;
    ~ModelCache();
    ModelCache(const ModelCache&) = delete;
    ModelCache& operator=(const ModelCache&) = delete;

    // Opens `folder`, making it (mode 0700, and its parents) when it is
    // missing. The mode of a folder that exists is left as it is. False
    // with `error` set when it cannot be made or opened, or is a symbolic
    // link, no folder, or another user's.
    bool open(const std::string& folder, std::string& error);

    enum class Holds { copy, failure, nothing };

    // What the cache holds for `stem`: a sound converted copy (a regular
    // file of ours, unchanged since it was made, that loads with faces), a
    // remembered failure (its line in `failure`), or nothing usable: then
    // whatever stood at the copy's name is gone, so a conversion can put a
    // fresh copy there.
    Holds look_up(const std::string& stem, std::string& failure);

    // Where the converter writes the copy for `stem`.
    std::string copy_path(const std::string& stem) const;

    // After a conversion: keeps the copy for `stem` when it loads with
    // faces (writing its .sum); false with `error` otherwise.
    bool keep(const std::string& stem, std::string& error);

    // Remembers that `stem` could not be converted, and why.
    void remember_failure(const std::string& stem, const std::string& failure);

    // Removes every entry of the source `source_key` but `stem`, and the
    // temporary files a converter killed in the middle left behind (those
    // old enough that no conversion can still be writing them).
    void sweep(const std::string& source_key, const std::string& stem);

  private:
    int folder_fd_ = -1;
    std::string folder_;
};
