// Entries opened by name from the folder's descriptor with O_NOFOLLOW; a
// copy trusted only when it is ours, unchanged and loads. Knows nothing of
// how a model is converted.
#include "model_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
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
constexpr mode_t ENTRY_MODE = 0600;
constexpr const char* COPY_SUFFIX = ".asc";
constexpr const char* SUM_SUFFIX = ".sum";
constexpr const char* FAILURE_SUFFIX = ".failed";
// A copy larger than this is no copy of ours: the demo's limits keep a
// converted model to a few megabytes.
constexpr std::size_t MAX_COPY_BYTES = 64u << 20;
// A remembered failure is one line.
constexpr std::size_t MAX_FAILURE_BYTES = 1024;
// Temporary files younger than this may belong to a conversion still
// running (another screen's saver); the import's own time limit is a
// minute at most by default.
constexpr std::time_t TEMPORARY_FILE_AGE_SECONDS = 10 * 60;
constexpr int HASH_DIGITS = 16;
constexpr int TEMPORARY_NAME_ATTEMPTS = 16;

std::string hash_text(std::uint64_t value) {
    char digits[HASH_DIGITS + 1];
    std::snprintf(digits, sizeof digits, "%016" PRIx64, value);
    return digits;
}

// The whole of a regular file of ours named `name` in the folder, at most
// `limit` bytes; false for anything else (missing, a link, a folder, a
// FIFO, another user's, too large).
bool read_own_file(int folder_fd, const std::string& name, std::size_t limit, std::string& bytes) {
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
    close(fd);
    return ok;
}

// Removes whatever stands at `name` (a file, a link, an empty folder),
// without following it.
void remove_name(int folder_fd, const std::string& name) {
    if (unlinkat(folder_fd, name.c_str(), 0) != 0 && (errno == EISDIR || errno == EPERM))
        unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR);
}

// Writes `bytes` as `name` in the folder, replacing what was there in one
// step: a fresh temporary file of ours, then a rename over the name.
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
        const bool written =
            write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        const bool closed = close(fd) == 0;
        if (written && closed &&
            renameat(folder_fd, temporary.c_str(), folder_fd, name.c_str()) == 0)
            return true;
        unlinkat(folder_fd, temporary.c_str(), 0);
        return false;
    }
    return false;
}

// True when `bytes` read as a model with faces, as the front end will read it.
bool loads_with_faces(const std::string& bytes) {
    std::FILE* stream = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
    if (stream == nullptr)
        return false;
    Mesh mesh;
    mesh.reset();
    load_model_from_stream(mesh, stream);
    std::fclose(stream);
    return mesh.face_count > 0;
}

// A temporary file of a conversion: the converter's ".<name>.XXXXXX" or
// our own ".<name>.<digits>".
bool is_temporary_name(const std::string& name) {
    return name.size() > 1 && name[0] == '.' && name != ".." &&
           (name.find(std::string(COPY_SUFFIX) + ".") != std::string::npos ||
            name.find(std::string(SUM_SUFFIX) + ".") != std::string::npos ||
            name.find(std::string(FAILURE_SUFFIX) + ".") != std::string::npos);
}

}  // namespace

ModelCache::~ModelCache() {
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
    if (fstat(folder_fd_, &status) != 0 || status.st_uid != geteuid()) {
        error = "cannot use the cache folder " + printable(folder) + ": it is not yours";
        close(folder_fd_);
        folder_fd_ = -1;
        return false;
    }
    return true;
}

ModelCache::Holds ModelCache::look_up(const std::string& stem, std::string& failure) {
    std::string remembered;
    if (read_own_file(folder_fd_, stem + FAILURE_SUFFIX, MAX_FAILURE_BYTES, remembered) &&
        !remembered.empty()) {
        failure = printable(remembered.substr(0, remembered.find('\n')));
        return Holds::failure;
    }
    std::string copy, sum;
    if (read_own_file(folder_fd_, stem + COPY_SUFFIX, MAX_COPY_BYTES, copy) &&
        read_own_file(folder_fd_, stem + SUM_SUFFIX, HASH_DIGITS, sum) &&
        sum == hash_text(fnv1a(copy.data(), copy.size())) && loads_with_faces(copy)) {
        return Holds::copy;
    }
    // Damaged, replaced, not ours, or not a file: converted afresh. The
    // converter replaces only a regular file, so anything else goes first.
    remove_name(folder_fd_, stem + COPY_SUFFIX);
    remove_name(folder_fd_, stem + SUM_SUFFIX);
    remove_name(folder_fd_, stem + FAILURE_SUFFIX);
    return Holds::nothing;
}

std::string ModelCache::copy_path(const std::string& stem) const {
    return (fs::path(folder_) / (stem + COPY_SUFFIX)).string();
}

bool ModelCache::keep(const std::string& stem, std::string& error) {
    std::string copy;
    if (!read_own_file(folder_fd_, stem + COPY_SUFFIX, MAX_COPY_BYTES, copy)) {
        error = "the converted copy is missing from the cache folder";
        return false;
    }
    if (!loads_with_faces(copy)) {
        error = "no faces to show in the model";
        return false;
    }
    if (!write_own_file(folder_fd_, stem + SUM_SUFFIX,
                        hash_text(fnv1a(copy.data(), copy.size())))) {
        error = std::string("cannot write in the cache folder: ") + std::strerror(errno);
        return false;
    }
    return true;
}

void ModelCache::remember_failure(const std::string& stem, const std::string& failure) {
    write_own_file(folder_fd_, stem + FAILURE_SUFFIX, failure.substr(0, MAX_FAILURE_BYTES) + "\n");
}

void ModelCache::sweep(const std::string& source_key, const std::string& stem) {
    const int listing_fd = dup(folder_fd_);
    if (listing_fd < 0)
        return;
    DIR* listing = fdopendir(listing_fd);
    if (listing == nullptr) {
        close(listing_fd);
        return;
    }
    // The copy shares the folder's place in its listing: start from the top.
    rewinddir(listing);
    std::vector<std::string> doomed;
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        const bool of_this_source =
            starts_with(name, source_key + "-") && !starts_with(name, stem + ".");
        bool stale_temporary = false;
        if (is_temporary_name(name)) {
            struct stat status {};
            stale_temporary =
                fstatat(folder_fd_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                now - status.st_mtime >= TEMPORARY_FILE_AGE_SECONDS;
        }
        if (of_this_source || stale_temporary)
            doomed.push_back(name);
    }
    closedir(listing);
    for (const std::string& name : doomed)
        remove_name(folder_fd_, name);
}
