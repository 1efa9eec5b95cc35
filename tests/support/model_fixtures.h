// Small model files in the formats people have (OBJ, STL, PLY, glTF),
// written by the tests themselves for the converter and the launcher.
// Every closed shape here is wound outward: seen from outside, each face's
// corners run anticlockwise.
#pragma once

#include <string>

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
