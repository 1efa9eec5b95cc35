// shiprain-model, the real program, at its default budgets on large legit
// models: a torus of N faces written in the common formats a 3D print or an
// export comes in (binary and ASCII STL, OBJ, binary PLY, GLB, COLLADA),
// each converted once. For each: the file's size, the status, the wall time
// and the largest resident size of the converter's processes (the import's
// own among them). Prints a table in the layout of bench/README.md; ends
// with status 1 when a file did not convert.
//
//   large_model_bench [--converter PATH] [--faces N[,N...]] [--format NAME] [--keep FOLDER]
//
// The files are made in a temporary folder (up to a few hundred MB each at
// two million faces) and removed after their run unless --keep names a
// folder for them.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "support/measured_run.h"
#include "support/test_files.h"

namespace {

// The converter reports its peak resident size in KiB; dividing by this gives the MiB the table
// prints.
constexpr double KIB_PER_MIB = 1024.0;
// File sizes are shown in decimal megabytes, so a binary STL of 1,000,000 faces (84 + 50 ×
// 1,000,000 bytes) reads as 50.0 MB.
constexpr double BYTES_PER_MB = 1e6;
// A line longer than this is cut here and gets "..." appended, keeping the table's last column
// narrow.
constexpr std::size_t SHOWN_LINE_CHARS = 70;
constexpr double PI = 3.14159265358979323846;
// The torus's radii: around its hole, and around its tube.
constexpr double RING_RADIUS = 100.0, TUBE_RADIUS = 30.0;
// Rings around the hole for each around the tube: faces = 2 * rings * sides.
constexpr std::size_t RINGS_PER_SIDE = 2;
// The largest chunk written at once.
constexpr std::size_t FLUSH_BYTES = 1 << 20;

// A grid of `rings` × `sides` vertices wrapped into a closed torus: vertex i sits on ring i /
// sides at side i % sides, and each grid cell is split into two triangles, so nothing is stored
// and any vertex or face can be computed from its index alone.
struct Torus {
    std::size_t rings, sides;
    std::size_t vertex_count() const { return rings * sides; }
    std::size_t face_count() const { return 2 * rings * sides; }
    void vertex(std::size_t i, float (&v)[3]) const {
        // u is the angle around the hole, from the ring index; w is the angle around the tube,
        // from the side index. With rings 4 and sides 2, vertex 5 is ring 2, side 1, so u = w = π,
        // r = 100 - 30 = 70 and the point is about (-70, 0, 0).
        const double u = 2 * PI * static_cast<double>(i / sides) / static_cast<double>(rings);
        const double w = 2 * PI * static_cast<double>(i % sides) / static_cast<double>(sides);
        const double r = RING_RADIUS + TUBE_RADIUS * std::cos(w);
        v[0] = static_cast<float>(r * std::cos(u));
        v[1] = static_cast<float>(TUBE_RADIUS * std::sin(w));
        v[2] = static_cast<float>(r * std::sin(u));
    }
    // The corners of face `f` (two triangles for each quad of the grid).
    void face(std::size_t f, std::uint32_t (&c)[3]) const {
        // Face f belongs to grid cell f / 2; with sides 500, face 1003 is cell 501, that is ring
        // 1, side 1.
        const std::size_t quad = f / 2, ring = quad / sides, side = quad % sides;
        // The wrap to 0 joins the last ring and side to the first, so the surface closes with no
        // open edge.
        const std::size_t next_ring = (ring + 1) % rings, next_side = (side + 1) % sides;
        const auto at = [this](std::size_t a, std::size_t b) {
            return static_cast<std::uint32_t>(a * sides + b);
        };
        // Even faces take corners (ring, side), (next ring, side), (next ring, next side); odd
        // faces take (ring, side), (next ring, next side), (ring, next side). They share the
        // cell's diagonal but run along it in opposite directions, so both triangles wind the same
        // way.
        if (f % 2 == 0) {
            c[0] = at(ring, side), c[1] = at(next_ring, side), c[2] = at(next_ring, next_side);
        } else {
            c[0] = at(ring, side), c[1] = at(next_ring, next_side), c[2] = at(ring, next_side);
        }
    }
};

// Picks sides ≈ √(faces / 4) and rings = faces / (2 · sides), so rings come out about twice sides.
// For 1,000,000 this gives 500 sides and 1000 rings, exactly 1,000,000 faces; for 2,000,000 it
// gives 707 and 1414, that is 1,999,396 faces, which is why the table prints face_count() and not
// the number asked for.
Torus torus_of(std::size_t faces) {
    const auto sides = static_cast<std::size_t>(
        std::llround(std::sqrt(static_cast<double>(faces) / (2.0 * RINGS_PER_SIDE))));
    return {faces / (2 * sides), sides};
}

// A file written in pieces, a megabyte at a time.
class Writer {
  public:
    // When the file cannot be opened, file_ stays null and ok() is false; bytes given later are
    // still buffered and dropped at each flush.
    explicit Writer(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {}
    // Whatever is still buffered goes out here, so the file is complete only once the Writer is
    // destroyed.
    ~Writer() {
        flush();
        if (file_ != nullptr)
            std::fclose(file_);
    }
    bool ok() const { return file_ != nullptr; }
    void text(const char* s) { bytes(s, std::strlen(s)); }
    void text(const std::string& s) { bytes(s.data(), s.size()); }
    // The value is cast to float and written in the shortest form that reads back as the same
    // float; 32 characters leave room for any such form.
    void number(double value) {
        char digits[32];
        const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<float>(value));
        bytes(digits, static_cast<std::size_t>(end.ptr - digits));
    }
    // A 64-bit value has at most 20 decimal digits, within the 24 given.
    void integer(std::uint64_t value) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value);
        bytes(digits, static_cast<std::size_t>(end.ptr - digits));
    }
    template <typename T>
    void binary(T value) {
        bytes(reinterpret_cast<const char*>(&value), sizeof value);  // little-endian host
    }
    // The buffer flushes once it reaches FLUSH_BYTES, so it can grow past a megabyte by at most
    // one call's bytes.
    void bytes(const char* data, std::size_t count) {
        buffer_.append(data, count);
        if (buffer_.size() >= FLUSH_BYTES)
            flush();
    }

  private:
    // The buffer is emptied even when there is no file, so memory stays bounded either way.
    void flush() {
        if (file_ != nullptr && !buffer_.empty())
            std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
        buffer_.clear();
    }
    std::FILE* file_;
    std::string buffer_;
};

