/*
 * Builds small model files in code as OBJ, STL, PLY and glTF 2.0 and 1.0 text, and as binary B3D,
 * mostly from the same box corners and quads so that each file's counts and bounds are known. The
 * glTF files share one path: gltf_buffer packs float positions and then 16-bit indices into one
 * byte block and tracks their bounds. gltf_text wraps that block in JSON, inlined as a base64 data
 * URI unless a URI is given, and gltf_cube places it under a two-node transform. Each ModelFixture
 * pairs a file's name and text with numbers the tests expect of it, and a bounding box.
 */
#include "support/model_fixtures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int CUBE_CORNERS = 8;
constexpr int CUBE_SIDES = 6;
constexpr double PI = 3.14159265358979323846;

// Corner i of a box has the high x when bit 0 of i is set, the high y for
// bit 1 and the high z for bit 2.
std::array<Point3, CUBE_CORNERS> box_corners(Point3 low, Point3 high) {
    std::array<Point3, CUBE_CORNERS> corners{};
    for (int i = 0; i < CUBE_CORNERS; ++i) {
        // For example, i = 5 (binary 101) is the corner (high.x, low.y, high.z).
        corners[i] = {(i & 1) ? high.x : low.x, (i & 2) ? high.y : low.y, (i & 4) ? high.z : low.z};
    }
    return corners;
}

