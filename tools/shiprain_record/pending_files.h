// The files of a recording appear whole or not at all: they are written
// into a hidden folder of their own beside their final place and moved
// there, all of them, only once every one is complete. Until then a stop
// signal, a failure or the process's exit removes them; a folder left by a
// process that could not remove it (SIGKILL) is removed by the next
// recording into the same place, once its owner is gone.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

class PendingFiles {
  public:
    PendingFiles() = default;
    ~PendingFiles();  // removes what was not committed
    PendingFiles(const PendingFiles&) = delete;
    PendingFiles& operator=(const PendingFiles&) = delete;

    // Removes the hidden folders of recordings into `folder` whose process
    // is gone, then makes this one's. With `make_folder`, `folder` itself
    // is made first when it is missing (its parent must exist; a link in
    // its place is not followed), and removed again unless the recording
    // is committed. False with the reason (one line) when it cannot be
    // made there.
    bool open(const std::string& folder, bool make_folder, std::string& reason);

    // Creates file number `index` (the next one: 0, 1, 2...) for writing.
    // Null with the reason when it cannot be created.
    std::FILE* create(long index, std::string& reason);

    // The name of file number `index` in the hidden folder, for a library
    // that opens its file itself.
    std::string path(long index) const;

    // Moves file i to final_name(i) for every file created, and removes
    // the hidden folder; signals wait meanwhile. Every final name is
    // checked first (check_final_name), so nothing moves when one would
    // fail. A file replaced is kept until every move is done: when a move
    // fails all the same, each name gets back what it held before. False
    // with the reason (naming the file).
    bool commit(const std::function<std::string(long)>& final_name, std::string& reason);

    // Removes every file and the folder.
    void discard();
};

// Whether a finished file can be moved to `name`: not a folder, not too
// long a name, not another user's file in a sticky folder such as /tmp
// (which only its owner may replace). False with the reason (one line,
// naming the file).
bool check_final_name(const std::string& name, std::string& reason);

// What a signal handler calls: removes the files of the open PendingFiles,
// if any, its folder, and the output folder it made. Async-signal-safe.
void remove_pending_files();
