// The hidden folder a recording is written into. Its place and the number
// of files made in it live in static storage, so a signal handler (or an
// exit from anywhere) can remove them with unlink and rmdir alone. One
// recording at a time.
//
// The folder's name carries its process's id and start time (in clock
// ticks since boot, from /proc): a folder whose process id is gone, or
// belongs to a process started at another time, was left by a recording
// that was killed, and the next one into the same place removes it. A
// living recorder's folder, or another user's, is never touched.
#include "pending_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "util/signal_ending.h"

namespace {

constexpr const char* FOLDER_PREFIX = ".shiprain-record-";
constexpr const char* RANDOM_SUFFIX = "XXXXXX";
constexpr mode_t NEW_FILE_MODE = 0666;    // before the user's umask
constexpr mode_t NEW_FOLDER_MODE = 0777;  // the same
constexpr int DECIMAL_DIGITS = 20;        // of a long, and more
// The field of /proc/PID/stat that holds the start time, counted from 1.
constexpr int START_TIME_FIELD = 22;

// The hidden folder, and how many files were (or are being) made in it.
// The count is raised before a file is made, so a signal in between
// unlinks a name that may not exist yet, which is harmless.
char pending_folder[PATH_MAX];
std::atomic<long> pending_count{0};
std::atomic<bool> pending_open{false};
// The output folder made for the recording, removed with it; empty when
// it was there before.
char made_folder[PATH_MAX];
std::atomic<bool> folder_made{false};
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

// While one lives, every signal that can wait does (on the calling
// thread): a move of the files into place is not cut in two by any of
// the signals whose handler removes them.
class AllSignalsHeld {
  public:
    AllSignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous_);
    }
    ~AllSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    AllSignalsHeld(const AllSignalsHeld&) = delete;
    AllSignalsHeld& operator=(const AllSignalsHeld&) = delete;

  private:
    sigset_t previous_;
};