// Each vertex's position, then each face's corners, in order.
void for_each_vertex(const Torus& t, const std::function<void(const float (&)[3])>& use) {
    for (std::size_t i = 0; i < t.vertex_count(); ++i) {
        float v[3];
        t.vertex(i, v);
        use(v);
    }
}
void for_each_face(const Torus& t, const std::function<void(const std::uint32_t (&)[3])>& use) {
    for (std::size_t f = 0; f < t.face_count(); ++f) {
        std::uint32_t c[3];
        t.face(f, c);
        use(c);
    }
}

// The normal is (b - a) × (c - a) scaled to length 1; a triangle of no area gets (0, 0, 0) instead
// of dividing by zero.
void normal_of(const float (&a)[3], const float (&b)[3], const float (&c)[3], float (&n)[3]) {
    const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    n[0] = u[1] * v[2] - u[2] * v[1];
    n[1] = u[2] * v[0] - u[0] * v[2];
    n[2] = u[0] * v[1] - u[1] * v[0];
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (float& x : n)
        x = length > 0 ? x / length : 0;
}

// Each face with its corners' positions, as STL lists them.
void for_each_triangle(const Torus& t,
                       const std::function<void(const float (&)[3][3], const float (&)[3])>& use) {
    // Each corner's position is computed again from its index instead of being kept in an array,
    // so the only memory held is the Writer's buffer.
    for_each_face(t, [&](const std::uint32_t(&c)[3]) {
        float corners[3][3], n[3];
        for (int k = 0; k < 3; ++k)
            t.vertex(c[k], corners[k]);
        normal_of(corners[0], corners[1], corners[2], n);
        use(corners, n);
    });
}

// "x y z" or "a b c" and `end`, as the text formats write three numbers.
template <typename T>
void three(Writer& out, const T (&values)[3], const char* end) {
    // Values are separated by spaces, and `end` follows the third.
    for (int k = 0; k < 3; ++k) {
        if constexpr (std::is_integral_v<T>)
            out.integer(values[k]);
        else
            out.number(values[k]);
        out.text(k < 2 ? " " : end);
    }
}

