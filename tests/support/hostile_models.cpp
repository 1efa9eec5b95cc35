/*
 * Builds, in memory, model files in many formats that are malformed or made to wear a loader out:
 * 3MF packages with a wrong declared size or a deflate bomb, glTF with long or doubling node
 * chains, deep JSON and COLLADA nesting, PLY, SMD and OpenGEX text cut short, and a GLB whose
 * lengths claim far more than it holds. Binary fields are laid down with append and append_name,
 * and every 3MF package goes through zip_archive. exhausting_files and converter_seed_files pair
 * each maker with a name and a file name, and exhausting_file picks one out by name.
 */
#include "support/hostile_models.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/model_fixtures.h"

namespace {

// grid_buffer derives its 100 columns of squares from this, and a row count of faces / 200.
constexpr int GRID_FACES_PER_ROW = 200;  // two triangles for each of 100 squares

// Appends the bytes of `value` exactly as they lie in memory, sizeof value of them.
template <typename T>
void append(std::string& bytes, T value) {
    char raw[sizeof value];
    std::memcpy(raw, &value, sizeof value);  // the formats are little-endian, as this machine
    bytes.append(raw, sizeof value);
}

// `text` in a field of `size` bytes, padded with NULs.
void append_name(std::string& bytes, const std::string& text, std::size_t size) {
    // Keeping at most size - 1 characters leaves at least one NUL: "frame" in 16 bytes is 5
    // characters and 11 NULs, and a 70-character text in 64 bytes is cut to 63 and one NUL.
    std::string field = text.substr(0, size - 1);
    field.resize(size, '\0');
    bytes += field;
}

// --- ZIP, as 3MF packages are ---------------------------------------------------

constexpr std::uint32_t ZIP_LOCAL_HEADER = 0x04034b50;
constexpr std::uint32_t ZIP_CENTRAL_HEADER = 0x02014b50;
constexpr std::uint32_t ZIP_END_OF_DIRECTORY = 0x06054b50;
constexpr std::uint16_t ZIP_VERSION = 20;
constexpr std::uint16_t ZIP_STORED = 0, ZIP_DEFLATED = 8;
constexpr std::uint16_t ZIP_DATE_1980_01_01 = 0x21;
constexpr int RAW_DEFLATE_WINDOW_BITS = -15;  // deflate without a zlib header, as ZIP wants
constexpr int DEFLATE_MEMORY_LEVEL = 8;
// The size of both the input chunk of blanks and the output buffer in deflated_blanks.
constexpr std::size_t DEFLATE_CHUNK_BYTES = 1 << 20;

// The local header and the directory entry both write data.size() as the packed size, and
// unpacked_size as the unpacked one, so the two may disagree.
struct ZipEntry {
    std::string name;
    std::uint16_t method;
    std::string data;  // as stored: deflated when `method` says so
    std::uint32_t crc;
    std::uint32_t unpacked_size;  // as declared
};

// The CRC covers the real contents, but the declared size adds `size_error`: with 1, a 100-byte
// part claims 101 bytes, as entry_one_byte_too_long uses.
ZipEntry stored(const std::string& name, const std::string& contents, int size_error = 0) {
    const auto crc = static_cast<std::uint32_t>(crc32(
        0, reinterpret_cast<const Bytef*>(contents.data()), static_cast<uInt>(contents.size())));
    return {name, ZIP_STORED, contents, crc,
            static_cast<std::uint32_t>(static_cast<int>(contents.size()) + size_error)};
}

// `unpacked_bytes` blanks, deflated a chunk at a time: the blanks are never
// all in memory.
ZipEntry deflated_blanks(const std::string& name, const std::string& start,
                         std::size_t unpacked_bytes) {
    // The CRC starts as 0 here and is filled in once every chunk has gone through crc32.
    ZipEntry entry{name, ZIP_DEFLATED, "", 0, static_cast<std::uint32_t>(unpacked_bytes)};
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, RAW_DEFLATE_WINDOW_BITS,
                 DEFLATE_MEMORY_LEVEL, Z_DEFAULT_STRATEGY);
    // One chunk of blanks is used again for every round; only the first round carries `start` at
    // its front.
    std::string chunk(DEFLATE_CHUNK_BYTES, ' ');
    std::vector<unsigned char> out(DEFLATE_CHUNK_BYTES);
    uLong crc = crc32(0, Z_NULL, 0);
    for (std::size_t done = 0; done < unpacked_bytes;) {
        // Every part is a full chunk except perhaps the last: 16 MiB is 16 full chunks, and 1 GiB
        // is 1024.
        const std::size_t part = std::min(chunk.size(), unpacked_bytes - done);
        if (done == 0)
            chunk.replace(0, start.size(), start);
        // The CRC runs over the same bytes that are deflated, `start` included, so it matches what
        // unpacking gives back.
        crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(part));
        stream.next_in = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_in = static_cast<uInt>(part);
        done += part;
        // Only the last part finishes the stream, so the deflate stream ends exactly once.
        const int flush = done == unpacked_bytes ? Z_FINISH : Z_NO_FLUSH;
        // Draining repeats while deflate fills the whole output buffer, since it may have more to
        // give; a buffer left part empty means this part's input is used up.
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, flush);
            entry.data.append(reinterpret_cast<char*>(out.data()), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
        // Puts blanks back where `start` was, so every later chunk is blanks only.
        chunk.replace(0, start.size(), std::string(start.size(), ' '));
    }
    deflateEnd(&stream);
    entry.crc = static_cast<std::uint32_t>(crc);
    return entry;
}

