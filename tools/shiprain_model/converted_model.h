// The model between reading and writing: named objects, each with its own
// vertices (node transforms applied) and triangles. Knows no file format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ModelObject {
    std::string name;                    // as the file gives it; made safe when written
    std::vector<float> positions;        // x, y, z of each vertex
    std::vector<std::uint32_t> indices;  // three per face, into this object's vertices

    std::size_t vertex_count() const { return positions.size() / 3; }
    std::size_t face_count() const { return indices.size() / 3; }
};

struct ConvertedModel {
    std::vector<ModelObject> objects;
};

struct ModelCounts {
    std::size_t objects = 0;
    std::size_t vertices = 0;
    std::size_t faces = 0;
};

ModelCounts count_model(const ConvertedModel& model);

// Over every vertex; `empty` when there is none.
struct BoundingBox {
    bool empty = true;
    float low[3] = {0.0f, 0.0f, 0.0f};
    float high[3] = {0.0f, 0.0f, 0.0f};
};

BoundingBox bounding_box(const ConvertedModel& model);
