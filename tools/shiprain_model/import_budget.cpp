// The import's budgets from the file's size and, for a container, from
// what its own directory declares: read here from the file's last bytes
// (a zip's end record and central directory, a gzip's trailer), before the
// import library unpacks anything. The figures are what reading models was
// measured to need (bench/README.md, "Hostile files"), with room to spare.
#include "import_budget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "util/regular_file.h"

namespace {

constexpr std::uint64_t BYTES_PER_MIB = 1024 * 1024;
// What any import gets: the library's own start and models of a few
// megabytes in every format.
constexpr std::uint64_t MEMORY_FLOOR_MIB = 256;
// For each MiB of the file. What an import needs follows the faces and
// vertices it reads, so a format that packs more of them in a byte needs
// more for each byte. A million-face torus needs 1,200 to 1,800 MiB from
// an OBJ (38.5 MB) or COLLADA file (35.5 MB), 37 to 46 MiB for each MiB,
// and less than 600 MiB from a binary PLY or GLB (19 MB: indexed, so read
// as it is). A binary STL lists every corner of every face: a million
// faces in 47.7 MiB, and when no corner is shared (a triangle soup)
// 1,782 to 2,400 MiB, up to 45 MiB for each MiB (bench/README.md, "Large
// models").
constexpr std::uint64_t MEMORY_MIB_PER_FILE_MIB = 48;
constexpr std::uint64_t MEMORY_MIB_PER_BINARY_STL_MIB = 64;
// For each MiB a container declares: the XML inside 3MF and zipped COLLADA
// needs 8 to 9 MiB.
constexpr std::uint64_t MEMORY_MIB_PER_UNPACKED_MIB = 12;
// The time follows the memory. A million-face model takes 5 to 15 s on a
// machine of two cores that others use as well (bench/README.md, "Large
// models"), and the time is counted on the clock: a second for each 32 MiB
// of budget above the floor gives a million-face OBJ (2,018 MiB) 58 s, and
// a file of a few bytes still 3 s.
constexpr unsigned SECONDS_FLOOR = 3;
constexpr std::uint64_t BUDGET_MIB_PER_SECOND = 32;

// --- The file's bytes --------------------------------------------------------------

// `count` bytes at `offset`; false when the file has fewer.
bool read_at(int fd, std::uint64_t offset, std::size_t count, std::string& bytes) {
    bytes.resize(count);
    for (std::size_t done = 0; done < count;) {
        const ssize_t got =
            pread(fd, bytes.data() + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

std::uint64_t little_endian(const std::string& bytes, std::size_t at, int size) {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

std::uint64_t saturated_sum(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// --- Zip: its end record, the zip64 records and the central directory -----------

constexpr std::uint64_t ZIP_END_MARK = 0x06054b50;  // "PK\5\6"
constexpr std::size_t ZIP_END_BYTES = 22;
constexpr std::size_t ZIP_LONGEST_COMMENT = 0xFFFF;
constexpr std::uint64_t ZIP64_LOCATOR_MARK = 0x07064b50;  // "PK\6\7"
constexpr std::size_t ZIP64_LOCATOR_BYTES = 20;
constexpr std::uint64_t ZIP64_END_MARK = 0x06064b50;  // "PK\6\6"
constexpr std::size_t ZIP64_END_BYTES = 56;
constexpr std::uint64_t ZIP_ENTRY_MARK = 0x02014b50;  // "PK\1\2"
constexpr std::size_t ZIP_ENTRY_BYTES = 46;
constexpr std::uint16_t ZIP64_EXTRA_ID = 1;
constexpr std::uint64_t IN_ZIP64_16 = 0xFFFF, IN_ZIP64_32 = 0xFFFFFFFF;
// A directory larger than this lists more than any model holds.
constexpr std::uint64_t LONGEST_DIRECTORY_BYTES = 64 * BYTES_PER_MIB;

struct ZipDirectory {
    std::uint64_t end = 0;  // where the directory ends: the end records start there
    std::uint64_t size = 0;
    std::uint64_t entries = 0;
};

// The zip64 end record the locator before `end_at` points to.
bool read_zip64_end(int fd, std::uint64_t end_at, ZipDirectory& directory) {
    std::string locator, record;
    if (end_at < ZIP64_LOCATOR_BYTES ||
        !read_at(fd, end_at - ZIP64_LOCATOR_BYTES, ZIP64_LOCATOR_BYTES, locator) ||
        little_endian(locator, 0, 4) != ZIP64_LOCATOR_MARK)
        return false;
    const std::uint64_t record_at = little_endian(locator, 8, 8);
    if (!read_at(fd, record_at, ZIP64_END_BYTES, record) ||
        little_endian(record, 0, 4) != ZIP64_END_MARK)
        return false;
    directory = {record_at, little_endian(record, 40, 8), little_endian(record, 32, 8)};
    return true;
}

// The directory as the end record nearest the file's end describes it, as
// an unzipping library finds it (a package may have bytes before it).
bool find_zip_directory(int fd, std::uint64_t file_size, ZipDirectory& directory) {
    const std::uint64_t tail_size =
        std::min<std::uint64_t>(file_size, ZIP_END_BYTES + ZIP_LONGEST_COMMENT);
    std::string tail;
    if (tail_size < ZIP_END_BYTES || !read_at(fd, file_size - tail_size, tail_size, tail))
        return false;
    for (std::size_t at = tail.size() - ZIP_END_BYTES + 1; at-- > 0;) {
        if (little_endian(tail, at, 4) != ZIP_END_MARK)
            continue;
        const std::uint64_t end_at = file_size - tail_size + at;
        const std::uint64_t entries = little_endian(tail, at + 10, 2);
        const std::uint64_t size = little_endian(tail, at + 12, 4);
        const std::uint64_t offset = little_endian(tail, at + 16, 4);
        if (entries == IN_ZIP64_16 || size == IN_ZIP64_32 || offset == IN_ZIP64_32)
            return read_zip64_end(fd, end_at, directory);
        directory = {end_at, size, entries};
        return true;
    }
    return false;
}

// The unpacked size of the directory entry at `at`, from its zip64 extra
// field when the entry leaves it there; false when that field is missing.
bool unpacked_size(const std::string& directory, std::size_t at, std::size_t extra_at,
                   std::size_t extra_end, std::uint64_t& size) {
    size = little_endian(directory, at + 24, 4);
    if (size != IN_ZIP64_32)
        return true;
    for (std::size_t block = extra_at; block + 4 <= extra_end;) {
        const std::uint64_t id = little_endian(directory, block, 2);
        const std::size_t block_size = little_endian(directory, block + 2, 2);
        if (id == ZIP64_EXTRA_ID && block_size >= 8 && block + 4 + 8 <= extra_end) {
            size = little_endian(directory, block + 4, 8);
            return true;
        }
        block += 4 + block_size;
    }
    return false;
}

// The sum of the entries' unpacked sizes, as the central directory
// declares them; nullopt when the file holds no directory that adds up.
std::optional<std::uint64_t> zip_unpacked_bytes(int fd, std::uint64_t file_size) {
    ZipDirectory directory;
    if (!find_zip_directory(fd, file_size, directory) || directory.entries == 0 ||
        directory.size > directory.end)
        return std::nullopt;
    if (directory.size > LONGEST_DIRECTORY_BYTES)
        return UINT64_MAX;
    std::string bytes;
    if (!read_at(fd, directory.end - directory.size, directory.size, bytes))
        return std::nullopt;
    std::uint64_t total = 0;
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < directory.entries; ++i) {
        if (at + ZIP_ENTRY_BYTES > bytes.size() || little_endian(bytes, at, 4) != ZIP_ENTRY_MARK)
            return std::nullopt;
        const std::size_t name = little_endian(bytes, at + 28, 2);
        const std::size_t extra = little_endian(bytes, at + 30, 2);
        const std::size_t comment = little_endian(bytes, at + 32, 2);
        const std::size_t next = at + ZIP_ENTRY_BYTES + name + extra + comment;
        if (next > bytes.size())
            return std::nullopt;
        const std::size_t extra_at = at + ZIP_ENTRY_BYTES + name;
        std::uint64_t size = 0;
        if (!unpacked_size(bytes, at, extra_at, extra_at + extra, size))
            return std::nullopt;
        total = saturated_sum(total, size);
        at = next;
    }
    return total;
}

// --- Gzip: its trailer ------------------------------------------------------------

constexpr unsigned char GZIP_START[] = {0x1f, 0x8b, 0x08};  // magic, deflate
constexpr std::size_t GZIP_SHORTEST_BYTES = 18;
constexpr std::size_t GZIP_SIZE_BYTES = 4;

// The size unpacked that a gzip file's trailer gives (modulo 4 GiB, as the
// format keeps it); nullopt for any other file.
std::optional<std::uint64_t> gzip_unpacked_bytes(int fd, std::uint64_t file_size) {
    std::string start, trailer;
    if (file_size < GZIP_SHORTEST_BYTES || !read_at(fd, 0, sizeof GZIP_START, start) ||
        std::memcmp(start.data(), GZIP_START, sizeof GZIP_START) != 0 ||
        !read_at(fd, file_size - GZIP_SIZE_BYTES, GZIP_SIZE_BYTES, trailer))
        return std::nullopt;
    return little_endian(trailer, 0, GZIP_SIZE_BYTES);
}

// --- Binary STL: its face count ------------------------------------------------

constexpr std::uint64_t STL_HEADER_BYTES = 84;  // 80 bytes of anything, then the count
constexpr std::uint64_t STL_FACE_BYTES = 50;

// Whether the file is a binary STL: its count of faces, in bytes 80 to 83,
// is what its size holds (as the importer itself tells binary from text).
bool is_binary_stl(int fd, std::uint64_t file_size) {
    std::string count;
    return file_size >= STL_HEADER_BYTES && (file_size - STL_HEADER_BYTES) % STL_FACE_BYTES == 0 &&
           read_at(fd, STL_HEADER_BYTES - 4, 4, count) &&
           little_endian(count, 0, 4) == (file_size - STL_HEADER_BYTES) / STL_FACE_BYTES;
}

std::uint64_t mib_rounded_up(std::uint64_t bytes) {
    return bytes / BYTES_PER_MIB + (bytes % BYTES_PER_MIB != 0);
}

// The memory reading the file needs: the floor, and so much for each MiB
// of the file (`per_file_mib`) and each MiB it declares unpacked (to the
// MiB above).
std::uint64_t needed_mib(std::uint64_t file_bytes, std::uint64_t per_file_mib,
                         std::uint64_t unpacked_bytes) {
    const auto part = [](std::uint64_t bytes, std::uint64_t per_mib) {
        return bytes > UINT64_MAX / per_mib ? UINT64_MAX : bytes * per_mib;
    };
    const std::uint64_t bytes = saturated_sum(part(file_bytes, per_file_mib),
                                              part(unpacked_bytes, MEMORY_MIB_PER_UNPACKED_MIB));
    return saturated_sum(MEMORY_FLOOR_MIB, mib_rounded_up(bytes));
}

}  // namespace

bool plan_import_budget(const std::string& path, const BudgetRequest& request, ImportLimits& limits,
                        std::string& reason, bool& too_large) {
    too_large = false;
    struct stat status {};
    const int fd = open_regular_file(path.c_str(), status);
    if (fd < 0) {
        reason = status.st_mode != 0 && !S_ISREG(status.st_mode)
                     ? "could not be measured as a regular file"
                     : std::strerror(errno);
        return false;
    }
    const auto file_bytes = static_cast<std::uint64_t>(status.st_size);
    std::optional<std::uint64_t> unpacked = zip_unpacked_bytes(fd, file_bytes);
    if (!unpacked)
        unpacked = gzip_unpacked_bytes(fd, file_bytes);
    const std::uint64_t per_file_mib =
        is_binary_stl(fd, file_bytes) ? MEMORY_MIB_PER_BINARY_STL_MIB : MEMORY_MIB_PER_FILE_MIB;
    ::close(fd);

    const std::uint64_t needed = needed_mib(file_bytes, per_file_mib, unpacked.value_or(0));
    const std::uint64_t memory_by_size = std::min<std::uint64_t>(
        needed, unpacked ? CONTAINER_MEMORY_CEILING_MIB : MEMORY_CEILING_MIB);
    const std::uint64_t seconds_by_size = std::min<std::uint64_t>(
        SECONDS_FLOOR + (memory_by_size - MEMORY_FLOOR_MIB) / BUDGET_MIB_PER_SECOND,
        SECONDS_CEILING);
    limits.memory_mib = request.memory_mib.value_or(memory_by_size);
    limits.seconds = request.seconds.value_or(static_cast<unsigned>(seconds_by_size));
    if (unpacked && needed > limits.memory_mib) {
        too_large = true;
        reason = "declares " + std::to_string(mib_rounded_up(*unpacked)) +
                 " MiB unpacked, which needs " + std::to_string(needed) + " MiB, more than its " +
                 std::to_string(limits.memory_mib) +
                 " MiB memory budget (raise it with --memory-limit MIB)";
        return false;
    }
    return true;
}
