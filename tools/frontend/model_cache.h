// The user's cache of converted models. The folder is opened once, without
// following a link, and every name in it is opened from the folder's
// descriptor, again without following links: whatever stands in the cache,
// the front end reads and writes only files of its own there. A folder
// that others may write in is refused: they could put a copy of their own
// in a model's place.
//
// An entry is named by its source and the source's state ("<stem>"):
//   <stem>.asc     the converted model, written by shiprain-model;
//   <stem>.sum     the hash of the .asc's bytes and the source's path,
//                  written once it was converted and loaded, so a copy
//                  damaged or replaced since is known; its modification
//                  time is the entry's last use;
//   <stem>.failed  the reason the source in that state could not be
//                  converted, and the source's path, so the next start
//                  fails at once with it;
//   <stem>.lock    held (flock) by the front end that looks up, converts
//                  or removes the entry, so that several front ends started
//                  together (a saver on each screen) never undo each
//                  other's work.
// The folder is kept below a size, the least recently used entries out
// first, and entries whose source is gone are dropped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

// True when `stream` (closed here; null: false) reads as a model with
// faces, as a front end's loader will read it.
bool stream_has_faces(std::FILE* stream);

// Bounds of the cache as a whole, and how often it is swept.
struct CacheBounds {
    std::uint64_t bytes = 256u << 20;
    std::time_t sweep_interval_seconds = 60 * 60;
};

class ModelCache {
  public:
    ModelCache() = default;
    ~ModelCache();
    ModelCache(const ModelCache&) = delete;
    ModelCache& operator=(const ModelCache&) = delete;

    // Opens `folder`, making it (mode 0700, and its parents) when it is
    // missing. The mode of a folder that exists is left as it is. False
    // with `error` set when it cannot be made or opened, or is a symbolic
    // link, no folder, another user's, or one that others may write in.
    bool open(const std::string& folder, std::string& error);

    // At most once in `bounds.sweep_interval_seconds` (whichever front end
    // comes first; none waits for another's sweep), and for a bounded
    // time: drops entries whose source is gone, then the least recently
    // used entries until the folder holds `bounds.bytes` at most, and the
    // temporary files a converter killed in the middle left behind (those
    // old enough that no conversion can still be writing them). An entry
    // another front end holds is left alone.
    void sweep_now_and_then(const CacheBounds& bounds = CacheBounds());

    // Holds the entry `stem` for this front end until release() or the
    // cache's end, waiting while another holds it. False with `error` when
    // its lock cannot be made.
    bool hold(const std::string& stem, std::string& error);
    void release();

    enum class Holds { copy, failure, blocked, nothing };

    // What the cache holds for the held `stem`: a sound converted copy (a
    // regular file of ours, unchanged since it was made, that loads with
    // faces; `copy_fd` is that file, open, the one checked, and its use is
    // noted), else a remembered failure (its line in `line`), else nothing
    // usable: then whatever stood at the copy's name is gone, so a
    // conversion can put a fresh copy there; or `blocked` when something
    // there cannot be removed (a folder with files in it: `line` says so).
    Holds look_up(const std::string& stem, int& copy_fd, std::string& line);

    // Where the converter writes the copy for `stem`.
    std::string copy_path(const std::string& stem) const;

    enum class Kept { kept, missing, no_faces, not_written };

    // After a conversion of `source`: keeps the copy for the held `stem`
    // when it loads with faces (writing its .sum), with `copy_fd` the copy
    // as checked; else says why not (`error` set for not_written).
    Kept keep(const std::string& stem, const std::string& source, int& copy_fd, std::string& error);

    // Remembers that `source` in the state `stem` could not be converted,
    // and why.
    void remember_failure(const std::string& stem, const std::string& source,
                          const std::string& failure);

    // Removes every entry of the source `source_key` but `stem` (those no
    // other front end holds).
    void drop_other_states(const std::string& source_key, const std::string& stem);

  private:
    int folder_fd_ = -1;
    int held_fd_ = -1;
    std::string held_stem_;
    std::string folder_;
};
