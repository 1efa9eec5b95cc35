// Model files made to attack a model importer, each as small as its attack:
// references that lead out of the model's folder, nesting deeper than a
// stack, copies that multiply, sizes that lie, a header that never ends.
// Written by the tests themselves (and as seeds for the fuzzer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// OBJ: the unit cube, its materials in the file `mtllib` names.
std::string obj_cube_with_mtllib(const std::string& mtllib);
// glTF 2.0: the unit cube, its buffer the file `uri` names (the bytes of
// unit_cube_buffer()).
std::string gltf_cube_with_buffer_at(const std::string& uri);
// glTF 2.0: the unit cube in a node named `name`, scaled by `scale` and
// moved as far along x (a scale of 3e38 moves its far corners past the
// range of a float).
std::string gltf_cube_named(const std::string& name, float scale);
// glTF 2.0: `depth` nodes, each the one child of the one before, the last
// holding the unit cube.
std::string gltf_node_chain(int depth);
// glTF 2.0: `levels` nodes, each naming the next as its child twice: the
// unit cube placed 2^(levels - 1) times.
std::string gltf_doubling_nodes(int levels);
// glTF 2.0: one mesh of `mesh_faces` faces (a grid; a multiple of 200)
// placed by `copies` nodes side by side.
std::string gltf_mesh_copies(int mesh_faces, int copies);
// Binary glTF whose JSON chunk claims `claimed_bytes` bytes.
std::string glb_with_json_length(std::uint32_t claimed_bytes);
// `depth` opening brackets: JSON nested deeper than a recursive parser's
// stack holds.
std::string nested_json_arrays(int depth);

// COLLADA: `depth` nested nodes, the innermost empty.
std::string collada_nested_nodes(int depth);
// COLLADA: a triangle whose float_array gives no count.
std::string collada_float_array_without_count();
// COLLADA: `levels` library nodes, each instancing the next twice, the last
// a triangle: the triangle placed 2^(levels - 1) times.
std::string collada_doubling_instance_nodes(int levels);

// 3MF: a zip package of the unit cube whose model part declares
// `size_error` more bytes than it holds.
std::string three_mf_cube(int size_error);
// 3MF: a zip package whose model part is `unpacked_bytes` of blanks,
// deflated to about a thousandth of that.
std::string three_mf_bomb(std::size_t unpacked_bytes);

// PLY: the 21 bytes "ply\nformat ascii 1.0\n", a header that never ends.
std::string ply_without_end_header();
// ASCII PLY: a triangle's three vertices and a header declaring `faces`
// faces, of which one line is there, its list count 255: every face
// declared is read as 255 corners.
std::string ply_faces_of_255_corners(int faces);
// Source SMD: the 16 bytes "version 1\nnodes\n", a list of nodes that
// never ends.
std::string smd_nodes_without_end();
// Quake III MD3: one triangle. The library looks for the model's shader
// script three folders up from it, as in a game's folder tree.
std::string md3_triangle();
// OpenGEX: a mesh with faces and no vertex array.
std::string opengex_mesh_without_vertices();
// OpenGEX: the same cut short in the name of its first structure, 28
// bytes. The library's parser then reads on past the end of its buffer.
std::string opengex_cut_in_a_structure_name();
// ASCII STL: a triangle in a solid named `name`, one corner at `far`.
std::string stl_triangle_named(const std::string& name, const std::string& far);

// A model file made in code: `file_name` in the model's folder, its bytes
// made only when asked for (some are a megabyte).
struct MadeFile {
    const char* name;  // for tables and test names: letters, digits and '_'
    std::string file_name;
    std::function<std::string()> contents;
};

// Files made to spend an importer's time or memory, each under a megabyte:
// sizes that lie, copies that multiply, lists that never end. The test
// table holds each to its bars; bench/hostile_bench measures them.
std::vector<MadeFile> exhausting_files();
// The same, found by name; aborts on a name not in the list.
MadeFile exhausting_file(const std::string& name);

// Seeds for mutating the converter's inputs (the fuzz target's corpus and
// bench/hostile_bench's mutants): a small file in each format the fuzz
// target picks and the files that crash or stall the import library, each
// small enough to run in a moment.
std::vector<MadeFile> converter_seed_files();
