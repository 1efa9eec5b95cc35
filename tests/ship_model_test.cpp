// The bundled model data/shipB.asc: that it is what tools/make_ship writes,
// that read through the real loader it is a set of closed, outward-wound
// objects without degenerate faces, and that drawn as the demo draws it, it
// looks like the fuller ship it was simplified from, kept as the fixture
// tests/data/ship_4544.asc.
#include "loader/asc_loader.h"
#include "render/render.h"
#include "support/cell_look.h"
#include "support/unit_test_support.h"
#include "util/strings.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// A frame draws every front face, and the 80 x 60 view has too few cells
// to show more than this many.
constexpr int MAX_SHIP_FACES = 2000;
// Hull, cockpit, two wings, two fins, two engines.
constexpr std::size_t SHIP_OBJECTS = 8;
// The reader takes a line in pieces of at most 99 characters, the line
// feed included, so a longer line would arrive split in two.
constexpr std::size_t LONGEST_LINE_READ_WHOLE = 98;

// The same ship in its earlier, finer cut (4,544 faces): what the bundled
// one must look like.
std::string reference_ship_path() {
    return source_dir() + "/tests/data/ship_4544.asc";
}

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

struct Vec3d {
    double x, y, z;
};

Vec3d sub(const Vec3f& a, const Vec3f& b) {
    return {double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z};
}

Vec3d cross(const Vec3d& a, const Vec3d& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A plain view of a mesh's geometry, so that the checks can be run on small
// hand-made shapes as well as on the loaded model.
struct Shape {
    std::vector<Vec3f> vertices;
    std::vector<MeshFace> faces;
};

Shape shape_of(const Mesh& mesh) {
    Shape shape;
    shape.vertices.assign(mesh.vertices, mesh.vertices + mesh.vertex_count);
    shape.faces.assign(mesh.faces, mesh.faces + mesh.face_count);
    return shape;
}

// Faces with an index outside the vertices, a repeated corner or no area.
std::vector<int> bad_faces(const Shape& shape) {
    std::vector<int> bad;
    const int vertex_count = static_cast<int>(shape.vertices.size());
    for (int f = 0; f < static_cast<int>(shape.faces.size()); ++f) {
        const int* v = shape.faces[f].v;
        if (!face_is_usable(shape.faces[f], vertex_count) || v[0] == v[1] || v[1] == v[2] ||
            v[2] == v[0]) {
            bad.push_back(f);
            continue;
        }
        const Vec3f& a = shape.vertices[v[0]];
        const Vec3d n = cross(sub(shape.vertices[v[1]], a), sub(shape.vertices[v[2]], a));
        if (n.x == 0.0 && n.y == 0.0 && n.z == 0.0)
            bad.push_back(f);
    }
    return bad;
}

// A closed, consistently wound surface uses every directed edge once and
// its reverse once; reports the edges (object, from, to) that break this.
std::vector<std::tuple<int, int, int>> unpaired_edges(const Shape& shape) {
    std::map<std::tuple<int, int, int>, int> uses;
    for (const MeshFace& face : shape.faces) {
        for (int j = 0; j < 3; ++j)
            ++uses[{face.material, face.v[j], face.v[(j + 1) % 3]}];
    }
    std::vector<std::tuple<int, int, int>> unpaired;
    for (const auto& [edge, count] : uses) {
        const auto [object, from, to] = edge;
        const auto reverse = uses.find({object, to, from});
        if (count != 1 || reverse == uses.end() || reverse->second != 1)
            unpaired.push_back(edge);
    }
    return unpaired;
}

// Volume enclosed by each object, positive when its faces' normals
// (B - A) x (C - A) point outward (divergence theorem over the tetrahedra
// the faces make with the origin).
std::map<int, double> signed_volumes(const Shape& shape) {
    std::map<int, double> volumes;
    for (const MeshFace& face : shape.faces) {
        const Vec3f& a = shape.vertices[face.v[0]];
        const Vec3f& b = shape.vertices[face.v[1]];
        const Vec3f& c = shape.vertices[face.v[2]];
        const Vec3d bc = cross({b.x, b.y, b.z}, {c.x, c.y, c.z});
        volumes[face.material] += (a.x * bc.x + a.y * bc.y + a.z * bc.z) / 6.0;
    }
    return volumes;
}

MeshFace face(int a, int b, int c, unsigned char material = 0) {
    MeshFace f{};
    f.v[0] = a;
    f.v[1] = b;
    f.v[2] = c;
    f.material = material;
    return f;
}

// The unit-corner tetrahedron (0,0,0), (1,0,0), (0,1,0), (0,0,1), wound
// outward: each face's corners run anticlockwise seen from outside.
// Volume 1/6 (a third of the base area 1/2 times the height 1). Only the
// face (1, 2, 3) misses the origin, so only it adds to a signed volume:
// +1/6 as wound here, -1/6 flipped; with it missing or moved to another
// object, object 0 sums to 0.
Shape tetrahedron() {
    return {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
            {face(0, 2, 1), face(0, 1, 3), face(0, 3, 2), face(1, 2, 3)}};
}

// The checks themselves, on shapes whose faults are known by construction,
// so that a check that could never fail is caught here.
struct CheckCase {
    const char* name;
    Shape shape;
    bool closed;
    bool usable;
    double volume;  // of object 0
};

// Keeps the test listing to the case's name instead of its raw bytes.
void PrintTo(const CheckCase& c, std::ostream* out) {
    *out << c.name;
}

class ShapeChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ShapeChecks, FindTheFaultsBuiltIn) {
    const CheckCase& c = GetParam();
    EXPECT_EQ(unpaired_edges(c.shape).empty(), c.closed);
    EXPECT_EQ(bad_faces(c.shape).empty(), c.usable);
    if (c.usable) {
        EXPECT_NEAR(signed_volumes(c.shape)[0], c.volume, 1e-12);
    }
}

