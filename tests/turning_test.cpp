// The front ends' view of the model, through the look their options give:
// how each --turn moves the model over time, the turntable keeping the
// model's top up, the zoom and its limits, a turn by hand, and the depth
// shade (no black notch at the nearest point, the far side above the
// background). The real library's matrices, projection and z-buffered fill
// into memory bitmaps; meshes built by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "frontend_options.h"
#include "support/heap_copy.h"
#include "support/unit_test_support.h"
#include "view_turning.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int VIEW_WIDTH = 80, VIEW_HEIGHT = 60;
constexpr int COLUMNS = 80;

// The look options `words` give, read by the front ends' own table.
ParseOutcome read_look(const std::vector<const char*>& words, LookOptions& look,
                       std::string& error) {
    OptionTable table;
    add_look_options(table, look);
    std::vector<const char*> argv = {"front-end"};
    argv.insert(argv.end(), words.begin(), words.end());
    return parse_options(static_cast<int>(argv.size()), argv.data(), table, nullptr, error);
}

FrameLook frame_look_of(const std::vector<const char*>& words) {
    LookOptions look;
    std::string error;
    EXPECT_EQ(read_look(words, look, error), ParseOutcome::run) << error;
    return frame_look_for(look, COLUMNS);
}

// What the frame's view step is handed (frame.h, compose_steps).
ViewLook view_look_of(const FrameLook& look) {
    return ViewLook{look.turning, look.model_up, look.zoom, look.cell_aspect};
}

void fill_mesh(Mesh& mesh, const std::vector<Vec3f>& vertices, const std::vector<MeshFace>& faces) {
    mesh.vertices = heap_copy(vertices);
    mesh.vertex_count = static_cast<int>(vertices.size());
    mesh.faces = heap_copy(faces);
    mesh.face_count = static_cast<int>(faces.size());
}

// A view of VIEW_WIDTH x VIEW_HEIGHT cells cleared to `background`, with a
// current z-buffer cleared to "nothing drawn", as a frame begins.
class View {
  public:
    explicit View(int background) : bitmap_(make_bitmap(VIEW_WIDTH, VIEW_HEIGHT, background)) {
        zbuffer_ = create_zbuffer(bitmap_.get());
        set_zbuffer(zbuffer_);
        clear_zbuffer(zbuffer_, DEPTH_CLEAR_VALUE);
    }
    ~View() { destroy_zbuffer(zbuffer_); }
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    BITMAP* get() const { return bitmap_.get(); }
    int at(int x, int y) const { return pixel_at(bitmap_.get(), x, y); }
    bool drawn(int x, int y) const {
        return reinterpret_cast<const float*>(zbuffer_->line[y])[x] != DEPTH_CLEAR_VALUE;
    }

  private:
    BitmapPtr bitmap_;
    ZBUFFER* zbuffer_;
};

// ------------------------------------------------------------ turning

struct TurnCase {
    const char* name;
    std::vector<const char*> words;
    float seconds;
    // Expected from the stated rates: the turntable a turn in 16 s; the
    // tumble one turn in 10 s about x, 2 s about y, 256/85 s about z.
    float spin, tilt, angle_x, angle_y, angle_z;
};

class TurningOverTime : public ::testing::TestWithParam<TurnCase> {};

TEST_P(TurningOverTime, EachModeMovesOnlyItsOwnAngles) {
    const TurnCase& c = GetParam();
    Mesh mesh;
    const BitmapPtr field = make_bitmap(VIEW_WIDTH, VIEW_HEIGHT);
    ViewState view;
    set_up_camera(view);
    update_view(view, c.seconds, mesh, field.get(), nullptr, view_look_of(frame_look_of(c.words)));
    EXPECT_NEAR(view.spin, c.spin, 1e-3f);
    EXPECT_NEAR(view.tilt, c.tilt, 1e-3f);
    EXPECT_NEAR(view.angle_x, c.angle_x, 1e-3f);
    EXPECT_NEAR(view.angle_y, c.angle_y, 1e-3f);
    EXPECT_NEAR(view.angle_z, c.angle_z, 1e-3f);
}

