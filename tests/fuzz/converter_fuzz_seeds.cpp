// Writes the seed corpus of fuzz_converter into the folder it is given: one
// small file for each of the formats the target picks, and the files that
// crash the import library, each behind the line naming its extension.
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/hostile_models.h"
#include "support/model_fixtures.h"
#include "support/test_files.h"

namespace {

struct Seed {
    const char* name;
    const char* extension;
    std::string content;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const Seed seeds[] = {
        {"cubes", "obj", two_cubes_obj().text},
        {"crate", "stl", cube_stl().text},
        {"block", "ply", cube_ply().text},
        {"box", "gltf", cube_gltf().text},
        {"triangle_1_0", "gltf", gltf1_triangle("1.0")},
        {"tetra", "b3d", b3d_tetrahedron(10, 5)},
        {"tetra_bad_key", "b3d", b3d_tetrahedron(1, 5)},
        {"cube", "3mf", three_mf_cube(0)},
        {"triangle", "md3", md3_triangle()},
        {"copies", "gltf", gltf_mesh_copies(200, 30)},
        {"mtllib_outside", "obj", obj_cube_with_mtllib("../../../etc/passwd")},
        {"buffer_outside", "gltf", gltf_cube_with_buffer_at("../../../etc/passwd")},
        // What crashes the library.
        {"float_array_without_count", "dae", collada_float_array_without_count()},
        {"entry_one_byte_too_long", "3mf", three_mf_cube(1)},
        {"mesh_without_vertices", "ogex", opengex_mesh_without_vertices()},
        {"node_chain", "gltf", gltf_node_chain(20000)},
        {"nested_arrays", "gltf", nested_json_arrays(200000)},
        {"nested_nodes", "dae", collada_nested_nodes(50000)},
        {"json_claiming_4_gib", "glb", glb_with_json_length(0xFFFFFFF0u)},
    };
    std::filesystem::create_directories(argv[1]);
    for (const Seed& seed : seeds) {
        write_file(std::string(argv[1]) + "/" + seed.name + "." + seed.extension,
                   std::string(seed.extension) + "\n" + seed.content);
    }
    return 0;
}
