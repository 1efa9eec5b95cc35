// The controls' steps: what each key changes, by how much, within which
// limits. Knows no window, terminal or keysym.
#include "frame_controls.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "frontend_options.h"
#include "view_turning.h"

namespace {

// Divided by a frame delay in pace_note to give frames a second.
constexpr double MICROSECONDS_PER_SECOND = 1e6;

// Rounds to hundredths first, then prints the shortest text std::to_chars gives for that value, so
// 2.44140625 becomes 2.44 and prints "2.44", and 1.0 prints "1".
std::string decimal_text(double value) {
    char text[32];
    // Two decimals at most: 1.25 steps give 2.44140625 and the like.
    const double rounded = std::round(value * 100.0) / 100.0;
    const auto result = std::to_chars(text, text + sizeof text, rounded);
    return std::string(text, result.ptr);
}

// Turns a delay into a rate: 40000 microseconds gives 1e6 / 40000 = 25, "25 frames a second". A
// delay of 0 has its own wording and is never divided by.
std::string pace_note(long delay_microseconds) {
    if (delay_microseconds == 0)
        return "no pause between frames";
    return decimal_text(MICROSECONDS_PER_SECOND / static_cast<double>(delay_microseconds)) +
           " frames a second";
}

// Density multiplies by the step either way. A current 0 counts as 1, so the first + from 0 gives
// 1.25 and the first - gives 0.8. The result is clamped to MIN_DENSITY..MAX_DENSITY.
void change_density(LookOptions& look, double factor, FrameControls& controls) {
    // 0 is the demo's one spark a frame: at 80 columns, a density of 1.
    const double now = look.density > 0.0 ? look.density : 1.0;
    look.density = std::clamp(now * factor, MIN_DENSITY, MAX_DENSITY);
    controls.note = "density " + decimal_text(look.density);
}

// Adds the signed step and clamps to 0..MAX_BACKGROUND_INDEX. From index 4, one ] (step -8) gives
// 0, and further presses stay at 0.
void change_background(LookOptions& look, int step, FrameControls& controls) {
    look.background_index = std::clamp(look.background_index + step, 0, MAX_BACKGROUND_INDEX);
    controls.note = "background " + std::to_string(look.background_index);
}

// Faster divides the delay by PACE_STEP, rounded and kept at least MIN_STEPPED_DELAY_MICROSECONDS:
// 40000 gives 32000, and 1100 gives 880, raised to 1000. A delay of 0 stays 0, and faster never
// reaches 0 from above. Slower starts from at least 1000, so 0 gives 1250, and it is capped at
// MAX_DELAY_MICROSECONDS.
void change_pace(long& delay, bool faster, FrameControls& controls) {
    if (faster) {
        if (delay > 0) {
            delay = std::max(static_cast<long>(std::lround(static_cast<double>(delay) / PACE_STEP)),
                             MIN_STEPPED_DELAY_MICROSECONDS);
        }
    } else {
        delay = std::min(
            static_cast<long>(std::lround(
                static_cast<double>(std::max(delay, MIN_STEPPED_DELAY_MICROSECONDS)) * PACE_STEP)),
            MAX_DELAY_MICROSECONDS);
    }
    controls.note = pace_note(delay);
}

}  // namespace

// Arrow turns never come from here; only these characters map. Uppercase letters other than Q give
// Control::none.
Control control_for_character(int character) {
    switch (character) {
        case ' ':
            return Control::pause;
        case '.':
            return Control::step;
        case '+':
        case '=':  // the + key without Shift on many layouts
            return Control::denser;
        case '-':
            return Control::sparser;
        case ']':
            return Control::more_contrast;
        case '[':
            return Control::less_contrast;
        case '>':
            return Control::faster;
        case '<':
            return Control::slower;
        case 'f':
            return Control::fullscreen;
        case 's':
            return Control::save;
        case 'h':
        case '?':
            return Control::help;
        case 'c':
            return Control::next_color;
        case 'g':
            return Control::next_glyphs;
        case 'z':
            return Control::zoom_in;
        case 'x':
            return Control::zoom_out;
        case 'r':
            return Control::reset_view;
        case 'q':
        case 'Q':
            return Control::quit;
        default:
            return Control::none;
    }
}