// The fields a local header and a central directory entry share, in their shared order; each
// caller writes its own signature before them.
void append_entry_header(std::string& zip, const ZipEntry& entry) {
    append(zip, ZIP_VERSION);
    append(zip, std::uint16_t{0});  // flags
    append(zip, entry.method);
    append(zip, std::uint16_t{0});  // time
    append(zip, ZIP_DATE_1980_01_01);
    append(zip, entry.crc);
    append(zip, static_cast<std::uint32_t>(entry.data.size()));
    append(zip, entry.unpacked_size);
    append(zip, static_cast<std::uint16_t>(entry.name.size()));
    append(zip, std::uint16_t{0});  // extra field
}

// Each local header's offset is noted before it is written, since the directory entry at the same
// index points back to it. The entry count is cut to 16 bits and the sizes to 32.
std::string zip_archive(const std::vector<ZipEntry>& entries) {
    std::string zip;
    std::vector<std::uint32_t> offsets;
    for (const ZipEntry& entry : entries) {
        offsets.push_back(static_cast<std::uint32_t>(zip.size()));
        append(zip, ZIP_LOCAL_HEADER);
        append_entry_header(zip, entry);
        zip += entry.name + entry.data;
    }
    // The end record gives this as the directory's start, and the directory's length below.
    const auto directory_start = static_cast<std::uint32_t>(zip.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        append(zip, ZIP_CENTRAL_HEADER);
        append(zip, ZIP_VERSION);  // made by
        append_entry_header(zip, entries[i]);
        append(zip, std::uint16_t{0});  // comment
        append(zip, std::uint16_t{0});  // disk
        append(zip, std::uint16_t{0});  // internal attributes
        append(zip, std::uint32_t{0});  // external attributes
        append(zip, offsets[i]);
        zip += entries[i].name;
    }
    const auto directory_size = static_cast<std::uint32_t>(zip.size() - directory_start);
    append(zip, ZIP_END_OF_DIRECTORY);
    append(zip, std::uint16_t{0});  // this disk
    append(zip, std::uint16_t{0});  // the directory's disk
    // The entries on this disk and the entries in all, the same here since the archive is one
    // disk.
    append(zip, static_cast<std::uint16_t>(entries.size()));
    append(zip, static_cast<std::uint16_t>(entries.size()));
    append(zip, directory_size);
    append(zip, directory_start);
    append(zip, std::uint16_t{0});  // comment
    return zip;
}

// Maps the rels and model extensions to their content types.
const char* const THREE_MF_TYPES =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="model" ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/>
</Types>
)";
// Points to the model part that THREE_MF_MODEL_PART names, written there without the leading
// slash.
const char* const THREE_MF_RELATIONS =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Target="/3D/3dmodel.model" Id="rel0"
 Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/>
</Relationships>
)";
const char* const THREE_MF_MODEL_PART = "3D/3dmodel.model";

