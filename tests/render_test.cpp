// The view step and Mesh::draw against the real library: memory bitmaps,
// a real z-buffer and the library's own rasteriser and matrices. Meshes
// are built by hand, normals included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "render/render.h"
#include "support/heap_copy.h"
#include "support/impossible_states.h"
#include "support/unit_test_support.h"

namespace {

constexpr int BACKGROUND = 128;  // what the frame loop clears cell_view to
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();
constexpr float INF_F = std::numeric_limits<float>::infinity();

// Facing the camera (which looks along +z) under the identity rotation.
constexpr Vec3f TOWARDS_CAMERA = {0.0f, 0.0f, -1.0f};
constexpr Vec3f AWAY_FROM_CAMERA = {0.0f, 0.0f, 1.0f};

// A bitmap cleared to the background with a z-buffer of its own, made
// current and cleared to "nothing drawn", as a frame begins.
class DrawTarget {
  public:
    DrawTarget(int width, int height) : bitmap_(make_bitmap(width, height, BACKGROUND)) {
        zbuffer_ = create_zbuffer(bitmap_.get());
        set_zbuffer(zbuffer_);
        clear_zbuffer(zbuffer_, 0.0f);
    }
    ~DrawTarget() { destroy_zbuffer(zbuffer_); }
    DrawTarget(const DrawTarget&) = delete;
    DrawTarget& operator=(const DrawTarget&) = delete;

    BITMAP* get() const { return bitmap_.get(); }
    int at(int x, int y) const { return pixel_at(bitmap_.get(), x, y); }
    bool untouched() const {
        for (int y = 0; y < bitmap_->h; ++y) {
            for (int x = 0; x < bitmap_->w; ++x) {
                if (at(x, y) != BACKGROUND)
                    return false;
            }
        }
        return true;
    }

  private:
    BitmapPtr bitmap_;
    ZBUFFER* zbuffer_;
};

void fill_mesh(Mesh& mesh, const std::vector<Vec3f>& vertices, const std::vector<MeshFace>& faces) {
    mesh.vertices = heap_copy(vertices);
    mesh.vertex_count = static_cast<int>(vertices.size());
    mesh.faces = heap_copy(faces);
    mesh.face_count = static_cast<int>(faces.size());
}

MeshFace face(int a, int b, int c, Vec3f normal = TOWARDS_CAMERA) {
    return MeshFace{{a, b, c}, normal, 0};
}

// A small right triangle with a flat top: the library's fill reaches its
// top-left corner (0, 0) exactly, so that pixel holds corner 0's colour.
std::vector<Vec3f> small_triangle(float depth0, float depth1, float depth2) {
    return {{0.0f, 0.0f, depth0}, {8.0f, 0.0f, depth1}, {0.0f, 8.0f, depth2}};
}

// ---------------------------------------------------------------- draw

TEST(MeshDraw, OneTriangleShadesItsCornersByDepth) {
    // Depths 400, 500, 655: z_near 400, z_far 655, depth_scale 255 / 255 =
    // 1, corner colours 0, -100, -255. The corners are laid out so the
    // colour falls by exactly 0.5 per pixel along both legs:
    //   c(x, y) = -0.5 x - 0.5 y   (c(200, 0) = -100, c(0, 510) = -255).
    // The fill keeps floor(c) mod 256, fills x < right edge and y < bottom
    // edge, so the corners on the right and at the bottom are themselves
    // left out and the pixels next to them are the last reached:
    //   (0, 0):   c = 0                      -> index 0
    //   (199, 0): c = -99.5,  floor -100     -> index 156
    //   (0, 509): c = -254.5, floor -255     -> index 1
    Mesh mesh;
    fill_mesh(mesh, {{0.0f, 0.0f, 400.0f}, {200.0f, 0.0f, 500.0f}, {0.0f, 510.0f, 655.0f}},
              {face(0, 1, 2)});
    DrawTarget target(201, 511);
    mesh.draw(nullptr, target.get(), identity_matrix_f);
    EXPECT_EQ(target.at(0, 0), 0);
    EXPECT_EQ(target.at(199, 0), 156);
    EXPECT_EQ(target.at(0, 509), 1);
}

TEST(MeshDraw, FarthestCornerOfA350To850RangeIsIndexTwo) {
    // depth_scale = 255 / 500 stored as float is 0.50999999046..., so the
    // farthest corner's product is 254.9999952, truncated to 254: colour
    // -254, index 256 - 254 = 2. (A product rounded to float first would
    // read 255.0 and give index 1.) The vertex at 350 belongs to no face:
    // the range is taken over every vertex.
    Mesh mesh;
    std::vector<Vec3f> vertices = small_triangle(850.0f, 850.0f, 850.0f);
    vertices.push_back({0.0f, 0.0f, 350.0f});
    fill_mesh(mesh, vertices, {face(0, 1, 2)});
    DrawTarget target(8, 8);
    mesh.draw(nullptr, target.get(), identity_matrix_f);
    EXPECT_EQ(target.at(0, 0), 2);
    EXPECT_EQ(target.at(3, 3), 2);
}

TEST(MeshDraw, EqualDepthsGiveColourZeroEverywhere) {
    // z_far - z_near = 0: every corner is the nearest, colour 0, and the
    // whole face is index 0 (no NaN reaches the int conversion).
    Mesh mesh;
    fill_mesh(mesh, small_triangle(500.0f, 500.0f, 500.0f), {face(0, 1, 2)});
    DrawTarget target(8, 8);
    mesh.draw(nullptr, target.get(), identity_matrix_f);
    int filled = 0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            if (target.at(x, y) == BACKGROUND)
                continue;
            EXPECT_EQ(target.at(x, y), 0) << "at " << x << ", " << y;
            ++filled;
        }
    }
    EXPECT_GT(filled, 0);
    EXPECT_EQ(target.at(0, 0), 0);
}

