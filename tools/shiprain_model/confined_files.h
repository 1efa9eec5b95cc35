// The file system the import library sees: the model itself, and regular
// files in the model's folder or below it, nothing else.
#pragma once

#include <assimp/IOSystem.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "imported_scene.h"

class ConfinedFiles : public Assimp::IOSystem {
  public:
    // `model_path` as it will be given to the importer; the model's folder
    // is the folder that path names, with the current folder for a bare name.
    explicit ConfinedFiles(const std::string& model_path);
    ~ConfinedFiles() override;
    ConfinedFiles(const ConfinedFiles&) = delete;
    ConfinedFiles& operator=(const ConfinedFiles&) = delete;

    bool Exists(const char* path) const override;
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* path, const char* mode) override;
    void Close(Assimp::IOStream* stream) override;
    // A model may make the import read, never change anything.
    bool CreateDirectory(const std::string&) override { return false; }
    bool ChangeDirectory(const std::string&) override { return false; }
    bool DeleteFile(const std::string&) override { return false; }

    // Every refused file, once each, in the order first asked for.
    const std::vector<RefusedFile>& refused() const { return refused_; }

  private:
    int open_for_reading(const char* path) const;
    // Opens a file inside the folder; `shown` becomes its path relative to it.
    int open_in_folder(const std::string& requested, std::string& shown) const;
    // Notes `shown` as refused when the model's own bytes hold `requested`.
    void refuse(RefusedFile::Why why, const std::string& requested, const std::string& shown) const;
    bool model_mentions(const std::string& requested) const;

    std::string model_path_;
    std::string model_folder_text_;  // the model's path up to its last '/'
    std::filesystem::path folder_;
    int folder_fd_ = -1;
    mutable std::vector<RefusedFile> refused_;
    // The model's bytes, mapped when a refusal first asks for them.
    mutable const char* model_bytes_ = nullptr;
    mutable std::size_t model_size_ = 0;
    mutable bool model_mapped_ = false;
};