// An 80-byte header of spaces and a 32-bit triangle count, then 50 bytes for each triangle:
// normal, three corners, and a 16-bit attribute word of 0.
void write_binary_stl(const Torus& t, Writer& out) {
    out.bytes(std::string(80, ' ').data(), 80);
    out.binary(static_cast<std::uint32_t>(t.face_count()));
    for_each_triangle(t, [&](const float(&corners)[3][3], const float(&n)[3]) {
        for (float x : n)
            out.binary(x);
        for (const auto& corner : corners)
            for (float x : corner)
                out.binary(x);
        out.binary(std::uint16_t{0});
    });
}

// The same with no corner shared: each triangle drawn in a little towards
// its middle, as a triangle soup (a scan, a mesh cut into facets) has it.
// The importer then joins no vertices, the worst case for its memory.
void write_binary_stl_soup(const Torus& t, Writer& out) {
    // Each corner moves 1% of the way to its triangle's middle, so the corners of neighbouring
    // triangles no longer land on the same point.
    constexpr float INWARD = 0.01f;
    out.bytes(std::string(80, ' ').data(), 80);
    out.binary(static_cast<std::uint32_t>(t.face_count()));
    for_each_triangle(t, [&](const float(&corners)[3][3], const float(&n)[3]) {
        for (float x : n)
            out.binary(x);
        for (const auto& corner : corners) {
            for (int k = 0; k < 3; ++k) {
                // The middle is the mean of the three corners, one coordinate at a time.
                const float middle = (corners[0][k] + corners[1][k] + corners[2][k]) / 3;
                out.binary(corner[k] + (middle - corner[k]) * INWARD);
            }
        }
        out.binary(std::uint16_t{0});
    });
}

// Each facet gives its normal, then its three vertices inside one outer loop.
void write_ascii_stl(const Torus& t, Writer& out) {
    out.text("solid torus\n");
    for_each_triangle(t, [&](const float(&corners)[3][3], const float(&n)[3]) {
        out.text("facet normal ");
        three(out, n, "\nouter loop\n");
        for (const auto& corner : corners) {
            out.text("vertex ");
            three(out, corner, "\n");
        }
        out.text("endloop\nendfacet\n");
    });
    out.text("endsolid torus\n");
}

// First every vertex as a "v" line, then every face as an "f" line of vertex numbers.
void write_obj(const Torus& t, Writer& out) {
    for_each_vertex(t, [&](const float(&v)[3]) {
        out.text("v ");
        three(out, v, "\n");
    });
    for_each_face(t, [&](const std::uint32_t(&c)[3]) {
        // OBJ counts vertices from 1.
        const std::uint64_t from_one[3] = {c[0] + 1u, c[1] + 1u, c[2] + 1u};
        out.text("f ");
        three(out, from_one, "\n");
    });
}

// Each position as three floats, then each face's corners as `Index`es,
// after `before_face`.
template <typename Index>
void binary_vertices_and_faces(const Torus& t, Writer& out, const std::string& before_face) {
    // Every position comes first and every face after; `before_face` goes out ahead of each face's
    // indices, which lets the PLY path put in its list length and the GLB path put in nothing.
    for_each_vertex(t, [&](const float(&v)[3]) {
        for (float x : v)
            out.binary(x);
    });
    for_each_face(t, [&](const std::uint32_t(&c)[3]) {
        out.text(before_face);
        for (std::uint32_t x : c)
            out.binary(static_cast<Index>(x));
    });
}

// The header declares little-endian data, matching the host-order bytes that Writer::binary
// writes, and describes each face as a one-byte count followed by 32-bit indices.
void write_binary_ply(const Torus& t, Writer& out) {
    out.text(
        "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(t.vertex_count()) +
        "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
        std::to_string(t.face_count()) + "\nproperty list uchar int vertex_indices\nend_header\n");
    // Each face is preceded by the single byte 3, the length of its index list.
    binary_vertices_and_faces<std::int32_t>(t, out, std::string(1, '\3'));  // a list of 3
}

