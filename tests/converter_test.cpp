// shiprain-model, run as the real program on model files the tests write,
// its output read back by the demo's own loader and drawn by its own
// Mesh::draw; and the writer and the output file on their own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "asc_writer.h"
#include "loader/asc_loader.h"
#include "loader/asc_reader.h"
#include "pending_output.h"
#include "render/render.h"
#include "support/model_fixtures.h"
#include "support/test_files.h"
#include "support/test_support.h"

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
constexpr std::size_t MAX_LINE_CHARACTERS = LINE_BUFFER_SIZE - 2;

// --- Running the converter ----------------------------------------------------

struct ConverterRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs shiprain-model with `arguments` in the folder `dir`; its output
// goes through files in a folder of its own, removed afterwards.
ConverterRun run_converter(const std::vector<std::string>& arguments, const std::string& dir) {
    TempDir capture;
    const std::string out_path = capture.file("out"), err_path = capture.file("err");
    std::vector<std::string> words = {SHIPRAIN_MODEL_EXE};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0 || !std::freopen(out_path.c_str(), "w", stdout) ||
            !std::freopen(err_path.c_str(), "w", stderr)) {
            _exit(126);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    ConverterRun run;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    return run;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// --- Reading the result with the demo's loader --------------------------------

// The file as the reader leaves it: the coordinates before normalisation.
struct ReadBack {
    AscModel model;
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
    const AscModel& m = back->model;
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
    const AscModel& m = result.back->model;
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
};

void PrintTo(const BadInput& input, std::ostream* out) {
    *out << input.name;
}

class ConverterRefuses : public ::testing::TestWithParam<BadInput> {};

TEST_P(ConverterRefuses, WithOneLineStatusOneAndNoFile) {
    const BadInput& input = GetParam();
    TempDir dir;
    std::set<std::string> before;
    if (input.contents != "-") {
        write_file(dir.file(input.file_name), input.contents);
        before.insert(input.file_name);
    }
    const ConverterRun run = run_converter({input.file_name}, dir.path());
    EXPECT_EQ(run.status, 1);
    const std::string prefix = std::string("shiprain-model: ") + input.file_name + ": ";
    EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
    EXPECT_TRUE(contains(run.err, input.reason)) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(folder_contents(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    BadInputs, ConverterRefuses,
    ::testing::Values(BadInput{"missing_file", "missing.obj", "-", "Unable to open file"},
                      BadInput{"garbage", "garbage.bin",
                               std::string("\x7f\x01garbage\0\xff\xfe", 12) + "zz",
                               "No suitable reader"},
                      BadInput{"points_and_lines_only", "wire.obj",
                               "v 0 0 0\nv 1 0 0\nv 1 1 0\np 1\nl 1 2\nl 2 3 1\n",
                               "no triangle or polygon"},
                      BadInput{"empty_obj", "empty.obj", "", "OBJ-file is too small"}),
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
        BadCommand{"faces_zero",
                   {"--faces", "0", "cubes.obj"},
                   "--faces takes a number from 1 to 100000, not '0'"},
        BadCommand{"faces_over_the_limit",
                   {"--faces=100001", "cubes.obj"},
                   "--faces takes a number from 1 to 100000, not '100001'"},
        BadCommand{"faces_not_a_number",
                   {"--faces", "12k", "cubes.obj"},
                   "--faces takes a number from 1 to 100000, not '12k'"}),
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
    EXPECT_EQ(version.out, std::string("shiprain-model ") + SHIPRAIN_VERSION + "\n");
    EXPECT_TRUE(folder_contents(dir.path()).empty());
}

TEST(Converter, KeepsAnExistingFileUnlessForced) {
    TempDir dir;
    write_file(dir.file("cubes.obj"), two_cubes_obj().text);
    write_file(dir.file("out.asc"), "keep me\n");
    const ConverterRun refused = run_converter({"cubes.obj", "-o", "out.asc"}, dir.path());
    EXPECT_EQ(refused.status, 1);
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
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "shiprain-model: none/x.asc: cannot create a file beside it: No such file or "
              "directory\n");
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
    EXPECT_LE(longest, MAX_LINE_CHARACTERS);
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