Shape flipped(Shape shape, std::size_t first, std::size_t last) {
    for (std::size_t f = first; f < last; ++f)
        std::swap(shape.faces[f].v[1], shape.faces[f].v[2]);
    return shape;
}

Shape with_face(Shape shape, std::size_t index, MeshFace replacement) {
    shape.faces[index] = replacement;
    return shape;
}

Shape without_last_face(Shape shape) {
    shape.faces.pop_back();
    return shape;
}

// Two tetrahedra in one object, the second moved along x: still closed,
// volumes add up. Given to object 1 instead, each object is closed alone.
Shape two_tetrahedra(unsigned char second_material) {
    Shape shape = tetrahedron();
    for (int i = 0; i < 4; ++i) {
        Vec3f v = shape.vertices[i];
        v.x += 3.0f;
        shape.vertices.push_back(v);
    }
    for (int f = 0; f < 4; ++f) {
        const MeshFace& src = shape.faces[f];
        shape.faces.push_back(face(src.v[0] + 4, src.v[1] + 4, src.v[2] + 4, second_material));
    }
    return shape;
}

// A face shared across two objects: edge pairing must not mix objects.
Shape split_across_objects() {
    Shape shape = tetrahedron();
    shape.faces[3].material = 1;
    return shape;
}

INSTANTIATE_TEST_SUITE_P(
    Tetrahedra, ShapeChecks,
    ::testing::Values(
        CheckCase{"outward", tetrahedron(), true, true, 1.0 / 6.0},
        CheckCase{"inward", flipped(tetrahedron(), 0, 4), true, true, -1.0 / 6.0},
        CheckCase{"one_face_flipped", flipped(tetrahedron(), 3, 4), false, true, -1.0 / 6.0},
        CheckCase{"open", without_last_face(tetrahedron()), false, true, 0.0},
        CheckCase{"repeated_corner", with_face(tetrahedron(), 3, face(1, 2, 2)), false, false, 0},
        // (0,0,0), (1,0,0) and a third point on the same line: no area.
        CheckCase{"collinear",
                  Shape{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {face(0, 1, 2), face(0, 2, 1)}}, true,
                  false, 0},
        CheckCase{"index_out_of_range", with_face(tetrahedron(), 3, face(1, 2, 4)), false, false,
                  0},
        CheckCase{"two_in_one_object", two_tetrahedra(0), true, true, 2.0 / 6.0},
        CheckCase{"two_objects", two_tetrahedra(1), true, true, 1.0 / 6.0},
        CheckCase{"face_in_wrong_object", split_across_objects(), false, true, 0.0}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// --- The bundled model.

// The file as written: each named object with its vertices and faces, in
// file order, read without the demo's loader (which centres and scales).
struct AscObject {
    std::string name;
    std::vector<std::array<double, 3>> vertices;
    std::vector<std::array<int, 3>> faces;
};

std::vector<AscObject> parse_objects(const std::string& text) {
    std::vector<AscObject> objects;
    for (const std::string& line : split_lines(text)) {
        char name[64];
        int index = 0;
        std::array<double, 3> p{};
        std::array<int, 3> f{};
        if (std::sscanf(line.c_str(), "Named object: \"%63[^\"]\"", name) == 1) {
            objects.push_back({name, {}, {}});
        } else if (objects.empty()) {
            continue;
        } else if (std::sscanf(line.c_str(), "Vertex %d: X:%lf Y:%lf Z:%lf", &index, &p[0], &p[1],
                               &p[2]) == 4) {
            objects.back().vertices.push_back(p);
        } else if (std::sscanf(line.c_str(), "Face %d: A:%d B:%d C:%d", &index, &f[0], &f[1],
                               &f[2]) == 4) {
            objects.back().faces.push_back(f);
        }
    }
    return objects;
}

// What the generator writes to its standard output.
std::string run_make_ship() {
    std::string text;
    std::FILE* pipe = popen(("\"" + std::string(MAKE_SHIP_PATH) + "\"").c_str(), "r");
    if (pipe == nullptr)
        return text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    if (pclose(pipe) != 0)
        text.clear();
    return text;
}

// The generator's sin and cos come from the C library, whose last bits may
// differ between machines and flip a sixth printed decimal.
constexpr double REGENERATED_TOLERANCE = 1e-4;

TEST(ShipModelFile, IsWhatTheGeneratorWrites) {
    const std::vector<AscObject> expected = parse_objects(run_make_ship());
    const std::vector<AscObject> committed = parse_objects(read_bytes(bundled_ship_path()));
    ASSERT_FALSE(expected.empty()) << MAKE_SHIP_PATH << " wrote no model";
    const char* stale = " is stale; regenerate it with build/tools/make_ship data/shipB.asc";
    ASSERT_EQ(committed.size(), expected.size()) << bundled_ship_path() << stale;
    for (std::size_t o = 0; o < expected.size(); ++o) {
        const AscObject& want = expected[o];
        const AscObject& have = committed[o];
        SCOPED_TRACE("object " + std::to_string(o) + " \"" + want.name + "\"");
        EXPECT_EQ(have.name, want.name);
        ASSERT_EQ(have.vertices.size(), want.vertices.size()) << bundled_ship_path() << stale;
        ASSERT_EQ(have.faces.size(), want.faces.size()) << bundled_ship_path() << stale;
        int off = 0;
        for (std::size_t v = 0; v < want.vertices.size(); ++v) {
            for (int axis = 0; axis < 3; ++axis) {
                const double file = have.vertices[v][axis];
                const double regenerated = want.vertices[v][axis];
                if (std::fabs(file - regenerated) <= REGENERATED_TOLERANCE)
                    continue;
                if (off++ == 0)
                    ADD_FAILURE() << "vertex " << v << " axis " << axis << ": " << file
                                  << " in the file, " << regenerated << " regenerated";
            }
        }
        EXPECT_EQ(off, 0) << "coordinates further than " << REGENERATED_TOLERANCE << " apart";
        int differing_faces = 0;
        for (std::size_t f = 0; f < want.faces.size(); ++f) {
            if (have.faces[f] != want.faces[f] && differing_faces++ == 0)
                ADD_FAILURE() << "face " << f << " differs";
        }
        EXPECT_EQ(differing_faces, 0) << "faces that differ";
    }
}

TEST(ShipModelFile, HasTheReferenceShipsObjectsInOrder) {
    std::vector<std::string> names, reference_names;
    for (const AscObject& object : parse_objects(read_bytes(bundled_ship_path())))
        names.push_back(object.name);
    for (const AscObject& object : parse_objects(read_bytes(reference_ship_path())))
        reference_names.push_back(object.name);
    EXPECT_EQ(reference_names.size(), SHIP_OBJECTS);
    EXPECT_EQ(names, reference_names);
}

TEST(ShipModelFile, EveryLineFitsOneReadPiece) {
    const std::vector<std::string> lines = split_lines(read_bytes(bundled_ship_path()));
    ASSERT_FALSE(lines.empty());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), LONGEST_LINE_READ_WHOLE) << "line " << i + 1;
    }
}

