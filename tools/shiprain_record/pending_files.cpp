// The hidden folder a recording is written into. Its place and the number
// of files made in it live in static storage, so a signal handler (or an
// exit from anywhere) can remove them with unlink and rmdir alone. One
// recording at a time.
#include "pending_files.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util/signal_ending.h"

namespace {

constexpr const char* FOLDER_TEMPLATE = "/.shiprain-record-XXXXXX";
constexpr mode_t NEW_FILE_MODE = 0666;  // before the user's umask
constexpr int DECIMAL_DIGITS = 20;      // of a long, and more

// The hidden folder, and how many files were (or are being) made in it.
// The count is raised before a file is made, so a signal in between
// unlinks a name that may not exist yet, which is harmless.
char pending_folder[PATH_MAX];
std::atomic<long> pending_count{0};
std::atomic<bool> pending_open{false};
bool exit_cleanup_registered = false;

// "<folder>/<index>" into `path`, without printf or allocation.
void temp_path(long index, char (&path)[PATH_MAX]) {
    const std::size_t folder_length = std::strlen(pending_folder);
    char digits[DECIMAL_DIGITS];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + index % 10);
        index /= 10;
    } while (index > 0 && count < DECIMAL_DIGITS);
    std::memcpy(path, pending_folder, folder_length);
    std::size_t at = folder_length;
    path[at++] = '/';
    while (count > 0)
        path[at++] = digits[--count];
    path[at] = '\0';
}

void remove_at_exit() {
    remove_pending_files();
}

}  // namespace

void remove_pending_files() {
    if (!pending_open.load())
        return;
    const long count = pending_count.load();
    char path[PATH_MAX];
    for (long index = 0; index < count; ++index) {
        temp_path(index, path);
        unlink(path);
    }
    rmdir(pending_folder);
}

PendingFiles::~PendingFiles() {
    discard();
}

bool PendingFiles::open(const std::string& folder, std::string& reason) {
    assert(!pending_open.load());
    std::string pattern = folder + FOLDER_TEMPLATE;
    // Room for the slash and the longest index after it.
    if (pattern.size() + 1 + DECIMAL_DIGITS >= sizeof pending_folder) {
        reason = std::strerror(ENAMETOOLONG);
        return false;
    }
    if (mkdtemp(pattern.data()) == nullptr) {
        reason = std::strerror(errno);
        return false;
    }
    if (!exit_cleanup_registered) {
        std::atexit(remove_at_exit);
        exit_cleanup_registered = true;
    }
    std::memcpy(pending_folder, pattern.c_str(), pattern.size() + 1);
    pending_count.store(0);
    pending_open.store(true);
    return true;
}

std::FILE* PendingFiles::create(long index, std::string& reason) {
    assert(pending_open.load() && index == pending_count.load());
    pending_count.store(index + 1);
    char path[PATH_MAX];
    temp_path(index, path);
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NEW_FILE_MODE);
    std::FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (file == nullptr) {
        reason = std::strerror(errno);
        if (fd >= 0)
            close(fd);
    }
    return file;
}

std::string PendingFiles::path(long index) const {
    char path[PATH_MAX];
    temp_path(index, path);
    return path;
}

bool PendingFiles::commit(const std::function<std::string(long)>& final_name, std::string& reason) {
    assert(pending_open.load());
    const StopSignalsHeld held;
    const long count = pending_count.load();
    char path[PATH_MAX];
    for (long index = 0; index < count; ++index) {
        temp_path(index, path);
        const std::string name = final_name(index);
        if (std::rename(path, name.c_str()) != 0) {
            reason = name + ": " + std::strerror(errno);
            for (long moved = 0; moved < index; ++moved)
                std::remove(final_name(moved).c_str());
            discard();
            return false;
        }
    }
    rmdir(pending_folder);
    pending_open.store(false);
    return true;
}

void PendingFiles::discard() {
    const StopSignalsHeld held;
    remove_pending_files();
    pending_open.store(false);
}
