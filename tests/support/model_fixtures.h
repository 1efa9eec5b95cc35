// Small model files in the formats people have (OBJ, STL, PLY, glTF, B3D),
// written by the tests themselves for the converter and the launcher.
// Every closed shape here is wound outward: seen from outside, each face's
// corners run anticlockwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Point3 {
    float x, y, z;
};

// A cube fixture: the file's text and what the file holds.
struct ModelFixture {
    const char* name;       // for test names: letters, digits and '_'
    const char* file_name;  // the extension tells its format
    std::string text;
    int objects;
    int vertices;  // once corners at one position are joined
    int faces;     // once polygons are cut into triangles
    Point3 low;    // bounding box, every node transform applied
    Point3 high;
};

// Two unit cubes of quads, objects "Left" at x 0..1 and "Right" at x 2..3.
ModelFixture two_cubes_obj();
// One cube from (-1, -2, -3) to (4, 5, 6): twelve facets of ASCII STL.
ModelFixture cube_stl();
// One cube of quads from (0.5, 0.25, -0.75) to (1.5, 2.25, 0.25), ASCII PLY.
ModelFixture cube_ply();
// glTF 2.0, its buffer embedded as base64: the unit cube as mesh of a node
// "Box" scaled by (2, 1, 1), child of a node "Parent" moved by (10, 0, 0).
ModelFixture cube_gltf();
// The same with the scale (-2, 1, 1): the transform mirrors the cube.
ModelFixture mirrored_cube_gltf();

// A closed UV sphere of radius 1 as OBJ: `rings` bands from pole to pole,
// `segments` around, 2 * segments * (rings - 1) triangles.
std::string sphere_obj(int rings, int segments);
inline int sphere_faces(int rings, int segments) {
    return 2 * segments * (rings - 1);
}

// `count` separate tetrahedra, each its own object "Part<k>", in a row along x.
std::string tetrahedra_obj(int count);

// `count` triangles that share no corner: three vertices each.
std::string separate_triangles_obj(int count);

// The binary part of a glTF file with one mesh: its positions as floats,
// then its corner indices as 16-bit numbers.
struct GltfBuffer {
    std::vector<unsigned char> bytes;
    std::size_t positions_bytes = 0;
    std::size_t vertex_count = 0;
    std::size_t index_count = 0;
    Point3 low{0, 0, 0}, high{0, 0, 0};
};
GltfBuffer gltf_buffer(const std::vector<Point3>& positions,
                       const std::vector<std::uint16_t>& indices);
// The unit cube, (0, 0, 0) to (1, 1, 1), wound outward.
GltfBuffer unit_cube_buffer();
// A glTF 2.0 file: `nodes` the JSON array of its nodes (mesh 0 is the one
// mesh), `scene_nodes` the JSON array of the scene's roots. The buffer is
// embedded as base64, or is the file `buffer_uri` names.
std::string gltf_text(const GltfBuffer& buffer, const std::string& nodes,
                      const std::string& scene_nodes, const std::string& buffer_uri = "");
std::string base64(const std::vector<unsigned char>& bytes);

// A tetrahedron in BlitzBasic 3D (B3D), its node animated over `frames`
// frames by one position key at `key_frame`. A key past the last frame
// fails the library's check of animations; the mesh itself is sound.
std::string b3d_tetrahedron(int frames, int key_frame);
// A triangle (0, 0, 0), (1, 0, 0), (0, 1, 0) as glTF 1.0: objects keyed by
// name, "asset" giving `version`; without one for an empty `version`, as
// in files written before glTF 1.0.
std::string gltf1_triangle(const std::string& version);
