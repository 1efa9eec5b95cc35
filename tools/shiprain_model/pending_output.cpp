// The converter's output file: a temporary file beside the final one, so a
// failed or interrupted conversion leaves no partial model behind, and a
// rename that refuses to replace an existing file unless asked to.
#include "pending_output.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "loader/asc_format.h"
#include "util/signal_ending.h"

const char* const OUTPUT_EXISTS_REASON = "exists already (--force replaces it)";

namespace {

constexpr mode_t NEW_FILE_MODE = 0666;  // before the user's umask
// A file-size limit (ulimit -f) stops a write with SIGXFSZ, whose default
// action ends the process at once. Ignored while the file is written, the
// write fails with EFBIG instead: the failure is reported in words and the
// temporary file removed, like any other failed write.
constexpr int FILE_SIZE_SIGNAL = SIGXFSZ;
struct sigaction file_size_action_before;

// What the signal handler removes: a copy of the temporary file's path in
// static storage, as a handler may touch nothing else. Empty when none.
char signal_cleanup_path[PATH_MAX];

extern "C" void remove_and_end(int signal_number) {
    if (signal_cleanup_path[0] != '\0')
        unlink(signal_cleanup_path);
    end_by_signal(signal_number);
}

// A signal ignored when the program started (an interrupt, for a command
// started in the background) stays ignored.
void set_cleanup_handlers(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : STOP_SIGNALS) {
        struct sigaction current {};
        if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            sigaction(signal_number, &action, nullptr);
    }
}

// mkstemp makes the file for its owner alone; an output is as readable as
// any file the user creates.
void give_usual_mode(int fd) {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, NEW_FILE_MODE & ~mask);
}

// Where the temporary file goes: beside the output, hidden, so the rename
// stays within one file system.
std::string temp_template(const std::string& final_path) {
    const std::filesystem::path path(final_path);
    return (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
}

// What is at a path that is no regular file, in words.
const char* kind_of(mode_t mode) {
    return S_ISLNK(mode)    ? "a symbolic link"
           : S_ISCHR(mode)  ? "a character device"
           : S_ISBLK(mode)  ? "a block device"
           : S_ISFIFO(mode) ? "a FIFO"
           : S_ISSOCK(mode) ? "a socket"
                            : "no regular file";
}

bool rename_without_replacing(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;
    // File systems without the no-replace rename: test, then rename.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (access(to, F_OK) == 0) {
        errno = EEXIST;
        return false;
    }
    return std::rename(from, to) == 0;
}

}  // namespace

bool output_may_be_written(const std::string& final_path, bool overwrite, std::string& reason) {
    struct stat status {};
    const bool exists = lstat(final_path.c_str(), &status) == 0;
    if (final_path.empty() || final_path.back() == '/' || (exists && S_ISDIR(status.st_mode))) {
        reason = "is a folder, not a file to write: name a file in it, such as " +
                 (std::filesystem::path(final_path) / MODEL_FILE_NAME).string();
        return false;
    }
    if (!exists)
        return true;
    if (!S_ISREG(status.st_mode)) {
        reason = std::string("is ") + kind_of(status.st_mode) +
                 ", not a regular file (--force replaces only regular files)";
        return false;
    }
    if (!overwrite) {
        reason = OUTPUT_EXISTS_REASON;
        return false;
    }
    return true;
}

PendingOutput::~PendingOutput() {
    discard();
}

bool PendingOutput::open(const std::string& final_path, std::string& reason) {
    final_path_ = final_path;
    std::string pattern = temp_template(final_path);
    if (pattern.size() >= sizeof signal_cleanup_path) {
        reason = std::strerror(ENAMETOOLONG);
        return false;
    }
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        reason = std::string("cannot create a file beside it: ") + std::strerror(errno);
        return false;
    }
    temp_path_ = pattern;
    std::memcpy(signal_cleanup_path, temp_path_.c_str(), temp_path_.size() + 1);
    set_cleanup_handlers(remove_and_end);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(FILE_SIZE_SIGNAL, &ignore, &file_size_action_before);
    give_usual_mode(fd);
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) {
        reason = std::strerror(errno);
        close(fd);
        discard();
        return false;
    }
    return true;
}

bool PendingOutput::commit(bool overwrite, std::string& reason) {
    const bool written = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
    const int write_error = errno;
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (!written || !closed) {
        reason = std::strerror(written ? errno : write_error);
        discard();
        return false;
    }
    // Asked again just before the rename: what was there when the
    // conversion began may have been replaced meanwhile.
    if (overwrite && !output_may_be_written(final_path_, overwrite, reason)) {
        discard();
        return false;
    }
    const bool renamed = overwrite
                             ? std::rename(temp_path_.c_str(), final_path_.c_str()) == 0
                             : rename_without_replacing(temp_path_.c_str(), final_path_.c_str());
    if (!renamed) {
        reason = errno == EEXIST ? OUTPUT_EXISTS_REASON : std::strerror(errno);
        discard();
        return false;
    }
    temp_path_.clear();
    discard();
    return true;
}

void PendingOutput::discard() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temp_path_.empty()) {
        std::remove(temp_path_.c_str());
        temp_path_.clear();
    }
    if (signal_cleanup_path[0] != '\0') {
        set_cleanup_handlers(SIG_DFL);
        sigaction(FILE_SIZE_SIGNAL, &file_size_action_before, nullptr);
        signal_cleanup_path[0] = '\0';
    }
}
