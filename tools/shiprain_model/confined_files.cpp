// Confining the import library's file access. Every file besides the model
// is opened by the kernel beneath the model's folder (openat2 with
// RESOLVE_BENEATH), so neither "..", an absolute path nor a symbolic link
// can lead out of it; files are opened without blocking and read only when
// they are regular files, so a FIFO or a terminal cannot stall the import.
// A path outside is refused from its text alone: nothing outside the
// folder is opened, looked up or listed, so a model cannot learn whether a
// file exists. A refusal is named only when the model itself holds the
// path's text: the library also asks for variants it makes up (a path cut
// short, or glued to the folder), which the user never wrote.
#include "confined_files.h"

#include <assimp/IOStream.hpp>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "util/regular_file.h"
#include "util/strings.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view FILE_SCHEME = "file:";
constexpr std::string_view AUTHORITY_START = "//";
constexpr std::string_view LOCAL_HOST = "localhost";
constexpr std::string_view WRITE_MODES = "wa+";

// A read-only stream over a file opened here. The library's own stream
// measures the file by its name, which is not what was checked and opened.
class FileStream : public Assimp::IOStream {
  public:
    FileStream(std::FILE* file, std::size_t size) : file_(file), size_(size) {}
    ~FileStream() override { std::fclose(file_); }
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    std::size_t Read(void* buffer, std::size_t size, std::size_t count) override {
        return size == 0 || count == 0 ? 0 : std::fread(buffer, size, count, file_);
    }
    std::size_t Write(const void*, std::size_t, std::size_t) override { return 0; }
    aiReturn Seek(std::size_t offset, aiOrigin origin) override {
        static_assert(aiOrigin_SET == SEEK_SET && aiOrigin_CUR == SEEK_CUR &&
                      aiOrigin_END == SEEK_END);
        // An offset back from the current place or the end arrives as a
        // large unsigned number; as a signed one it is negative again.
        return std::fseek(file_, static_cast<long>(offset), origin) == 0 ? aiReturn_SUCCESS
                                                                         : aiReturn_FAILURE;
    }
    std::size_t Tell() const override {
        const long place = std::ftell(file_);
        return place < 0 ? 0 : static_cast<std::size_t>(place);
    }
    std::size_t FileSize() const override { return size_; }
    void Flush() override {}

  private:
    std::FILE* file_;
    std::size_t size_;
};

}  // namespace

