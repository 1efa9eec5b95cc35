// System calls only: it runs before anything else in main.
#include "util/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr const char* NULL_DEVICE = "/dev/null";
constexpr int STANDARD_STREAMS = 3;  // standard input, output and error

bool is_open(int fd) {
    return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

}  // namespace

bool open_missing_standard_streams() {
    bool all_open = true;
    for (int fd = 0; fd < STANDARD_STREAMS; ++fd) {
        if (is_open(fd))
            continue;
        // The lowest free number is this one: the ones below are open.
        const int opened = open(NULL_DEVICE, fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != fd) {
            if (opened >= 0)
                close(opened);
            all_open = false;
        }
    }
    return all_open;
}