MATRIX_f half_turn_about_y() {
    MATRIX_f m;
    get_y_rotate_matrix_f(&m, 128.0f);
    return m;
}

struct FacingCase {
    std::string name;
    Vec3f normal;
    MATRIX_f rotation;
    bool drawn;
};

TEST(MeshDraw, BackFaceTestUsesTheRotatedNormal) {
    // A half turn about y sends normal z to -z; an x or y normal stays
    // edge-on (rotated nz exactly 0), which is drawn.
    const std::vector<FacingCase> cases = {
        {"facing", TOWARDS_CAMERA, identity_matrix_f, true},
        {"turned away", AWAY_FROM_CAMERA, identity_matrix_f, false},
        {"edge-on, nz exactly 0", {1.0f, 0.0f, 0.0f}, identity_matrix_f, true},
        {"edge-on after a half turn", {0.0f, 1.0f, 0.0f}, half_turn_about_y(), true},
        {"degenerate, zero normal", {0.0f, 0.0f, 0.0f}, identity_matrix_f, true},
        // No facing can be read from it; like a zero normal, it is drawn.
        {"NaN normal", {NAN_F, NAN_F, NAN_F}, identity_matrix_f, true},
        {"away, turned to face", AWAY_FROM_CAMERA, half_turn_about_y(), true},
        {"facing, turned away", TOWARDS_CAMERA, half_turn_about_y(), false},
    };
    for (const FacingCase& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh;
        fill_mesh(mesh, small_triangle(400.0f, 500.0f, 600.0f), {face(0, 1, 2, c.normal)});
        DrawTarget target(8, 8);
        mesh.draw(nullptr, target.get(), c.rotation);
        // Drawn: the top-left corner is the nearest vertex, colour 0.
        EXPECT_EQ(target.at(0, 0), c.drawn ? 0 : BACKGROUND);
    }
}

struct EdgeOnCase {
    std::string name;
    Vec3f normal;
    Vec3f z_row;  // the rotation's last row
    float z_translation;
    bool drawn;
};

