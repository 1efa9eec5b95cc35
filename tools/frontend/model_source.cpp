// Finding, checking and converting a front end's model. The converter runs
// as a child process: a model file is untrusted input, and a parser that
// fails on one takes only its own process down.
#include "model_source.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "loader/asc_format.h"
#include "model_cache.h"
#include "util/fnv1a.h"
#include "util/printable_text.h"
#include "util/converter_status.h"
#include "util/regular_file.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* CONVERTER_NAME = "shiprain-model";
constexpr const char* CONVERTER_PREFIX = "shiprain-model: ";
constexpr const char* BUNDLED_MODEL_FOLDER = "share/shiprain";
constexpr const char* CACHE_FOLDER = "shiprain";
constexpr const char* DEFAULT_CACHE_HOME = ".cache";
constexpr const char* ASC_EXTENSION = ".asc";
constexpr int PARENT_LEVELS = 2;  // bin/ and libexec/xscreensaver/ below a prefix
constexpr int EXEC_FAILED_STATUS = 127;
// A copy removed before it was kept is made again this many times at most.
constexpr int CONVERSION_ATTEMPTS = 3;

std::atomic<pid_t> converter_pid{0};

// A cache entry is named by hashes of the source's path and state, in 16
// hexadecimal digits.
std::string hash_text(const std::string& text) {
    const std::uint64_t value = fnv1a(text.data(), text.size());
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
    return digits;
}

bool regular_file_at(const fs::path& path) {
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

// A FIFO or a device must neither block nor pass. The file opened, with
// its status in `status`; -1 with `error` set otherwise.
int open_checked_file(const std::string& path, struct stat& status, std::string& error) {
    const int fd = open_regular_file(path.c_str(), status);
    if (fd >= 0)
        return fd;
    error = printable(path) + ": " + not_regular_file_reason(status.st_mode, errno);
    return -1;
}

// The converter's first line of complaint, without its own name and the
// file's, which our line already gives.
std::string converter_reason(const std::string& output, const std::string& source) {
    std::string line = output.substr(0, output.find('\n'));
    if (line.rfind(CONVERTER_PREFIX, 0) == 0)
        line.erase(0, std::strlen(CONVERTER_PREFIX));
    const std::string file_prefix = source + ": ";
    if (line.rfind(file_prefix, 0) == 0)
        line.erase(0, file_prefix.size());
    return printable(line.empty() ? "shiprain-model failed without a word" : line);
}

// Runs `converter` -q -f -o `output` -- `source`; its standard error is
// kept in `messages`. Returns the wait status, or -1 if no process started.
int run_converter(const std::string& converter, const std::string& source,
                  const std::string& output, std::string& messages) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return -1;
    std::vector<std::string> words = {converter, "-q", "-f", "-o", output, "--", source};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return -1;
    }
    if (pid == 0) {
        // Ends with us, however we end: a converter left running after a
        // SIGKILL would spend its whole budget for nobody. A parent gone
        // before the request took effect is caught by asking again.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(EXEC_FAILED_STATUS);
        // The window front ends ignore SIGPIPE for their X connection; an
        // ignored signal outlives exec, and the converter is a filter like
        // any other.
        signal(SIGPIPE, SIG_DFL);
        dup2(pipe_fds[1], STDERR_FILENO);
        const int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0)
            dup2(null_fd, STDOUT_FILENO);
        execvp(argv[0], argv.data());
        const std::string failed = std::string(CONVERTER_PREFIX) + "cannot run " + converter +
                                   ": " + std::strerror(errno) + "\n";
        const ssize_t written = write(STDERR_FILENO, failed.data(), failed.size());
        (void)written;
        _exit(EXEC_FAILED_STATUS);
    }
    converter_pid.store(pid);
    close(pipe_fds[1]);
    char buffer[512];
    ssize_t got;
    while ((got = read(pipe_fds[0], buffer, sizeof buffer)) != 0) {
        if (got > 0)
            messages.append(buffer, static_cast<size_t>(got));
        else if (errno != EINTR)
            break;
    }
    close(pipe_fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    converter_pid.store(0);
    return status;
}

}  // namespace