// Each vertex takes 12 bytes (three floats) and each face takes 12 bytes (three 32-bit indices).
// The accessor's bounds are ±130 on x and z and ±30 on y, the torus's outer radius and its tube.
void write_glb(const Torus& t, Writer& out) {
    const std::size_t positions = 12 * t.vertex_count(), indices = 12 * t.face_count();
    const std::string v = std::to_string(t.vertex_count());
    const std::string extent = std::to_string(RING_RADIUS + TUBE_RADIUS);
    const std::string tube = std::to_string(TUBE_RADIUS);
    std::string json =
        R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],"accessors":[)"
        R"({"bufferView":0,"componentType":5126,"count":)" +
        v + R"(,"type":"VEC3","min":[-)" + extent + ",-" + tube + ",-" + extent + R"(],"max":[)" +
        extent + "," + tube + "," + extent + R"(]},{"bufferView":1,"componentType":5125,"count":)" +
        std::to_string(3 * t.face_count()) +
        R"(,"type":"SCALAR"}],"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":)" +
        std::to_string(positions) + R"(},{"buffer":0,"byteOffset":)" + std::to_string(positions) +
        R"(,"byteLength":)" + std::to_string(indices) + R"(}],"buffers":[{"byteLength":)" +
        std::to_string(positions + indices) + "}]}";
    // The JSON chunk is padded with spaces to a multiple of 4, so 1001 bytes becomes 1004. The
    // binary chunk needs no padding, since both of its parts are multiples of 12.
    json.resize((json.size() + 3) / 4 * 4, ' ');
    // The file header holds the magic, the version and the total length (12 bytes); each chunk
    // header holds a length and a type (8 bytes).
    constexpr std::size_t HEADER = 12, CHUNK_HEADER = 8;
    out.text("glTF");
    out.binary(std::uint32_t{2});
    out.binary(
        static_cast<std::uint32_t>(HEADER + 2 * CHUNK_HEADER + json.size() + positions + indices));
    out.binary(static_cast<std::uint32_t>(json.size()));
    out.text("JSON");
    out.text(json);
    out.binary(static_cast<std::uint32_t>(positions + indices));
    // Written with an explicit count of 4 so the trailing NUL goes out too; text() would stop at
    // the NUL and write only three bytes.
    out.bytes("BIN\0", 4);
    binary_vertices_and_faces<std::uint32_t>(t, out, "");
}

void write_collada(const Torus& t, Writer& out) {
    const std::string v = std::to_string(t.vertex_count());
    out.text(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
        "<asset><unit meter=\"1\"/><up_axis>Y_UP</up_axis></asset>\n"
        "<library_geometries><geometry id=\"torus\"><mesh>\n"
        "<source id=\"positions\"><float_array id=\"positions-array\" count=\"" +
        std::to_string(3 * t.vertex_count()) + "\">");
    // Positions are written space-separated inside one float_array, with a trailing space after
    // the last.
    for_each_vertex(t, [&](const float(&p)[3]) { three(out, p, " "); });
    out.text("</float_array>\n<technique_common><accessor source=\"#positions-array\" count=\"" +
             v +
             "\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" "
             "type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor></technique_common>"
             "</source>\n<vertices id=\"vertices\"><input semantic=\"POSITION\" "
             "source=\"#positions\"/></vertices>\n<triangles count=\"" +
             std::to_string(t.face_count()) +
             "\"><input semantic=\"VERTEX\" source=\"#vertices\" offset=\"0\"/><p>");
    // With only the VERTEX input at offset 0, each face is just its three vertex indices.
    for_each_face(t, [&](const std::uint32_t(&c)[3]) { three(out, c, " "); });
    out.text(
        "</p></triangles>\n</mesh></geometry></library_geometries>\n"
        "<library_visual_scenes><visual_scene id=\"scene\"><node id=\"torus-node\">"
        "<instance_geometry url=\"#torus\"/></node></visual_scene></library_visual_scenes>\n"
        "<scene><instance_visual_scene url=\"#scene\"/></scene>\n</COLLADA>\n");
}

struct Format {
    const char* name;
    const char* file_name;
    void (*write)(const Torus&, Writer&);
};

// The table's rows follow this order for each face count, and --format must match a name here
// exactly.
const Format FORMATS[] = {
    {"binary STL", "torus.stl", write_binary_stl},
    {"binary STL, no corner shared", "soup.stl", write_binary_stl_soup},
    {"ASCII STL", "torus-ascii.stl", write_ascii_stl},
    {"OBJ", "torus.obj", write_obj},
    {"binary PLY", "torus.ply", write_binary_ply},
    {"GLB", "torus.glb", write_glb},
    {"COLLADA", "torus.dae", write_collada},
};