TEST(MeshDraw, BackFaceTestRoundsAsTheLibraryDoes) {
    // The first two rotated normals are exactly 0 (edge-on, drawn) only
    // when summed as apply_matrix_f sums them: in single precision, x term
    // first, translation last. In double both are 1e-8, and so is the
    // first one summed from the z term: turned away.
    const std::vector<EdgeOnCase> cases = {
        // 1e-8 + 1 rounds to 1, and 1 - 1 is 0.
        {"small first term", {1e-8f, 1.0f, 1.0f}, {1.0f, 1.0f, -1.0f}, 0.0f, true},
        // 1 + 1e-8 rounds to 1, and 1 - 1 is 0.
        {"small middle term", {1.0f, 1.0f, 1.0f}, {1.0f, 1e-8f, -1.0f}, 0.0f, true},
        // The translation is part of the sum: 0 + 0.5.
        {"translation turns it away", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0.5f, false},
        // 1 - 1.
        {"translation turns it edge-on", {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, -1.0f, true},
    };
    for (const EdgeOnCase& c : cases) {
        SCOPED_TRACE(c.name);
        MATRIX_f rotation = identity_matrix_f;
        rotation.v[2][0] = c.z_row.x;
        rotation.v[2][1] = c.z_row.y;
        rotation.v[2][2] = c.z_row.z;
        rotation.t[2] = c.z_translation;
        float nx, ny, nz;
        apply_matrix_f(&rotation, c.normal.x, c.normal.y, c.normal.z, &nx, &ny, &nz);
        EXPECT_EQ(nz <= 0.0f, c.drawn) << "the library's rotated z is " << nz;

        Mesh mesh;
        fill_mesh(mesh, small_triangle(400.0f, 500.0f, 600.0f), {face(0, 1, 2, c.normal)});
        DrawTarget target(8, 8);
        mesh.draw(nullptr, target.get(), rotation);
        EXPECT_EQ(target.at(0, 0), c.drawn ? 0 : BACKGROUND);
    }
}

TEST(MeshDraw, EmptyMeshLeavesTheBackground) {
    {
        Mesh mesh;
        DrawTarget target(8, 8);
        mesh.draw(nullptr, target.get(), identity_matrix_f);
        EXPECT_TRUE(target.untouched());
    }
    {
        SCOPED_TRACE("vertices but no faces");
        Mesh mesh;
        fill_mesh(mesh, small_triangle(400.0f, 500.0f, 600.0f), {});
        DrawTarget target(8, 8);
        mesh.draw(nullptr, target.get(), identity_matrix_f);
        EXPECT_TRUE(target.untouched());
    }
}

TEST(MeshDraw, ProjectedPointsReplaceTheVertices) {
    // The mesh's own vertices sit at the top-left; the projected copy
    // moves the triangle 8 pixels right. Null means the vertices.
    Mesh mesh;
    fill_mesh(mesh, small_triangle(400.0f, 500.0f, 600.0f), {face(0, 1, 2)});
    const Vec3f moved[3] = {{8.0f, 0.0f, 400.0f}, {16.0f, 0.0f, 500.0f}, {8.0f, 8.0f, 600.0f}};
    {
        DrawTarget target(16, 8);
        mesh.draw(moved, target.get(), identity_matrix_f);
        EXPECT_EQ(target.at(0, 0), BACKGROUND);
        EXPECT_EQ(target.at(8, 0), 0);
    }
    {
        DrawTarget target(16, 8);
        mesh.draw(nullptr, target.get(), identity_matrix_f);
        EXPECT_EQ(target.at(0, 0), 0);
        EXPECT_EQ(target.at(8, 0), BACKGROUND);
    }
}

TEST(MeshDraw, ZBufferKeepsTheNearerFace) {
    // A near face (all corners at 400) over part of a far face (all at
    // 655). Range 400..655, scale 1: near colour 0 (index 0), far colour
    // -255 (index 1). Either order, the near face wins where both lie.
    const std::vector<Vec3f> vertices = {
        {0.0f, 0.0f, 400.0f}, {4.0f, 0.0f, 400.0f}, {0.0f, 4.0f, 400.0f},
        {0.0f, 0.0f, 655.0f}, {8.0f, 0.0f, 655.0f}, {0.0f, 8.0f, 655.0f},
    };
    const MeshFace near_face = face(0, 1, 2);
    const MeshFace far_face = face(3, 4, 5);
    const std::vector<std::vector<MeshFace>> orders = {{near_face, far_face},
                                                       {far_face, near_face}};
    for (const std::vector<MeshFace>& faces : orders) {
        SCOPED_TRACE(faces[0].v[0] == 0 ? "near drawn first" : "far drawn first");
        Mesh mesh;
        fill_mesh(mesh, vertices, faces);
        DrawTarget target(8, 8);
        mesh.draw(nullptr, target.get(), identity_matrix_f);
        EXPECT_EQ(target.at(0, 0), 0);
        EXPECT_EQ(target.at(1, 1), 0);
        EXPECT_EQ(target.at(5, 1), 1);  // the far face alone
    }
}

struct HardeningCase {
    std::string name;
    std::vector<Vec3f> vertices;
    std::vector<MeshFace> faces;
};

TEST(MeshDraw, FacesItCannotDrawSafelyAreSkipped) {
    // Each mesh has one face, with one bad corner or a bad index; none may
    // reach the rasteriser, and the sanitizer build checks nothing here is
    // undefined.
    auto with_corner = [](Vec3f corner) {
        std::vector<Vec3f> vertices = small_triangle(400.0f, 500.0f, 600.0f);
        vertices[1] = corner;
        return vertices;
    };
    const std::vector<Vec3f> good = small_triangle(400.0f, 500.0f, 600.0f);
    const std::vector<HardeningCase> cases = {
        {"x is NaN", with_corner({NAN_F, 0.0f, 500.0f}), {face(0, 1, 2)}},
        {"y is infinite", with_corner({8.0f, INF_F, 500.0f}), {face(0, 1, 2)}},
        {"x is -infinite", with_corner({-INF_F, 0.0f, 500.0f}), {face(0, 1, 2)}},
        {"z is NaN", with_corner({8.0f, 0.0f, NAN_F}), {face(0, 1, 2)}},
        {"z is infinite", with_corner({8.0f, 0.0f, INF_F}), {face(0, 1, 2)}},
        {"at the camera", with_corner({8.0f, 0.0f, 0.0f}), {face(0, 1, 2)}},
        {"behind the camera", with_corner({8.0f, 0.0f, -100.0f}), {face(0, 1, 2)}},
        {"just in front of the camera", with_corner({8.0f, 0.0f, 0.5f}), {face(0, 1, 2)}},
        {"x past the fixed-point range", with_corner({1.0e6f, 0.0f, 500.0f}), {face(0, 1, 2)}},
        {"y past the fixed-point range", with_corner({8.0f, -40000.0f, 500.0f}), {face(0, 1, 2)}},
        {"x huge", with_corner({3.0e38f, 0.0f, 500.0f}), {face(0, 1, 2)}},
        {"index -1", good, {face(0, -1, 2)}},
        {"index one past the end", good, {face(0, 1, 3)}},
        {"index far past the end", good, {face(0, 1, 1 << 30)}},
    };
    for (const HardeningCase& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh;
        fill_mesh(mesh, c.vertices, c.faces);
        DrawTarget target(8, 8);
        mesh.draw(nullptr, target.get(), identity_matrix_f);
        EXPECT_TRUE(target.untouched());
    }
}

TEST(MeshDraw, FarOffScreenCornerWithinRangeIsStillDrawn) {
    // A corner thousands of pixels out but inside the fixed-point range:
    // the face is clipped, not dropped. The top row runs from x = -8000 to
    // 8, all depths 500, so the visible part is index 0.
    Mesh mesh;
    fill_mesh(mesh, {{-8000.0f, 0.0f, 500.0f}, {8.0f, 0.0f, 500.0f}, {0.0f, 8.0f, 500.0f}},
              {face(0, 1, 2)});
    DrawTarget target(8, 8);
    mesh.draw(nullptr, target.get(), identity_matrix_f);
    EXPECT_EQ(target.at(0, 0), 0);
    EXPECT_EQ(target.at(7, 0), 0);
    EXPECT_EQ(target.at(0, 7), 0);
}

TEST(MeshDraw, InfiniteDepthRangeStillGivesValidColours) {
    // Unreferenced vertices at -inf / +inf stretch the range to infinity:
    // depth_scale is 0, and (z - z_near) * 0 is NaN for z_near = -inf. The
    // colours fall back to 0 instead of an undefined conversion.
    for (float stray : {-INF_F, INF_F}) {
        SCOPED_TRACE(stray);
        Mesh mesh;
        std::vector<Vec3f> vertices = small_triangle(400.0f, 500.0f, 600.0f);
        vertices.push_back({0.0f, 0.0f, stray});
        fill_mesh(mesh, vertices, {face(0, 1, 2)});
        DrawTarget target(8, 8);
        mesh.draw(nullptr, target.get(), identity_matrix_f);
        EXPECT_EQ(target.at(0, 0), 0);
        EXPECT_EQ(target.at(3, 3), 0);
    }
}

TEST(MeshDrawDeathTest, ImpossibleStatesStopTheProgram) {
    expect_each_stops_the_program({
        {"no target",
         [] {
             Mesh mesh;
             fill_mesh(mesh, small_triangle(400.0f, 500.0f, 600.0f), {face(0, 1, 2)});
             mesh.draw(nullptr, nullptr, identity_matrix_f);
         },
         "target != nullptr"},
        {"face count without faces",
         [] {
             Mesh mesh;
             fill_mesh(mesh, small_triangle(400.0f, 500.0f, 600.0f), {});
             mesh.face_count = 1;
             DrawTarget target(8, 8);
             mesh.draw(nullptr, target.get(), identity_matrix_f);
         },
         "faces != nullptr"},
        {"vertex count without vertices",
         [] {
             Mesh mesh;
             fill_mesh(mesh, {}, {face(0, 1, 2)});
             mesh.vertex_count = 3;
             DrawTarget target(8, 8);
             mesh.draw(nullptr, target.get(), identity_matrix_f);
         },
         "vertices != nullptr"},
    });
}

// ---------------------------------------------------------------- view

// The camera's focal scale for a 45-degree field of view: 1 / tan(22.5°).
const double FOCAL_SCALE = 1.0 + std::sqrt(2.0);
constexpr double CAMERA_DISTANCE = 600.0;
constexpr float PROJECTION_TOLERANCE = 1e-3f;

struct ProjectionCase {
    int width, height;
};

TEST(ViewStep, ProjectsThroughCameraAspectAndViewport) {
    // At the initial orientation (a quarter turn about x) model x stays x,
    // model z becomes world y and model y world -z. The camera sits 600
    // in front of the origin; the camera matrix scales x by FOCAL_SCALE and
    // y by FOCAL_SCALE * 0.75 (its aspect), the aspect matrix then scales x
    // by h / w, and the viewport maps x / z = +-1 to the edges: scale and
    // offset w / 2 and h / 2. So, for the points below:
    //   (100, 0, 0): x = w/2 + (w/2)(h/w) FOCAL_SCALE 100 / 600
    //   (0, 0, 100): y = h/2 + (h/2) 0.75 FOCAL_SCALE 100 / 600
    //   (0, 100, 0): on the axis at depth 600 - 100.
    for (const ProjectionCase& c : {ProjectionCase{80, 60}, ProjectionCase{100, 50}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        Mesh mesh;
        fill_mesh(
            mesh,
            {{0.0f, 0.0f, 0.0f}, {100.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 100.0f}, {0.0f, 100.0f, 0.0f}},
            {});
        BitmapPtr field = make_bitmap(c.width, c.height);
        ViewState view;
        set_up_camera(view);
        Vec3f screen[4];
        update_view(view, 0.0f, mesh, field.get(), screen);

        const double half_w = c.width / 2.0;
        const double half_h = c.height / 2.0;
        EXPECT_EQ(_persp_xscale_f, half_w);
        EXPECT_EQ(_persp_yscale_f, half_h);
        EXPECT_EQ(_persp_xoffset_f, half_w);
        EXPECT_EQ(_persp_yoffset_f, half_h);

        const double x_step =
            half_w * (double(c.height) / c.width) * FOCAL_SCALE * 100.0 / CAMERA_DISTANCE;
        const double y_step = half_h * 0.75 * FOCAL_SCALE * 100.0 / CAMERA_DISTANCE;
        const Vec3f expected[4] = {
            {float(half_w), float(half_h), 600.0f},
            {float(half_w + x_step), float(half_h), 600.0f},
            {float(half_w), float(half_h + y_step), 600.0f},
            {float(half_w), float(half_h), 500.0f},
        };
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(screen[i].x, expected[i].x, PROJECTION_TOLERANCE);
            EXPECT_NEAR(screen[i].y, expected[i].y, PROJECTION_TOLERANCE);
            EXPECT_NEAR(screen[i].z, expected[i].z, PROJECTION_TOLERANCE);
        }
    }
}

TEST(ViewStep, TenSecondFrameTurnsByExactWholeRates) {
    // A frame of 11931810 ticks lasts exactly 10.0 s. 10 x 25.6 = 256 (one
    // turn), 10 x 128 = 1280 (five), 10 x 85 = 850, added to 64, 0, 0 and
    // kept unreduced.
    Mesh mesh;
    BitmapPtr field = make_bitmap(80, 60);
    ViewState view;
    set_up_camera(view);
    EXPECT_EQ(view.angle_x, 64.0f);
    EXPECT_EQ(view.angle_y, 0.0f);
    EXPECT_EQ(view.angle_z, 0.0f);
    update_view(view, 10.0f, mesh, field.get(), nullptr);
    EXPECT_EQ(view.angle_x, 320.0f);
    EXPECT_EQ(view.angle_y, 1280.0f);
    EXPECT_EQ(view.angle_z, 850.0f);

    // Whole turns change nothing: the matrix is the one for 64, 0 and
    // 850 - 3 x 256 = 82, up to the sine's rounding of larger angles.
    MATRIX_f same_orientation;
    get_rotation_matrix_f(&same_orientation, 64.0f, 0.0f, 82.0f);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            EXPECT_NEAR(view.rotation_matrix.v[row][col], same_orientation.v[row][col], 1e-5f)
                << row << ", " << col;
        }
    }
}