// The opening pose: spin 28, tilt 14 for the turntable and the still
// pose, a quarter turn about x for the tumble.
INSTANTIATE_TEST_SUITE_P(
    Modes, TurningOverTime,
    ::testing::Values(
        TurnCase{"turntable_by_default", {}, 4.0f, 92.0f, 14.0f, 64.0f, 0.0f, 0.0f},
        // 28 + 20 x 16 = 348: kept within the turn, 92.
        TurnCase{"turntable_past_a_turn",
                 {"--turn", "turntable"},
                 20.0f,
                 92.0f,
                 14.0f,
                 64.0f,
                 0.0f,
                 0.0f},
        TurnCase{"tumble", {"--turn", "tumble"}, 4.0f, 28.0f, 14.0f, 166.4f, 512.0f, 340.0f},
        TurnCase{"still", {"--turn", "still"}, 4.0f, 28.0f, 14.0f, 64.0f, 0.0f, 0.0f}),
    [](const ::testing::TestParamInfo<TurnCase>& info) { return std::string(info.param.name); });

struct UpCase {
    const char* name;
    const char* model;  // as --model names it; empty: no --model
    Vec3f up;           // the model's up axis in its file
    Vec3f front;        // a level direction of the model
};

class TurntableUp : public ::testing::TestWithParam<UpCase> {};

// Over a whole turn, frame by frame: the model's top stays in the screen's
// vertical plane, leans toward the camera by the tilt and no more, and
// projects straight up from the model's centre; a level direction of the
// model points every way in turn.
TEST_P(TurntableUp, TheTopStaysUpAndEverySideComesRound) {
    const UpCase& c = GetParam();
    const FrameLook look =
        *c.model != '\0' ? frame_look_of({"--model", c.model}) : frame_look_of({});
    const double tilt = 2.0 * PI * TURNTABLE_TILT / 256.0;
    Mesh mesh;
    fill_mesh(mesh, {{0.0f, 0.0f, 0.0f}, {c.up.x * 200.0f, c.up.y * 200.0f, c.up.z * 200.0f}}, {});
    const BitmapPtr field = make_bitmap(VIEW_WIDTH, VIEW_HEIGHT);
    ViewState view;
    set_up_camera(view);
    Vec3f screen[2];
    bool quadrant_seen[4] = {};
    for (int frame = 0; frame < 64; ++frame) {
        update_view(view, 0.25f, mesh, field.get(), screen, view_look_of(look));
        float x, y, z;
        apply_matrix_f(&view.rotation_matrix, c.up.x, c.up.y, c.up.z, &x, &y, &z);
        // The camera's up is world -y; it looks along +z.
        EXPECT_NEAR(x, 0.0f, 1e-5f) << "frame " << frame;
        EXPECT_NEAR(-y, std::cos(tilt), 1e-5) << "frame " << frame;
        EXPECT_NEAR(z, -std::sin(tilt), 1e-5) << "frame " << frame;
        EXPECT_NEAR(screen[1].x, screen[0].x, 1e-3f) << "frame " << frame;
        EXPECT_LT(screen[1].y, screen[0].y - 5.0f) << "frame " << frame;
        apply_matrix_f(&view.rotation_matrix, c.front.x, c.front.y, c.front.z, &x, &y, &z);
        quadrant_seen[(x > 0.0f ? 1 : 0) + (z > 0.0f ? 2 : 0)] = true;
    }
    for (int q = 0; q < 4; ++q)
        EXPECT_TRUE(quadrant_seen[q]) << "quadrant " << q;
}