ConfinedFiles::ConfinedFiles(const std::string& model_path)
    : model_path_(model_path), model_folder_text_(model_path.substr(0, model_path.rfind('/') + 1)) {
    std::error_code error;
    folder_ = fs::absolute(model_path, error).parent_path().lexically_normal();
    // "./ship.obj" gives "/here/"; without the empty last part, paths
    // inside compare element by element.
    if (folder_.has_relative_path() && folder_.filename().empty())
        folder_ = folder_.parent_path();
    folder_fd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

ConfinedFiles::~ConfinedFiles() {
    if (folder_fd_ >= 0)
        ::close(folder_fd_);
    if (model_bytes_ != nullptr)
        ::munmap(const_cast<char*>(model_bytes_), model_size_);
}

bool ConfinedFiles::Exists(const char* path) const {
    const int fd = open_for_reading(path);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

Assimp::IOStream* ConfinedFiles::Open(const char* path, const char* mode) {
    if (std::string_view(mode).find_first_of(WRITE_MODES) != std::string_view::npos)
        return nullptr;
    const int fd = open_for_reading(path);
    if (fd < 0)
        return nullptr;
    struct stat status {};
    std::FILE* file = ::fstat(fd, &status) == 0 ? ::fdopen(fd, "rb") : nullptr;
    if (file == nullptr) {
        ::close(fd);
        return nullptr;
    }
    return new FileStream(file, static_cast<std::size_t>(status.st_size));
}

void ConfinedFiles::Close(Assimp::IOStream* stream) {
    delete stream;
}

// The model itself is the file the user named, wherever it is; anything
// else must be inside its folder. Either must be a regular file.
int ConfinedFiles::open_for_reading(const char* path) const {
    std::string shown = path;
    const int opened =
        model_path_ == path ? ::open(path, NONBLOCKING_READ_FLAGS) : open_in_folder(path, shown);
    if (opened < 0)
        return -1;
    struct stat status {};
    const int fd = keep_if_regular(opened, status);
    // A folder is passed over as a missing file is: the library's guesses
    // at where a file might be reach folders too.
    if (fd < 0 && !S_ISDIR(status.st_mode))
        refuse(RefusedFile::Why::NOT_REGULAR, path, shown);
    return fd;
}

int ConfinedFiles::open_in_folder(const std::string& requested, std::string& shown) const {
    std::string_view wanted = requested;
    // A file: URI, as the file gave it or glued by the importer onto the
    // folder it reads from: its path, relative to the model's folder.
    bool from_uri = false;
    const std::size_t scheme = wanted.find(FILE_SCHEME);
    if (scheme != std::string_view::npos && (scheme == 0 || wanted[scheme - 1] == '/')) {
        wanted.remove_prefix(scheme + FILE_SCHEME.size());
        if (starts_with(wanted, AUTHORITY_START)) {
            wanted.remove_prefix(AUTHORITY_START.size());
            const std::string_view host = wanted.substr(0, wanted.find('/'));
            if (!host.empty() && host != LOCAL_HOST) {
                refuse(RefusedFile::Why::OUTSIDE_FOLDER, requested, requested);
                return -1;
            }
            wanted.remove_prefix(host.size());
        }
        from_uri = true;
    }
    fs::path path(wanted);
    if (path.is_relative()) {
        std::error_code error;
        path = (from_uri ? folder_ : fs::current_path(error)) / path;
    }
    path = path.lexically_normal();
    const fs::path inside = path.lexically_relative(folder_);
    if (inside.empty() || *inside.begin() == "..") {
        refuse(RefusedFile::Why::OUTSIDE_FOLDER, requested, path.string());
        return -1;
    }
    shown = inside.string();
    open_how how{};
    how.flags = NONBLOCKING_READ_FLAGS;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const int fd =
        static_cast<int>(::syscall(SYS_openat2, folder_fd_, inside.c_str(), &how, sizeof how));
    // The kernel refuses with EXDEV what would lead out of the folder (a
    // link to an absolute path, or one whose ".." climbs out), and with
    // ELOOP a link into /proc's magic.
    if (fd < 0 && (errno == EXDEV || errno == ELOOP))
        refuse(RefusedFile::Why::OUTSIDE_FOLDER, requested, shown);
    return fd;
}

void ConfinedFiles::refuse(RefusedFile::Why why, const std::string& requested,
                           const std::string& shown) const {
    for (const RefusedFile& earlier : refused_) {
        if (earlier.why == why && earlier.path == shown)
            return;
    }
    if (model_mentions(requested))
        refused_.push_back({why, shown});
}

// The path as asked for, without the model's folder the library glued to
// its front, or from a file: URI's scheme on: the text a model holds.
bool ConfinedFiles::model_mentions(const std::string& requested) const {
    if (!model_mapped_) {
        model_mapped_ = true;
        struct stat status {};
        const int fd = open_regular_file(model_path_.c_str(), status);
        if (fd >= 0 && status.st_size > 0) {
            void* bytes = ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ,
                                 MAP_PRIVATE, fd, 0);
            if (bytes != MAP_FAILED) {
                model_bytes_ = static_cast<const char*>(bytes);
                model_size_ = static_cast<std::size_t>(status.st_size);
            }
        }
        if (fd >= 0)
            ::close(fd);
    }
    std::string_view texts[] = {requested, {}, {}};
    if (!model_folder_text_.empty() && starts_with(requested, model_folder_text_))
        texts[1] = std::string_view(requested).substr(model_folder_text_.size());
    if (const std::size_t scheme = requested.find(FILE_SCHEME); scheme != std::string::npos)
        texts[2] = std::string_view(requested).substr(scheme);
    for (const std::string_view text : texts) {
        if (!text.empty() && model_bytes_ != nullptr &&
            ::memmem(model_bytes_, model_size_, text.data(), text.size()) != nullptr)
            return true;
    }
    return false;
}
