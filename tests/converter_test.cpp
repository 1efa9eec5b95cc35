// shiprain-model, run as the real program on model files the tests write,
// its output read back by the demo's own loader and drawn by its own
// Mesh::draw; and the writer and the output file on their own.
#include <assimp/scene.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "import_budget.h"
#include "loader/asc_loader.h"
#include "loader/asc_reader.h"
#include "loader/asc_writer.h"
#include "model_output.h"
#include "pending_output.h"
#include "util/printable_text.h"
#include "render/render.h"
#include "scene_placement.h"
#include "scene_transfer.h"
#include "support/measured_run.h"
#include "support/hostile_models.h"
#include "support/model_fixtures.h"
#include "support/test_files.h"
#include "support/unit_test_support.h"

// Found by argument-dependent lookup, so it sits beside ModelFixture: keeps
// the test listing to the fixture's file name instead of its raw bytes.
static void PrintTo(const ModelFixture& fixture, std::ostream* out) {
    *out << fixture.file_name;
}

namespace {

constexpr int MAX_FACES = SCRATCH_ENTRIES;
constexpr int MAX_VERTICES = SCRATCH_ENTRIES;
constexpr int MAX_OBJECTS = OBJECT_STARTS_CAPACITY;
// A piece holds at most 99 characters, the line feed included.
constexpr std::size_t LONGEST_LINE_READ_WHOLE = LINE_BUFFER_SIZE - 2;
// The hostile cases are small files, whose default memory budget is a few
// hundred MiB, or run under smaller budgets: no process of a run may come
// near this.
constexpr long MAX_HOSTILE_PEAK_KIB = 512 * 1024;
// Nor take this long, traced and sanitised on a busy machine included.
constexpr double MAX_HOSTILE_SECONDS = 30;
// A file under a megabyte has a default time budget of 3 s: ended,
// traced and sanitised on a busy machine, within this (bench/README.md
// gives what each takes).
constexpr double SMALL_FILE_SECONDS = 10;

// --- Running the converter ----------------------------------------------------

// The run: its status, what it printed, its largest resident size (with
// what it waited for) and its wall-clock time.
using ConverterRun = MeasuredRun;

// Where the converter's standard output and error go: to files the run
// reads back, closed both, or the output to a device that is always full.
enum class Streams { CAPTURED, CLOSED, OUTPUT_FULL };

// How a run differs from a plain one: a program it runs under (strace),
// a limit on the size of the files it writes, its standard streams.
struct RunSetting {
    std::vector<std::string> prefix;
    rlim_t file_size_limit = RLIM_INFINITY;
    Streams streams = Streams::CAPTURED;
};

// Points the standard output and error where `streams` says, in the child
// about to start the converter; false if that failed.
bool direct_streams(Streams streams, const std::string& out_path, const std::string& err_path) {
    switch (streams) {
        case Streams::CAPTURED:
            return std::freopen(out_path.c_str(), "w", stdout) &&
                   std::freopen(err_path.c_str(), "w", stderr);
        case Streams::CLOSED:
            return close(STDOUT_FILENO) == 0 && close(STDERR_FILENO) == 0;
        case Streams::OUTPUT_FULL:
            return std::freopen("/dev/full", "w", stdout) &&
                   std::freopen(err_path.c_str(), "w", stderr);
    }
    return false;
}

// Runs shiprain-model with `arguments` in the folder `dir`; its output
// goes through files in a folder of its own, removed afterwards.
ConverterRun run_converter(const std::vector<std::string>& arguments, const std::string& dir,
                           const RunSetting& setting = {}) {
    std::vector<std::string> words = setting.prefix;
    words.push_back(SHIPRAIN_MODEL_EXE);
    words.insert(words.end(), arguments.begin(), arguments.end());
    return run_measured(words, dir, [&setting](const std::string& out, const std::string& err) {
        const rlimit file_size{setting.file_size_limit, setting.file_size_limit};
        return setrlimit(RLIMIT_FSIZE, &file_size) == 0 &&
               direct_streams(setting.streams, out, err);
    });
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// --- Reading the result with the demo's loader --------------------------------

// The file as the reader leaves it: the coordinates before normalisation.
struct ReadBack {
    AscTally model;
    std::vector<Point3> vertices;
};

std::unique_ptr<ReadBack> read_back(const std::string& path) {
    auto result = std::make_unique<ReadBack>();
    ScratchColumns scratch;
    if (!obtain_scratch(scratch, heap_memory()))
        return nullptr;
    if (std::FILE* file = std::fopen(path.c_str(), MODEL_OPEN_MODE)) {
        read_asc(file, scratch, result->model);
        std::fclose(file);
    }
    for (int i = 0; i < result->model.vertex_count; ++i)
        result->vertices.push_back({scratch.x[i], scratch.y[i], scratch.z[i]});
    give_back_scratch(scratch, heap_memory());
    return result;
}

struct Vec3d {
    double x, y, z;
};

Vec3d operator-(const Vec3d& a, const Vec3d& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3d cross(const Vec3d& a, const Vec3d& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(const Vec3d& a, const Vec3d& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3d to_d(const Vec3f& v) {
    return {v.x, v.y, v.z};
}

// Mean of the vertices the object's faces use.
std::map<int, Vec3d> object_centres(const Mesh& mesh) {
    std::map<int, std::set<int>> used;
    for (int f = 0; f < mesh.face_count; ++f)
        used[mesh.faces[f].material].insert(mesh.faces[f].v, mesh.faces[f].v + 3);
    std::map<int, Vec3d> centres;
    for (const auto& [object, vertices] : used) {
        Vec3d sum{0, 0, 0};
        for (int v : vertices)
            sum = {sum.x + mesh.vertices[v].x, sum.y + mesh.vertices[v].y,
                   sum.z + mesh.vertices[v].z};
        const double n = static_cast<double>(vertices.size());
        centres[object] = {sum.x / n, sum.y / n, sum.z / n};
    }
    return centres;
}

// The face's normal pointing away from its object's centre, whichever way
// its corners run: for a convex object, the outward normal.
Vec3d outward_normal(const Mesh& mesh, int f, const Vec3d& centre) {
    const MeshFace& face = mesh.faces[f];
    const Vec3d a = to_d(mesh.vertices[face.v[0]]), b = to_d(mesh.vertices[face.v[1]]),
                c = to_d(mesh.vertices[face.v[2]]);
    Vec3d n = cross(b - a, c - a);
    const Vec3d centroid{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
    if (dot(n, centroid - centre) < 0)
        n = {-n.x, -n.y, -n.z};
    return n;
}

// Each object's volume, positive when its faces' normals (B - A) x (C - A)
// point outward.
std::map<int, double> signed_volumes(const Mesh& mesh) {
    std::map<int, double> volumes;
    for (int f = 0; f < mesh.face_count; ++f) {
        const MeshFace& face = mesh.faces[f];
        const Vec3d a = to_d(mesh.vertices[face.v[0]]), b = to_d(mesh.vertices[face.v[1]]),
                    c = to_d(mesh.vertices[face.v[2]]);
        volumes[face.material] += dot(a, cross(b, c)) / 6.0;
    }
    return volumes;
}

// Directed edges (object, from, to) not matched by exactly one reverse edge
// of the same object: none on a closed, consistently wound surface.
int unpaired_edges(const Mesh& mesh) {
    std::map<std::tuple<int, int, int>, int> uses;
    for (int f = 0; f < mesh.face_count; ++f) {
        const MeshFace& face = mesh.faces[f];
        for (int j = 0; j < 3; ++j)
            ++uses[{face.material, face.v[j], face.v[(j + 1) % 3]}];
    }
    int unpaired = 0;
    for (const auto& [edge, count] : uses) {
        const auto [object, from, to] = edge;
        const auto reverse = uses.find({object, to, from});
        unpaired += count != 1 || reverse == uses.end() || reverse->second != 1;
    }
    return unpaired;
}

// --- Converting each fixture --------------------------------------------------

std::string point_text(const Point3& p) {
    char text[96];
    std::snprintf(text, sizeof text, "(%g, %g, %g)", p.x, p.y, p.z);
    return text;
}

class ConvertedFixture : public ::testing::TestWithParam<ModelFixture> {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        const ModelFixture& fixture = GetParam();
        write_file(dir.file(fixture.file_name), fixture.text);
        run = run_converter({"-o", "out.asc", fixture.file_name}, dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        load_model(mesh, dir.file("out.asc").c_str());
        ASSERT_EQ(mesh.face_count, fixture.faces);
    }

    TempDir dir;
    ConverterRun run;
    Mesh mesh;
};

TEST_P(ConvertedFixture, SummaryLineTellsCountsAndBox) {
    const ModelFixture& fixture = GetParam();
    const std::string counts =
        std::to_string(fixture.objects) + (fixture.objects == 1 ? " object, " : " objects, ") +
        std::to_string(fixture.vertices) + " vertices, " + std::to_string(fixture.faces) + " faces";
    EXPECT_EQ(run.out, "wrote out.asc: " + counts + " (read " + counts + "), bounding box " +
                           point_text(fixture.low) + " to " + point_text(fixture.high) + "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(folder_contents(dir.path()), (std::set<std::string>{fixture.file_name, "out.asc"}));
}

TEST_P(ConvertedFixture, FileReadsBackWithTheFixturesCountsAndBox) {
    const ModelFixture& fixture = GetParam();
    const auto back = read_back(dir.file("out.asc"));
    ASSERT_NE(back, nullptr);
    const AscTally& m = back->model;
    EXPECT_EQ(m.object_count, fixture.objects);
    EXPECT_EQ(m.vertex_count, fixture.vertices);
    EXPECT_EQ(m.face_count, fixture.faces);
    EXPECT_EQ(m.dropped_vertices + m.dropped_faces + m.unrecorded_objects, 0);
    EXPECT_EQ(m.x_min, fixture.low.x);
    EXPECT_EQ(m.y_min, fixture.low.y);
    EXPECT_EQ(m.z_min, fixture.low.z);
    EXPECT_EQ(m.x_max, fixture.high.x);
    EXPECT_EQ(m.y_max, fixture.high.y);
    EXPECT_EQ(m.z_max, fixture.high.z);
}

TEST_P(ConvertedFixture, LoadsAsClosedObjectsWithOutwardNormals) {
    const ModelFixture& fixture = GetParam();
    EXPECT_EQ(mesh.material_count, fixture.objects);
    EXPECT_EQ(mesh.vertex_count, fixture.vertices);
    EXPECT_EQ(unpaired_edges(mesh), 0);
    const auto centres = object_centres(mesh);
    ASSERT_EQ(static_cast<int>(centres.size()), fixture.objects);
    for (int f = 0; f < mesh.face_count; ++f) {
        const MeshFace& face = mesh.faces[f];
        ASSERT_TRUE(face_is_usable(face, mesh.vertex_count)) << "face " << f;
        EXPECT_GT(dot(to_d(face.normal), outward_normal(mesh, f, centres.at(face.material))), 0.0)
            << "face " << f << " of object " << int{face.material} << " faces inward";
    }
    for (const auto& [object, volume] : signed_volumes(mesh))
        EXPECT_GT(volume, 0.0) << "object " << object;
}

// A mesh of the same vertices and the one face `f` of `mesh`.
void fill_with_face(Mesh& single, const Mesh& mesh, int f) {
    const std::size_t vertex_bytes = sizeof(Vec3f) * static_cast<std::size_t>(mesh.vertex_count);
    single.vertices = static_cast<Vec3f*>(std::malloc(vertex_bytes));
    std::memcpy(single.vertices, mesh.vertices, vertex_bytes);
    single.vertex_count = mesh.vertex_count;
    single.faces = static_cast<MeshFace*>(std::malloc(sizeof(MeshFace)));
    single.faces[0] = mesh.faces[f];
    single.face_count = 1;
}

// Whether Mesh::draw, given the face alone, changes any pixel of a view
// cleared to `background`.
bool draws_any_pixel(const Mesh& single, const std::vector<Vec3f>& projected,
                     const MATRIX_f& rotation, int background) {
    constexpr int VIEW_WIDTH = 80, VIEW_HEIGHT = 60;  // a 640 x 480 screen's cells
    BitmapPtr view = make_bitmap(VIEW_WIDTH, VIEW_HEIGHT, background);
    ZBUFFER* depth = create_zbuffer(view.get());
    set_zbuffer(depth);
    clear_zbuffer(depth, DEPTH_CLEAR_VALUE);
    single.draw(projected.data(), view.get(), rotation);
    destroy_zbuffer(depth);
    for (int y = 0; y < VIEW_HEIGHT; ++y) {
        for (int x = 0; x < VIEW_WIDTH; ++x) {
            if (pixel_at(view.get(), x, y) != background)
                return true;
        }
    }
    return false;
}

// The demo's own view step and rasteriser decide which faces show. Under
// several rotations, each face drawn alone must show exactly when its
// outward normal, turned by the model's rotation, points towards the
// camera, which looks along +z: the outside is what is drawn.
TEST_P(ConvertedFixture, DemoDrawsExactlyTheFacesWhoseOutsideFacesTheCamera) {
    constexpr float ANGLES[][3] = {{64, 0, 0},    {20, 40, 10},  {100, 200, 30},
                                   {37, 91, 150}, {-50, 13, 77}, {160, -70, 5}};
    constexpr double EDGE_ON_SHARE = 0.1;  // faces this close to edge-on are not judged
    BitmapPtr field = make_bitmap(80, 60);
    const auto centres = object_centres(mesh);
    int drawn = 0, culled = 0;
    for (const auto& angles : ANGLES) {
        ViewState view;
        set_up_camera(view);
        view.angle_x = angles[0];
        view.angle_y = angles[1];
        view.angle_z = angles[2];
        std::vector<Vec3f> projected(mesh.vertex_count);
        update_view(view, 0.0f, mesh, field.get(), projected.data());
        for (int f = 0; f < mesh.face_count; ++f) {
            const Vec3d n = outward_normal(mesh, f, centres.at(mesh.faces[f].material));
            float x, y, z;
            apply_matrix_f(&view.rotation_matrix, n.x, n.y, n.z, &x, &y, &z);
            if (std::fabs(z) < EDGE_ON_SHARE * std::sqrt(dot(n, n)))
                continue;
            Mesh single;
            fill_with_face(single, mesh, f);
            // Two backgrounds, so a face drawn in the background's own
            // colour still shows in one of them.
            const bool shown = draws_any_pixel(single, projected, view.rotation_matrix, 0) ||
                               draws_any_pixel(single, projected, view.rotation_matrix, 255);
            EXPECT_EQ(shown, z < 0.0f) << "face " << f << " at angles (" << angles[0] << ", "
                                       << angles[1] << ", " << angles[2] << ")";
            (shown ? drawn : culled) += 1;
        }
    }
    EXPECT_GT(drawn, mesh.face_count);
    EXPECT_GT(culled, mesh.face_count);
}

INSTANTIATE_TEST_SUITE_P(Formats, ConvertedFixture,
                         ::testing::Values(two_cubes_obj(), cube_stl(), cube_ply(), cube_gltf(),
                                           mirrored_cube_gltf()),
                         [](const ::testing::TestParamInfo<ModelFixture>& info) {
                             return std::string(info.param.name);
                         });

TEST(Converter, KeepsEachObjectsNameMadeSafe) {
    TempDir dir;
    const std::string long_name(60, 'n');
    write_file(dir.file("named.obj"),
               "o Bad\"Quote\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
               "o R\xC3\xA4"
               "der\nv 0 0 1\nv 1 0 1\nv 0 1 1\nf 4 5 6\n"
               "o " +
                   long_name + "\nv 0 0 2\nv 1 0 2\nv 0 1 2\nf 7 8 9\n");
    const ConverterRun run = run_converter({"named.obj"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> names;
    for (const std::string& line : lines_of(read_file(dir.file(MODEL_FILE_NAME)))) {
        if (line.rfind("Named object: ", 0) == 0)
            names.push_back(line);
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"Named object: \"Bad_Quote\"", "Named object: \"R_der\"",
                                        "Named object: \"" + std::string(40, 'n') + "\""}));
}

// --- Limits ---------------------------------------------------------------------

struct LimitRun {
    ConverterRun run;
    std::unique_ptr<ReadBack> back;
};

LimitRun convert_text(const TempDir& dir, const std::string& text,
                      const std::vector<std::string>& options = {}) {
    write_file(dir.file("big.obj"), text);
    std::vector<std::string> arguments = options;
    arguments.push_back("big.obj");
    LimitRun result;
    result.run = run_converter(arguments, dir.path());
    result.back = read_back(dir.file(MODEL_FILE_NAME));
    return result;
}

TEST(ConverterLimits, SimplifiesAModelOverTheFaceLimitToJustUnderIt) {
    constexpr int RINGS = 301, SEGMENTS = 200;
    ASSERT_GT(sphere_faces(RINGS, SEGMENTS), MAX_FACES);
    TempDir dir;
    const LimitRun result =
        convert_text(dir, sphere_obj(RINGS, SEGMENTS), {"--faces", std::to_string(MAX_FACES)});
    ASSERT_EQ(result.run.status, 0) << result.run.err;
    EXPECT_TRUE(contains(result.run.out, "; simplified to fit 100000 faces and 100000 vertices"))
        << result.run.out;
    const AscTally& m = result.back->model;
    EXPECT_EQ(m.dropped_vertices + m.dropped_faces + m.unrecorded_objects, 0);
    EXPECT_LE(m.face_count, MAX_FACES);
    EXPECT_GE(m.face_count, MAX_FACES * 95 / 100);
    EXPECT_LE(m.vertex_count, MAX_VERTICES);
    Mesh mesh;
    load_model(mesh, dir.file(MODEL_FILE_NAME).c_str());
    EXPECT_EQ(unpaired_edges(mesh), 0);
    EXPECT_GT(signed_volumes(mesh)[0], 0.0);
}

TEST(ConverterLimits, FacesOptionAsksForFewerFaces) {
    constexpr int RINGS = 41, SEGMENTS = 40, TARGET = 500;
    TempDir dir;
    const LimitRun result =
        convert_text(dir, sphere_obj(RINGS, SEGMENTS), {"--faces", std::to_string(TARGET)});
    ASSERT_EQ(result.run.status, 0) << result.run.err;
    EXPECT_TRUE(contains(result.run.out, "(read 1 object, 1602 vertices, 3200 faces)"))
        << result.run.out;
    EXPECT_TRUE(contains(result.run.out, "simplified to fit 500 faces")) << result.run.out;
    EXPECT_LE(result.back->model.face_count, TARGET);
    EXPECT_GE(result.back->model.face_count, TARGET * 9 / 10);
}

// Without --faces a model keeps what the demo's view can show, 4000 faces
// (bench/README.md, "Face budget"); --faces gives it more, up to the limit.
TEST(ConverterLimits, DefaultBudgetIsWhatTheViewShows) {
    constexpr int RINGS = 61, SEGMENTS = 60, DEFAULT_FACES = 4000;
    ASSERT_GT(sphere_faces(RINGS, SEGMENTS), DEFAULT_FACES);
    TempDir dir;
    const LimitRun by_default = convert_text(dir, sphere_obj(RINGS, SEGMENTS));
    ASSERT_EQ(by_default.run.status, 0) << by_default.run.err;
    EXPECT_TRUE(contains(by_default.run.out, "simplified to fit 4000 faces")) << by_default.run.out;
    EXPECT_LE(by_default.back->model.face_count, DEFAULT_FACES);
    EXPECT_GE(by_default.back->model.face_count, DEFAULT_FACES * 9 / 10);

    TempDir all_dir;
    const LimitRun all =
        convert_text(all_dir, sphere_obj(RINGS, SEGMENTS), {"--faces", std::to_string(MAX_FACES)});
    ASSERT_EQ(all.run.status, 0) << all.run.err;
    EXPECT_FALSE(contains(all.run.out, "simplified")) << all.run.out;
    EXPECT_EQ(all.back->model.face_count, sphere_faces(RINGS, SEGMENTS));
}

TEST(ConverterLimits, SimplifiesUntilTheVerticesFitToo) {
    // Triangles that share no corner: under the face limit, over the
    // vertex limit, and nothing an edge collapse can take apart.
    constexpr int TRIANGLES = 40000;
    ASSERT_GT(3 * TRIANGLES, MAX_VERTICES);
    TempDir dir;
    const LimitRun result = convert_text(dir, separate_triangles_obj(TRIANGLES),
                                         {"--faces", std::to_string(MAX_FACES)});
    ASSERT_EQ(result.run.status, 0) << result.run.err;
    EXPECT_TRUE(contains(result.run.out, "simplified")) << result.run.out;
    EXPECT_LE(result.back->model.vertex_count, MAX_VERTICES);
    EXPECT_GT(result.back->model.face_count, 0);
    EXPECT_LE(result.back->model.face_count, TRIANGLES);
    EXPECT_EQ(result.back->model.dropped_vertices, 0);
}

TEST(ConverterLimits, MergesTheObjectsPastTheLastIntoIt) {
    constexpr int OBJECTS = 300, FACES_EACH = 4;
    TempDir dir;
    const LimitRun result = convert_text(dir, tetrahedra_obj(OBJECTS));
    ASSERT_EQ(result.run.status, 0) << result.run.err;
    EXPECT_TRUE(contains(result.run.out, "; the last 45 objects merged into object 255"))
        << result.run.out;
    EXPECT_FALSE(contains(result.run.out, "simplified")) << result.run.out;
    EXPECT_EQ(result.back->model.object_count, MAX_OBJECTS);
    EXPECT_EQ(result.back->model.unrecorded_objects, 0);
    Mesh mesh;
    load_model(mesh, dir.file(MODEL_FILE_NAME).c_str());
    EXPECT_EQ(mesh.material_count, MAX_OBJECTS);
    ASSERT_EQ(mesh.face_count, OBJECTS * FACES_EACH);
    std::map<int, int> faces_per_object;
    for (int f = 0; f < mesh.face_count; ++f)
        ++faces_per_object[mesh.faces[f].material];
    EXPECT_EQ(faces_per_object[0], FACES_EACH);
    EXPECT_EQ(faces_per_object[MAX_OBJECTS - 1], (OBJECTS - MAX_OBJECTS + 1) * FACES_EACH);
    for (const auto& [object, volume] : signed_volumes(mesh))
        EXPECT_GT(volume, 0.0) << "object " << object;
}

// --- Failures -------------------------------------------------------------------

struct BadInput {
    const char* name;
    const char* file_name;
    std::string contents;  // the file is not made when this is "-"
    const char* reason;    // part of the message after "shiprain-model: <file>: "
    int status = 1;        // 1: the model's own fault; 3: what is around it
};

void PrintTo(const BadInput& input, std::ostream* out) {
    *out << input.name;
}

class ConverterRefuses : public ::testing::TestWithParam<BadInput> {};

TEST_P(ConverterRefuses, WithOneLineAndItsStatusAndNoFile) {
    const BadInput& input = GetParam();
    TempDir dir;
    std::set<std::string> before;
    if (input.contents != "-") {
        write_file(dir.file(input.file_name), input.contents);
        before.insert(input.file_name);
    }
    const ConverterRun run = run_converter({input.file_name}, dir.path());
    EXPECT_EQ(run.status, input.status);
    const std::string prefix = std::string("shiprain-model: ") + input.file_name + ": ";
    EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
    EXPECT_TRUE(contains(run.err, input.reason)) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(folder_contents(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    BadInputs, ConverterRefuses,
    ::testing::Values(BadInput{"missing_file", "missing.obj", "-", "No such file or directory", 3},
                      BadInput{"garbage", "garbage.bin",
                               std::string("\x7f\x01garbage\0\xff\xfe", 12) + "zz",
                               "is in no model format the converter reads (shiprain-model --help "
                               "lists them)\n"},
                      BadInput{"points_and_lines_only", "wire.obj",
                               "v 0 0 0\nv 1 0 0\nv 1 1 0\np 1\nl 1 2\nl 2 3 1\n",
                               "no triangle or polygon"},
                      BadInput{"empty_obj", "empty.obj", "",
                               "the importer failed on it (the file is damaged, or uses what the "
                               "importer does not support): OBJ-file is too small"},
                      // A point cloud is sound: it is refused for what it lacks.
                      BadInput{"point_cloud", "cloud.ply",
                               "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                               "property float y\nproperty float z\nend_header\n0 0 0\n1 0 0\n"
                               "0 1 0\n",
                               ": no triangle or polygon in the file (points and lines are not "
                               "kept)\n"}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

struct BadCommand {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
};

void PrintTo(const BadCommand& command, std::ostream* out) {
    *out << command.name;
}

class ConverterUsage : public ::testing::TestWithParam<BadCommand> {};

TEST_P(ConverterUsage, MisuseGivesStatusTwoAndNoFile) {
    TempDir dir;
    write_file(dir.file("cubes.obj"), two_cubes_obj().text);
    const ConverterRun run = run_converter(GetParam().arguments, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, std::string("shiprain-model: ") + GetParam().message +
                           " (see shiprain-model --help)\n");
    EXPECT_EQ(folder_contents(dir.path()), std::set<std::string>{"cubes.obj"});
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ConverterUsage,
    ::testing::Values(
        BadCommand{"no_input", {}, "no input model given"},
        BadCommand{"two_inputs", {"cubes.obj", "cubes.obj"}, "one input model at most"},
        BadCommand{"unknown_option", {"--shiny", "cubes.obj"}, "unknown option '--shiny'"},
        BadCommand{"unknown_short_option", {"-x", "cubes.obj"}, "unknown option '-x'"},
        BadCommand{"output_without_value", {"cubes.obj", "-o"}, "option '-o' needs a value"},
        BadCommand{"output_empty", {"cubes.obj", "-o", ""}, "--output takes a file name, not ''"},
        BadCommand{"faces_zero",
                   {"--faces", "0", "cubes.obj"},
                   "--faces takes a number from 1 to 100000, not '0'"},
        BadCommand{"faces_over_the_limit",
                   {"--faces=100001", "cubes.obj"},
                   "--faces takes a number from 1 to 100000, not '100001'"},
        BadCommand{"faces_not_a_number",
                   {"--faces", "12k", "cubes.obj"},
                   "--faces takes a number from 1 to 100000, not '12k'"},
        BadCommand{"memory_limit_too_small",
                   {"--memory-limit", "10", "cubes.obj"},
                   "--memory-limit takes a number of MiB from 64 to 1048576, not '10'"},
        BadCommand{"time_limit_zero",
                   {"--time-limit=0", "cubes.obj"},
                   "--time-limit takes a number of seconds from 1 to 86400, not '0'"}),
    [](const ::testing::TestParamInfo<BadCommand>& info) { return std::string(info.param.name); });

TEST(Converter, AFaceTargetThatLeavesNothingIsAnError) {
    TempDir dir;
    write_file(dir.file("cubes.obj"), two_cubes_obj().text);
    const ConverterRun run = run_converter({"--faces", "1", "cubes.obj"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "shiprain-model: cubes.obj: nothing of the model is left at --faces 1\n");
    EXPECT_EQ(folder_contents(dir.path()), std::set<std::string>{"cubes.obj"});
}

TEST(Converter, HelpAndVersion) {
    TempDir dir;
    const ConverterRun help = run_converter({"--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: shiprain-model [OPTION]... INPUT\n", 0), 0u) << help.out;
    const ConverterRun version = run_converter({"--version"}, dir.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("shiprain-model ") + SHIPRAIN_VERSION +
                               "\nCopyright (c) 2026 the shiprain developers\n"
                               "Free software under the MIT licence; there is NO WARRANTY.\n");
    EXPECT_TRUE(folder_contents(dir.path()).empty());
}

TEST(Converter, KeepsAnExistingFileUnlessForced) {
    TempDir dir;
    write_file(dir.file("cubes.obj"), two_cubes_obj().text);
    write_file(dir.file("out.asc"), "keep me\n");
    const ConverterRun refused = run_converter({"cubes.obj", "-o", "out.asc"}, dir.path());
    EXPECT_EQ(refused.status, 3);
    EXPECT_EQ(refused.err, "shiprain-model: out.asc: exists already (--force replaces it)\n");
    EXPECT_EQ(read_file(dir.file("out.asc")), "keep me\n");
    EXPECT_EQ(folder_contents(dir.path()), (std::set<std::string>{"cubes.obj", "out.asc"}));

    const ConverterRun forced =
        run_converter({"--force", "-q", "cubes.obj", "-o", "out.asc"}, dir.path());
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(forced.out, "");
    EXPECT_EQ(read_back(dir.file("out.asc"))->model.vertex_count, two_cubes_obj().vertices);
    EXPECT_EQ(folder_contents(dir.path()), (std::set<std::string>{"cubes.obj", "out.asc"}));
}

TEST(Converter, WritesIntoTheFolderOfTheOutputAndReportsAMissingOne) {
    TempDir dir;
    write_file(dir.file("cubes.obj"), two_cubes_obj().text);
    std::filesystem::create_directory(dir.file("sub"));
    const ConverterRun written = run_converter({"cubes.obj", "-o", "sub/x.asc"}, dir.path());
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(folder_contents(dir.file("sub")), std::set<std::string>{"x.asc"});
    const ConverterRun refused = run_converter({"cubes.obj", "-o", "none/x.asc"}, dir.path());
    EXPECT_EQ(refused.status, 3);
    EXPECT_EQ(refused.err,
              "shiprain-model: none/x.asc: cannot create a file beside it: No such file or "
              "directory\n");
}

// --- What the output may replace -----------------------------------------------

void make_fifo(const std::string& path) {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
}

void make_link(const std::string& target, const std::string& path) {
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

// An output that is the input, by any name, is refused before anything is
// read or written: with --force it would replace the model being read.
TEST(Converter, RefusesAnOutputThatIsTheInput) {
    TempDir dir;
    const std::string model = two_cubes_obj().text;
    write_file(dir.file("m.obj"), model);
    make_link("m.obj", dir.file("link.obj"));
    ASSERT_EQ(link(dir.file("m.obj").c_str(), dir.file("hard.obj").c_str()), 0);
    for (const char* output : {"m.obj", "./m.obj", "link.obj", "hard.obj"}) {
        SCOPED_TRACE(output);
        const ConverterRun run = run_converter({"m.obj", "-o", output, "-f"}, dir.path());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, std::string("shiprain-model: ") + output +
                               ": is the input model; write the converted one elsewhere (see "
                               "shiprain-model --help)\n");
        EXPECT_EQ(read_file(dir.file("m.obj")), model);
    }
    EXPECT_EQ(folder_contents(dir.path()),
              (std::set<std::string>{"m.obj", "link.obj", "hard.obj"}));
}

// What stands where the output would go, made in the test's folder as
// "target" (`make` gets its path), and what the refusal says of it.
struct OutputTarget {
    const char* name;
    std::function<void(const std::string&)> make;
    std::vector<std::string> options;  // before "-o target cubes.obj"
    std::string output;                // what -o names
    std::string reason;                // after "shiprain-model: <output>: "
};

void PrintTo(const OutputTarget& c, std::ostream* out) {
    *out << c.name;
}

// What lstat says of a path: its type, its size and a link's target.
std::string path_state(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0)
        return "missing";
    std::string state = std::to_string(status.st_mode & S_IFMT) + " " +
                        std::to_string(status.st_rdev) + " " + std::to_string(status.st_size);
    std::error_code error;
    if (S_ISLNK(status.st_mode))
        state += " -> " + std::filesystem::read_symlink(path, error).string();
    return state;
}

class ConverterOutput : public ::testing::TestWithParam<OutputTarget> {};

// Refused in one line, status 3 (no fault of the model); what was there is
// left as it was, and nothing is added beside it.
TEST_P(ConverterOutput, ReplacesNothingButARegularFile) {
    const OutputTarget& c = GetParam();
    TempDir dir;
    write_file(dir.file("cubes.obj"), two_cubes_obj().text);
    c.make(dir.file("target"));
    if (::testing::Test::IsSkipped())
        return;
    const std::string before = path_state(dir.file("target"));
    const std::set<std::string> contents = folder_contents(dir.path());
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"-o", c.output, "cubes.obj"});
    const ConverterRun run = run_converter(arguments, dir.path());
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, "shiprain-model: " + c.output + ": " + c.reason + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(path_state(dir.file("target")), before);
    EXPECT_EQ(folder_contents(dir.path()), contents);
}

const char* const ONLY_REGULAR = ", not a regular file (--force replaces only regular files)";
const char* const NAMES_A_DIRECTORY =
    "is a folder, not a file to write: name a file in it, such as ";

void make_device_node(const std::string& path) {
    constexpr int NULL_MAJOR = 1, NULL_MINOR = 3;  // the same device as /dev/null
    if (mknod(path.c_str(), S_IFCHR | 0666, makedev(NULL_MAJOR, NULL_MINOR)) != 0)
        GTEST_SKIP() << "mknod: " << std::strerror(errno) << " (only root makes device nodes)";
}

INSTANTIATE_TEST_SUITE_P(
    Targets, ConverterOutput,
    ::testing::Values(
        OutputTarget{"device_node_forced",
                     make_device_node,
                     {"-f"},
                     "target",
                     std::string("is a character device") + ONLY_REGULAR},
        OutputTarget{"link_to_standard_output_forced",
                     [](const std::string& path) { make_link("/proc/self/fd/1", path); },
                     {"--force"},
                     "target",
                     std::string("is a symbolic link") + ONLY_REGULAR},
        // Simplest and safe: a link is never followed nor replaced, even
        // to a regular file.
        OutputTarget{"link_to_a_regular_file_forced",
                     [](const std::string& path) {
                         write_file(path + ".real", "keep me\n");
                         make_link("target.real", path);
                     },
                     {"-f"},
                     "target",
                     std::string("is a symbolic link") + ONLY_REGULAR},
        OutputTarget{"fifo_not_forced",
                     [](const std::string& path) { make_fifo(path); },
                     {},
                     "target",
                     std::string("is a FIFO") + ONLY_REGULAR},
        OutputTarget{"directory_forced",
                     [](const std::string& path) { std::filesystem::create_directory(path); },
                     {"-f"},
                     "target",
                     std::string(NAMES_A_DIRECTORY) + "target/shipB.asc"},
        OutputTarget{"directory_with_a_slash",
                     [](const std::string& path) { std::filesystem::create_directory(path); },
                     {},
                     "target/",
                     std::string(NAMES_A_DIRECTORY) + "target/shipB.asc"},
        OutputTarget{"missing_directory_with_a_slash",
                     [](const std::string&) {},
                     {},
                     "target/",
                     std::string(NAMES_A_DIRECTORY) + "target/shipB.asc"}),
    [](const ::testing::TestParamInfo<OutputTarget>& info) {
        return std::string(info.param.name);
    });

// --- The standard streams ------------------------------------------------------------

// Started with its standard output and error closed, the converter still
// converts: its own pipes and files must not take their numbers.
TEST(ConverterStreams, ConvertsWithTheStandardOutputAndErrorClosed) {
    TempDir dir;
    write_file(dir.file("cubes.obj"), two_cubes_obj().text);
    RunSetting closed;
    closed.streams = Streams::CLOSED;
    const ConverterRun run = run_converter({"cubes.obj", "-o", "out.asc"}, dir.path(), closed);
    EXPECT_EQ(run.status, 0);
    const auto back = read_back(dir.file("out.asc"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->model.vertex_count, two_cubes_obj().vertices);
    EXPECT_EQ(back->model.face_count, two_cubes_obj().faces);
    EXPECT_EQ(folder_contents(dir.path()), (std::set<std::string>{"cubes.obj", "out.asc"}));
}

// A summary, help or version that cannot be written is an error; with
// --quiet there is nothing to write.
TEST(ConverterStreams, AFullStandardOutputIsAnError) {
    TempDir dir;
    write_file(dir.file("cubes.obj"), two_cubes_obj().text);
    RunSetting full;
    full.streams = Streams::OUTPUT_FULL;
    const ConverterRun summary = run_converter({"cubes.obj", "-o", "out.asc"}, dir.path(), full);
    EXPECT_EQ(summary.status, 3);
    EXPECT_EQ(summary.err,
              "shiprain-model: out.asc: written, but not its summary: No space left on device\n");
    const ConverterRun help = run_converter({"--help"}, dir.path(), full);
    EXPECT_EQ(help.status, 3);
    EXPECT_EQ(help.err,
              "shiprain-model: the standard output could not be written: No space left on "
              "device\n");
    const ConverterRun quiet =
        run_converter({"-q", "-f", "cubes.obj", "-o", "out.asc"}, dir.path(), full);
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

// --- Hostile files ---------------------------------------------------------------

// Where a hostile case puts its files: the model's folder three levels
// below a folder of its own, so that a reference climbing out of the
// model's folder lands where the test can put something to find.
struct HostileFolders {
    std::string outside;  // the test's own folder
    std::string model;    // outside + "/game/models/model"
    std::string in_model(const std::string& name) const { return model + "/" + name; }
    std::string in_outside(const std::string& name) const { return outside + "/" + name; }
};

const char* const MODEL_SUBFOLDER = "game/models/model";
const char* const UP_TO_OUTSIDE = "../../../";
const std::string TO_ROOT = std::string(UP_TO_OUTSIDE) + "../../../../../../../../";

// A buffer that holds the unit cube, as the file outside the model's
// folder: read, it would make the conversion succeed.
void put_secret_buffer(const HostileFolders& folders) {
    const GltfBuffer cube = unit_cube_buffer();
    write_file(folders.in_outside("secret.bin"), std::string(cube.bytes.begin(), cube.bytes.end()));
}

struct HostileCase {
    const char* name;
    std::string file_name;  // in the model's folder
    std::function<void(const HostileFolders&)> make;
    std::vector<std::string> options;
    int status;
    std::vector<std::string> words;  // the line holds each, as printed
    rlim_t file_size_limit = RLIM_INFINITY;
    bool names_output = false;  // the message names the output, not the model
    double max_seconds = MAX_HOSTILE_SECONDS;
    long max_peak_kib = MAX_HOSTILE_PEAK_KIB;
    std::vector<std::string> absent = {};  // the line holds none of these
};

void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

// The file's contents are made when the case runs, not when the table is:
// every test of this program builds the table.
HostileCase writes(const char* name, const std::string& file_name,
                   std::function<std::string()> contents, std::vector<std::string> options,
                   int status, std::vector<std::string> words) {
    return {name,
            file_name,
            [file_name, contents](const HostileFolders& folders) {
                write_file(folders.in_model(file_name), contents());
            },
            std::move(options),
            status,
            std::move(words)};
}

HostileCase gltf_buffer_at(const char* name, const std::string& uri,
                           std::function<void(const HostileFolders&)> beside, int status,
                           std::vector<std::string> words) {
    return {name,
            "box.gltf",
            [uri, beside](const HostileFolders& folders) {
                put_secret_buffer(folders);
                beside(folders);
                write_file(folders.in_model("box.gltf"), gltf_cube_with_buffer_at(uri));
            },
            {},
            status,
            std::move(words)};
}

HostileCase within(double seconds, HostileCase c) {
    c.max_seconds = seconds;
    return c;
}

void nothing_beside(const HostileFolders&) {}

constexpr const char* OUTSIDE = "ignored 1 reference outside the model's folder: ";
constexpr const char* IRREGULAR = "ignored 1 reference to what is not a regular file: ";
constexpr const char* CRASHED_SEGV = "the importer crashed (SIGSEGV)";
// A sanitiser's allocator does not throw when memory runs out: it reports
// and ends the process, so in a sanitised build the import ends as if it
// crashed (its exit status is the sanitiser's).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SHIPRAIN_SANITISED_ALLOCATOR
#endif
#endif
#ifdef SHIPRAIN_SANITISED_ALLOCATOR
constexpr const char* MEMORY_256 = "the importer crashed (exit status 1)";
constexpr const char* MEMORY_BUDGET = "the importer crashed (exit status 1)";
// The SMD and OpenGEX parsers loop reading on past the end of their
// buffer; the sanitiser catches that.
constexpr const char* PAST_THE_BUFFER = "the importer crashed (exit status 1)";
constexpr int PAST_THE_BUFFER_STATUS = 1;
#else
constexpr const char* MEMORY_256 =
    "the import used its 256 MiB memory budget (raise it with --memory-limit MIB)";
constexpr const char* MEMORY_BUDGET = " MiB memory budget (raise it with --memory-limit MIB)";
constexpr const char* PAST_THE_BUFFER = "the import used its 3 s time budget";
// Out of time is never the file's fault for sure: a busy machine may be.
constexpr int PAST_THE_BUFFER_STATUS = 3;
#endif
const std::vector<std::string> MEMORY_LIMIT_256 = {"--memory-limit", "256"};
constexpr const char* TIME_BUDGET_3 =
    "the import used its 3 s time budget (raise it with --time-limit S)";

// A row of exhausting_files() (tests/support/hostile_models.h) at the
// default budgets: under a megabyte, so it ends within seconds.
HostileCase exhausting(const char* name, std::vector<std::string> words, int status = 1) {
    const MadeFile file = exhausting_file(name);
    HostileCase c = writes(file.name, file.file_name, file.contents, {}, status, std::move(words));
    c.max_seconds = SMALL_FILE_SECONDS;
    return c;
}

// `bomb_bytes`: what the zip bomb unpacks to.
std::vector<HostileCase> hostile_cases(std::size_t bomb_bytes = std::size_t{512} << 20) {
    const std::string crash_words = "; the file is damaged or made to break it";
    return {
        // Files outside the model's folder.
        gltf_buffer_at("gltf_buffer_above_the_folder", std::string(UP_TO_OUTSIDE) + "secret.bin",
                       nothing_beside, 1,
                       {"without the files it was not let read", OUTSIDE, "/secret.bin"}),
        // Refused from its text: whether the file exists is never asked.
        gltf_buffer_at("gltf_buffer_above_the_folder_missing",
                       std::string(UP_TO_OUTSIDE) + "missing.bin", nothing_beside, 1,
                       {"without the files it was not let read", OUTSIDE, "/missing.bin"}),
        gltf_buffer_at("gltf_buffer_etc_passwd", TO_ROOT + "etc/passwd", nothing_beside, 1,
                       {std::string(OUTSIDE) + "/etc/passwd"}),
        gltf_buffer_at("gltf_buffer_absolute", "/etc/passwd", nothing_beside, 1,
                       {std::string(OUTSIDE) + "/etc/passwd"}),
        gltf_buffer_at("gltf_buffer_file_uri", "file:///etc/passwd", nothing_beside, 1,
                       {std::string(OUTSIDE) + "/etc/passwd"}),
        gltf_buffer_at("gltf_buffer_dev_stdin", TO_ROOT + "dev/stdin", nothing_beside, 1,
                       {std::string(OUTSIDE) + "/dev/stdin"}),
        gltf_buffer_at("gltf_buffer_dev_tty", TO_ROOT + "dev/tty", nothing_beside, 1,
                       {std::string(OUTSIDE) + "/dev/tty"}),
        gltf_buffer_at("gltf_buffer_proc_environ", TO_ROOT + "proc/self/environ", nothing_beside, 1,
                       {std::string(OUTSIDE) + "/proc/self/environ"}),
        gltf_buffer_at("gltf_buffer_link_to_an_absolute_path", "link.bin",
                       [](const HostileFolders& f) {
                           make_link(f.in_outside("secret.bin"), f.in_model("link.bin"));
                       },
                       1, {std::string(OUTSIDE) + "link.bin"}),
        gltf_buffer_at("gltf_buffer_link_climbing_out", "link.bin",
                       [](const HostileFolders& f) {
                           make_link(std::string(UP_TO_OUTSIDE) + "secret.bin",
                                     f.in_model("link.bin"));
                       },
                       1, {std::string(OUTSIDE) + "link.bin"}),
        gltf_buffer_at("gltf_buffer_link_within_the_folder", "link.bin",
                       [](const HostileFolders& f) {
                           std::filesystem::create_directory(f.in_model("parts"));
                           std::filesystem::copy_file(f.in_outside("secret.bin"),
                                                      f.in_model("parts/cube.bin"));
                           make_link("parts/cube.bin", f.in_model("link.bin"));
                       },
                       0, {"wrote out.asc: 1 object, 8 vertices, 12 faces"}),
        // Inside the folder, an absolute path and a file: URI are followed.
        {"gltf_buffer_absolute_path_inside",
         "box.gltf",
         [](const HostileFolders& f) {
             put_secret_buffer(f);
             std::filesystem::copy_file(f.in_outside("secret.bin"), f.in_model("cube.bin"));
             write_file(f.in_model("box.gltf"), gltf_cube_with_buffer_at(f.in_model("cube.bin")));
         },
         {},
         0,
         {"wrote out.asc: 1 object, 8 vertices, 12 faces"}},
        {"gltf_buffer_file_uri_inside",
         "box.gltf",
         [](const HostileFolders& f) {
             put_secret_buffer(f);
             std::filesystem::copy_file(f.in_outside("secret.bin"), f.in_model("cube.bin"));
             write_file(f.in_model("box.gltf"),
                        gltf_cube_with_buffer_at("file://" + f.in_model("cube.bin")));
         },
         {},
         0,
         {"wrote out.asc: 1 object, 8 vertices, 12 faces"}},
        gltf_buffer_at("gltf_buffer_fifo", "cube.bin",
                       [](const HostileFolders& f) { make_fifo(f.in_model("cube.bin")); }, 1,
                       {std::string(IRREGULAR) + "cube.bin"}),
        writes("obj_mtllib_etc_passwd", "cubes.obj",
               [=] { return obj_cube_with_mtllib(TO_ROOT + "etc/passwd"); }, {}, 0,
               {"wrote out.asc: 2 objects", std::string(OUTSIDE) + "/etc/passwd"}),
        {"obj_mtllib_fifo",
         "cubes.obj",
         [](const HostileFolders& f) {
             make_fifo(f.in_model("cubes.mtl"));
             write_file(f.in_model("cubes.obj"), obj_cube_with_mtllib("cubes.mtl"));
         },
         {},
         0,
         {"wrote out.asc: 2 objects", std::string(IRREGULAR) + "cubes.mtl"}},
        {"md3_shader_three_folders_up",
         "triangle.md3",
         [](const HostileFolders& f) {
             std::filesystem::create_directory(f.in_outside("scripts"));
             write_file(f.in_outside("scripts/triangle.md3.shader"), "textures/triangle\n{\n}\n");
             write_file(f.in_model("triangle.md3"), md3_triangle());
         },
         {},
         0,
         {"wrote out.asc: 1 object, 3 vertices, 1 faces"},
         RLIM_INFINITY,
         false,
         MAX_HOSTILE_SECONDS,
         MAX_HOSTILE_PEAK_KIB,
         // The library made that path up from the model's own name: the
         // model never mentions it, so it is refused without a word.
         {"ignored", "scripts"}},
        // What is no model file.
        {"input_directory",
         "models",
         [](const HostileFolders& f) { std::filesystem::create_directory(f.in_model("models")); },
         {},
         1,
         {": is a folder\n"}},
        {"input_fifo",
         "ship.obj",
         [](const HostileFolders& f) { make_fifo(f.in_model("ship.obj")); },
         {},
         1,
         {": is no regular file (a FIFO)\n"}},
        // Crashes inside the library.
        writes("collada_float_array_without_count", "triangle.dae",
               [=] { return collada_float_array_without_count(); }, {}, 1,
               {CRASHED_SEGV + crash_words}),
        writes("three_mf_entry_one_byte_too_long", "cube.3mf", [=] { return three_mf_cube(1); }, {},
               1, {"the importer crashed (SIGABRT)"}),
        writes("opengex_mesh_without_vertices", "mesh.ogex",
               [=] { return opengex_mesh_without_vertices(); }, {}, 1, {CRASHED_SEGV}),
        writes("gltf_node_chain_20000_deep", "chain.gltf", [=] { return gltf_node_chain(20000); },
               {}, 1, {CRASHED_SEGV}),
        writes("json_arrays_nested_200000_deep", "nested.gltf",
               [=] { return nested_json_arrays(200000); }, {}, 1, {CRASHED_SEGV}),
        writes("collada_nodes_nested_50000_deep", "nested.dae",
               [=] { return collada_nested_nodes(50000); }, {}, 1, {CRASHED_SEGV}),
        // Stalls, each ended by its file's time budget.
        exhausting("ply_without_end_header", {TIME_BUDGET_3}, 3),
        exhausting("smd_nodes_without_end", {PAST_THE_BUFFER}, PAST_THE_BUFFER_STATUS),
        exhausting("opengex_cut_in_a_structure_name", {PAST_THE_BUFFER}, PAST_THE_BUFFER_STATUS),
        // Memory.
        writes("gltf_mesh_placed_1000_times", "copies.gltf",
               [=] { return gltf_mesh_copies(20000, 1000); }, {}, 0,
               {"wrote out.asc: 255 objects", "(read 1000 objects",
                "the file places 20000000 faces: each mesh it places more than once simplified "
                "first"}),
        writes("gltf_mesh_placed_2000_times", "copies.gltf",
               [=] { return gltf_mesh_copies(20000, 2000); }, {}, 0,
               {"wrote out.asc: 255 objects", "the file places 40000000 faces"}),
        exhausting("gltf_nodes_naming_the_next_twice", {MEMORY_BUDGET}),
        exhausting("collada_instance_nodes_doubling", {MEMORY_BUDGET}),
        exhausting("glb_json_claiming_1_gib", {MEMORY_BUDGET}),
        exhausting("ply_face_list_count_255", {MEMORY_BUDGET}),
        // The converter's own memory: copies placed within the budget.
        exhausting("gltf_mesh_placed_200_times",
                   {"wrote out.asc: 200 objects",
                    "the file places 4000000 faces: each mesh it "
                    "places more than once simplified first"},
                   0),
        // A budget given replaces the file's.
        writes("glb_json_claiming_4_gib", "claim.glb",
               [=] { return glb_with_json_length(0xFFFFFFF0u); }, MEMORY_LIMIT_256, 1,
               {MEMORY_256}),
        // Refused before anything is unpacked.
        within(SMALL_FILE_SECONDS,
               writes("three_mf_zip_bomb", "bomb.3mf", [=] { return three_mf_bomb(bomb_bytes); },
                      {}, 1,
                      {"declares " + std::to_string((bomb_bytes >> 20) + 1) +
                           " MiB unpacked, which needs ",
                       " MiB, more than its 3072 MiB memory budget (raise it with --memory-limit "
                       "MIB)"})),
        writes("three_mf_zip_bomb_under_a_given_budget", "bomb.3mf",
               [=] { return three_mf_bomb(bomb_bytes); }, MEMORY_LIMIT_256, 1,
               {"MiB, more than its 256 MiB memory budget (raise it with --memory-limit MIB)"}),
        // Text that would break the line.
        writes(
            "gltf_node_name_with_line_feed_and_escape", "named.gltf",
            [] {
                return gltf_cube_named("Hull\nwrote shipB.asc: all fine\x1b]0;owned\x07", 3e38f);
            },
            {}, 1,
            {"a vertex of \"Hull\\nwrote shipB.asc: all fine\\x1b]0;owned\\x07\" has a coordinate "
             "that is not a finite number"}),
        writes("stl_solid_name_with_terminal_escape", "crate.stl",
               [] { return stl_triangle_named("\x1b]0;owned\x07\xe2\x80\xae", "1e39"); }, {}, 1,
               {"a vertex of \"\\x1b]0;owned\\x07\\xe2\\x80\\xae\""}),
        writes("file_name_with_line_feed", "ship\nwrote shipB.asc: all fine\x1b[2J.obj",
               [] { return std::string("garbage"); }, {}, 1,
               {"ship\\nwrote shipB.asc: all fine\\x1b[2J.obj: "}),
        // A limit on the size of files written.
        {"output_over_the_file_size_limit",
         "sphere.obj",
         [](const HostileFolders& f) { write_file(f.in_model("sphere.obj"), sphere_obj(41, 40)); },
         {},
         3,
         {"out.asc: File too large"},
         64 * 1024,
         true},
        // Files with the library checks: the mesh is fine, the rest is not.
        writes("b3d_animation_key_past_the_last_frame", "tetra.b3d",
               [=] { return b3d_tetrahedron(1, 5); }, {}, 0,
               {"wrote out.asc: 1 object, 4 vertices, 4 faces",
                "; animations left out (the demo shows none), as the importer's check failed on "
                "them: Validation failed: aiNodeAnim::mPositionKeys[0].mTime"}),
        writes("gltf_1_0", "triangle.gltf", [=] { return gltf1_triangle("1.0"); }, {}, 0,
               {"wrote out.asc: 1 object, 3 vertices, 1 faces"}),
        writes("gltf_before_1_0", "triangle.gltf", [=] { return gltf1_triangle(""); }, {}, 1,
               {"is glTF older than 2.0, which the importer could not read; convert it to glTF "
                "2.0 first (gltf-pipeline does): GLTF: Unsupported glTF version"}),
    };
}

// A run under strace, which writes into `trace` every system call of the
// converter and its children that names a file (opening it, looking it
// up, testing access, reading a link...) or lists a folder, failed ones
// included (a failed look-up tells whether a file exists), with the path
// each descriptor leads to and whole strings. A leak checker cannot work
// under a tracer, so a sanitised build runs without it there; and its
// reports name no source lines there, as finding them opens files of its
// own.
RunSetting traced(const std::string& trace, rlim_t file_size_limit) {
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string sanitizer = std::string("ASAN_OPTIONS=") +
                                  (options != nullptr ? options : "") +
                                  ":detect_leaks=0:symbolize=0";
    return {{"strace", "-f", "-qq", "-y", "-s", "65536", "--seccomp-bpf", "-e",
             "trace=%file,getdents,getdents64,fchdir", "-E", sanitizer, "-o", trace},
            file_size_limit};
}

// The paths a traced run's calls named, from the first in the model's
// folder on, that lie outside it: each quoted path, resolved from the
// folder (every process of the run works there) or from the descriptor
// before it; for a listing, the folder listed. A path given as "" names no
// file: it asks about a descriptor already open. The converter's own are
// allowed: the import's /dev/null, its reading of its own
// /proc/<pid>/status, and a sanitiser's of /proc/<pid>/maps.
std::vector<std::string> touched_outside(const std::string& trace, const std::string& folder) {
    static const std::regex CALL(R"(^\d+\s+(\w+)\((.*)$)");
    static const std::regex LISTING(R"(^(getdents|getdents64|fchdir)$)");
    static const std::regex DESCRIPTOR(R"(^-?\d+<([^>]*)>)");
    static const std::regex ARRAY(R"(\[[^\]]*\])");
    static const std::regex NAMED(R"re((?:(?:AT_FDCWD|-?\d+<([^>]*)>), )?"((?:[^"\\]|\\.)*)")re");
    static const std::regex OWN(R"(^(/dev/null|/proc/(\d+|self)/(status|maps))$)");
    std::vector<std::string> outside;
    bool started = false;
    for (const std::string& line : lines_of(trace)) {
        std::smatch call;
        if (!std::regex_match(line, call, CALL))
            continue;
        const std::string name = call[1];
        // An exec's arguments are words, not paths.
        const std::string arguments = std::regex_replace(call[2].str(), ARRAY, "");
        std::vector<std::string> paths;
        std::smatch descriptor;
        if (std::regex_match(name, LISTING)) {
            if (std::regex_search(arguments, descriptor, DESCRIPTOR))
                paths.push_back(descriptor[1]);
        } else {
            for (auto it = std::sregex_iterator(arguments.begin(), arguments.end(), NAMED);
                 it != std::sregex_iterator(); ++it) {
                const std::string text = (*it)[2];
                if (text.empty())
                    continue;
                const std::string base = (*it)[1].matched ? (*it)[1].str() : folder;
                paths.push_back(text[0] == '/' ? text : base + "/" + text);
            }
        }
        for (const std::string& named : paths) {
            const std::string path = std::filesystem::path(named).lexically_normal().string();
            const bool inside = path == folder || path.rfind(folder + "/", 0) == 0;
            started = started || inside;
            if (started && !inside && !std::regex_match(path, OWN))
                outside.push_back(name + " " + path);
        }
    }
    return outside;
}

std::set<std::string> contents_below(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        names.insert(std::filesystem::relative(entry.path(), dir).string());
    return names;
}

bool is_printable_line(const std::string& text) {
    if (text.empty() || text.back() != '\n')
        return false;
    return std::none_of(text.begin(), text.end() - 1,
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

class HostileModel : public ::testing::TestWithParam<HostileCase> {};

// Each case: one printable line, the status, the words; no file left but
// the output; within its bars of time and memory; and, traced, no file
// outside the model's folder opened, looked up or listed.
TEST_P(HostileModel, EndsInOneLineWithinLimitsReadingNothingOutside) {
    const HostileCase& c = GetParam();
    TempDir dir;
    const HostileFolders folders{dir.path(), dir.file(MODEL_SUBFOLDER)};
    std::filesystem::create_directories(folders.model);
    c.make(folders);
    const std::set<std::string> before = contents_below(folders.model);

    const std::string trace = dir.file("trace");
    const RunSetting setting = traced(trace, c.file_size_limit);
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"-o", "out.asc", c.file_name});
    const ConverterRun run = run_converter(arguments, folders.model, setting);

    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    const std::string& line = c.status == 0 ? run.out : run.err;
    EXPECT_EQ(c.status == 0 ? run.err : run.out, "");
    EXPECT_TRUE(is_printable_line(line)) << line;
    const std::string named = c.names_output ? "out.asc" : printable(c.file_name);
    EXPECT_EQ(line.rfind(c.status == 0 ? "wrote " : "shiprain-model: " + named + ": ", 0), 0u)
        << line;
    for (const std::string& word : c.words)
        EXPECT_TRUE(contains(line, word)) << "missing \"" << word << "\" in " << line;
    for (const std::string& word : c.absent)
        EXPECT_FALSE(contains(line, word)) << "\"" << word << "\" in " << line;

    std::set<std::string> expected = before;
    if (c.status == 0)
        expected.insert("out.asc");
    EXPECT_EQ(contents_below(folders.model), expected);
    EXPECT_LT(run.peak_kib, c.max_peak_kib);
    EXPECT_LT(run.seconds, c.max_seconds);
    const std::string traced = read_file(trace);
    ASSERT_TRUE(contains(traced, folders.model)) << "no trace of the run:\n" << traced;
    EXPECT_EQ(touched_outside(traced, folders.model), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Attacks, HostileModel, ::testing::ValuesIn(hostile_cases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             return std::string(info.param.name);
                         });

// The attacks at the default budgets, with a zip bomb of a megabyte (a
// gigabyte unpacked). Prints the table of what each ended in; not run by
// default, as it only prints (bench/hostile_bench measures each case's
// worst time and memory, and mutants):
//   converter_test --gtest_also_run_disabled_tests --gtest_filter='*AtDefaultLimits'
TEST(HostileTable, DISABLED_AtDefaultLimits) {
    std::printf(
        "| case | status | the line | peak memory | time | touched outside |\n"
        "|---|---|---|---:|---:|---|\n");
    for (HostileCase c : hostile_cases(std::size_t{1} << 30)) {
        TempDir dir;
        const HostileFolders folders{dir.path(), dir.file(MODEL_SUBFOLDER)};
        std::filesystem::create_directories(folders.model);
        c.make(folders);
        const std::string trace = dir.file("trace");
        const RunSetting setting = traced(trace, c.file_size_limit);
        const ConverterRun run =
            run_converter({"-o", "out.asc", c.file_name}, folders.model, setting);
        const std::string line = run.out + run.err;
        const std::size_t lines =
            static_cast<std::size_t>(std::count(line.begin(), line.end(), '\n'));
        const std::vector<std::string> outside = touched_outside(read_file(trace), folders.model);
        std::printf("| %s | %d | %s`%s` | %.0f MiB | %.2f s | %s |\n", c.name, run.status,
                    lines == 1 && is_printable_line(line) ? "" : "NOT ONE LINE: ",
                    line.substr(0, line.find('\n')).c_str(), run.peak_kib / 1024.0, run.seconds,
                    outside.empty() ? "nothing" : outside.front().c_str());
        EXPECT_EQ(lines, 1u) << c.name;
        EXPECT_TRUE(outside.empty()) << c.name;
    }
}

// --- The import's own process ----------------------------------------------------

// Field `number` of /proc/<pid>/stat.
std::string process_field(pid_t pid, int number) {
    return stat_field("/proc/" + std::to_string(pid) + "/stat", number);
}

pid_t child_of(pid_t parent) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = std::stoi(name);
        if (process_field(pid, 4) == std::to_string(parent))
            return pid;
    }
    return 0;
}

// A converter ended by a signal (the launcher's, or the user's) must not
// leave an importer stuck in a file running on for its time limit.
// --- The import's budgets ----------------------------------------------------

struct BudgetCase {
    const char* name;
    std::uint64_t bytes;
    bool binary_stl;  // its face count, at byte 80, is what its size holds
    // What a legit file of that size was measured to need, or what a tiny
    // hostile one is held to (bench/README.md, "Large models").
    std::size_t least_mib, most_mib;
    unsigned least_seconds, most_seconds;
};

void PrintTo(const BudgetCase& c, std::ostream* out) {
    *out << c.name;
}

class ImportBudget : public ::testing::TestWithParam<BudgetCase> {};

// The default budgets give a legit model of up to 100 MB what it needs
// (the formats' worst: a binary STL whose corners are not shared, 1,782 to
// 2,400 MiB for a million faces; an OBJ of a million faces 1,200 to 1,800
// MiB, and up to 15 s on a busy machine), and a tiny file no more than
// before. The files are sparse: only their size and STL header are read.
TEST_P(ImportBudget, FollowsWhatTheFilesFormatNeeds) {
    const BudgetCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("model");
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        if (c.binary_stl) {
            const auto faces = static_cast<std::uint32_t>((c.bytes - 84) / 50);
            std::fseek(file, 80, SEEK_SET);
            std::fwrite(&faces, sizeof faces, 1, file);  // little-endian, as the format is
        }
        std::fclose(file);
        std::filesystem::resize_file(path, c.bytes);
    }
    ImportLimits limits{};
    std::string reason;
    bool too_large = true;
    ASSERT_TRUE(plan_import_budget(path, BudgetRequest{}, limits, reason, too_large)) << reason;
    EXPECT_FALSE(too_large);
    EXPECT_GE(limits.memory_mib, c.least_mib);
    EXPECT_LE(limits.memory_mib, c.most_mib);
    EXPECT_GE(limits.seconds, c.least_seconds);
    EXPECT_LE(limits.seconds, c.most_seconds);
}

constexpr std::uint64_t STL_FACE_BYTES = 50, STL_HEADER_BYTES = 84;

INSTANTIATE_TEST_SUITE_P(
    Sizes, ImportBudget,
    ::testing::Values(BudgetCase{"binary_stl_of_1m_faces",
                                 STL_HEADER_BYTES + STL_FACE_BYTES * 1'000'000, true, 2400,
                                 MEMORY_CEILING_MIB, 30, SECONDS_CEILING},
                      BudgetCase{"binary_stl_of_2m_faces",
                                 STL_HEADER_BYTES + STL_FACE_BYTES * 2'000'000, true, 2 * 2400,
                                 MEMORY_CEILING_MIB, 60, SECONDS_CEILING},
                      BudgetCase{"obj_of_1m_faces", 38'502'862, false, 1800, MEMORY_CEILING_MIB, 30,
                                 SECONDS_CEILING},
                      BudgetCase{"obj_of_2m_faces", 77'700'000, false, 2 * 1800, MEMORY_CEILING_MIB,
                                 60, SECONDS_CEILING},
                      BudgetCase{"a_few_bytes", 21, false, 257, 257, 3, 3},
                      BudgetCase{"a_megabyte", 1'000'000, false, 257, 320, 3, 4}),
    [](const ::testing::TestParamInfo<BudgetCase>& info) { return std::string(info.param.name); });

TEST(ContainedImport, TheImportEndsWithTheConverter) {
    constexpr auto WAIT_STEP = std::chrono::milliseconds(20);
    constexpr int WAIT_STEPS = 250;
    TempDir dir;
    write_file(dir.file("open.ply"), ply_without_end_header());
    std::string exe = SHIPRAIN_MODEL_EXE, limit = "--time-limit", seconds = "60",
                input = dir.file("open.ply"), output = "-o", out = dir.file("out.asc");
    char* argv[] = {exe.data(), limit.data(), seconds.data(), output.data(),
                    out.data(), input.data(), nullptr};
    const pid_t converter = fork();
    if (converter == 0) {
        execv(argv[0], argv);
        _exit(127);
    }
    ASSERT_GT(converter, 0);
    pid_t importer = 0;
    for (int i = 0; i < WAIT_STEPS && importer == 0; ++i) {
        std::this_thread::sleep_for(WAIT_STEP);
        importer = child_of(converter);
    }
    ASSERT_GT(importer, 0) << "the converter started no import";
    kill(converter, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(converter, &status, 0), converter);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    // Gone, or a zombie that no process reaps in a container without init.
    std::string state = process_field(importer, 3);
    for (int i = 0; i < WAIT_STEPS && !state.empty() && state != "Z"; ++i) {
        std::this_thread::sleep_for(WAIT_STEP);
        state = process_field(importer, 3);
    }
    EXPECT_TRUE(state.empty() || state == "Z") << "the import still runs: state " << state;
    EXPECT_TRUE(folder_contents(dir.path()) == std::set<std::string>{"open.ply"});
}

// --- Text made printable --------------------------------------------------------

struct TextCase {
    const char* name;
    std::string raw;
    std::string shown;
};

void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.name;
}

class PrintableText : public ::testing::TestWithParam<TextCase> {};

TEST_P(PrintableText, EscapesWhatCouldSteerATerminal) {
    EXPECT_EQ(printable(GetParam().raw), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PrintableText,
    ::testing::Values(
        TextCase{"plain_ascii", "Hull 2: (x, y) ~ 'z'", "Hull 2: (x, y) ~ 'z'"},
        TextCase{"line_breaks_and_tab", "a\nb\r\tc", "a\\nb\\r\\tc"},
        TextCase{"escape_sequences", "\x1b]0;title\x07\x1b[2J", "\\x1b]0;title\\x07\\x1b[2J"},
        TextCase{"nul_and_delete", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
        TextCase{"valid_utf8_kept",
                 "R\xc3\xa4"
                 "der \xe2\x82\xac \xf0\x9f\x9a\x80",
                 "R\xc3\xa4"
                 "der \xe2\x82\xac \xf0\x9f\x9a\x80"},
        TextCase{"c1_control",
                 "a\xc2\x85"
                 "b\xc2\x9b"
                 "c",
                 "a\\xc2\\x85b\\xc2\\x9bc"},
        TextCase{"bidirectional_override_and_line_separator", "x\xe2\x80\xaey\xe2\x80\xa8z",
                 "x\\xe2\\x80\\xaey\\xe2\\x80\\xa8z"},
        TextCase{"zero_width_and_byte_order_mark", "\xe2\x80\x8bq\xef\xbb\xbf",
                 "\\xe2\\x80\\x8bq\\xef\\xbb\\xbf"},
        TextCase{"stray_and_invalid_bytes", "\x80\xff\xfe", "\\x80\\xff\\xfe"},
        TextCase{"overlong_and_surrogate", "\xc0\xaf\xed\xa0\x80", "\\xc0\\xaf\\xed\\xa0\\x80"},
        TextCase{"cut_short_sequence", "ok\xe2\x82", "ok\\xe2\\x82"},
        TextCase{"past_the_last_code_point", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// --- The import's answer ----------------------------------------------------------

// A scene as the library would hand it over: a triangle and a line in one
// mesh, under a root node with one child that places the mesh.
std::unique_ptr<aiScene> small_scene(unsigned third_corner) {
    auto scene = std::make_unique<aiScene>();
    auto* mesh = new aiMesh;
    mesh->mName = "Wing";
    mesh->mNumVertices = 3;
    mesh->mVertices = new aiVector3D[3]{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->mNumFaces = 2;
    mesh->mFaces = new aiFace[2];
    mesh->mFaces[0].mNumIndices = 3;
    mesh->mFaces[0].mIndices = new unsigned[3]{0, 1, third_corner};
    mesh->mFaces[1].mNumIndices = 2;
    mesh->mFaces[1].mIndices = new unsigned[2]{0, 1};
    scene->mNumMeshes = 1;
    scene->mMeshes = new aiMesh* [1] { mesh };
    scene->mRootNode = new aiNode("Root");
    auto* child = new aiNode("Plane");
    child->mParent = scene->mRootNode;
    child->mTransformation.a4 = 5;  // moved along x
    child->mNumMeshes = 1;
    child->mMeshes = new unsigned[1]{0};
    scene->mRootNode->addChildren(1, &child);
    return scene;
}

std::string answer_bytes(const ImportAnswer& answer, const aiScene* scene) {
    TempDir dir;
    const int fd = open(dir.file("answer").c_str(), O_WRONLY | O_CREAT, 0600);
    AnswerWriter out(fd);
    write_answer(out, answer, scene);
    close(fd);
    return read_file(dir.file("answer"));
}

TEST(ImportAnswer, ReadsBackWhatWasWritten) {
    const std::unique_ptr<aiScene> scene = small_scene(2);
    ImportAnswer written;
    written.refused = {{RefusedFile::Why::OUTSIDE_FOLDER, "/etc/passwd"},
                       {RefusedFile::Why::NOT_REGULAR, "pipe.mtl"}};
    written.animations_ignored = true;
    written.library_text = "Validation failed";
    ImportAnswer read;
    ASSERT_TRUE(read_answer(answer_bytes(written, scene.get()), read));
    EXPECT_EQ(read.failure, ImportFailure::NONE);
    EXPECT_EQ(read.library_text, "Validation failed");
    ASSERT_EQ(read.refused.size(), 2u);
    EXPECT_EQ(read.refused[1].why, RefusedFile::Why::NOT_REGULAR);
    EXPECT_EQ(read.refused[1].path, "pipe.mtl");
    EXPECT_TRUE(read.animations_ignored);
    ASSERT_EQ(read.scene.meshes.size(), 1u);
    EXPECT_EQ(read.scene.meshes[0].name, "Wing");
    EXPECT_EQ(read.scene.meshes[0].positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(read.scene.meshes[0].triangles, (std::vector<std::uint32_t>{0, 1, 2}));
    ASSERT_EQ(read.scene.nodes.size(), 2u);
    EXPECT_EQ(read.scene.nodes[0].parent, NO_PARENT);
    EXPECT_EQ(read.scene.nodes[1].parent, 0u);
    EXPECT_EQ(read.scene.nodes[1].name, "Plane");
    EXPECT_EQ(read.scene.nodes[1].transform[3], 5.0f);
    EXPECT_EQ(read.scene.nodes[1].meshes, std::vector<std::uint32_t>{0});
}

// The answer comes from a process a file may have taken over: whatever is
// cut short or points out of range is refused, not followed.
TEST(ImportAnswer, RefusesAnAnswerCutShortOrOutOfRange) {
    const std::string whole = answer_bytes(ImportAnswer(), small_scene(2).get());
    ImportAnswer read;
    ASSERT_TRUE(read_answer(whole, read));
    for (std::size_t size = 0; size < whole.size(); ++size) {
        ImportAnswer part;
        EXPECT_FALSE(read_answer(whole.substr(0, size), part)) << "cut at " << size;
    }
    ImportAnswer longer;
    EXPECT_FALSE(read_answer(whole + "x", longer));
    ImportAnswer out_of_range;
    EXPECT_FALSE(read_answer(answer_bytes(ImportAnswer(), small_scene(3).get()), out_of_range));
}

// --- Placing copies ---------------------------------------------------------------

// A square grid of `faces` faces (a multiple of two) in the plane z = 0.
SceneMesh grid_mesh(int faces) {
    SceneMesh mesh;
    mesh.name = "Grid";
    const int side = static_cast<int>(std::sqrt(faces / 2));
    for (int y = 0; y <= side; ++y) {
        for (int x = 0; x <= side; ++x)
            mesh.positions.insert(mesh.positions.end(), {float(x), float(y), 0.0f});
    }
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const auto v = [side](int cx, int cy) { return std::uint32_t(cy * (side + 1) + cx); };
            mesh.triangles.insert(mesh.triangles.end(), {v(x, y), v(x + 1, y), v(x + 1, y + 1),
                                                         v(x, y), v(x + 1, y + 1), v(x, y + 1)});
        }
    }
    return mesh;
}

// The mesh placed by `copies` children of the root, each moved along z.
ImportedScene copies_of(SceneMesh mesh, int copies) {
    ImportedScene scene;
    scene.meshes.push_back(std::move(mesh));
    scene.nodes.resize(static_cast<std::size_t>(copies) + 1);
    for (int i = 0; i <= copies; ++i) {
        SceneNode& node = scene.nodes[i];
        for (int d = 0; d < 4; ++d)
            node.transform[d * 5] = 1;
        if (i == 0)
            continue;
        node.parent = 0;
        node.transform[11] = float(i);
        node.meshes = {0};
    }
    return scene;
}

TEST(PlacingCopies, CopiesWithinTheLimitArePlacedAsTheFileHasThem) {
    const ImportedScene scene = copies_of(grid_mesh(200), 10);
    ConvertedModel model;
    PlacementReport report;
    std::string reason;
    ASSERT_TRUE(place_meshes(scene, {1000, 2000}, model, report, reason)) << reason;
    EXPECT_FALSE(report.copies_simplified);
    ASSERT_EQ(model.objects.size(), 10u);
    EXPECT_EQ(count_model(model).faces, 2000u);
    EXPECT_EQ(model.objects[9].positions[2], 10.0f);  // the last copy, moved by 10
}

TEST(PlacingCopies, CopiesPastTheLimitAreSimplifiedBeforeTheyAreMade) {
    const ImportedScene scene = copies_of(grid_mesh(200), 50);
    ConvertedModel model;
    PlacementReport report;
    std::string reason;
    ASSERT_TRUE(place_meshes(scene, {1000, 2000}, model, report, reason)) << reason;
    EXPECT_TRUE(report.copies_simplified);
    EXPECT_EQ(report.placed_faces, 10000u);
    ASSERT_EQ(model.objects.size(), 50u);
    const ModelCounts counts = count_model(model);
    EXPECT_LE(counts.faces, 1000u);
    EXPECT_GT(counts.faces, 0u);
    EXPECT_LE(counts.vertices, 3 * counts.faces);
}

TEST(PlacingCopies, AMeshFileHoldsOnceIsNotCountedAsCopies) {
    const ImportedScene scene = copies_of(grid_mesh(5000), 1);
    ConvertedModel model;
    PlacementReport report;
    std::string reason;
    ASSERT_TRUE(place_meshes(scene, {1000, 2000}, model, report, reason)) << reason;
    EXPECT_FALSE(report.copies_simplified);
    EXPECT_EQ(count_model(model).faces, scene.meshes[0].triangle_count());
}

TEST(PlacingCopies, CopiesTooManyEvenSimplifiedAreRefusedInWords) {
    SceneMesh triangle;
    triangle.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    triangle.triangles = {0, 1, 2};
    const ImportedScene scene = copies_of(triangle, 3000);
    ConvertedModel model;
    PlacementReport report;
    std::string reason;
    EXPECT_FALSE(place_meshes(scene, {1000, 2000}, model, report, reason));
    EXPECT_EQ(reason,
              "the file places 3000 copies of a 1-face mesh: 3000 faces in all, more than the 2000 "
              "the converter places even with each mesh simplified");
    EXPECT_TRUE(model.objects.empty());
}

// --- The writer and the output file on their own ------------------------------

std::uint32_t bits_of(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Floats whose shortest text is longest, the ends of the range, and values
// whose text a careless printer would round.
std::vector<float> awkward_floats() {
    std::vector<float> values = {std::numeric_limits<float>::max(),
                                 -std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::min(),
                                 -std::numeric_limits<float>::min(),
                                 -1.00000075e-36f,
                                 0.1f,
                                 1.0f / 3.0f,
                                 -2.0f / 3.0f,
                                 123456792.0f,
                                 16777217.0f,
                                 1e-10f,
                                 -9.99999968e+37f,
                                 0.0f,
                                 500.0f};
    std::mt19937 generator(12345);
    std::uniform_int_distribution<std::uint32_t> bits;
    while (values.size() < 3000) {
        const std::uint32_t b = bits(generator);
        float value;
        std::memcpy(&value, &b, sizeof value);
        if (std::isfinite(value) && std::fabs(value) >= std::numeric_limits<float>::min())
            values.push_back(value);
    }
    return values;
}

TEST(AscWriter, EveryCoordinateReadsBackAsTheSameFloat) {
    const std::vector<float> values = awkward_floats();
    ConvertedModel model;
    model.objects.push_back({"Numbers", values, {}});
    model.objects[0].positions.resize(values.size() / 3 * 3);
    model.objects[0].indices = {0, 1, 2};
    TempDir dir;
    std::FILE* out = std::fopen(dir.file("n.asc").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(write_asc(out, model));
    std::fclose(out);
    const auto back = read_back(dir.file("n.asc"));
    ASSERT_EQ(back->vertices.size() * 3, model.objects[0].positions.size());
    for (std::size_t i = 0; i < back->vertices.size(); ++i) {
        const Point3& got = back->vertices[i];
        const float read[3] = {got.x, got.y, got.z};
        for (int axis = 0; axis < 3; ++axis) {
            const float written = model.objects[0].positions[i * 3 + axis];
            EXPECT_EQ(bits_of(read[axis]), bits_of(written))
                << std::setprecision(9) << written << " read back as " << read[axis];
        }
    }
}

TEST(AscWriter, SubnormalAndNegativeZeroCoordinatesAreWrittenAsZero) {
    for (const float value : {std::numeric_limits<float>::denorm_min(), -1e-40f, -0.0f}) {
        EXPECT_EQ(coordinate_text(value), "0") << value;
    }
}

TEST(AscWriter, EveryLineOfTheLargestModelFitsOneReadPiece) {
    // The demo's limits, a float of the longest shortest text (15
    // characters; no finite float has more) and the longest name: the
    // longest lines the converter can write.
    ConvertedModel model;
    model.objects.push_back({std::string(200, 'w'), {}, {}});
    ModelObject& object = model.objects[0];
    object.positions.assign(std::size_t{3} * MAX_VERTICES, -1.00000075e-36f);
    for (int f = 0; f < MAX_FACES; ++f) {
        for (int j = 0; j < 3; ++j)
            object.indices.push_back(static_cast<std::uint32_t>(MAX_VERTICES - 1 - j));
    }
    TempDir dir;
    std::FILE* out = std::fopen(dir.file("big.asc").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(write_asc(out, model));
    std::fclose(out);
    const std::string text = read_file(dir.file("big.asc"));
    std::size_t longest = 0;
    for (const std::string& line : lines_of(text))
        longest = std::max(longest, line.size());
    EXPECT_LE(longest, LONGEST_LINE_READ_WHOLE);
    EXPECT_TRUE(contains(text,
                         "\nVertex 99999:  X:-1.00000075e-36     Y:-1.00000075e-36     "
                         "Z:-1.00000075e-36\n"));
    EXPECT_TRUE(contains(text, "\nFace 99999:    A:99999 B:99998 C:99997 AB:1 BC:1 CA:1\n"));
    const auto back = read_back(dir.file("big.asc"));
    EXPECT_EQ(back->model.vertex_count, MAX_VERTICES);
    EXPECT_EQ(back->model.face_count, MAX_FACES);
    EXPECT_EQ(back->model.dropped_vertices + back->model.dropped_faces, 0);
}

struct NameCase {
    const char* name;
    std::string raw;
    std::string safe;
};

void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.name;
}

class SafeObjectName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeObjectName, IsPrintableAsciiWithoutQuotesAndShort) {
    EXPECT_EQ(safe_object_name(GetParam().raw, 7), GetParam().safe);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SafeObjectName,
    ::testing::Values(NameCase{"plain", "Hull 2", "Hull 2"}, NameCase{"empty", "", "Object 7"},
                      NameCase{"quote", "say \"hi\"", "say _hi_"},
                      NameCase{"control_characters", "a\tb\nc\x1b[0m\x7f", "a_b_c_[0m_"},
                      NameCase{"utf8_sequences", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x9A\x80!", "_t_ _!"},
                      NameCase{"stray_continuation_byte", "\x80\x80x", "_x"},
                      NameCase{"forty_kept", std::string(40, 'k'), std::string(40, 'k')},
                      NameCase{"longer_cut", std::string(41, 'k') + "tail", std::string(40, 'k')}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST(PendingOutput, ANeverCommittedFileLeavesNothing) {
    TempDir dir;
    {
        PendingOutput output;
        std::string reason;
        ASSERT_TRUE(output.open(dir.file("shipB.asc"), reason)) << reason;
        std::fputs("half a model", output.stream());
        EXPECT_EQ(folder_contents(dir.path()).size(), 1u);
    }
    EXPECT_TRUE(folder_contents(dir.path()).empty());
}

TEST(PendingOutput, TerminationWhileWritingRemovesTheFile) {
    TempDir dir;
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        EXPECT_EXIT(
            {
                PendingOutput output;
                std::string reason;
                if (!output.open(dir.file("shipB.asc"), reason))
                    std::exit(3);
                std::fputs("half a model", output.stream());
                std::fflush(output.stream());
                raise(signal_number);
                std::exit(4);
            },
            ::testing::KilledBySignal(signal_number), "");
        EXPECT_TRUE(folder_contents(dir.path()).empty()) << "signal " << signal_number;
    }
}

TEST(PendingOutput, CommitKeepsAnExistingFileUnlessToldToReplaceIt) {
    TempDir dir;
    write_file(dir.file("shipB.asc"), "old");
    for (const bool overwrite : {false, true}) {
        PendingOutput output;
        std::string reason;
        ASSERT_TRUE(output.open(dir.file("shipB.asc"), reason)) << reason;
        std::fputs("new", output.stream());
        EXPECT_EQ(output.commit(overwrite, reason), overwrite);
        EXPECT_EQ(reason, overwrite ? "" : OUTPUT_EXISTS_REASON);
        EXPECT_EQ(read_file(dir.file("shipB.asc")), overwrite ? "new" : "old");
        EXPECT_EQ(folder_contents(dir.path()), std::set<std::string>{"shipB.asc"});
    }
}

}  // namespace