// The sides as quads, anticlockwise seen from outside: -z, +z, -y, +y, -x, +x.
constexpr int CUBE_QUADS[CUBE_SIDES][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                           {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};

// Each quad (a, b, c, d) as the triangles (a, b, c) and (a, c, d).
std::vector<std::array<int, 3>> cube_triangles() {
    std::vector<std::array<int, 3>> triangles;
    for (const auto& q : CUBE_QUADS) {
        triangles.push_back({q[0], q[1], q[2]});
        triangles.push_back({q[0], q[2], q[3]});
    }
    return triangles;
}

std::string format(const char* pattern, double a, double b, double c) {
    // snprintf cuts a line at 127 characters, and three %.9g numbers with their text fit well
    // within that.
    char line[128];
    std::snprintf(line, sizeof line, pattern, a, b, c);
    return line;
}

// %.9g prints enough digits for a float to read back exactly.
std::string obj_vertex(const Point3& p) {
    return format("v %.9g %.9g %.9g\n", p.x, p.y, p.z);
}

// first_index is the OBJ number of the cube's first corner, because OBJ numbers vertices across
// the whole file from 1; the second cube starts at 9.
std::string obj_cube(const char* name, Point3 low, Point3 high, int first_index) {
    std::string text = std::string("o ") + name + "\n";
    for (const Point3& p : box_corners(low, high))
        text += obj_vertex(p);
    for (const auto& q : CUBE_QUADS) {
        text += "f";
        for (int corner : q)
            text += " " + std::to_string(first_index + corner);
        text += "\n";
    }
    return text;
}

template <typename T>
void append_bytes(std::vector<unsigned char>& bytes, T value) {
    unsigned char raw[sizeof value];
    std::memcpy(raw, &value, sizeof value);  // glTF is little-endian, as this machine
    bytes.insert(bytes.end(), raw, raw + sizeof value);
}

std::string number_text(double value) {
    char text[32];
    // %g keeps six significant digits, so a scale of 2 prints as "2" and -2 as "-2".
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Node 0 moves by 10 along x and holds node 1, which scales the unit cube by scale_x along x; only
// node 0 is in the scene. A scale of 2 spans x from 10 to 12, and -2 mirrors the cube to span 8 to
// 10, as the two fixtures below expect.
std::string gltf_cube(float scale_x) {
    return gltf_text(unit_cube_buffer(),
                     R"([{"name": "Parent", "translation": [10, 0, 0], "children": [1]},
          {"name": "Box", "mesh": 0, "scale": [)" +
                         number_text(scale_x) + R"(, 1, 1]}])",
                     "[0]");
}

}  // namespace

// Each three bytes become four six-bit digits. A final group of one or two bytes is padded with
// two or one '=': two bytes give three digits and one '='.
std::string base64(const std::vector<unsigned char>& bytes) {
    static const char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        // Bytes past the end are read as zero, never from beyond the vector.
        const unsigned group =
            bytes[i] << 16 | (left > 1 ? bytes[i + 1] << 8 : 0) | (left > 2 ? bytes[i + 2] : 0);
        text += DIGITS[group >> 18 & 63];
        text += DIGITS[group >> 12 & 63];
        text += left > 1 ? DIGITS[group >> 6 & 63] : '=';
        text += left > 2 ? DIGITS[group & 63] : '=';
    }
    return text;
}

GltfBuffer gltf_buffer(const std::vector<Point3>& positions,
                       const std::vector<std::uint16_t>& indices) {
    GltfBuffer buffer;
    buffer.vertex_count = positions.size();
    buffer.index_count = indices.size();
    // Bounds start at the first position, not at the origin, so a box away from the origin keeps
    // its true minimum; with no positions the box is all zero.
    buffer.low = buffer.high = positions.empty() ? Point3{0, 0, 0} : positions[0];
    for (const Point3& p : positions) {
        append_bytes(buffer.bytes, p.x);
        append_bytes(buffer.bytes, p.y);
        append_bytes(buffer.bytes, p.z);
        buffer.low = {std::min(buffer.low.x, p.x), std::min(buffer.low.y, p.y),
                      std::min(buffer.low.z, p.z)};
        buffer.high = {std::max(buffer.high.x, p.x), std::max(buffer.high.y, p.y),
                       std::max(buffer.high.z, p.z)};
    }
    // positions_bytes marks where the indices begin, and gltf_text splits the two buffer views
    // there. For the unit cube that is 8 × 12 = 96 bytes of positions, followed by 36 × 2 = 72
    // bytes of indices.
    buffer.positions_bytes = buffer.bytes.size();
    for (const std::uint16_t index : indices)
        append_bytes(buffer.bytes, index);
    return buffer;
}

GltfBuffer unit_cube_buffer() {
    const auto corners = box_corners({0, 0, 0}, {1, 1, 1});
    std::vector<std::uint16_t> indices;
    // Twelve triangles of three corners give 36 indices, each below 8, so each fits a uint16.
    for (const auto& triangle : cube_triangles()) {
        for (int corner : triangle)
            indices.push_back(static_cast<std::uint16_t>(corner));
    }
    return gltf_buffer(std::vector<Point3>(corners.begin(), corners.end()), indices);
}

std::string gltf_text(const GltfBuffer& buffer, const std::string& nodes,
                      const std::string& scene_nodes, const std::string& buffer_uri) {
    // An empty buffer_uri embeds the bytes; any other URI is written into the JSON exactly as
    // given.
    const std::string uri = buffer_uri.empty()
                                ? "data:application/octet-stream;base64," + base64(buffer.bytes)
                                : buffer_uri;
    const std::string p = std::to_string(buffer.positions_bytes);
    const std::string i = std::to_string(buffer.bytes.size() - buffer.positions_bytes);
    const auto point = [](const Point3& q) {
        return "[" + number_text(q.x) + ", " + number_text(q.y) + ", " + number_text(q.z) + "]";
    };
    // Component types 5126 (float) and 5123 (unsigned short) match what gltf_buffer packed, and
    // the position accessor's min and max are the bounds it tracked.
    return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": )" + scene_nodes +
           R"(}],
"nodes": )" +
           nodes +
           R"(,
"meshes": [{"name": "BoxMesh", "primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
"buffers": [{"byteLength": )" +
           std::to_string(buffer.bytes.size()) + R"(, "uri": ")" + uri + R"("}],
"bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": )" +
           p + R"(},
                {"buffer": 0, "byteOffset": )" +
           p + R"(, "byteLength": )" + i + R"(}],
"accessors": [{"bufferView": 0, "componentType": 5126, "count": )" +
           std::to_string(buffer.vertex_count) + R"(, "type": "VEC3",
               "min": )" +
           point(buffer.low) + R"(, "max": )" + point(buffer.high) + R"(},
              {"bufferView": 1, "componentType": 5123, "count": )" +
           std::to_string(buffer.index_count) + R"(, "type": "SCALAR"}]}
)";
}

ModelFixture two_cubes_obj() {
    const std::string text = "# two cubes\n" + obj_cube("Left", {0, 0, 0}, {1, 1, 1}, 1) +
                             obj_cube("Right", {2, 0, 0}, {3, 1, 1}, 1 + CUBE_CORNERS);
    // 2, 16 and 24 match two cubes of 8 corners and 12 triangles each, with a box that spans both
    // cubes, from x 0 to 3.
    return {"obj_two_cubes", "cubes.obj", text, 2, 16, 24, {0, 0, 0}, {3, 1, 1}};
}

// Written as triangles, with each corner repeated per facet; the fixture still names 8 distinct
// corners and 12 faces.
ModelFixture cube_stl() {
    const Point3 low{-1, -2, -3}, high{4, 5, 6};
    const auto corners = box_corners(low, high);
    std::string text = "solid Crate\n";
    for (const auto& triangle : cube_triangles()) {
        // The facet normals are left at zero, as a reader must not trust them.
        text += "  facet normal 0 0 0\n    outer loop\n";
        for (int corner : triangle) {
            const Point3& c = corners[corner];
            text += format("      vertex %.9g %.9g %.9g\n", c.x, c.y, c.z);
        }
        text += "    endloop\n  endfacet\n";
    }
    text += "endsolid Crate\n";
    return {"stl", "crate.stl", text, 1, 8, 12, low, high};
}

ModelFixture cube_ply() {
    // These coordinates are exact in binary, so %.9g writes them without rounding.
    const Point3 low{0.5f, 0.25f, -0.75f}, high{1.5f, 2.25f, 0.25f};
    std::string text =
        "ply\nformat ascii 1.0\nelement vertex 8\nproperty float x\nproperty float y\n"
        "property float z\nelement face 6\nproperty list uchar int vertex_indices\nend_header\n";
    for (const Point3& p : box_corners(low, high))
        text += format("%.9g %.9g %.9g\n", p.x, p.y, p.z);
    for (const auto& q : CUBE_QUADS) {
        // Each face line is the list count 4 followed by the quad's corners, numbered from 0 as
        // PLY does; the fixture counts the six quads as 12 triangles.
        text += "4";
        for (int corner : q)
            text += " " + std::to_string(corner);
        text += "\n";
    }
    return {"ply", "block.ply", text, 1, 8, 12, low, high};
}

ModelFixture cube_gltf() {
    // The box matches gltf_cube(2.0f): the unit cube stretched to x 0 to 2 and moved by 10.
    return {"gltf_node_transform", "box.gltf", gltf_cube(2.0f), 1, 8, 12, {10, 0, 0}, {12, 1, 1}};
}

ModelFixture mirrored_cube_gltf() {
    return {"gltf_mirroring_transform",
            "mirrored.gltf",
            gltf_cube(-2.0f),
            1,
            8,
            12,
            {8, 0, 0},
            {10, 1, 1}};
}

// Writes a pole, rings - 1 rings of `segments` vertices and a second pole, and then 2 × segments ×
// (rings - 1) triangles. For example, rings 4 and segments 8 give 26 vertices and 48 triangles.
// rings must be at least 2 for the caps to meet.
std::string sphere_obj(int rings, int segments) {
    std::string text = "o Sphere\nv 0 0 1\n";
    for (int i = 1; i < rings; ++i) {
        const double theta = PI * i / rings;
        for (int j = 0; j < segments; ++j) {
            const double phi = 2.0 * PI * j / segments;
            text += format("v %.9g %.9g %.9g\n", std::sin(theta) * std::cos(phi),
                           std::sin(theta) * std::sin(phi), std::cos(theta));
        }
    }
    text += "v 0 0 -1\n";
    // OBJ numbers vertices from 1: the north pole, then ring by ring.
    auto ring_vertex = [segments](int ring, int j) {
        // j % segments wraps j = segments back to 0, which closes each ring.
        return 2 + (ring - 1) * segments + j % segments;
    };
    const int south = 2 + (rings - 1) * segments;
    auto face = [&text](int a, int b, int c) {
        text += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + "\n";
    };
    for (int j = 0; j < segments; ++j) {
        face(1, ring_vertex(1, j), ring_vertex(1, j + 1));
        for (int i = 1; i + 1 < rings; ++i) {
            face(ring_vertex(i, j), ring_vertex(i + 1, j), ring_vertex(i + 1, j + 1));
            face(ring_vertex(i, j), ring_vertex(i + 1, j + 1), ring_vertex(i, j + 1));
        }
        // Corners are taken in the opposite order to the north cap, so the south cap faces outward
        // as the north one does.
        face(south, ring_vertex(rings - 1, j + 1), ring_vertex(rings - 1, j));
    }
    return text;
}

std::string tetrahedra_obj(int count) {
    std::string text;
    for (int k = 0; k < count; ++k) {
        // Each tetrahedron sits 2 further along x, so its unit-sized neighbours never touch it.
        const double x = 2.0 * k;
        text += "o Part" + std::to_string(k) + "\n";
        // The vertices are a corner and its three unit neighbours along x, y and z, so -4 is the
        // corner and -1 the z neighbour.
        text += format("v %g %g %g\n", x, 0, 0) + format("v %g %g %g\n", x + 1, 0, 0) +
                format("v %g %g %g\n", x, 1, 0) + format("v %g %g %g\n", x, 0, 1);
        // Negative indices count back from the latest vertex.
        text += "f -4 -2 -3\nf -4 -3 -1\nf -4 -1 -2\nf -3 -2 -1\n";
    }
    return text;
}

std::string separate_triangles_obj(int count) {
    std::string text = "o Scatter\n";
    for (int k = 0; k < count; ++k) {
        // Triangles fill rows of 1000 spaced 3 apart: k = 1234 lies at x 702, y 3.
        const double x = 3.0 * (k % 1000), y = 3.0 * (k / 1000);
        text += format("v %g %g %g\n", x, y, 0) + format("v %g %g %g\n", x + 1, y, 0) +
                format("v %g %g %g\n", x, y + 1, 0);
        text += "f -3 -2 -1\n";
    }
    return text;
}

namespace {

// B3D: chunks of a four-letter tag, a 32-bit length and the contents;
// numbers little-endian, names NUL-terminated.
std::string b3d_chunk(const char* tag, const std::string& contents) {
    // The length counts the contents alone, not the tag or the length field itself.
    std::vector<unsigned char> length;
    append_bytes(length, static_cast<std::int32_t>(contents.size()));
    // std::string(tag, 4) takes exactly four characters and leaves out the tag's terminating NUL.
    return std::string(tag, 4) + std::string(length.begin(), length.end()) + contents;
}

template <typename... T>
std::string b3d_values(T... values) {
    std::vector<unsigned char> bytes;
    (append_bytes(bytes, values), ...);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

std::string b3d_tetrahedron(int frames, int key_frame) {
    constexpr std::int32_t NO_BRUSH = -1, POSITION_KEYS = 1, NO_FLAGS = 0, B3D_VERSION = 1;
    constexpr float FRAMES_PER_SECOND = 25;
    // The vertex chunk opens with its flags and two zero integers, followed by three floats per
    // vertex.
    std::string vertices = b3d_values(NO_FLAGS, std::int32_t{0}, std::int32_t{0});
    for (const Point3& p : {Point3{0, 0, 0}, Point3{1, 0, 0}, Point3{0, 1, 0}, Point3{0, 0, 1}})
        vertices += b3d_values(p.x, p.y, p.z);
    std::string triangles = b3d_values(NO_BRUSH);
    for (const auto& t : {std::array<std::int32_t, 3>{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}})
        triangles += b3d_values(t[0], t[1], t[2]);
    const std::string mesh = b3d_chunk(
        "MESH", b3d_values(NO_BRUSH) + b3d_chunk("VRTS", vertices) + b3d_chunk("TRIS", triangles));
    const std::string keys = b3d_chunk(
        "KEYS", b3d_values(POSITION_KEYS, static_cast<std::int32_t>(key_frame), 0.0f, 0.0f, 0.0f));
    const std::string animation = b3d_chunk(
        "ANIM", b3d_values(NO_FLAGS, static_cast<std::int32_t>(frames), FRAMES_PER_SECOND));
    // Position, scale and rotation (w, x, y, z) of the node: none.
    const std::string placement =
        b3d_values(0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    const std::string node =
        b3d_chunk("NODE", std::string("Tetra", 6) + placement + mesh + keys + animation);
    // The file is one BB3D chunk holding the version and the node; the node holds the mesh, keys
    // and animation chunks in turn.
    return b3d_chunk("BB3D", b3d_values(B3D_VERSION) + node);
}

std::string gltf1_triangle(const std::string& version) {
    // Three vertices of three floats give 36 bytes of positions, then three indices of 2 bytes
    // give the 6 that view_corners writes as a fixed number.
    const GltfBuffer buffer = gltf_buffer({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    // An empty version leaves the asset object out altogether.
    const std::string asset =
        version.empty() ? "" : R"("asset": {"version": ")" + version + R"("},)";
    // glTF 1.0 names every object by a string key in a dictionary rather than by an array
    // position; targets 34962 and 34963 are the GL array and element array buffers.
    return "{" + asset + R"(
"scene": "scene_1", "scenes": {"scene_1": {"nodes": ["node_1"]}},
"nodes": {"node_1": {"name": "Triangle", "meshes": ["mesh_1"]}},
"meshes": {"mesh_1": {"primitives": [{"attributes": {"POSITION": "positions"},
                                      "indices": "corners", "mode": 4}]}},
"accessors": {
  "positions": {"bufferView": "view_positions", "byteOffset": 0, "componentType": 5126,
                "count": 3, "type": "VEC3"},
  "corners": {"bufferView": "view_corners", "byteOffset": 0, "componentType": 5123,
              "count": 3, "type": "SCALAR"}},
"bufferViews": {
  "view_positions": {"buffer": "data", "byteOffset": 0, "byteLength": )" +
           std::to_string(buffer.positions_bytes) + R"(, "target": 34962},
  "view_corners": {"buffer": "data", "byteOffset": )" +
           std::to_string(buffer.positions_bytes) + R"(, "byteLength": 6, "target": 34963}},
"buffers": {"data": {"byteLength": )" +
           std::to_string(buffer.bytes.size()) +
           R"(, "type": "arraybuffer",
                    "uri": "data:application/octet-stream;base64,)" +
           base64(buffer.bytes) + R"("}}}
)";
}
