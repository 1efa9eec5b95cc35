// Entries opened by name from the folder's descriptor with O_NOFOLLOW; a
// copy trusted only when it is ours, unchanged and loads; an entry read,
// written or removed only under its lock. Knows nothing of how a model is
// converted.
#include "model_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <vector>

#include "loader/asc_loader.h"
#include "util/fnv1a.h"
#include "util/printable_text.h"
#include "util/regular_file.h"
#include "util/strings.h"

namespace fs = std::filesystem;

namespace {

constexpr mode_t CACHE_FOLDER_MODE = 0700;
constexpr mode_t OTHERS_WRITE_BITS = S_IWGRP | S_IWOTH;
constexpr mode_t ENTRY_MODE = 0600;
constexpr const char* COPY_SUFFIX = ".asc";
constexpr const char* SUM_SUFFIX = ".sum";
constexpr const char* FAILURE_SUFFIX = ".failed";
constexpr const char* LOCK_SUFFIX = ".lock";
constexpr const char* ENTRY_SUFFIXES[] = {COPY_SUFFIX, SUM_SUFFIX, FAILURE_SUFFIX, LOCK_SUFFIX};
// Its modification time is the last sweep's; its lock keeps two sweeps apart.
constexpr const char* SWEEP_STAMP = ".swept";
// A copy larger than this is no copy of ours: the demo's limits keep a
// converted model to a few megabytes.
constexpr std::size_t MAX_COPY_BYTES = 64u << 20;
// A hash or a remembered failure's line, then the source's path.
constexpr std::size_t MAX_FAILURE_BYTES = 1024;
constexpr std::size_t MAX_NOTE_BYTES = MAX_FAILURE_BYTES + PATH_MAX + 2;
// Temporary files younger than this may belong to a conversion still
// running (another screen's saver); the import's own time limit is a
// minute at most by default.
constexpr std::time_t TEMPORARY_FILE_AGE_SECONDS = 10 * 60;
// A sweep stops after this, whatever is left: a start must not wait on a
// cache on a slow disk, and the next sweep goes on.
constexpr auto SWEEP_TIME_LIMIT = std::chrono::milliseconds(500);
constexpr int HASH_DIGITS = 16;
constexpr std::size_t STEM_CHARACTERS = 2 * HASH_DIGITS + 1;  // "<source>-<state>"
constexpr int TEMPORARY_NAME_ATTEMPTS = 16;

std::string hash_text(std::uint64_t value) {
    char digits[HASH_DIGITS + 1];
    std::snprintf(digits, sizeof digits, "%016" PRIx64, value);
    return digits;
}

// The whole of a regular file of ours named `name` in the folder, at most
// `limit` bytes; false for anything else (missing, a link, a folder, a
// FIFO, another user's, too large). With `kept_fd`, the file read stays
// open there.
bool read_own_file(int folder_fd, const std::string& name, std::size_t limit, std::string& bytes,
                   int* kept_fd = nullptr) {
    const int opened = openat(folder_fd, name.c_str(), NONBLOCKING_READ_FLAGS | O_NOFOLLOW);
    if (opened < 0)
        return false;
    struct stat status {};
    const int fd = keep_if_regular(opened, status);
    if (fd < 0)
        return false;
    bool ok = status.st_uid == geteuid() && static_cast<std::size_t>(status.st_size) <= limit;
    bytes.clear();
    char buffer[1 << 16];
    while (ok) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            ok = errno == EINTR;
            continue;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
        ok = bytes.size() <= limit;
    }
    if (ok && kept_fd != nullptr)
        *kept_fd = fd;
    else
        close(fd);
    return ok;
}

// Removes whatever stands at `name` (a file, a link, an empty folder),
// without following it. False when something is still there.
bool remove_name(int folder_fd, const std::string& name) {
    if (unlinkat(folder_fd, name.c_str(), 0) == 0 || errno == ENOENT)
        return true;
    if (errno != EISDIR && errno != EPERM)
        return false;
    return unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

// Writes `bytes` as `name` in the folder, replacing what was there in one
// step: a fresh temporary file of ours, then a rename over the name. False
// with errno set when it cannot.
bool write_own_file(int folder_fd, const std::string& name, const std::string& bytes) {
    std::random_device random;
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        const std::string temporary = "." + name + "." + hash_text(random()).substr(0, 6);
        const int fd = openat(folder_fd, temporary.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, ENTRY_MODE);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        int error = written < 0                                     ? errno
                    : written != static_cast<ssize_t>(bytes.size()) ? ENOSPC
                                                                    : 0;
        if (close(fd) != 0 && error == 0)
            error = errno;
        if (error == 0 && renameat(folder_fd, temporary.c_str(), folder_fd, name.c_str()) == 0)
            return true;
        if (error == 0)
            error = errno;
        unlinkat(folder_fd, temporary.c_str(), 0);
        errno = error;
        return false;
    }
    errno = EEXIST;
    return false;
}

