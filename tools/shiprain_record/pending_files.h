// The files of a recording appear whole or not at all: they are written
// into a hidden folder of their own beside their final place and moved
// there, all of them, only once every one is complete. Until then a stop
// signal, a failure or the process's exit removes them.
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

    // Makes the hidden folder inside `folder`. False with the reason (one
    // line) when it cannot be made there.
    bool open(const std::string& folder, std::string& reason);

    // Creates file number `index` (the next one: 0, 1, 2...) for writing.
    // Null with the reason when it cannot be created.
    std::FILE* create(long index, std::string& reason);

    // The name of file number `index` in the hidden folder, for a library
    // that opens its file itself.
    std::string path(long index) const;

    // Moves file i to final_name(i) for every file created, replacing a
    // file of that name, and removes the hidden folder; stop signals wait
    // meanwhile. False with the reason (naming the file) when a move
    // fails: the files moved before it are removed again with the rest.
    bool commit(const std::function<std::string(long)>& final_name, std::string& reason);

    // Removes every file and the folder.
    void discard();
};

// What a stop-signal handler calls: removes the files of the open
// PendingFiles, if any, and its folder. Async-signal-safe.
void remove_pending_files();