TEST(ViewStep, ZeroLengthFrameChangesNothing) {
    Mesh mesh;
    fill_mesh(mesh, {{120.0f, -80.0f, 45.0f}, {-200.0f, 10.0f, 150.0f}}, {});
    BitmapPtr field = make_bitmap(80, 60);
    ViewState view;
    set_up_camera(view);
    Vec3f first[2], second[2];
    update_view(view, 0.37f, mesh, field.get(), first);
    const ViewState before = view;
    update_view(view, 0.0f, mesh, field.get(), second);
    EXPECT_EQ(view.angle_x, before.angle_x);
    EXPECT_EQ(view.angle_y, before.angle_y);
    EXPECT_EQ(view.angle_z, before.angle_z);
    EXPECT_EQ(std::memcmp(&view.rotation_matrix, &before.rotation_matrix, sizeof(MATRIX_f)), 0);
    EXPECT_EQ(std::memcmp(first, second, sizeof(first)), 0);
}

TEST(ViewStep, NoVerticesProjectsNothing) {
    Mesh mesh;
    BitmapPtr field = make_bitmap(80, 60);
    ViewState view;
    set_up_camera(view);
    Vec3f sentinel = {1.0f, 2.0f, 3.0f};
    update_view(view, 0.5f, mesh, field.get(), &sentinel);
    EXPECT_EQ(sentinel.x, 1.0f);
    EXPECT_EQ(sentinel.y, 2.0f);
    EXPECT_EQ(sentinel.z, 3.0f);
}