// Vertex i sits at the corner given by bits 0, 1 and 2 of i; i = 6 gives (0, 1, 1). The triangles
// reuse unit_cube_buffer's index list, read three 16-bit values at a time from positions_bytes on.
std::string three_mf_cube_model() {
    std::string model = R"(<?xml version="1.0" encoding="UTF-8"?>
<model unit="millimeter" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">
<resources><object id="1" type="model"><mesh><vertices>
)";
    for (int i = 0; i < 8; ++i) {
        model += "<vertex x=\"" + std::to_string(i & 1) + "\" y=\"" + std::to_string(i >> 1 & 1) +
                 "\" z=\"" + std::to_string(i >> 2 & 1) + "\"/>\n";
    }
    model += "</vertices><triangles>\n";
    const GltfBuffer cube = unit_cube_buffer();
    for (std::size_t i = 0; i < cube.index_count; i += 3) {
        std::uint16_t v[3];
        // i counts indices, so the byte offset is i × 2 past the positions, and sizeof v copies 6
        // bytes: one triangle.
        std::memcpy(v, cube.bytes.data() + cube.positions_bytes + i * sizeof v[0], sizeof v);
        model += "<triangle v1=\"" + std::to_string(v[0]) + "\" v2=\"" + std::to_string(v[1]) +
                 "\" v3=\"" + std::to_string(v[2]) + "\"/>\n";
    }
    return model +
           "</triangles></mesh></object></resources>\n<build><item "
           "objectid=\"1\"/></build>\n</model>\n";
}

// --- glTF ---------------------------------------------------------------------

// A grid of `faces` faces, GRID_FACES_PER_ROW a row, in the plane z = 0.
GltfBuffer grid_buffer(int faces) {
    // Faces that are not a multiple of 200 are rounded down: 20000 faces give 100 rows, 101 × 101
    // = 10201 positions and 60000 indices. Corners are cut to 16 bits, so (rows + 1) × 101 must
    // stay within 65536, about 647 rows.
    constexpr int columns = GRID_FACES_PER_ROW / 2;
    const int rows = faces / GRID_FACES_PER_ROW;
    std::vector<Point3> positions;
    for (int y = 0; y <= rows; ++y) {
        for (int x = 0; x <= columns; ++x)
            positions.push_back({static_cast<float>(x), static_cast<float>(y), 0});
    }
    std::vector<std::uint16_t> indices;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            // Positions are stored row by row, each row columns + 1 wide.
            const auto corner = [](int cx, int cy) {
                return static_cast<std::uint16_t>(cy * (columns + 1) + cx);
            };
            // Each square splits along its diagonal from (x, y) to (x + 1, y + 1), and both
            // triangles share one winding.
            indices.insert(indices.end(), {corner(x, y), corner(x + 1, y), corner(x + 1, y + 1),
                                           corner(x, y), corner(x + 1, y + 1), corner(x, y + 1)});
        }
    }
    return gltf_buffer(positions, indices);
}

// numbers_list(0, 3) gives "[0, 1, 2]", and a count of 0 gives "[]".
std::string numbers_list(int first, int count) {
    std::string list = "[";
    for (int i = 0; i < count; ++i)
        list += (i == 0 ? "" : ", ") + std::to_string(first + i);
    return list + "]";
}

}  // namespace

// The mtllib line goes before the two cubes' OBJ text, naming `mtllib` just as given.
std::string obj_cube_with_mtllib(const std::string& mtllib) {
    return "mtllib " + mtllib + "\n" + two_cubes_obj().text;
}

// The buffer's location is handed to gltf_text as its fourth argument, just as given.
std::string gltf_cube_with_buffer_at(const std::string& uri) {
    return gltf_text(unit_cube_buffer(), R"([{"name": "Box", "mesh": 0}])", "[0]", uri);
}

// %g writes 2.5 as "2.5" and 1 as "1". The one scale goes on all three axes and also moves the
// node along x.
std::string gltf_cube_named(const std::string& name, float scale) {
    char scale_text[32];
    std::snprintf(scale_text, sizeof scale_text, "%g", scale);
    // JSON escapes keep the name's control characters intact through the
    // file; the importer decodes them.
    std::string escaped;
    for (const char c : name) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
        escaped += static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\'
                       ? escape
                       : std::string(1, c);
    }
    return gltf_text(unit_cube_buffer(),
                     R"([{"name": ")" + escaped + R"(", "mesh": 0, "scale": [)" + scale_text +
                         ", " + scale_text + ", " + scale_text + R"(], "translation": [)" +
                         scale_text + ", 0, 0]}]",
                     "[0]");
}