INSTANTIATE_TEST_SUITE_P(
    Files, TurntableUp,
    ::testing::Values(
        // The bundled ship and any .asc: top along -z (the demo's opening
        // quarter turn shows it upright).
        UpCase{"bundled_ship", "", {0.0f, 0.0f, -1.0f}, {1.0f, 0.0f, 0.0f}},
        UpCase{"asc_file", "ship.ASC", {0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f}},
        // Anything else comes through the converter: y-up.
        UpCase{"converted_obj", "rocket.obj", {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}),
    [](const ::testing::TestParamInfo<UpCase>& info) { return std::string(info.param.name); });

TEST(TurnByHand, TurntableTiltIsHeldAndTheTumbleTurnsItsOwnAngles) {
    ViewState view;
    set_up_camera(view);
    turn_by_hand(view, Turning::turntable, 300.0f, 1000.0f);
    EXPECT_NEAR(view.spin, 72.0f, 1e-4f);  // 28 + 300 - 256
    EXPECT_EQ(view.tilt, MAX_HAND_TILT);
    turn_by_hand(view, Turning::still, 0.0f, -5000.0f);
    EXPECT_EQ(view.tilt, -MAX_HAND_TILT);
    EXPECT_EQ(view.angle_x, 64.0f);
    EXPECT_EQ(view.angle_y, 0.0f);
    turn_by_hand(view, Turning::tumble, 10.0f, 20.0f);
    EXPECT_EQ(view.angle_y, 10.0f);
    EXPECT_EQ(view.angle_x, 84.0f);
    EXPECT_EQ(view.tilt, -MAX_HAND_TILT);
}

// ------------------------------------------------------------ zoom

TEST(Zoom, ScalesAboutTheCentreWithinItsLimitsAndResets) {
    Mesh mesh;
    fill_mesh(mesh, {{0.0f, 0.0f, 0.0f}, {120.0f, 80.0f, -40.0f}}, {});
    const BitmapPtr field = make_bitmap(VIEW_WIDTH, VIEW_HEIGHT);
    auto offset = [&](const std::vector<const char*>& words) {
        ViewState view;
        set_up_camera(view);
        Vec3f screen[2];
        update_view(view, 0.0f, mesh, field.get(), screen, view_look_of(frame_look_of(words)));
        return Vec3f{screen[1].x - screen[0].x, screen[1].y - screen[0].y, screen[1].z};
    };
    const Vec3f fit = offset({"--turn", "still"});
    const Vec3f twice = offset({"--turn", "still", "--zoom", "2"});
    EXPECT_NEAR(twice.x, 2.0f * fit.x, 1e-3f);
    EXPECT_NEAR(twice.y, 2.0f * fit.y, 1e-3f);
    EXPECT_EQ(twice.z, fit.z) << "the depth stays: no zoom brings a point nearer";

    LookOptions look;
    for (int press = 0; press < 40; ++press)
        zoom_by(look, ZOOM_STEP);
    EXPECT_EQ(look.zoom, MAX_ZOOM);
    for (int press = 0; press < 80; ++press)
        zoom_by(look, 1.0 / ZOOM_STEP);
    EXPECT_EQ(look.zoom, MIN_ZOOM);

    ViewState view;
    set_up_camera(view);
    ViewState opening = view;
    turn_by_hand(view, Turning::turntable, 50.0f, 20.0f);
    reset_view(look, view);
    EXPECT_EQ(look.zoom, 1.0);
    EXPECT_EQ(view.spin, opening.spin);
    EXPECT_EQ(view.tilt, opening.tilt);
}

// ------------------------------------------------------------ shade

// An octahedron of diagonal 500: at the tumble's opening its +y tip is the
// model's nearest point, on the camera's axis, and the flat-topped top-left
// corner of a face, so the fill reaches it exactly at the view's centre.
void fill_octahedron(Mesh& mesh) {
    const float r = 250.0f;
    const float n = 1.0f / std::sqrt(3.0f);
    std::vector<MeshFace> faces;
    for (int sx : {0, 1}) {
        for (int sy : {2, 3}) {
            for (int sz : {4, 5}) {
                const Vec3f normal = {sx == 0 ? n : -n, sy == 2 ? n : -n, sz == 4 ? n : -n};
                faces.push_back(MeshFace{{sx, sy, sz}, normal, 0});
            }
        }
    }
    fill_mesh(mesh, {{r, 0, 0}, {-r, 0, 0}, {0, r, 0}, {0, -r, 0}, {0, 0, r}, {0, 0, -r}}, faces);
}

// Drawn with the front ends' look, the nearest point is the brightest of
// the model: with the demo's shade it is index 0, a black notch where no
// glyph can show.
TEST(FrontEndShade, TheNearestPointIsTheBrightestNotABlackNotch) {
    const FrameLook look = frame_look_of({"--turn", "tumble"});
    Mesh mesh;
    fill_octahedron(mesh);
    View view(look.background_index);
    ViewState state;
    set_up_camera(state);
    Vec3f screen[6];
    update_view(state, 0.0f, mesh, view.get(), screen, view_look_of(look));
    draw_mesh(mesh, screen, view.get(), state.rotation_matrix, look.depth_shade);

    ASSERT_TRUE(view.drawn(40, 30));
    int brightest = 0;
    for (int y = 0; y < VIEW_HEIGHT; ++y) {
        for (int x = 0; x < VIEW_WIDTH; ++x) {
            if (view.drawn(x, y)) {
                EXPECT_NE(view.at(x, y), 0) << x << ", " << y;
                brightest = std::max(brightest, view.at(x, y));
            }
        }
    }
    EXPECT_EQ(view.at(40, 30), brightest);
    EXPECT_GE(view.at(40, 30), 250);
}

class FarSide : public ::testing::TestWithParam<int> {};

// One face leaning away: its corner at (0, 0), which the fill reaches
// exactly, is the model's farthest point (depth 900, the others 400). Over
// any background the front ends offer, that far corner and every pixel of
// the face stay clearly brighter than the background, so a drop passing
// over the far side shows it.
TEST_P(FarSide, TheFarthestPointStaysClearlyAboveTheBackground) {
    constexpr int MARGIN = 32;  // of the palette's 255 steps
    const int background = GetParam();
    const std::string shade = std::to_string(background);
    const FrameLook look = frame_look_of({"--background", shade.c_str()});
    Mesh mesh;
    fill_mesh(mesh, {{0.0f, 0.0f, 900.0f}, {40.0f, 0.0f, 400.0f}, {0.0f, 40.0f, 400.0f}},
              {MeshFace{{0, 1, 2}, {0.0f, 0.0f, -1.0f}, 0}});
    View view(background);
    draw_mesh(mesh, nullptr, view.get(), identity_matrix_f, look.depth_shade);

    ASSERT_TRUE(view.drawn(0, 0));
    EXPECT_GE(view.at(0, 0), background + MARGIN);
    int drawn = 0;
    for (int y = 0; y < VIEW_HEIGHT; ++y) {
        for (int x = 0; x < VIEW_WIDTH; ++x) {
            if (!view.drawn(x, y))
                continue;
            ++drawn;
            EXPECT_GE(view.at(x, y), background + MARGIN) << x << ", " << y;
        }
    }
    EXPECT_GT(drawn, 700);  // about half the 40 x 40 square
}

INSTANTIATE_TEST_SUITE_P(Backgrounds, FarSide, ::testing::Values(0, DEFAULT_BACKGROUND_INDEX, 128),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "background_" + std::to_string(info.param);
                         });

