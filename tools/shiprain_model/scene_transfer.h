// The import's answer, from the process that ran the import library to the
// converter: native numbers and strings in a byte stream through a pipe.
// The writing side knows Assimp's scene; the reading side trusts nothing it
// reads, as a file could have taken over the process that wrote it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "imported_scene.h"

struct aiScene;

// Buffered writes to a file descriptor; after a failed write the rest is
// dropped (the reader then finds the answer cut short).
class AnswerWriter {
  public:
    explicit AnswerWriter(int fd);
    void bytes(const void* data, std::size_t size);
    template <typename T>
    void number(T value) {
        bytes(&value, sizeof value);
    }
    void text(std::string_view value);
    void flush();

  private:
    int fd_;
    std::vector<char> buffer_;
    bool failed_ = false;
};

struct ImportAnswer {
    ImportFailure failure = ImportFailure::NONE;
    std::string library_text;          // the library's own message, if any
    std::vector<RefusedFile> refused;  // files the import was not let read
    bool animations_ignored = false;   // the file had animations, left out before validation
    ImportedScene scene;               // when `failure` is NONE
};

// Writes `answer` without a scene, then `scene`'s meshes and node tree when
// one is given: triangles only, nodes parents first.
void write_answer(AnswerWriter& out, const ImportAnswer& answer, const aiScene* scene);

// Reads what write_answer wrote. False when the bytes are cut short or do
// not describe a consistent scene: every vertex number, mesh number and
// parent within range, node 0 the one root.
bool read_answer(std::string_view bytes, ImportAnswer& answer);