class LoadedShip : public ::testing::Test {
  protected:
    void SetUp() override {
        load_model(mesh, bundled_ship_path().c_str());
        shape = shape_of(mesh);
    }
    Mesh mesh;
    Shape shape;
};

TEST_F(LoadedShip, HasTheObjectsAndCountsTheFileDeclares) {
    // The loader skips the "Tri-mesh" header lines; their totals are an
    // independent count of what it should have read.
    int objects = 0, vertices = 0, faces = 0;
    for (const std::string& line : split_lines(read_bytes(bundled_ship_path()))) {
        if (starts_with(line, "Named object:"))
            ++objects;
        int v = 0, f = 0;
        if (std::sscanf(line.c_str(), "Tri-mesh, Vertices: %d Faces: %d", &v, &f) == 2) {
            vertices += v;
            faces += f;
        }
    }
    EXPECT_GT(objects, 1);
    EXPECT_EQ(mesh.material_count, objects);
    EXPECT_EQ(mesh.vertex_count, vertices);
    EXPECT_EQ(mesh.face_count, faces);
    EXPECT_LE(mesh.face_count, MAX_SHIP_FACES);
    std::map<int, int> faces_per_object;
    for (const MeshFace& f : shape.faces)
        ++faces_per_object[f.material];
    EXPECT_EQ(static_cast<int>(faces_per_object.size()), objects);
}