// Node i names node i + 1 as its only child, and the last node holds the mesh; the scene starts at
// node 0. A depth of 3 writes two parent nodes and then the mesh node, and a depth of 1 or less
// writes only the mesh node.
std::string gltf_node_chain(int depth) {
    std::string nodes = "[";
    for (int i = 0; i + 1 < depth; ++i)
        nodes += R"({"children": [)" + std::to_string(i + 1) + "]},\n";
    nodes += R"({"mesh": 0}])";
    return gltf_text(unit_cube_buffer(), nodes, "[0]");
}

// Every node names the next one twice, so the mesh is reached along 2^(levels - 1) paths: 20
// levels give 524288 placements from 20 nodes.
std::string gltf_doubling_nodes(int levels) {
    std::string nodes = "[";
    for (int i = 0; i + 1 < levels; ++i) {
        const std::string next = std::to_string(i + 1);
        nodes += R"({"children": [)" + next + ", " + next + "]},\n";
    }
    nodes += R"({"mesh": 0}])";
    return gltf_text(unit_cube_buffer(), nodes, "[0]");
}

// Copy i is mesh 0 moved i along z, and the scene lists every copy, so mesh_faces × copies faces
// are placed: 200 × 30 gives 6000.
std::string gltf_mesh_copies(int mesh_faces, int copies) {
    std::string nodes = "[";
    for (int i = 0; i < copies; ++i) {
        nodes += (i == 0 ? "" : ",\n") + std::string(R"({"mesh": 0, "translation": [0, 0, )") +
                 std::to_string(i) + "]}";
    }
    return gltf_text(grid_buffer(mesh_faces), nodes + "]", numbers_list(0, copies));
}

// The header's length and the JSON chunk's length are both `claimed_bytes`, while only a few dozen
// bytes of JSON follow and no binary chunk.
std::string glb_with_json_length(std::uint32_t claimed_bytes) {
    constexpr std::uint32_t GLB_MAGIC = 0x46546C67;  // "glTF"
    constexpr std::uint32_t GLB_VERSION = 2;
    constexpr std::uint32_t JSON_CHUNK = 0x4E4F534A;  // "JSON"
    const std::string json = R"({"asset": {"version": "2.0"}})";
    std::string glb;
    append(glb, GLB_MAGIC);
    append(glb, GLB_VERSION);
    append(glb, claimed_bytes);  // the whole file's length, as the chunk's
    append(glb, claimed_bytes);
    append(glb, JSON_CHUNK);
    return glb + json;
}

// Brackets are opened and never closed: a depth of 200000 is a file of 200000 bytes.
std::string nested_json_arrays(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[');
}

// The nodes are empty and all closed again, nested `depth` deep in one visual scene.
std::string collada_nested_nodes(int depth) {
    std::string text = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
<library_visual_scenes><visual_scene id="Scene">
)";
    for (int i = 0; i < depth; ++i)
        text += "<node>";
    for (int i = 0; i < depth; ++i)
        text += "</node>";
    return text + R"(
</visual_scene></library_visual_scenes>
<scene><instance_visual_scene url="#Scene"/></scene>
</COLLADA>
)";
}

// The float_array has no count attribute; the doubling COLLADA file below gives count="9" for the
// same numbers.
std::string collada_float_array_without_count() {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
<library_geometries><geometry id="Triangle"><mesh>
<source id="Positions"><float_array id="Numbers">0 0 0 1 0 0 0 1 0</float_array>
<technique_common><accessor source="#Numbers" count="3" stride="3">
<param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
</accessor></technique_common></source>
<vertices id="Vertices"><input semantic="POSITION" source="#Positions"/></vertices>
<triangles count="1"><input semantic="VERTEX" source="#Vertices" offset="0"/><p>0 1 2</p></triangles>
</mesh></geometry></library_geometries>
<library_visual_scenes><visual_scene id="Scene"><node id="Node">
<instance_geometry url="#Triangle"/></node></visual_scene></library_visual_scenes>
<scene><instance_visual_scene url="#Scene"/></scene>
</COLLADA>
)";
}

