// The viewer without a display: its command line (the model as an operand,
// as a desktop entry's %f gives it) and what each key and a drag of its
// window change through the front ends' shared controls.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <string>
#include <vector>

#include "support/unit_test_support.h"
#include "frame_controls.h"
#include "view_options.h"
#include "window_output.h"

namespace {

constexpr ParseOutcome RUN = ParseOutcome::run;
constexpr ParseOutcome BAD = ParseOutcome::usage_error;

// One row of the option table; model is the expected value of options.look.model and is checked
// only for rows whose outcome is RUN.
struct ViewOptionCase {
    const char* name;
    std::vector<const char*> words;  // after the program's name
    ParseOutcome outcome;
    const char* model;
};

// gtest prints a parameter through a PrintTo overload found beside its type, so a failing row is
// shown by its name rather than as raw bytes.
void PrintTo(const ViewOptionCase& row, std::ostream* out) {
    *out << row.name;
}

class ViewOption : public ::testing::TestWithParam<ViewOptionCase> {};

TEST_P(ViewOption, TakesOneModelAsOperandOrOption) {
    const ViewOptionCase& row = GetParam();
    // VIEW_PROGRAM stands in argv[0], so each row's words are exactly what follows the program's
    // name.
    std::vector<const char*> argv = {VIEW_PROGRAM};
    argv.insert(argv.end(), row.words.begin(), row.words.end());
    ViewOptions options;
    std::string error;
    EXPECT_EQ(parse_view_options(static_cast<int>(argv.size()), argv.data(), options, error),
              row.outcome)
        << error;
    // A usage error must come with a message that fits on one line; rows ending in help check only
    // the outcome.
    if (row.outcome == BAD) {
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    } else if (row.outcome == RUN) {
        EXPECT_EQ(options.look.model, row.model);
    }
}

// Rows: "--" ends the options, so "-model.obj" is taken as a file; a second model, whether from an
// operand or from --model, is refused, as is an empty operand; "--root" belongs to the saver, not
// the viewer.
const ViewOptionCase VIEW_OPTION_CASES[] = {
    {"nothing", {}, RUN, ""},
    {"operand", {"/home/u/rocket.obj"}, RUN, "/home/u/rocket.obj"},
    {"operand_after_options", {"--background", "40", "a b.glb"}, RUN, "a b.glb"},
    {"operand_like_an_option", {"--", "-model.obj"}, RUN, "-model.obj"},
    {"model_option", {"--model", "x.stl"}, RUN, "x.stl"},
    {"two_operands", {"a.obj", "b.obj"}, BAD, ""},
    {"operand_and_option", {"--model", "a.obj", "b.obj"}, BAD, ""},
    {"empty_operand", {""}, BAD, ""},
    {"root_is_the_savers", {"--root"}, BAD, ""},
    {"bad_geometry", {"--geometry", "0x10"}, BAD, ""},
    {"help", {"-h"}, ParseOutcome::help, ""},
};

INSTANTIATE_TEST_SUITE_P(Table, ViewOption, ::testing::ValuesIn(VIEW_OPTION_CASES),
                         [](const ::testing::TestParamInfo<ViewOptionCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ViewOptions, DefaultsAreAResizableWindowThatTakesInput) {
    const char* argv[] = {VIEW_PROGRAM, "--geometry", "640x480+5+6", "--fullscreen"};
    ViewOptions defaults, given;
    std::string error;
    // With argc 1 only the program's name is read, so the options given in argv are ignored and
    // the defaults show.
    ASSERT_EQ(parse_view_options(1, argv, defaults, error), RUN);
    EXPECT_EQ(defaults.target.kind, PresenterTarget::Kind::own_window);
    EXPECT_EQ(defaults.target.width, 1280);
    EXPECT_EQ(defaults.target.height, 720);
    EXPECT_FALSE(defaults.target.fullscreen);
    EXPECT_TRUE(defaults.target.takes_input);
    EXPECT_EQ(defaults.pace.delay_microseconds, 20000);
    EXPECT_EQ(defaults.pace.rate, 0);
    EXPECT_EQ(defaults.pace.frames, 0);
    // The same argv with argc 4 reads "640x480+5+6" as width 640, height 480, x 5, y 6.
    ASSERT_EQ(parse_view_options(4, argv, given, error), RUN) << error;
    EXPECT_EQ(given.target.width, 640);
    EXPECT_EQ(given.target.x, 5);
    EXPECT_TRUE(given.target.fullscreen);
    const std::string help = view_usage();
    // rfind with position 0 only matches at the start, so this checks that the help opens with the
    // usage line.
    EXPECT_EQ(help.rfind("Usage: shiprain-view [OPTION]... [MODEL]\n", 0), 0U) << help;
}

// ---- keys and the pointer ----------------------------------------------------

PresenterInput key(unsigned long keysym) {
    // Only the keysym is set; every other field keeps PresenterInput's default.
    PresenterInput input;
    input.keysym = keysym;
    return input;
}

// Button 0 is used for motion events, which carry no button of their own.
PresenterInput pointer(PresenterInput::Kind kind, int x, int y, int button = 0) {
    PresenterInput input;
    input.kind = kind;
    input.x = x;
    input.y = y;
    input.button = button;
    return input;
}

// The state every key case starts from, and what the keys did to it.
struct Viewer {
    FrameControls controls;
    LookOptions look;
    // Starts at the default pace delay that the option test above expects.
    long delay = 20000;

    void apply(const PresenterInput& input) {
        // The 640 x 480 window is what drag distances are measured against; the input becomes a
        // control, using the drag state held in controls, and that control is applied to controls,
        // look and delay.
        apply_control(control_for_window_input(input, 640, 480, controls), controls, look, delay);
    }
    void press(unsigned long keysym) { apply(key(keysym)); }
};

TEST(ViewKeys, PauseStepAndTurn) {
    Viewer v;
    v.press(XK_space);
    EXPECT_TRUE(v.controls.paused);
    EXPECT_EQ(v.controls.note, "") << "the held picture says it";
    v.press(XK_period);
    v.press(XK_KP_Decimal);
    EXPECT_EQ(v.controls.steps, 2);
    // Resuming throws away steps queued while paused, so they are not played after the pause ends.
    v.press(XK_space);
    EXPECT_FALSE(v.controls.paused);
    EXPECT_EQ(v.controls.steps, 0) << "steps left over do not outlive the pause";
    // '.' while running pauses first, as a frame step does in a player.
    v.press(XK_period);
    EXPECT_TRUE(v.controls.paused);
    EXPECT_EQ(v.controls.steps, 0);

    // Left twice gives turn_y -2 units and Down gives turn_x +1; then Right and Up each take one
    // back, leaving -1 and 0.
    v.press(XK_Left);
    v.press(XK_Left);
    v.press(XK_Down);
    EXPECT_EQ(v.controls.turn_y, -2 * ARROW_TURN_UNITS);
    EXPECT_EQ(v.controls.turn_x, ARROW_TURN_UNITS);
    v.press(XK_Right);
    v.press(XK_Up);
    EXPECT_EQ(v.controls.turn_y, -ARROW_TURN_UNITS);
    EXPECT_EQ(v.controls.turn_x, 0.0f);
}

TEST(ViewKeys, LookAndPaceWithinTheirLimits) {
    Viewer v;
    v.look.background_index = 48;
    v.look.density = 2.0;
    // ']' lowers the background by 8 (48 to 40) and '[' raises it by 8 (two presses, 40 to 56);
    // runs of presses stop at 255 and 0.
    v.press(XK_bracketright);  // more contrast: darker
    EXPECT_EQ(v.look.background_index, 40);
    EXPECT_EQ(v.controls.note, "background 40");
    v.press(XK_bracketleft);
    v.press(XK_bracketleft);
    EXPECT_EQ(v.look.background_index, 56);
    for (int i = 0; i < 40; ++i)
        v.press(XK_bracketleft);
    EXPECT_EQ(v.look.background_index, 255);
    for (int i = 0; i < 40; ++i)
        v.press(XK_bracketright);
    EXPECT_EQ(v.look.background_index, 0);

    // Density steps by a factor of 1.25: 2.0 x 1.25 = 2.5, then 2.5 / 1.25 / 1.25 = 1.6, and it is
    // held between MIN_DENSITY and MAX_DENSITY.
    v.press(XK_plus);
    EXPECT_DOUBLE_EQ(v.look.density, 2.5);
    EXPECT_EQ(v.controls.note, "density 2.5");
    v.press(XK_minus);
    v.press(XK_KP_Subtract);
    EXPECT_DOUBLE_EQ(v.look.density, 1.6);
    for (int i = 0; i < 100; ++i)
        v.press(XK_KP_Add);
    EXPECT_EQ(v.look.density, MAX_DENSITY);
    for (int i = 0; i < 100; ++i)
        v.press(XK_minus);
    EXPECT_EQ(v.look.density, MIN_DENSITY);

    // '>' divides the delay by 1.25, and '<' multiplies it: 20000 / 1.25 = 16000 microseconds,
    // which is 1000000 / 16000 = 62.5 frames a second; two presses of '<' give 16000 x 1.25 x 1.25
    // = 25000.
    v.press(XK_greater);  // faster: 20000 / 1.25
    EXPECT_EQ(v.delay, 16000);
    EXPECT_EQ(v.controls.note, "62.5 frames a second");
    v.press(XK_less);
    v.press(XK_less);
    EXPECT_EQ(v.delay, 25000);
    for (int i = 0; i < 100; ++i)
        v.press(XK_greater);
    EXPECT_EQ(v.delay, MIN_STEPPED_DELAY_MICROSECONDS);
    // A delay of 0 is not sped up any further, and slowing down from 0 starts at 1250
    // microseconds.
    v.delay = 0;  // unpaced from the command line
    v.press(XK_greater);
    EXPECT_EQ(v.delay, 0);
    v.press(XK_less);
    EXPECT_EQ(v.delay, 1250);
}

TEST(ViewKeys, RequestsAndTheHelp) {
    Viewer v;
    // 's' and 'f' set request flags; 'h' turns the help on and '?' turns it off again.
    v.press(XK_s);
    v.press(XK_f);
    EXPECT_TRUE(v.controls.save);
    EXPECT_TRUE(v.controls.fullscreen);
    v.press(XK_h);
    EXPECT_TRUE(v.controls.help);
    v.press(XK_question);
    EXPECT_FALSE(v.controls.help);
    // A key the viewer does not know changes nothing.
    const Viewer before = v;
    v.press(XK_z);
    EXPECT_EQ(v.controls.help, before.controls.help);
    EXPECT_EQ(v.look.background_index, before.look.background_index);
    EXPECT_EQ(v.delay, before.delay);
}

TEST(ViewPointer, ADragWithTheFirstButtonTurnsByItsWayAcross) {
    Viewer v;
    const auto apply = [&](const PresenterInput& input) { v.apply(input); };
    using Kind = PresenterInput::Kind;
    // Motion counts only while button 1 is held, so a bare move or a drag with button 3 leaves the
    // turn at zero.
    apply(pointer(Kind::pointer_motion, 10, 10));  // no button held: nothing
    EXPECT_EQ(v.controls.turn_y, 0.0f);
    apply(pointer(Kind::button_press, 100, 100, 3));  // another button: no drag
    apply(pointer(Kind::pointer_motion, 200, 100));
    EXPECT_EQ(v.controls.turn_y, 0.0f);
    apply(pointer(Kind::button_release, 200, 100, 3));

    apply(pointer(Kind::button_press, 100, 100, 1));
    // From the press at (100, 100): 160 of 640 across is a quarter, so turn_y gets DRAG/4; 240 of
    // 480 down is half, so turn_x gets DRAG/2.
    apply(pointer(Kind::pointer_motion, 260, 100));  // a quarter of the width
    apply(pointer(Kind::pointer_motion, 260, 340));  // half the height
    EXPECT_FLOAT_EQ(v.controls.turn_y, DRAG_TURN_UNITS_PER_WINDOW / 4);
    EXPECT_FLOAT_EQ(v.controls.turn_x, DRAG_TURN_UNITS_PER_WINDOW / 2);
    apply(pointer(Kind::button_release, 260, 340, 1));
    // After the release, motion no longer adds to the turn.
    apply(pointer(Kind::pointer_motion, 600, 400));
    EXPECT_FLOAT_EQ(v.controls.turn_y, DRAG_TURN_UNITS_PER_WINDOW / 4) << "released: no turn";
}

}  // namespace