struct Settings {
    std::string converter = SHIPRAIN_MODEL_EXE;
    std::vector<std::size_t> faces = {1'000'000, 2'000'000};
    std::string only_format;
    std::string keep;
};

// A '|' becomes '/' so that a converter's message cannot split a Markdown table cell.
std::string shown(const std::string& line) {
    std::string cut =
        line.size() > SHOWN_LINE_CHARS ? line.substr(0, SHOWN_LINE_CHARS) + "..." : line;
    std::replace(cut.begin(), cut.end(), '|', '/');
    return cut;
}

// Splits on commas, and the `<=` parses the piece after the last comma too. "5,10" gives 5 and 10;
// an empty text, a trailing comma or a non-number gives a 0, which parse then rejects.
std::vector<std::size_t> parse_counts(const std::string& text) {
    std::vector<std::size_t> counts;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        counts.push_back(std::strtoull(text.substr(at, comma - at).c_str(), nullptr, 10));
        at = comma + 1;
    }
    return counts;
}

bool parse(int argc, char** argv, Settings& settings) {
    // Options come in pairs; a lone last argument ends the loop and is caught by the argc check
    // below.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--converter")
            settings.converter = value;
        else if (option == "--faces")
            settings.faces = parse_counts(value);
        else if (option == "--format")
            settings.only_format = value;
        else if (option == "--keep")
            settings.keep = value;
        else
            return false;
    }
    // An odd argc means every option had its value. At least 4 faces keeps torus_of's side count
    // at 1 or more, so it never divides by zero.
    return argc % 2 == 1 && std::all_of(settings.faces.begin(), settings.faces.end(),
                                        [](std::size_t n) { return n >= 2 * RINGS_PER_SIDE; });
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!parse(argc, argv, settings)) {
        std::fprintf(stderr,
                     "usage: %s [--converter PATH] [--faces N[,N...]] [--format NAME] "
                     "[--keep FOLDER]\n",
                     argv[0]);
        return 2;
    }
    std::printf("converter: %s\n\n", settings.converter.c_str());
    std::printf("| file | faces | size | status | time | largest memory | the line |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---|\n");
    int failed = 0;
    for (const std::size_t faces : settings.faces) {
        const Torus torus = torus_of(faces);
        for (const Format& format : FORMATS) {
            if (!settings.only_format.empty() && settings.only_format != format.name)
                continue;
            // With --keep the files go into that folder instead, and the temporary folder goes
            // unused.
            TempDir dir;
            const std::string folder = settings.keep.empty() ? dir.path() : settings.keep;
            std::filesystem::create_directories(folder);
            const std::string path = folder + "/" + format.file_name;
            {
                Writer out(path);
                if (!out.ok()) {
                    std::fprintf(stderr, "cannot write %s\n", path.c_str());
                    // A file that cannot be written stops the whole run at once, leaving the rest
                    // of the table unprinted.
                    return 1;
                }
                format.write(torus, out);
            }
            const double megabytes =
                static_cast<double>(std::filesystem::file_size(path)) / BYTES_PER_MB;
            // The converter runs inside `folder` on the model's bare file name and writes out.asc
            // there; with --keep, each run overwrites the last one's out.asc.
            const MeasuredRun run =
                run_measured({settings.converter, "-f", "-o", "out.asc", format.file_name}, folder);
            // Any status but 0 counts, so a refused model also makes the program end with 1.
            failed += run.status != 0;
            const std::string text = run.out + run.err;
            // Only the first line of the combined stdout and stderr is shown.
            std::printf("| %s | %zu | %.1f MB | %d | %.1f s | %.0f MiB | `%s` |\n", format.name,
                        torus.face_count(), megabytes, run.status, run.seconds,
                        static_cast<double>(run.peak_kib) / KIB_PER_MIB,
                        shown(text.substr(0, text.find('\n'))).c_str());
            std::fflush(stdout);
            // The model is removed as soon as its run ends, so at most one large file sits on disk
            // at a time.
            if (settings.keep.empty())
                std::filesystem::remove(path);
        }
    }
    return failed == 0 ? 0 : 1;
}