// Node Ni instances N(i+1) twice, and the last node instances the triangle, so from N0 the scene
// places 2^(levels - 1) triangles: 20 levels give 524288.
std::string collada_doubling_instance_nodes(int levels) {
    std::string text = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
<library_geometries><geometry id="Triangle"><mesh>
<source id="Positions"><float_array id="Numbers" count="9">0 0 0 1 0 0 0 1 0</float_array>
<technique_common><accessor source="#Numbers" count="3" stride="3">
<param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
</accessor></technique_common></source>
<vertices id="Vertices"><input semantic="POSITION" source="#Positions"/></vertices>
<triangles count="1"><input semantic="VERTEX" source="#Vertices" offset="0"/><p>0 1 2</p></triangles>
</mesh></geometry></library_geometries>
<library_nodes>
)";
    for (int i = 0; i + 1 < levels; ++i) {
        const std::string next = "<instance_node url=\"#N" + std::to_string(i + 1) + "\"/>";
        text += "<node id=\"N" + std::to_string(i) + "\">" + next + next + "</node>\n";
    }
    // The last node of the chain holds the geometry itself and instances no further node.
    text += "<node id=\"N" + std::to_string(levels - 1) +
            "\"><instance_geometry url=\"#Triangle\"/></node>\n";
    return text + R"(</library_nodes>
<library_visual_scenes><visual_scene id="Scene"><node id="Root">
<instance_node url="#N0"/></node></visual_scene></library_visual_scenes>
<scene><instance_visual_scene url="#Scene"/></scene>
</COLLADA>
)";
}

// Only the model part takes `size_error`; the content types and relations always declare their
// true sizes.
std::string three_mf_cube(int size_error) {
    return zip_archive({stored("[Content_Types].xml", THREE_MF_TYPES),
                        stored("_rels/.rels", THREE_MF_RELATIONS),
                        stored(THREE_MF_MODEL_PART, three_mf_cube_model(), size_error)});
}

// The model part unpacks to "<model>" and then blanks up to `unpacked_bytes`, deflated a chunk at
// a time by deflated_blanks.
std::string three_mf_bomb(std::size_t unpacked_bytes) {
    return zip_archive({stored("[Content_Types].xml", THREE_MF_TYPES),
                        stored("_rels/.rels", THREE_MF_RELATIONS),
                        deflated_blanks(THREE_MF_MODEL_PART, "<model>", unpacked_bytes)});
}

// The header ends before any element and before end_header.
std::string ply_without_end_header() {
    return "ply\nformat ascii 1.0\n";
}

// One face line follows however many faces are declared, and it claims 255 corners while listing
// three: 100 faces claim 25500 corners.
std::string ply_faces_of_255_corners(int faces) {
    return "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
           "property float z\nelement face " +
           std::to_string(faces) +
           "\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n"
           "255 0 1 2\n";
}

// The nodes section is opened and never ended.
std::string smd_nodes_without_end() {
    return "version 1\nnodes\n";
}