bool has_asc_extension(const std::string& path) {
    std::string extension = fs::path(path).extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ASC_EXTENSION;
}

ModelPlaces find_model_places(const std::string& program_path) {
    ModelPlaces places;
    places.converter = CONVERTER_NAME;
    std::error_code ignored;
    const fs::path folder = fs::path(program_path).parent_path();
    if (regular_file_at(folder / CONVERTER_NAME))
        places.converter = (folder / CONVERTER_NAME).string();
    fs::path base = folder;
    for (int level = 0; level <= PARENT_LEVELS; ++level, base = base.parent_path()) {
        const fs::path model = base / BUNDLED_MODEL_FOLDER / MODEL_FILE_NAME;
        if (places.bundled_model.empty() && regular_file_at(model))
            places.bundled_model = fs::weakly_canonical(model, ignored).string();
        const fs::path converter = base / "bin" / CONVERTER_NAME;
        if (places.converter == CONVERTER_NAME && regular_file_at(converter))
            places.converter = converter.string();
    }
    return places;
}

std::string model_cache_dir() {
    const char* cache_home = std::getenv("XDG_CACHE_HOME");
    if (cache_home != nullptr && cache_home[0] == '/')
        return (fs::path(cache_home) / CACHE_FOLDER).string();
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        const passwd* user = getpwuid(getuid());
        home = user != nullptr ? user->pw_dir : "/";
    }
    return (fs::path(home) / DEFAULT_CACHE_HOME / CACHE_FOLDER).string();
}

ModelFile::~ModelFile() {
    if (fd >= 0)
        close(fd);
}

ModelFile::ModelFile(ModelFile&& other) noexcept
    : path(std::move(other.path)), shown(std::move(other.shown)), fd(other.fd) {
    other.fd = -1;
}