TEST(ViewStepDeathTest, ImpossibleStatesStopTheProgram) {
    expect_each_stops_the_program({
        {"vertex count without vertices",
         [] {
             Mesh mesh;
             mesh.vertex_count = 2;
             BitmapPtr field = make_bitmap(80, 60);
             ViewState view;
             set_up_camera(view);
             Vec3f screen[2];
             update_view(view, 0.5f, mesh, field.get(), screen);
         },
         "mesh.vertices != nullptr"},
        {"vertices but nowhere to project them",
         [] {
             Mesh mesh;
             fill_mesh(mesh, {{120.0f, -80.0f, 45.0f}, {-200.0f, 10.0f, 150.0f}}, {});
             BitmapPtr field = make_bitmap(80, 60);
             ViewState view;
             set_up_camera(view);
             update_view(view, 0.5f, mesh, field.get(), nullptr);
         },
         "screen_coords != nullptr"},
    });
}

TEST(ViewStep, VertexInTheCameraPlaneIsNeverDrawn) {
    // Model (0, 600, 0) turns to world (0, 0, -600): the camera's own
    // position, depth 0. Its face is skipped, whatever x and y it got.
    Mesh mesh;
    fill_mesh(mesh, {{0.0f, 600.0f, 0.0f}, {100.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 100.0f}},
              {face(0, 1, 2, {0.0f, 0.0f, 0.0f})});
    DrawTarget target(80, 60);
    ViewState view;
    set_up_camera(view);
    Vec3f screen[3];
    update_view(view, 0.0f, mesh, target.get(), screen);
    EXPECT_NEAR(screen[0].z, 0.0f, 1e-3f);
    mesh.draw(screen, target.get(), view.rotation_matrix);
    EXPECT_TRUE(target.untouched());
}

