// What the import hands over: the file's meshes and its node tree as
// plain data, the files it was not allowed to read, or why it failed.
// Knows neither Assimp nor the demo's limits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A mesh as the file holds it, once, however many nodes place it.
struct SceneMesh {
    std::string name;
    std::vector<float> positions;          // x, y, z of each vertex
    std::vector<std::uint32_t> triangles;  // three vertex numbers per face
    std::size_t vertex_count() const { return positions.size() / 3; }
    std::size_t triangle_count() const { return triangles.size() / 3; }
};

constexpr std::uint32_t NO_PARENT = UINT32_MAX;
constexpr int TRANSFORM_ENTRIES = 16;

// Nodes come parents first, in the order a depth-first walk meets them:
// node 0 is the root, and each node's parent comes before it.
struct SceneNode {
    std::uint32_t parent = NO_PARENT;
    std::string name;
    float transform[TRANSFORM_ENTRIES] = {};  // row by row, relative to the parent
    std::vector<std::uint32_t> meshes;        // numbers into ImportedScene::meshes
};

// A file the import asked for and was refused.
struct RefusedFile {
    enum class Why : std::uint8_t {
        OUTSIDE_FOLDER,  // above the model's folder, or reached through a link leading out
        NOT_REGULAR,     // a FIFO, device, socket or folder
    };
    Why why;
    std::string path;  // absolute when outside the folder, else relative to it
};

struct ImportedScene {
    std::vector<SceneMesh> meshes;
    std::vector<SceneNode> nodes;
};

// Why an import gave no scene.
enum class ImportFailure : std::uint8_t {
    NONE,
    NOT_STARTED,     // no process for the import (the library's text says why)
    UNKNOWN_FORMAT,  // no reader of the library takes the file
    OLD_GLTF,        // glTF before 2.0 that the library's reader of it refused
    LIBRARY_ERROR,   // a reader took the file and failed on it
    NO_SURFACE,      // nothing but points and lines
    OUT_OF_MEMORY,   // over the memory limit
    OUT_OF_TIME,     // over the time limit
    CRASHED,         // ended by a signal or an unexpected exit
    GARBLED_ANSWER,  // the importer's answer made no sense
};