// Changes only state: the flags it raises are read by the frame loop. Density, background, pace,
// colour, glyphs, zoom and reset also leave a note describing the new value.
void apply_control(Control control, FrameControls& controls, LookOptions& look, long& delay) {
    switch (control) {
        case Control::none:
            break;
        case Control::quit:
            controls.quit = true;
            break;
        // No note: a held picture says it, and a note would be in it.
        case Control::pause:
            // Any queued steps are dropped on either toggle, so pausing again never replays old
            // presses.
            controls.paused = !controls.paused;
            controls.steps = 0;
            break;
        // While running, the first press only pauses; each later press queues one frame. Running,
        // then ". . ." gives a pause and 2 steps.
        case Control::step:
            if (controls.paused)
                ++controls.steps;
            else
                controls.paused = true;
            break;
        // Arrow presses add ARROW_TURN_UNITS to the pending turn. Presses between frames add up,
        // and the frame loop applies the total and zeroes it.
        case Control::turn_left:
            controls.turn_y -= ARROW_TURN_UNITS;
            break;
        case Control::turn_right:
            controls.turn_y += ARROW_TURN_UNITS;
            break;
        case Control::turn_up:
            controls.turn_x -= ARROW_TURN_UNITS;
            break;
        case Control::turn_down:
            controls.turn_x += ARROW_TURN_UNITS;
            break;
        case Control::denser:
            change_density(look, DENSITY_STEP, controls);
            break;
        case Control::sparser:
            change_density(look, 1.0 / DENSITY_STEP, controls);
            break;
        // More contrast lowers the background index, which the header calls a darker background.
        case Control::more_contrast:
            change_background(look, -BACKGROUND_STEP, controls);
            break;
        case Control::less_contrast:
            change_background(look, BACKGROUND_STEP, controls);
            break;
        case Control::faster:
            change_pace(delay, true, controls);
            break;
        case Control::slower:
            change_pace(delay, false, controls);
            break;
        case Control::fullscreen:
            controls.fullscreen = true;
            break;
        case Control::save:
            controls.save = true;
            break;
        case Control::help:
            controls.help = !controls.help;
            break;
        // The note reads look.color after next_color_theme has changed it, so it names the new
        // theme.
        case Control::next_color:
            next_color_theme(look);
            controls.note = "colour " + look.color;
            break;
        case Control::next_glyphs:
            next_glyph_set(look);
            controls.note = "glyphs " + look.glyphs;
            break;
        // zoom_by may limit the zoom, so the note prints look.zoom as it stands afterwards, not
        // the requested factor.
        case Control::zoom_in:
            zoom_by(look, ZOOM_STEP);
            controls.note = "zoom " + decimal_text(look.zoom);
            break;
        case Control::zoom_out:
            zoom_by(look, 1.0 / ZOOM_STEP);
            controls.note = "zoom " + decimal_text(look.zoom);
            break;
        // Only raised here; the frame loop resets the view and lowers it again.
        case Control::reset_view:
            controls.reset_view = true;
            controls.note = "view reset";
            break;
    }
}

// The press point is where the first move measures from.
void press_pointer(FrameControls& controls, int x, int y) {
    controls.dragging = true;
    controls.drag_x = x;
    controls.drag_y = y;
}

void release_pointer(FrameControls& controls) {
    controls.dragging = false;
}

// Horizontal travel turns about y and vertical travel about x, each scaled by the output's side.
// Width 800 and x moved by 400 gives 128 * 400 / 800 = 64 units, a quarter turn. Sides below 1
// count as 1, so a zero size never divides by zero.
void move_pointer(FrameControls& controls, int x, int y, int width, int height) {
    if (!controls.dragging)
        return;
    // The pointer's way across the output, as a turn.
    controls.turn_y += DRAG_TURN_UNITS_PER_WINDOW * static_cast<float>(x - controls.drag_x) /
                       static_cast<float>(std::max(width, 1));
    controls.turn_x += DRAG_TURN_UNITS_PER_WINDOW * static_cast<float>(y - controls.drag_y) /
                       static_cast<float>(std::max(height, 1));
    // Each move then adds only its own distance since the last one.
    controls.drag_x = x;
    controls.drag_y = y;
}