// Each block's size is added up from its fields: the header is 108 bytes, one frame 56 and the
// surface header 108. Inside the surface the shader starts at 108, the triangle at 176, the
// texture coordinates at 188 and the vertices at 212, and the surface ends at 236, so the whole
// file is 164 + 236 = 400 bytes.
std::string md3_triangle() {
    constexpr std::int32_t MD3_MAGIC = 0x33504449;  // "IDP3"
    constexpr std::int32_t MD3_VERSION = 15;
    constexpr std::size_t NAME_BYTES = 64, FRAME_NAME_BYTES = 16;
    constexpr std::int32_t HEADER_BYTES = 108, FRAME_BYTES = 56, SURFACE_HEADER_BYTES = 108,
                           SHADER_BYTES = 68, TRIANGLE_BYTES = 12, TEXCOORD_BYTES = 8,
                           VERTEX_BYTES = 8;
    constexpr std::int32_t VERTICES = 3, UNIT = 64;  // coordinates in 1/64 units
    constexpr std::int32_t SURFACE_START = HEADER_BYTES + FRAME_BYTES;
    constexpr std::int32_t SHADERS_AT = SURFACE_HEADER_BYTES;
    constexpr std::int32_t TRIANGLES_AT = SHADERS_AT + SHADER_BYTES;
    constexpr std::int32_t TEXCOORDS_AT = TRIANGLES_AT + TRIANGLE_BYTES;
    constexpr std::int32_t VERTICES_AT = TEXCOORDS_AT + VERTICES * TEXCOORD_BYTES;
    constexpr std::int32_t SURFACE_END = VERTICES_AT + VERTICES * VERTEX_BYTES;
    std::string md3;
    append(md3, MD3_MAGIC);
    append(md3, MD3_VERSION);
    append_name(md3, "models/mapobjects/triangle.md3", NAME_BYTES);
    append(md3, std::int32_t{0});                  // flags
    for (const std::int32_t count : {1, 0, 1, 0})  // frames, tags, surfaces, skins
        append(md3, count);
    // These offsets count from the file's start; the tags take the surfaces' offset since there
    // are none.
    for (const std::int32_t offset : {HEADER_BYTES, SURFACE_START, SURFACE_START,
                                      SURFACE_START + SURFACE_END})  // frames, tags, surfaces, end
        append(md3, offset);
    for (const float value : {0.f, 0.f, 0.f, 1.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.5f})
        append(md3, value);  // bounds, origin, radius
    append_name(md3, "frame", FRAME_NAME_BYTES);
    append(md3, MD3_MAGIC);
    append_name(md3, "triangle", NAME_BYTES);
    append(md3, std::int32_t{0});                         // flags
    for (const std::int32_t count : {1, 1, VERTICES, 1})  // frames, shaders, vertices, triangles
        append(md3, count);
    // These offsets count from the surface's start, in the format's order: triangles, shaders,
    // texture coordinates, vertices, end.
    for (const std::int32_t offset :
         {TRIANGLES_AT, SHADERS_AT, TEXCOORDS_AT, VERTICES_AT, SURFACE_END})
        append(md3, offset);
    append_name(md3, "textures/triangle", NAME_BYTES);
    append(md3, std::int32_t{0});  // shader index
    for (const std::int32_t corner : {0, 1, 2})
        append(md3, corner);
    for (int i = 0; i < VERTICES * 2; ++i)
        append(md3, 0.0f);
    // Corners at (0, 0, 0), (64, 0, 0) and (0, 64, 0) in 1/64 units make a unit right triangle.
    for (const auto& corner : {std::array<std::int16_t, 3>{0, 0, 0}, {UNIT, 0, 0}, {0, UNIT, 0}}) {
        for (const std::int16_t coordinate : corner)
            append(md3, coordinate);
        append(md3, std::int16_t{0});  // normal
    }
    return md3;
}

// The mesh holds an index array and no vertex array.
std::string opengex_mesh_without_vertices() {
    return R"(GeometryObject $g { Mesh { IndexArray { unsigned_int32[3] {{0, 1, 2}} } } }
GeometryNode { ObjectRef {ref {$g}} }
)";
}

// Cutting at the first "ndexArray" ends the text just after the "I" of IndexArray, partway through
// a structure's name.
std::string opengex_cut_in_a_structure_name() {
    const std::string whole = opengex_mesh_without_vertices();
    return whole.substr(0, whole.find("ndexArray"));
}

// `name` follows "solid", and `far` is the third vertex's y.
std::string stl_triangle_named(const std::string& name, const std::string& far) {
    return "solid " + name + "\n  facet normal 0 0 0\n    outer loop\n      vertex 0 0 0\n" +
           "      vertex 1 0 0\n      vertex 0 " + far + " 0\n    endloop\n  endfacet\nendsolid\n";
}

