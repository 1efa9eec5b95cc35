// Files and folders for every test and measuring program: the source
// tree's places, a temporary folder that removes itself, and whole files
// and folder listings read at once. Standard library only, so the
// end-to-end tests and the benchmarks use it too.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "loader/asc_format.h"

// The project's source folder, compiled in.
inline std::string source_dir() {
    return SHIPRAIN_SOURCE_DIR;
}

// A document the build writes for the package (a manual page, the saver's
// settings file), by its file name.
inline std::string staged_document(const std::string& name) {
    return std::string(SHIPRAIN_STAGED_DIR) + "/" + name;
}

// The bundled model, data/shipB.asc of the source tree.
inline std::string bundled_ship_path() {
    return std::string(SHIPRAIN_DATA_DIR) + "/" + MODEL_FILE_NAME;
}

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "shiprain_test_XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Empty when the folder could not be made.
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// The file's bytes; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void write_file(const std::string& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

// The names of what the folder holds.
inline std::set<std::string> folder_contents(const std::string& dir) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
        names.insert(entry.path().filename().string());
    return names;
}

// Field `number` (counted from 1, as proc(5) does) of a /proc stat file
// such as "/proc/<pid>/stat" or "/proc/<pid>/task/<tid>/stat"; empty when
// there is no such field. The command name (field 2) may hold spaces, so
// the fields after it are counted from its closing ')'.
inline std::string stat_field(const std::string& stat_path, int number) {
    constexpr int FIRST_AFTER_NAME = 3;
    const std::string stat = read_file(stat_path);
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos || number < FIRST_AFTER_NAME)
        return std::string();
    std::istringstream fields(stat.substr(name_end + 1));
    std::string field;
    for (int i = FIRST_AFTER_NAME; fields >> field; ++i) {
        if (i == number)
            return field;
    }
    return std::string();
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
