// What the keys and the pointer of a front end that takes input (the
// viewer's window, the terminal) do, apart from any window, terminal or
// frame: each output turns its own keys into a Control, and one function
// here applies a Control to the state the frame loop reads, the look and
// the pace. One set of steps for every front end. A new key that changes
// the look (a colour theme, a glyph set) is a Control, a character in
// control_for_character and a case in apply_control.
#pragma once

#include <string>

// The look's options (frontend_options.h). Not included: this header is
// also read beside ncurses, whose names clash with the graphics library's.
struct LookOptions;

// What a key asks for.
enum class Control {
    none,
    quit,
    pause,  // pause, or go on
    step,   // one frame on (pausing first)
    turn_left,
    turn_right,
    turn_up,
    turn_down,
    denser,
    sparser,
    more_contrast,  // a darker background
    less_contrast,
    faster,
    slower,
    fullscreen,
    save,         // the frame as a picture
    help,         // the keys shown, or hidden
    next_color,   // the next colour theme
    next_glyphs,  // the next glyph set
    zoom_in,
    zoom_out,
    reset_view,  // the turning and the zoom as they started
};

// Turning by hand, in the library's angle units (256 a turn): an arrow key
// turns a sixty-fourth of a turn; a drag across the whole window half a turn.
constexpr float ARROW_TURN_UNITS = 4.0f;
constexpr float DRAG_TURN_UNITS_PER_WINDOW = 128.0f;
// Each press of ] or [ moves the background's shade by this much.
constexpr int BACKGROUND_STEP = 8;
// Each press of + or - multiplies or divides the density by this; > and <
// the frame rate.
constexpr double DENSITY_STEP = 1.25;
constexpr double PACE_STEP = 1.25;
// The shortest pause < starts from when there was none, and the shortest
// > leaves (1000 frames a second).
constexpr long MIN_STEPPED_DELAY_MICROSECONDS = 1000;

// The state the controls change and the frame loop reads.
struct FrameControls {
    bool quit = false;
    bool paused = false;
    int steps = 0;        // frames to step on while paused
    float turn_x = 0.0f;  // angle units to add by hand, not yet applied
    float turn_y = 0.0f;
    bool help = false;        // the keys shown over the rain
    bool save = false;        // the frame is to be saved
    bool fullscreen = false;  // fullscreen is to be switched
    bool reset_view = false;  // the model's turn is to go back to its start
    std::string note;         // what the last key changed, to show for a moment; empty: nothing new
    bool dragging = false;
    int drag_x = 0, drag_y = 0;
};

// The control of a key that every output reads as the character typed
// (a window's keysyms of printable characters are their codes): Space, '.',
// + = -, ] [, > <, c, g, z x, r, f, s, h ?, q. Control::none for any other.
Control control_for_character(int character);

// Applies `control` to the controls, the look and the pace.
void apply_control(Control control, FrameControls& controls, LookOptions& look,
                   long& delay_microseconds);

// The pointer: a drag with the first button turns the model by its way
// across an output of `width` x `height` pixels.
void press_pointer(FrameControls& controls, int x, int y);
void release_pointer(FrameControls& controls);
void move_pointer(FrameControls& controls, int x, int y, int width, int height);
