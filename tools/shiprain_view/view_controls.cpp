// The viewer's keys, read as keysyms; the pointer, read as a drag.
#include "view_controls.h"

#include <X11/keysym.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

constexpr double MICROSECONDS_PER_SECOND = 1e6;
constexpr int POINTER_BUTTON = 1;  // the first (left) button drags

// Turns a number into short text for a note; std::to_chars with no format writes the shortest form
// that reads back as the rounded value, so 2.44140625 shows as 2.44 and 1.0 as 1.
std::string decimal_text(double value) {
    char text[32];
    // Two decimals at most: 1.25 steps give 2.44140625 and the like.
    const double rounded = std::round(value * 100.0) / 100.0;
    const auto result = std::to_chars(text, text + sizeof text, rounded);
    return std::string(text, result.ptr);
}

// A zero delay has its own text, which also keeps it out of the division; otherwise 32000
// microseconds gives 1e6 / 32000 = 31.25 frames a second.
std::string pace_note(long delay_microseconds) {
    if (delay_microseconds == 0)
        return "no pause between frames";
    return decimal_text(MICROSECONDS_PER_SECOND / static_cast<double>(delay_microseconds)) +
           " frames a second";
}

void change_density(LookOptions& look, double factor, ViewControls& controls) {
    // 0 is the demo's one spark a frame: at 80 columns, a density of 1.
    const double now = look.density > 0.0 ? look.density : 1.0;
    // The clamp keeps every result inside MIN_DENSITY and MAX_DENSITY, so a press at a limit
    // changes nothing but still sets the note. From 1.0, + twice gives 1.5625, shown as 1.56; -
    // gives 1.0 / 1.25 = 0.8.
    look.density = std::clamp(now * factor, MIN_DENSITY, MAX_DENSITY);
    controls.note = "density " + decimal_text(look.density);
}

void change_background(LookOptions& look, int step, ViewControls& controls) {
    // Index 5 with ] (step -8) clamps to 0; the note shows the clamped index, not the one asked
    // for.
    look.background_index = std::clamp(look.background_index + step, 0, MAX_BACKGROUND_INDEX);
    controls.note = "background " + std::to_string(look.background_index);
}

void change_pace(long& delay, bool faster, ViewControls& controls) {
    if (faster) {
        // Faster divides the delay by PACE_STEP but never below MIN_STEPPED_DELAY_MICROSECONDS:
        // 40000 becomes 32000, and 1000 stays 1000. A zero delay stays zero.
        if (delay > 0) {
            delay = std::max(static_cast<long>(std::lround(static_cast<double>(delay) / PACE_STEP)),
                             MIN_STEPPED_DELAY_MICROSECONDS);
        }
    } else {
        // Slower first lifts a zero delay to the minimum so that the multiplication moves it: 0
        // becomes 1250, 32000 becomes 40000. The result never passes MAX_DELAY_MICROSECONDS.
        delay = std::min(
            static_cast<long>(std::lround(
                static_cast<double>(std::max(delay, MIN_STEPPED_DELAY_MICROSECONDS)) * PACE_STEP)),
            MAX_DELAY_MICROSECONDS);
    }
    controls.note = pace_note(delay);
}

// Each keysym changes one piece of state. Keys not listed, q and Escape among them, fall to
// default and leave everything unchanged, the note included.
void apply_key(unsigned long keysym, ViewControls& controls, LookOptions& look, long& delay) {
    switch (keysym) {
        // No note: a held picture says it, and a note would be in it.
        case XK_space:
            controls.paused = !controls.paused;
            // Pausing and going on both drop any frame steps still queued, so earlier '.' presses
            // cannot move the rain later.
            controls.steps = 0;
            break;
        case XK_period:
        case XK_KP_Decimal:
            // On a running view, the first press only pauses it; each later press queues one more
            // frame.
            if (controls.paused)
                ++controls.steps;
            else
                controls.paused = true;
            break;
        case XK_Left:
            // Turns only add up here; they wait in turn_x and turn_y until the frame loop applies
            // them.
            controls.turn_y -= ARROW_TURN_UNITS;
            break;
        case XK_Right:
            controls.turn_y += ARROW_TURN_UNITS;
            break;
        case XK_Up:
            controls.turn_x -= ARROW_TURN_UNITS;
            break;
        case XK_Down:
            controls.turn_x += ARROW_TURN_UNITS;
            break;
        case XK_plus:
        case XK_equal:  // the + key without Shift on many layouts
        case XK_KP_Add:
            change_density(look, DENSITY_STEP, controls);
            break;
        case XK_minus:
        case XK_KP_Subtract:
            change_density(look, 1.0 / DENSITY_STEP, controls);
            break;
        case XK_bracketright:  // more contrast: a darker background
            change_background(look, -BACKGROUND_STEP, controls);
            break;
        case XK_bracketleft:
            change_background(look, BACKGROUND_STEP, controls);
            break;
        case XK_greater:
            change_pace(delay, true, controls);
            break;
        case XK_less:
            change_pace(delay, false, controls);
            break;
        case XK_f:
            // f and s set requests rather than toggling them, so two presses before a read still
            // leave a single request.
            controls.fullscreen = true;
            break;
        case XK_s:
            controls.save = true;
            break;
        case XK_h:
        case XK_question:
            controls.help = !controls.help;
            break;
        default:
            break;
    }
}

}  // namespace

// Keys go to apply_key. A press of the first button starts a drag and its release ends it. Motion
// turns the model only while a drag lasts, and other buttons are ignored.
void apply_input(const PresenterInput& input, int window_width, int window_height,
                 ViewControls& controls, LookOptions& look, long& delay_microseconds) {
    switch (input.kind) {
        case PresenterInput::Kind::key:
            apply_key(input.keysym, controls, look, delay_microseconds);
            break;
        case PresenterInput::Kind::button_press:
            if (input.button == POINTER_BUTTON) {
                controls.dragging = true;
                // The press point is where the first motion is measured from.
                controls.drag_x = input.x;
                controls.drag_y = input.y;
            }
            break;
        case PresenterInput::Kind::button_release:
            if (input.button == POINTER_BUTTON)
                controls.dragging = false;
            break;
        case PresenterInput::Kind::pointer_motion:
            if (controls.dragging) {
                // The pointer's way across the window, as a turn.
                controls.turn_y += DRAG_TURN_UNITS_PER_WINDOW *
                                   static_cast<float>(input.x - controls.drag_x) /
                                   static_cast<float>(std::max(window_width, 1));
                // Horizontal motion turns about y and vertical motion about x. In a
                // 1280-pixel-wide window, a 640-pixel move adds 128 * 640 / 1280 = 64 units, a
                // quarter turn. max(..., 1) keeps a zero-sized window from dividing by zero.
                controls.turn_x += DRAG_TURN_UNITS_PER_WINDOW *
                                   static_cast<float>(input.y - controls.drag_y) /
                                   static_cast<float>(std::max(window_height, 1));
                // Moving the reference point to this event makes the next motion add only its own
                // step, not the whole way since the press.
                controls.drag_x = input.x;
                controls.drag_y = input.y;
            }
            break;
    }
}

// Fixed text for the help overlay; it lists q and Escape, which apply_key does not handle.
std::vector<std::string> help_lines() {
    return {
        "shiprain-view keys",
        "",
        "Space      pause, go on",
        ".          one frame on (paused)",
        "arrows     turn the model",
        "drag       turn the model",
        "+ -        denser, sparser rain",
        "] [        more, less contrast",
        "> <        faster, slower",
        "f          fullscreen",
        "s          save the frame (PNG)",
        "h ?        these keys",
        "q Escape   quit",
    };
}
