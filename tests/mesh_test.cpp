// The Mesh record's life cycle and its surface normals, on small meshes
// built by hand. Expected normals are worked out on paper from the
// vertices: (B - A) x (C - A), divided by its length.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "mesh/mesh.h"
#include "support/heap_copy.h"
#include "support/impossible_states.h"
#include "support/mesh_expectations.h"
#include "support/unit_test_support.h"

namespace {

using Corners = std::array<int, 3>;

// Hands the Mesh heap arrays, as the loader does. Vertex normals start as
// a sentinel so a test can tell what compute_normals wrote.
constexpr float UNWRITTEN = 7.0f;

void give_geometry(Mesh& mesh, const std::vector<Vec3f>& vertices,
                   const std::vector<Corners>& corners) {
    std::vector<MeshFace> faces;
    for (const Corners& c : corners) {
        MeshFace face{};
        face.v[0] = c[0];
        face.v[1] = c[1];
        face.v[2] = c[2];
        face.normal = Vec3f{UNWRITTEN, UNWRITTEN, UNWRITTEN};
        faces.push_back(face);
    }
    mesh.vertex_count = static_cast<int>(vertices.size());
    mesh.face_count = static_cast<int>(faces.size());
    mesh.vertices = heap_copy(vertices);
    mesh.vertex_normals =
        heap_copy(std::vector<Vec3f>(vertices.size(), Vec3f{UNWRITTEN, UNWRITTEN, UNWRITTEN}));
    mesh.faces = heap_copy(faces);
}

void expect_vec_eq(const Vec3f& actual, const Vec3f& expected, const char* what) {
    EXPECT_FLOAT_EQ(actual.x, expected.x) << what;
    EXPECT_FLOAT_EQ(actual.y, expected.y) << what;
    EXPECT_FLOAT_EQ(actual.z, expected.z) << what;
}

void expect_vec_near(const Vec3f& actual, const Vec3f& expected, const char* what) {
    constexpr float SINGLE_ROUNDING = 1e-6f;
    EXPECT_NEAR(actual.x, expected.x, SINGLE_ROUNDING) << what;
    EXPECT_NEAR(actual.y, expected.y, SINGLE_ROUNDING) << what;
    EXPECT_NEAR(actual.z, expected.z, SINGLE_ROUNDING) << what;
}

const Vec3f ZERO{0.0f, 0.0f, 0.0f};

void expect_default_material(const MeshMaterial& material) {
    // makecol32 is the library's own packing of red 255, green 255, blue 0.
    EXPECT_EQ(material.color, makecol32(255, 255, 0));
    EXPECT_EQ(material.texture, 0);
    EXPECT_EQ(material.opacity, 1);
    EXPECT_EQ(material.flags, 0);
}

// --- Life cycle -----------------------------------------------------------

TEST(MeshLifeCycle, ConstructionGivesAnEmptyMeshWithOneDefaultMaterial) {
    Mesh mesh;
    ASSERT_NE(mesh.materials, nullptr);
    EXPECT_EQ(mesh.material_count, 1);
    expect_no_geometry(mesh);
    expect_default_material(mesh.materials[0]);
}

// Under the sanitizer build a reset that did not free the arrays shows as a
// leak, and one that freed and kept the pointers as a double free later.
TEST(MeshLifeCycle, ResetFreesTheArraysAndRestoresTheDefaultMaterial) {
    Mesh mesh;
    give_geometry(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    mesh.material_count = 7;
    mesh.materials[0] = MeshMaterial{12345, 6, 7, 8};
    MeshMaterial* table = mesh.materials;

    mesh.reset();

    EXPECT_EQ(mesh.materials, table);  // the table itself stays
    EXPECT_EQ(mesh.material_count, 1);
    expect_default_material(mesh.materials[0]);
    expect_no_geometry(mesh);
}

TEST(MeshLifeCycle, ReleaseOfAnUnloadedMeshFreesOnlyTheTableAndMayRunTwice) {
    Mesh mesh;
    mesh.reset();
    mesh.release();
    EXPECT_EQ(mesh.materials, nullptr);
    expect_no_geometry(mesh);
    mesh.release();  // and once more as the destructor
}

TEST(MeshLifeCycle, ReleaseFreesALoadedMesh) {
    Mesh mesh;
    give_geometry(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    mesh.release();
    expect_no_geometry(mesh);
}

// --- Face normals ---------------------------------------------------------

struct FaceNormalCase {
    const char* name;
    Vec3f a, b, c;
    Vec3f expected;
};

// By hand: e1 = B - A, e2 = C - A, n = e1 x e2, then n / |n|.
const std::vector<FaceNormalCase> FACE_NORMAL_CASES = {
    // e1 = (1,0,0), e2 = (0,1,0): n = (0,0,1).
    {"counter-clockwise in xy", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    // The same corners the other way round: n = (0,0,-1).
    {"clockwise in xy", {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
    // e1 = (1,0,0), e2 = (0,3,4): n = (0*4 - 0*3, 0*0 - 1*4, 1*3 - 0*0) =
    // (0,-4,3), length 5.
    {"length five", {0, 0, 0}, {1, 0, 0}, {0, 3, 4}, {0, -0.8f, 0.6f}},
    // Shifted off the origin: e1 = (2,0,0), e2 = (0,0,2): n = (0,-4,0).
    {"away from the origin", {1, 1, 1}, {3, 1, 1}, {1, 1, 3}, {0, -1, 0}},
    // Two equal corners: e1 = 0, so n = 0 and it stays 0.
    {"two equal corners", {1, 2, 3}, {1, 2, 3}, {4, 5, 6}, {0, 0, 0}},
    // Collinear integer corners: e2 = 2 e1 exactly, n = 0.
    {"collinear", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 0, 0}},
    // n.z = 1e-20 * 1e-20, a subnormal float but not zero: scaled to unit.
    {"tiny but not zero", {0, 0, 0}, {1e-20f, 0, 0}, {0, 1e-20f, 0}, {0, 0, 1}},
};

TEST(FaceNormals, SingleTriangleTable) {
    for (const FaceNormalCase& c : FACE_NORMAL_CASES) {
        Mesh mesh;
        give_geometry(mesh, {c.a, c.b, c.c}, {{0, 1, 2}});
        mesh.compute_normals();
        expect_vec_eq(mesh.faces[0].normal, c.expected, c.name);
        // The only face's normal is each corner's sum, already unit (or 0).
        for (int i = 0; i < 3; ++i)
            expect_vec_eq(mesh.vertex_normals[i], c.expected, c.name);
    }
}

// --- Vertex normals -------------------------------------------------------

TEST(VertexNormals, AxisAlignedSquareGivesOneNormalEverywhere) {
    // Two triangles wound the same way: both normals (0,0,1), and every
    // corner sums one or two copies of it.
    Mesh mesh;
    give_geometry(mesh, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {{0, 1, 2}, {0, 2, 3}});
    mesh.compute_normals();
    const Vec3f up{0, 0, 1};
    expect_vec_eq(mesh.faces[0].normal, up, "face 0");
    expect_vec_eq(mesh.faces[1].normal, up, "face 1");
    for (int i = 0; i < 4; ++i)
        expect_vec_eq(mesh.vertex_normals[i], up, "corner");
}

TEST(VertexNormals, TiltedSquareAgreesWithinRounding) {
    // Edges u = (1,2,2) and w = (2,1,-2) are orthogonal, both of length 3.
    // Corners 0, u, u + w, w; u x w = (2*-2 - 2*1, 2*2 - 1*-2, 1*1 - 2*2) =
    // (-6, 6, -3), length 9, so the unit normal is (-2/3, 2/3, -1/3).
    Mesh mesh;
    give_geometry(mesh, {{0, 0, 0}, {1, 2, 2}, {3, 3, 0}, {2, 1, -2}}, {{0, 1, 2}, {0, 2, 3}});
    mesh.compute_normals();
    const Vec3f expected{-2.0f / 3, 2.0f / 3, -1.0f / 3};
    expect_vec_near(mesh.faces[0].normal, expected, "face 0");
    expect_vec_near(mesh.faces[1].normal, expected, "face 1");
    for (int i = 0; i < 4; ++i)
        expect_vec_near(mesh.vertex_normals[i], expected, "corner");
}

TEST(VertexNormals, SharedVertexSumsItsFacesThenNormalises) {
    // Face 0 lies in z = 0: e1 = (0,1,0), e2 = (-1,0,0), n = (0,0,1).
    // Face 1 lies in x = 0: e1 = (0,1,0), e2 = (0,0,1), n = (1,0,0). Vertices 0 and 1
    // carry both: (1,0,1) / sqrt(2). Vertex 2 only face 0, vertex 3 only
    // face 1; vertex 4 belongs to no face.
    Mesh mesh;
    give_geometry(mesh, {{0, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {5, 5, 5}},
                  {{0, 1, 2}, {0, 1, 3}});
    mesh.compute_normals();
    expect_vec_eq(mesh.faces[0].normal, Vec3f{0, 0, 1}, "face 0");
    expect_vec_eq(mesh.faces[1].normal, Vec3f{1, 0, 0}, "face 1");
    const float half_root_two = static_cast<float>(1.0 / std::sqrt(2.0));
    expect_vec_eq(mesh.vertex_normals[0], Vec3f{half_root_two, 0, half_root_two}, "vertex 0");
    expect_vec_eq(mesh.vertex_normals[1], Vec3f{half_root_two, 0, half_root_two}, "vertex 1");
    expect_vec_eq(mesh.vertex_normals[2], Vec3f{0, 0, 1}, "vertex 2");
    expect_vec_eq(mesh.vertex_normals[3], Vec3f{1, 0, 0}, "vertex 3");
    expect_vec_eq(mesh.vertex_normals[4], ZERO, "unused vertex");
}

TEST(VertexNormals, OppositeFacesCancelToZero) {
    // The same triangle both ways round: (0,0,1) + (0,0,-1) = 0 at every
    // corner, and a zero sum stays zero.
    Mesh mesh;
    give_geometry(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 1}});
    mesh.compute_normals();
    for (int i = 0; i < 3; ++i)
        expect_vec_eq(mesh.vertex_normals[i], ZERO, "corner");
}

TEST(VertexNormals, DegenerateFaceAddsNothing) {
    // Face 1 repeats vertex 0, so its normal is zero: vertex 0 keeps face
    // 0's normal, and vertex 3, used by face 1 alone, stays zero.
    Mesh mesh;
    give_geometry(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {9, 9, 9}}, {{0, 1, 2}, {0, 0, 3}});
    mesh.compute_normals();
    expect_vec_eq(mesh.faces[1].normal, ZERO, "degenerate face");
    expect_vec_eq(mesh.vertex_normals[0], Vec3f{0, 0, 1}, "shared corner");
    expect_vec_eq(mesh.vertex_normals[3], ZERO, "corner of the degenerate face only");
}

TEST(VertexNormals, WithoutFacesNothingIsWritten) {
    Mesh mesh;
    give_geometry(mesh, {{0, 0, 0}, {1, 0, 0}}, {});
    mesh.compute_normals();
    for (int i = 0; i < 2; ++i) {
        expect_vec_eq(mesh.vertex_normals[i], Vec3f{UNWRITTEN, UNWRITTEN, UNWRITTEN}, "vertex");
    }
}

TEST(VertexNormals, WithoutVerticesNothingIsWritten) {
    Mesh mesh;
    give_geometry(mesh, {}, {{0, 1, 2}});
    mesh.compute_normals();
    expect_vec_eq(mesh.faces[0].normal, Vec3f{UNWRITTEN, UNWRITTEN, UNWRITTEN}, "face");
}

// --- Faces whose indices name no vertex -----------------------------------

TEST(UnusableFaces, AreSkippedAndTheOthersStillGetTheirNormals) {
    const std::vector<Corners> bad_corners = {
        {NO_VERTEX_INDEX, 1, 2}, {0, -5, 2}, {0, 1, 3}, {0, 1, 1 << 30}, {-2147483647 - 1, 0, 1}};
    for (const Corners& bad : bad_corners) {
        SCOPED_TRACE(::testing::Message()
                     << "indices " << bad[0] << ", " << bad[1] << ", " << bad[2]);
        // Face 0 is good (normal (0,0,1)); face 1 is bad and, were it used,
        // would point vertex 0 and 1 the other way round.
        Mesh mesh;
        give_geometry(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, bad});
        EXPECT_FALSE(face_is_usable(mesh.faces[1], mesh.vertex_count));
        mesh.compute_normals();
        expect_vec_eq(mesh.faces[0].normal, Vec3f{0, 0, 1}, "good face");
        expect_vec_eq(mesh.faces[1].normal, ZERO, "bad face");
        for (int i = 0; i < 3; ++i)
            expect_vec_eq(mesh.vertex_normals[i], Vec3f{0, 0, 1}, "corner");
    }
}

TEST(NormalsDeathTest, ImpossibleStatesStopTheProgram) {
    expect_each_stops_the_program({
        {"face count without faces",
         [] {
             Mesh mesh;
             give_geometry(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {});
             mesh.face_count = 1;
             mesh.compute_normals();
         },
         "faces != nullptr"},
        {"vertex count without vertices",
         [] {
             Mesh mesh;
             give_geometry(mesh, {}, {{0, 1, 2}});
             mesh.vertex_count = 3;
             mesh.compute_normals();
         },
         "vertices != nullptr"},
        {"vertices without their normals",
         [] {
             Mesh mesh;
             give_geometry(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
             std::free(mesh.vertex_normals);
             mesh.vertex_normals = nullptr;
             mesh.compute_normals();
         },
         "vertex_normals != nullptr"},
    });
}

}  // namespace