// ------------------------------------------------------------ options

TEST(TurnOptions, ReadTheNamesAndZoomAndSayInOneLineWhatWillDo) {
    struct Good {
        std::vector<const char*> words;
        Turning turning;
        double zoom;
    };
    for (const Good& good : std::vector<Good>{
             {{}, Turning::turntable, 1.0},
             {{"--turn", "tumble"}, Turning::tumble, 1.0},
             {{"-turn=still", "--zoom", "2.5"}, Turning::still, 2.5},
             {{"--turn", "turntable", "--zoom=0.25"}, Turning::turntable, 0.25},
         }) {
        LookOptions look;
        std::string error;
        ASSERT_EQ(read_look(good.words, look, error), ParseOutcome::run) << error;
        EXPECT_EQ(look.turning, good.turning);
        EXPECT_EQ(look.zoom, good.zoom);
    }
    struct Bad {
        std::vector<const char*> words;
        const char* error;
    };
    for (const Bad& bad : std::vector<Bad>{
             {{"--turn", "spin"}, "option '--turn' takes turntable, tumble or still, not 'spin'"},
             {{"--turn", "Tumble"},
              "option '--turn' takes turntable, tumble or still, not 'Tumble'"},
             {{"--turn"}, "option '--turn' needs HOW"},
             {{"--zoom", "9"}, "option '--zoom' takes a zoom from 0.25 to 8, not '9'"},
             {{"--zoom", "0"}, "option '--zoom' takes a zoom from 0.25 to 8, not '0'"},
         }) {
        LookOptions look;
        std::string error;
        EXPECT_EQ(read_look(bad.words, look, error), ParseOutcome::usage_error);
        EXPECT_EQ(error, bad.error);
        EXPECT_EQ(look.turning, DEFAULT_TURNING);
    }
}

}  // namespace
