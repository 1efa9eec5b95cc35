// Opening a file only when it is a regular file, and never blocking on the
// way: a FIFO without a writer would hold open() for ever, a terminal or a
// device could be read without end, and a folder opens and reads as an
// empty file. Every program of ours opens the files it is named this way.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

// Read only, without blocking, never as the controlling terminal, closed
// across exec.
constexpr int NONBLOCKING_READ_FLAGS = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Keeps `fd`, opened with NONBLOCKING_READ_FLAGS (by open, openat or
// openat2), when it is a regular file: returns it, blocking again, with
// its status in `status`. Otherwise closes it and returns -1 with errno
// EISDIR for a folder, ENXIO for anything else that is no regular file (a
// FIFO, a socket, a device: what open() itself says for special files it
// cannot open as asked) or fstat's own error; `status` still tells what the
// file was (all zero when fstat failed).
int keep_if_regular(int fd, struct stat& status);

// `path` opened with NONBLOCKING_READ_FLAGS and kept as above; -1 with
// open's own errno when it cannot be opened at all.
int open_regular_file(const char* path, struct stat& status);

// What every program of ours says of a file it could not open as a
// regular file, after "<path>: ": "is a folder", "is no regular file (a
// FIFO)" and the like for what `mode` (the status keep_if_regular left)
// tells, else the system's words for `error`.
const char* not_regular_file_reason(mode_t mode, int error);
