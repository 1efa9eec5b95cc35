// The open, the look at what was opened, and the blocking mode put back.
#include "util/regular_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

int keep_if_regular(int fd, struct stat& status) {
    status = {};
    int error = 0;
    if (fstat(fd, &status) != 0) {
        error = errno;
        status = {};
    } else if (S_ISDIR(status.st_mode)) {
        error = EISDIR;
    } else if (!S_ISREG(status.st_mode)) {
        error = ENXIO;
    } else {
        // Only the open needed not to block; reads of a regular file never
        // do, and stdio expects a descriptor in blocking mode.
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            error = errno;
    }
    if (error == 0)
        return fd;
    close(fd);
    errno = error;
    return -1;
}

int open_regular_file(const char* path, struct stat& status) {
    status = {};
    const int fd = open(path, NONBLOCKING_READ_FLAGS);
    if (fd < 0)
        return -1;
    return keep_if_regular(fd, status);
}

const char* not_regular_file_reason(mode_t mode, int error) {
    if (mode == 0 || S_ISREG(mode))
        return std::strerror(error);
    return S_ISDIR(mode)    ? "is a folder"
           : S_ISFIFO(mode) ? "is no regular file (a FIFO)"
           : S_ISCHR(mode)  ? "is no regular file (a character device)"
           : S_ISBLK(mode)  ? "is no regular file (a block device)"
           : S_ISSOCK(mode) ? "is no regular file (a socket)"
                            : "is no regular file";
}