bool loads_with_faces(const std::string& bytes) {
    return stream_has_faces(fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r"));
}

// A temporary file of a conversion: the converter's ".<name>.XXXXXX" or
// our own ".<name>.<digits>".
bool is_temporary_name(const std::string& name) {
    return name.size() > 1 && name[0] == '.' && name != ".." &&
           (name.find(std::string(COPY_SUFFIX) + ".") != std::string::npos ||
            name.find(std::string(SUM_SUFFIX) + ".") != std::string::npos ||
            name.find(std::string(FAILURE_SUFFIX) + ".") != std::string::npos);
}

// The stem of an entry's file ("<16 digits>-<16 digits>" and a suffix of
// ours), or empty for any other name.
std::string entry_stem(const std::string& name) {
    if (name.size() <= STEM_CHARACTERS || name[HASH_DIGITS] != '-')
        return std::string();
    for (std::size_t i = 0; i < STEM_CHARACTERS; ++i) {
        if (i != HASH_DIGITS && !std::isxdigit(static_cast<unsigned char>(name[i])))
            return std::string();
    }
    const std::string suffix = name.substr(STEM_CHARACTERS);
    for (const char* known : ENTRY_SUFFIXES) {
        if (suffix == known)
            return name.substr(0, STEM_CHARACTERS);
    }
    return std::string();
}

// The first line of a note (.sum, .failed), and the source's path after it.
std::string note_line(const std::string& note) {
    return note.substr(0, note.find('\n'));
}
std::string note_source(const std::string& note) {
    const std::size_t line_end = note.find('\n');
    if (line_end == std::string::npos || note.size() < line_end + 2 || note.back() != '\n')
        return std::string();
    return note.substr(line_end + 1, note.size() - line_end - 2);
}

// The names in the folder (without "." and "..").
std::vector<std::string> folder_names(int folder_fd) {
    std::vector<std::string> names;
    const int listing_fd = openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing_fd < 0)
        return names;
    DIR* listing = fdopendir(listing_fd);
    if (listing == nullptr) {
        close(listing_fd);
        return names;
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(listing);
    return names;
}

// Takes the lock of `stem` (flock `how`, LOCK_NB to give up when it is
// held) and returns its descriptor, or -1. A lock file removed by its
// holder while we waited for it is no lock any more: then again, on the
// file now at the name.
int lock_entry(int folder_fd, const std::string& stem, int how) {
    const std::string name = stem + LOCK_SUFFIX;
    for (;;) {
        const int fd = openat(folder_fd, name.c_str(),
                              O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, ENTRY_MODE);
        if (fd < 0)
            return -1;
        int locked;
        while ((locked = flock(fd, how)) != 0 && errno == EINTR) {
        }
        struct stat held {
        }, named{};
        if (locked != 0 || fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            close(fd);
            return -1;
        }
        if (fstatat(folder_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            return fd;
        close(fd);
    }
}

// Removes the lock file `stem` held by `lock_fd`, then lets it go: who
// waited for it finds its name gone and locks afresh.
void unlock_entry(int folder_fd, const std::string& stem, int lock_fd) {
    unlinkat(folder_fd, (stem + LOCK_SUFFIX).c_str(), 0);
    close(lock_fd);
}

// Removes the entry `stem` unless another front end holds it.
void drop_entry(int folder_fd, const std::string& stem) {
    const int lock_fd = lock_entry(folder_fd, stem, LOCK_EX | LOCK_NB);
    if (lock_fd < 0)
        return;
    for (const char* suffix : {COPY_SUFFIX, SUM_SUFFIX, FAILURE_SUFFIX})
        remove_name(folder_fd, stem + suffix);
    unlock_entry(folder_fd, stem, lock_fd);
}

struct EntryUse {
    std::uint64_t bytes = 0;
    std::time_t last_use = 0;
};

}  // namespace

bool stream_has_faces(std::FILE* stream) {
    if (stream == nullptr)
        return false;
    Mesh mesh;
    mesh.reset();
    load_model_from_stream(mesh, stream);
    std::fclose(stream);
    return mesh.face_count > 0;
}

ModelCache::~ModelCache() {
    release();
    if (folder_fd_ >= 0)
        close(folder_fd_);
}

bool ModelCache::open(const std::string& folder, std::string& error) {
    folder_ = folder;
    const fs::path path(folder);
    std::error_code fs_error;
    if (path.has_parent_path())
        fs::create_directories(path.parent_path(), fs_error);
    // Made private when it is made; an existing folder keeps its mode,
    // whoever chose it.
    if (!fs_error && mkdir(folder.c_str(), CACHE_FOLDER_MODE) != 0 && errno != EEXIST)
        fs_error = std::error_code(errno, std::generic_category());
    if (fs_error) {
        error = "cannot make the cache folder " + printable(folder) + ": " + fs_error.message();
        return false;
    }
    folder_fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder_fd_ < 0) {
        const int open_error = errno;
        struct stat status {};
        const bool link = lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
        error = "cannot use the cache folder " + printable(folder) + ": " +
                (link ? std::string("it is a symbolic link (make it a folder, or set "
                                    "XDG_CACHE_HOME elsewhere)")
                      : std::strerror(open_error));
        return false;
    }
    struct stat status {};
    std::string refusal;
    if (fstat(folder_fd_, &status) != 0 || status.st_uid != geteuid()) {
        refusal = "it is not yours";
    } else if ((status.st_mode & OTHERS_WRITE_BITS) != 0) {
        // Whoever may write in it may put a model of their choosing in
        // place of a copy; the user must decide, as ssh has them decide
        // for its own folder.
        refusal =
            "others may write in it (make it yours alone: chmod go-w " + printable(folder) + ")";
    }
    if (!refusal.empty()) {
        error = "cannot use the cache folder " + printable(folder) + ": " + refusal;
        close(folder_fd_);
        folder_fd_ = -1;
        return false;
    }
    return true;
}

void ModelCache::sweep_now_and_then(const CacheBounds& bounds) {
    const int stamp = openat(folder_fd_, SWEEP_STAMP,
                             O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, ENTRY_MODE);
    if (stamp < 0)
        return;
    struct stat status {};
    const std::time_t now = std::time(nullptr);
    const bool due = flock(stamp, LOCK_EX | LOCK_NB) == 0 && fstat(stamp, &status) == 0 &&
                     S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
                     (status.st_size == 0 || status.st_mtime > now ||
                      now - status.st_mtime >= bounds.sweep_interval_seconds);
    if (!due) {
        close(stamp);
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + SWEEP_TIME_LIMIT;
    std::map<std::string, EntryUse> entries;
    std::vector<std::string> stale_temporaries;
    for (const std::string& name : folder_names(folder_fd_)) {
        struct stat file {};
        if (fstatat(folder_fd_, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const std::string stem = entry_stem(name);
        if (!stem.empty()) {
            EntryUse& use = entries[stem];
            use.bytes += static_cast<std::uint64_t>(file.st_size);
            // The sum's time is the last use; a copy without one, or a
            // failure, counts from when it was written.
            if (name == stem + SUM_SUFFIX || (use.last_use == 0 && name != stem + LOCK_SUFFIX))
                use.last_use = file.st_mtime;
        } else if (is_temporary_name(name) && now - file.st_mtime >= TEMPORARY_FILE_AGE_SECONDS) {
            stale_temporaries.push_back(name);
        }
    }
    for (const std::string& name : stale_temporaries)
        remove_name(folder_fd_, name);

    // Entries whose source is gone; a lock file alone is a front end's
    // that ended without removing it.
    std::vector<std::pair<std::time_t, std::string>> by_age;
    std::uint64_t total = 0;
    for (const auto& [stem, use] : entries) {
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::string note;
        const bool noted = read_own_file(folder_fd_, stem + SUM_SUFFIX, MAX_NOTE_BYTES, note) ||
                           read_own_file(folder_fd_, stem + FAILURE_SUFFIX, MAX_NOTE_BYTES, note);
        const std::string source = noted ? note_source(note) : std::string();
        struct stat source_status {};
        const bool gone = !source.empty() && lstat(source.c_str(), &source_status) != 0 &&
                          (errno == ENOENT || errno == ENOTDIR);
        if (gone || use.last_use == 0) {
            drop_entry(folder_fd_, stem);
            continue;
        }
        by_age.emplace_back(use.last_use, stem);
        total += use.bytes;
    }
    // Then the least recently used, until the rest fits.
    std::sort(by_age.begin(), by_age.end());
    for (const auto& [last_use, stem] : by_age) {
        if (total <= bounds.bytes || std::chrono::steady_clock::now() >= deadline)
            break;
        drop_entry(folder_fd_, stem);
        total -= entries[stem].bytes;
    }
    if (status.st_size == 0) {
        const ssize_t written = write(stamp, "\n", 1);
        (void)written;
    }
    futimens(stamp, nullptr);
    close(stamp);
}

bool ModelCache::hold(const std::string& stem, std::string& error) {
    release();
    held_fd_ = lock_entry(folder_fd_, stem, LOCK_EX);
    if (held_fd_ < 0) {
        error = "cannot lock an entry in the cache folder " + printable(folder_) + ": " +
                std::strerror(errno);
        return false;
    }
    held_stem_ = stem;
    return true;
}

void ModelCache::release() {
    if (held_fd_ >= 0)
        unlock_entry(folder_fd_, held_stem_, held_fd_);
    held_fd_ = -1;
    held_stem_.clear();
}

ModelCache::Holds ModelCache::look_up(const std::string& stem, int& copy_fd, std::string& line) {
    std::string copy, sum;
    int fd = -1;
    if (read_own_file(folder_fd_, stem + COPY_SUFFIX, MAX_COPY_BYTES, copy, &fd)) {
        if (read_own_file(folder_fd_, stem + SUM_SUFFIX, MAX_NOTE_BYTES, sum) &&
            note_line(sum) == hash_text(fnv1a(copy.data(), copy.size())) &&
            loads_with_faces(copy)) {
            // Used now: the last to go when the cache must shrink.
            utimensat(folder_fd_, (stem + SUM_SUFFIX).c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
            copy_fd = fd;
            return Holds::copy;
        }
        close(fd);
    }
    std::string remembered;
    if (read_own_file(folder_fd_, stem + FAILURE_SUFFIX, MAX_NOTE_BYTES, remembered) &&
        !note_line(remembered).empty()) {
        line = printable(note_line(remembered));
        return Holds::failure;
    }
    // Damaged, replaced, not ours, or not a file: converted afresh. The
    // converter replaces only a regular file, so anything else goes first.
    for (const char* suffix : {COPY_SUFFIX, SUM_SUFFIX, FAILURE_SUFFIX}) {
        if (!remove_name(folder_fd_, stem + suffix)) {
            line = printable((fs::path(folder_) / (stem + suffix)).string()) +
                   ": cannot be removed to make a fresh copy (" + std::strerror(errno) +
                   "): remove it";
            return Holds::blocked;
        }
    }
    return Holds::nothing;
}

std::string ModelCache::copy_path(const std::string& stem) const {
    return (fs::path(folder_) / (stem + COPY_SUFFIX)).string();
}

ModelCache::Kept ModelCache::keep(const std::string& stem, const std::string& source, int& copy_fd,
                                  std::string& error) {
    std::string copy;
    int fd = -1;
    if (!read_own_file(folder_fd_, stem + COPY_SUFFIX, MAX_COPY_BYTES, copy, &fd))
        return Kept::missing;
    if (!loads_with_faces(copy)) {
        close(fd);
        return Kept::no_faces;
    }
    if (!write_own_file(folder_fd_, stem + SUM_SUFFIX,
                        hash_text(fnv1a(copy.data(), copy.size())) + "\n" + source + "\n")) {
        error = std::string("cannot write in the cache folder: ") + std::strerror(errno);
        close(fd);
        remove_name(folder_fd_, stem + COPY_SUFFIX);
        return Kept::not_written;
    }
    copy_fd = fd;
    return Kept::kept;
}

void ModelCache::remember_failure(const std::string& stem, const std::string& source,
                                  const std::string& failure) {
    write_own_file(folder_fd_, stem + FAILURE_SUFFIX,
                   note_line(failure).substr(0, MAX_FAILURE_BYTES) + "\n" + source + "\n");
}

void ModelCache::drop_other_states(const std::string& source_key, const std::string& stem) {
    std::vector<std::string> doomed;
    for (const std::string& name : folder_names(folder_fd_)) {
        const std::string other = entry_stem(name);
        if (!other.empty() && other != stem && starts_with(other, source_key + "-") &&
            std::find(doomed.begin(), doomed.end(), other) == doomed.end())
            doomed.push_back(other);
    }
    for (const std::string& other : doomed)
        drop_entry(folder_fd_, other);
}
