// A window as the driver's output: the presenter opened, shown, fed and
// waited on, its input turned into the shared controls.
#include "window_output.h"

#include <X11/keysym.h>

namespace {

constexpr int POINTER_BUTTON = 1;  // the first (left) button drags
// The wheel's turns come as presses of buttons 4 (away) and 5 (toward).
constexpr int WHEEL_AWAY_BUTTON = 4;
constexpr int WHEEL_TOWARD_BUTTON = 5;
// Keysyms of the printable Latin-1 characters are their codes.
constexpr unsigned long FIRST_PRINTABLE_KEYSYM = 0x20;
constexpr unsigned long LAST_PRINTABLE_KEYSYM = 0x7e;

// Named keys (arrows, keypad plus, minus and point) map straight to controls; any other keysym
// goes to control_for_character only if it is printable, and everything else gives Control::none.
Control control_for_keysym(unsigned long keysym) {
    switch (keysym) {
        case XK_Left:
            return Control::turn_left;
        case XK_Right:
            return Control::turn_right;
        case XK_Up:
            return Control::turn_up;
        case XK_Down:
            return Control::turn_down;
        case XK_KP_Add:
            return Control::denser;
        case XK_KP_Subtract:
            return Control::sparser;
        case XK_KP_Decimal:
            return Control::step;
        default:
            break;
    }
    // In this range a keysym equals its character code, so for example XK_a (0x61) reaches
    // control_for_character as 'a'.
    if (keysym >= FIRST_PRINTABLE_KEYSYM && keysym <= LAST_PRINTABLE_KEYSYM)
        return control_for_character(static_cast<int>(keysym));
    return Control::none;
}

}  // namespace

Control control_for_window_input(const PresenterInput& input, int width, int height,
                                 FrameControls& controls) {
    switch (input.kind) {
        case PresenterInput::Kind::key:
            return control_for_keysym(input.keysym);
        case PresenterInput::Kind::button_press:
            // Only the left button and the two wheel buttons count; a press of any other button
            // falls through to Control::none.
            if (input.button == POINTER_BUTTON)
                press_pointer(controls, input.x, input.y);
            else if (input.button == WHEEL_AWAY_BUTTON)
                return Control::zoom_in;
            else if (input.button == WHEEL_TOWARD_BUTTON)
                return Control::zoom_out;
            break;
        case PresenterInput::Kind::button_release:
            if (input.button == POINTER_BUTTON)
                release_pointer(controls);
            break;
        case PresenterInput::Kind::pointer_motion:
            move_pointer(controls, input.x, input.y, width, height);
            break;
    }
    return Control::none;
}

// Keeps a copy of the colours, so connect() and restyle() can hand them to the presenter later.
void WindowOutput::prepare(const PALETTE palette) {
    for (int i = 0; i < PAL_SIZE; ++i)
        palette_[i] = palette[i];
}

void WindowOutput::restyle(const PALETTE palette, const FrameLook&) {
    // The presenter's set_palette also marks everything for repainting, so the next present
    // converts the whole frame in the new colours.
    prepare(palette);
    std::string reason;
    if (!presenter_.set_palette(palette_, reason))
        fail(reason);
}

void WindowOutput::connect() {
    // Opens with the colours that prepare() stored; until prepare() runs, `palette_` is all zeros.
    std::string reason;
    if (!presenter_.open(target_, palette_, reason))
        fail(reason);
}

OutputSize WindowOutput::size() const {
    return {presenter_.width(), presenter_.height(), true};
}

void WindowOutput::open(Demo&, const FrameLook&) {
    presenter_.show();
}

void WindowOutput::present(const ComposedFrame& frame, FrameControls& controls) {
    presenter_.present(shown_frame(frame, controls), frame.scale);
}

bool WindowOutput::wait(DriverClock::time_point deadline, bool wake_on_input,
                        FrameControls& controls, LookOptions& look, long& delay_microseconds) {
    // Events are handled once more after the wait, so anything that arrived as the deadline passed
    // is still read.
    presenter_.wait_for_events(deadline, wake_on_input);
    presenter_.handle_events();
    // A quit is checked before a lost window, so closing the window ends the loop without fail().
    if (presenter_.quit_requested())
        return false;
    if (presenter_.window_gone())
        fail(presenter_.gone_reason());
    for (const PresenterInput& input : presenter_.take_input()) {
        // Pointer events use the presenter's current size, which is clipped to the screen.
        apply_control(
            control_for_window_input(input, presenter_.width(), presenter_.height(), controls),
            controls, look, delay_microseconds);
    }
    if (controls.fullscreen) {
        presenter_.toggle_fullscreen();
        // The request is cleared once acted on, so each fullscreen request toggles the window only
        // once.
        controls.fullscreen = false;
    }
    return true;
}