// The start time of process `pid` as /proc gives it; empty when there is
// no such process (or no /proc). The command's name, in parentheses, may
// hold spaces: the fields are counted after its closing one.
std::string start_time_of(const std::string& pid) {
    std::ifstream file("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t name_end = text.rfind(')');
    if (name_end == std::string::npos)
        return "";
    std::istringstream fields(text.substr(name_end + 1));
    std::string field;
    for (int number = 3; number <= START_TIME_FIELD && fields >> field; ++number) {
        if (number == START_TIME_FIELD)
            return field;
    }
    return "";
}

bool all_digits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The names in the folder open as `fd` but "." and ".." (the
// descriptor stays open); none when it cannot be read.
std::vector<std::string> names_in(int fd) {
    std::vector<std::string> names;
    const int own = dup(fd);
    DIR* entries = own >= 0 ? fdopendir(own) : nullptr;
    if (entries == nullptr) {
        if (own >= 0)
            close(own);
        return names;
    }
    while (const dirent* entry = readdir(entries)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    }
    closedir(entries);
    return names;
}

// Whether `name` is a hidden folder's, <prefix><pid>-<start time>-<six
// characters>, of a process that is gone.
bool names_a_gone_process(const std::string& name) {
    const std::size_t prefix_length = std::strlen(FOLDER_PREFIX);
    if (name.compare(0, prefix_length, FOLDER_PREFIX) != 0)
        return false;
    std::istringstream parts(name.substr(prefix_length));
    std::string pid, start, suffix;
    return std::getline(parts, pid, '-') && std::getline(parts, start, '-') &&
           std::getline(parts, suffix) && all_digits(pid) && all_digits(start) &&
           suffix.size() == std::strlen(RANDOM_SUFFIX) && start_time_of(pid) != start;
}

// The hidden folders in `folder` left by recordings whose process is
// gone, and owned by this user, go with their files; links are not
// followed.
void sweep_stale_folders(const std::string& folder) {
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0)
        return;
    for (const std::string& name : names_in(folder_fd)) {
        struct stat status {};
        if (!names_a_gone_process(name) ||
            fstatat(folder_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(status.st_mode) || status.st_uid != geteuid()) {
            continue;
        }
        const int fd =
            openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        for (const std::string& file : names_in(fd))
            unlinkat(fd, file.c_str(), 0);
        close(fd);
        unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR);
    }
    close(folder_fd);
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
    if (folder_made.load())
        rmdir(made_folder);
}

PendingFiles::~PendingFiles() {
    discard();
}

bool PendingFiles::open(const std::string& folder, bool make_folder, std::string& reason) {
    assert(!pending_open.load());
    const std::string own_start = start_time_of(std::to_string(getpid()));
    // Without /proc no folder can be told stale, and none is swept.
    if (!own_start.empty())
        sweep_stale_folders(folder);
    std::string pattern = folder + "/" + FOLDER_PREFIX + std::to_string(getpid()) + "-" +
                          (own_start.empty() ? "0" : own_start) + "-" + RANDOM_SUFFIX;
    // Room for the slash and the longest index after it.
    if (pattern.size() + 1 + DECIMAL_DIGITS >= sizeof pending_folder ||
        folder.size() >= sizeof made_folder) {
        reason = std::strerror(ENAMETOOLONG);
        return false;
    }
    if (!exit_cleanup_registered) {
        std::atexit(remove_at_exit);
        exit_cleanup_registered = true;
    }
    {
        const StopSignalsHeld held;
        if (make_folder && mkdir(folder.c_str(), NEW_FOLDER_MODE) == 0) {
            std::memcpy(made_folder, folder.c_str(), folder.size() + 1);
            folder_made.store(true);
        }
        if (mkdtemp(pattern.data()) == nullptr) {
            reason = std::strerror(errno);
            if (folder_made.exchange(false))
                rmdir(made_folder);
            return false;
        }
        std::memcpy(pending_folder, pattern.c_str(), pattern.size() + 1);
        pending_count.store(0);
        pending_open.store(true);
    }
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
    const AllSignalsHeld held;
    const long count = pending_count.load();
    for (long index = 0; index < count; ++index) {
        if (!check_final_name(final_name(index), reason)) {
            discard();
            return false;
        }
    }
    // A file already at a final name is swapped with the new one in one
    // step, so the name is never empty and the old file waits in the
    // hidden folder (under the new one's name) until every move is done.
    // Where the file system cannot swap, a plain rename replaces it.
    std::vector<char> swapped(static_cast<std::size_t>(count), 0);
    char path[PATH_MAX];
    for (long index = 0; index < count; ++index) {
        temp_path(index, path);
        const std::string name = final_name(index);
        int moved = renameat2(AT_FDCWD, path, AT_FDCWD, name.c_str(), RENAME_EXCHANGE);
        if (moved == 0) {
            swapped[static_cast<std::size_t>(index)] = 1;
        } else if (errno == ENOENT || errno == EINVAL || errno == ENOSYS) {
            moved = std::rename(path, name.c_str());
        }
        if (moved != 0) {
            reason = name + ": " + std::strerror(errno);
            // Each name back as it was: the old file swapped back, a new
            // name removed.
            for (long back = 0; back < index; ++back) {
                temp_path(back, path);
                const std::string earlier = final_name(back);
                if (swapped[static_cast<std::size_t>(back)] != 0)
                    renameat2(AT_FDCWD, path, AT_FDCWD, earlier.c_str(), RENAME_EXCHANGE);
                else
                    std::remove(earlier.c_str());
            }
            discard();
            return false;
        }
    }
    // The folder made for the files stays, with them.
    folder_made.store(false);
    remove_pending_files();
    pending_open.store(false);
    return true;
}

void PendingFiles::discard() {
    const StopSignalsHeld held;
    remove_pending_files();
    pending_open.store(false);
    folder_made.store(false);
}

bool check_final_name(const std::string& name, std::string& reason) {
    const std::size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (name.size() >= PATH_MAX || (longest > 0 && static_cast<long>(file.size()) > longest)) {
        reason = name + ": " + std::strerror(ENAMETOOLONG);
        return false;
    }
    struct stat status {};
    if (lstat(name.c_str(), &status) != 0)
        return true;  // nothing there (or a folder we cannot see into, found at the move)
    if (S_ISDIR(status.st_mode)) {
        reason = name + ": is a folder";
        return false;
    }
    struct stat folder_status {};
    const uid_t user = geteuid();
    if (stat(folder.c_str(), &folder_status) == 0 && (folder_status.st_mode & S_ISVTX) != 0 &&
        user != 0 && status.st_uid != user && folder_status.st_uid != user) {
        reason = name + ": another user's file, in a folder where only its owner may replace it";
        return false;
    }
    return true;
}