// Each lambda builds its contents only when called, so the 1 GiB claim and bomb are not made while
// the list is built.
std::vector<MadeFile> exhausting_files() {
    constexpr std::uint32_t ONE_GIB = 1u << 30;
    constexpr int DOUBLING_LEVELS = 33;  // 2^32 placements: more than any count holds
    constexpr int PLY_FACES = 100000;    // 25.5 million corners from 190 bytes
    constexpr int PLACED_MESH_FACES = 20000, PLACED_COPIES = 200;  // 4 million faces placed
    return {
        {"glb_json_claiming_1_gib", "claim.glb", [] { return glb_with_json_length(ONE_GIB); }},
        {"gltf_nodes_naming_the_next_twice", "doubling.gltf",
         [] { return gltf_doubling_nodes(DOUBLING_LEVELS); }},
        {"collada_instance_nodes_doubling", "doubling.dae",
         [] { return collada_doubling_instance_nodes(DOUBLING_LEVELS); }},
        {"three_mf_zip_bomb_1_gib", "bomb.3mf", [] { return three_mf_bomb(ONE_GIB); }},
        {"ply_without_end_header", "open.ply", [] { return ply_without_end_header(); }},
        {"ply_face_list_count_255", "corners.ply",
         [] { return ply_faces_of_255_corners(PLY_FACES); }},
        {"smd_nodes_without_end", "open.smd", [] { return smd_nodes_without_end(); }},
        {"gltf_mesh_placed_200_times", "copies.gltf",
         [] { return gltf_mesh_copies(PLACED_MESH_FACES, PLACED_COPIES); }},
        {"opengex_cut_in_a_structure_name", "cut.ogex",
         [] { return opengex_cut_in_a_structure_name(); }},
    };
}

// The whole list is built, but only the matching entry's contents are ever made; an unknown name
// prints a message and aborts.
MadeFile exhausting_file(const std::string& name) {
    for (MadeFile& file : exhausting_files()) {
        if (file.name == name)
            return file;
    }
    std::fprintf(stderr, "no exhausting file named %s\n", name.c_str());
    std::abort();
}

// The first group are sound models and ones naming files outside their own folder; the later
// groups hold the exhausting shapes again, made small enough to run.
std::vector<MadeFile> converter_seed_files() {
    return {
        {"cubes", "cubes.obj", [] { return two_cubes_obj().text; }},
        {"crate", "crate.stl", [] { return cube_stl().text; }},
        {"block", "block.ply", [] { return cube_ply().text; }},
        {"box", "box.gltf", [] { return cube_gltf().text; }},
        {"triangle_1_0", "triangle_1_0.gltf", [] { return gltf1_triangle("1.0"); }},
        {"tetra", "tetra.b3d", [] { return b3d_tetrahedron(10, 5); }},
        {"tetra_bad_key", "tetra_bad_key.b3d", [] { return b3d_tetrahedron(1, 5); }},
        {"cube", "cube.3mf", [] { return three_mf_cube(0); }},
        {"triangle", "triangle.md3", [] { return md3_triangle(); }},
        {"copies", "copies.gltf", [] { return gltf_mesh_copies(200, 30); }},
        {"mtllib_outside", "mtllib_outside.obj",
         [] { return obj_cube_with_mtllib("../../../etc/passwd"); }},
        {"buffer_outside", "buffer_outside.gltf",
         [] { return gltf_cube_with_buffer_at("../../../etc/passwd"); }},
        // What crashes the library.
        {"float_array_without_count", "float_array_without_count.dae",
         [] { return collada_float_array_without_count(); }},
        {"entry_one_byte_too_long", "entry_one_byte_too_long.3mf", [] { return three_mf_cube(1); }},
        {"mesh_without_vertices", "mesh_without_vertices.ogex",
         [] { return opengex_mesh_without_vertices(); }},
        {"node_chain", "node_chain.gltf", [] { return gltf_node_chain(20000); }},
        {"nested_arrays", "nested_arrays.gltf", [] { return nested_json_arrays(200000); }},
        {"nested_nodes", "nested_nodes.dae", [] { return collada_nested_nodes(50000); }},
        {"json_claiming_4_gib", "json_claiming_4_gib.glb",
         [] { return glb_with_json_length(0xFFFFFFF0u); }},
        // What stalls it or takes its memory, made small.
        {"doubling_nodes", "doubling_nodes.gltf", [] { return gltf_doubling_nodes(20); }},
        {"instance_nodes_doubling", "instance_nodes_doubling.dae",
         [] { return collada_doubling_instance_nodes(20); }},
        {"zip_bomb", "zip_bomb.3mf", [] { return three_mf_bomb(std::size_t{16} << 20); }},
        {"without_end_header", "without_end_header.ply", [] { return ply_without_end_header(); }},
        {"corners_255", "corners_255.ply", [] { return ply_faces_of_255_corners(100); }},
        {"nodes_without_end", "nodes_without_end.smd", [] { return smd_nodes_without_end(); }},
        {"cut_in_a_structure_name", "cut_in_a_structure_name.ogex",
         [] { return opengex_cut_in_a_structure_name(); }},
    };
}