TEST_F(LoadedShip, HasNoDegenerateOrDanglingFace) {
    ASSERT_GT(mesh.face_count, 0);
    EXPECT_EQ(bad_faces(shape), std::vector<int>{});
    for (int f = 0; f < mesh.face_count; ++f) {
        const Vec3f& n = mesh.faces[f].normal;
        EXPECT_FALSE(n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) << "face " << f;
    }
}

TEST_F(LoadedShip, EveryObjectIsClosed) {
    ASSERT_GT(mesh.face_count, 0);
    const auto unpaired = unpaired_edges(shape);
    if (!unpaired.empty()) {
        const auto [object, from, to] = unpaired.front();
        ADD_FAILURE() << unpaired.size() << " unpaired edges, the first in object " << object
                      << " from vertex " << from << " to " << to;
    }
}

TEST_F(LoadedShip, EveryObjectIsWoundOutward) {
    ASSERT_GT(mesh.face_count, 0);
    ASSERT_EQ(bad_faces(shape), std::vector<int>{});
    const std::map<int, double> volumes = signed_volumes(shape);
    ASSERT_EQ(static_cast<int>(volumes.size()), mesh.material_count);
    for (const auto& [object, volume] : volumes)
        EXPECT_GT(volume, 0.0) << "object " << object;
}

// --- How it looks: drawn as the demo draws it, against the fixture.

void load_from_file(Mesh& mesh, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr) << path;
    load_model_from_stream(mesh, file);
    std::fclose(file);
    ASSERT_GT(mesh.face_count, 0) << path;
}

// Cells covered in one picture and not in the other, as a share of the
// cells the reference covers. Nose-on, wings and fins are slivers one cell
// thick and a handful of cells makes 2 %: the fixture against itself turned
// by half a millisecond of the demo differs by up to 4.9 % at 80 x 60. A
// failure in one such orientation alone calls for a look at the pictures.
constexpr double MAX_COVERAGE_DIFFERENCE = 0.02;
// Mean absolute difference of the palette index over the cells both cover.
constexpr double MAX_MEAN_SHADE_DIFFERENCE = 2.0;

struct ViewSize {
    int width, height;
};

void PrintTo(const ViewSize& size, std::ostream* out) {
    *out << size.width << "x" << size.height;
}

class ShipLook : public ::testing::TestWithParam<ViewSize> {};

TEST_P(ShipLook, MatchesTheFullerShipFromEveryAngle) {
    Mesh reference, ship;
    ASSERT_NO_FATAL_FAILURE(load_from_file(reference, reference_ship_path()));
    ASSERT_NO_FATAL_FAILURE(load_from_file(ship, bundled_ship_path()));
    CellView reference_view(GetParam().width, GetParam().height);
    CellView ship_view(GetParam().width, GetParam().height);

    LookDifference worst{0.0, 0.0}, sum{0.0, 0.0};
    float worst_coverage_at = 0.0f, worst_shade_at = 0.0f;
    for (int i = 0; i < LOOK_ORIENTATIONS; ++i) {
        const float seconds = i * LOOK_STEP_SECONDS;
        reference_view.draw(reference, seconds);
        ship_view.draw(ship, seconds);
        const LookDifference d = compare_pictures(reference_view, ship_view);
        char after[32];
        std::snprintf(after, sizeof after, " after %.1f s", seconds);
        EXPECT_LE(d.coverage, MAX_COVERAGE_DIFFERENCE) << "covered cells" << after;
        EXPECT_LE(d.shade, MAX_MEAN_SHADE_DIFFERENCE) << "mean shade" << after;
        sum.coverage += d.coverage;
        sum.shade += d.shade;
        if (d.coverage > worst.coverage) {
            worst.coverage = d.coverage;
            worst_coverage_at = seconds;
        }
        if (d.shade > worst.shade) {
            worst.shade = d.shade;
            worst_shade_at = seconds;
        }
    }
    std::printf(
        "%dx%d, %d against %d faces: covered cells differ by %.2f %% at worst (after %.1f s), "
        "%.2f %% on average; shades by %.2f indices at worst (after %.1f s), %.2f on average\n",
        GetParam().width, GetParam().height, ship.face_count, reference.face_count,
        100.0 * worst.coverage, worst_coverage_at, 100.0 * sum.coverage / LOOK_ORIENTATIONS,
        worst.shade, worst_shade_at, sum.shade / LOOK_ORIENTATIONS);
}

// 640 x 480 and 1920 x 1080 screens.
INSTANTIATE_TEST_SUITE_P(Views, ShipLook, ::testing::Values(ViewSize{80, 60}, ViewSize{240, 135}),
                         [](const ::testing::TestParamInfo<ViewSize>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

}  // namespace