ModelFile& ModelFile::operator=(ModelFile&& other) noexcept {
    if (this != &other) {
        if (fd >= 0)
            close(fd);
        path = std::move(other.path);
        shown = std::move(other.shown);
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

namespace {

enum class Attempt { done, failed, again };

// One conversion of `source` into the held entry `stem`, and what it
// leaves: the copy kept (in `model`), a failure (in `error`, remembered
// when the converter refused the model for what it is), or a copy gone
// before it could be kept, which only the cache's users could have done
// and which is no fault of the model: then again.
Attempt convert_into(ModelCache& cache, const std::string& stem, const std::string& source,
                     const std::string& converter, ModelFile& model, std::string& error) {
    const std::string cannot_convert = "cannot convert " + printable(source) + ": ";
    std::string messages;
    const int wait_status = run_converter(converter, source, cache.copy_path(stem), messages);
    if (wait_status == -1) {
        error = cannot_convert + "cannot start " + printable(converter);
        return Attempt::failed;
    }
    if (WIFSIGNALED(wait_status)) {
        error = cannot_convert + "shiprain-model ended by signal " +
                std::to_string(WTERMSIG(wait_status));
        return Attempt::failed;
    }
    if (WEXITSTATUS(wait_status) != CONVERTER_CONVERTED) {
        const std::string reason = converter_reason(messages, source);
        // Refused for what the file is: the same file fails the same way
        // at the next start, at once. Anything else (a converter that could
        // not run, a full disk, a time budget spent on a busy machine) may
        // go otherwise next time.
        if (WEXITSTATUS(wait_status) == CONVERTER_REFUSED_MODEL)
            cache.remember_failure(stem, source, reason);
        error = cannot_convert + reason;
        return Attempt::failed;
    }
    std::string reason;
    switch (cache.keep(stem, source, model.fd, reason)) {
        case ModelCache::Kept::kept:
            return Attempt::done;
        case ModelCache::Kept::missing:
            return Attempt::again;
        case ModelCache::Kept::no_faces:
            reason = "no faces to show in the model";
            cache.remember_failure(stem, source, reason);
            break;
        case ModelCache::Kept::not_written:
            break;
    }
    error = cannot_convert + reason;
    return Attempt::failed;
}

}  // namespace

bool cached_conversion(const std::string& source, const std::string& cache_dir,
                       const std::string& converter, ModelFile& model, bool& converted,
                       std::string& error, const CacheBounds& bounds) {
    converted = false;
    struct stat status {};
    const int source_fd = open_checked_file(source, status, error);
    if (source_fd < 0)
        return false;
    close(source_fd);
    std::error_code fs_error;
    const fs::path absolute = fs::weakly_canonical(fs::absolute(source, fs_error), fs_error);
    const std::string source_key = hash_text(absolute.string());
    // The change time too: a file rewritten in place at the same size, its
    // modification time put back, still has a new one.
    const std::string state =
        std::to_string(status.st_size) + ":" + std::to_string(status.st_mtim.tv_sec) + "." +
        std::to_string(status.st_mtim.tv_nsec) + ":" + std::to_string(status.st_ctim.tv_sec) + "." +
        std::to_string(status.st_ctim.tv_nsec) + ":" + std::to_string(status.st_ino) + ":" +
        std::to_string(status.st_dev);
    const std::string stem = source_key + "-" + hash_text(state);

    ModelCache cache;
    if (!cache.open(cache_dir, error))
        return false;
    cache.sweep_now_and_then(bounds);
    // Another front end converting the same model is waited for, and its
    // copy then used.
    if (!cache.hold(stem, error))
        return false;
    model.path = cache.copy_path(stem);
    model.shown = source;
    for (int attempt = 0; attempt < CONVERSION_ATTEMPTS; ++attempt) {
        std::string line;
        switch (cache.look_up(stem, model.fd, line)) {
            case ModelCache::Holds::copy:
                return true;
            case ModelCache::Holds::failure:
                error = "cannot convert " + printable(source) + ": " + line;
                return false;
            case ModelCache::Holds::blocked:
                error = line;
                return false;
            case ModelCache::Holds::nothing:
                break;
        }
        cache.drop_other_states(source_key, stem);
        switch (convert_into(cache, stem, source, converter, model, error)) {
            case Attempt::done:
                converted = true;
                return true;
            case Attempt::failed:
                return false;
            case Attempt::again:
                break;
        }
    }
    error = "cannot convert " + printable(source) +
            ": the converted copy went from the cache folder each time (is another program "
            "removing files there?)";
    return false;
}

bool model_to_read(const std::string& requested, const ModelPlaces& places,
                   const std::string& cache_dir, ModelFile& model, std::string& error) {
    struct stat status {};
    if (requested.empty() && places.bundled_model.empty()) {
        error = std::string("cannot find the bundled ship (") + BUNDLED_MODEL_FOLDER + "/" +
                MODEL_FILE_NAME + " beside the program)";
        return false;
    }
    if (requested.empty() || has_asc_extension(requested)) {
        model.path = requested.empty() ? places.bundled_model : requested;
        model.shown = model.path;
        model.fd = open_checked_file(model.path, status, error);
        return model.fd >= 0;
    }
    bool converted = false;
    return cached_conversion(requested, cache_dir, places.converter, model, converted, error);
}

bool model_has_faces(const ModelFile& model) {
    // A descriptor of its own for the stream, read from the start; the
    // loader's later reading opens the file afresh.
    const int fd = dup(model.fd);
    if (fd < 0)
        return false;
    std::FILE* stream = lseek(fd, 0, SEEK_SET) == 0 ? fdopen(fd, "r") : nullptr;
    if (stream == nullptr)
        close(fd);
    return stream_has_faces(stream);
}

std::string no_faces_line(const ModelFile& model) {
    return printable(model.shown) + ": no faces to show in the model";
}

std::string path_to_open_file(ModelFile&& model) {
    const std::string reopening = "/proc/self/fd/" + std::to_string(model.fd);
    struct stat held {
    }, reached{};
    const int fd = open_regular_file(reopening.c_str(), reached);
    if (fd < 0 || fstat(model.fd, &held) != 0 || held.st_dev != reached.st_dev ||
        held.st_ino != reached.st_ino) {
        if (fd >= 0)
            close(fd);
        return model.path;
    }
    close(fd);
    // Kept open for the process's life: the path is good only while it is.
    model.fd = -1;
    return reopening;
}

pid_t running_converter() {
    return converter_pid.load();
}