TEST(ViewStep, OctahedronFrameDrawsItsNearTipAtTheCentre) {
    // An octahedron of diagonal 500 at the initial orientation: model +y
    // turns towards the camera, so that tip sits on the axis at depth 350,
    // the nearest point, and projects to the view's centre (40, 30). It
    // is the flat-topped top-left corner of one face, so the fill reaches
    // it exactly: colour 0. The side tips project 250 x 1.81066 / 600 x
    // (40 or 30) = 30.2 and 22.6 pixels out, so the picture lies in
    // x 9..71, y 7..53 and the rest stays background.
    const float r = 250.0f;
    const float n = 1.0f / std::sqrt(3.0f);
    std::vector<Vec3f> vertices = {{r, 0, 0},  {-r, 0, 0}, {0, r, 0},
                                   {0, -r, 0}, {0, 0, r},  {0, 0, -r}};
    std::vector<MeshFace> faces;
    for (int sx : {0, 1}) {
        for (int sy : {2, 3}) {
            for (int sz : {4, 5}) {
                // Outward normal: the signs of the three tips it joins.
                const Vec3f normal = {sx == 0 ? n : -n, sy == 2 ? n : -n, sz == 4 ? n : -n};
                faces.push_back(face(sx, sy, sz, normal));
            }
        }
    }
    Mesh mesh;
    fill_mesh(mesh, vertices, faces);
    DrawTarget target(80, 60);
    ViewState view;
    set_up_camera(view);
    Vec3f screen[6];
    update_view(view, 0.0f, mesh, target.get(), screen);
    mesh.draw(screen, target.get(), view.rotation_matrix);

    EXPECT_EQ(target.at(40, 30), 0);
    int drawn = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 80; ++x) {
            if (target.at(x, y) == BACKGROUND)
                continue;
            ++drawn;
            EXPECT_TRUE(x >= 9 && x <= 71 && y >= 7 && y <= 53) << x << ", " << y;
        }
    }
    // The diamond covers about half its 60 x 45 bounding box.
    EXPECT_GT(drawn, 1000);
}

}  // namespace
