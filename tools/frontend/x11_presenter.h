// Showing the 8-bit frame in an X window the library did not create: the
// root window, a window another program hands over (a screensaver's), or a
// window of our own. The frame is converted through the palette into an
// image in the window's own pixel format and copied over shared memory
// (MIT-SHM), only the cells that changed since the previous frame. A lost
// display ends the process with one line (util/fatal_error.h). Built only
// where the X libraries are; the demo does not use it.
#pragma once

#include <allegro.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// Where the frames go.
struct PresenterTarget {
    enum class Kind { own_window, root_window, given_window };
    Kind kind = Kind::own_window;
    unsigned long window_id = 0;  // for given_window
    // Own window only: its size and place, or the whole screen undecorated.
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    bool fullscreen = false;
    // Both parts of WM_CLASS, so a desktop matches it to its entry, and
    // the title unless `window_title` gives another (UTF-8).
    std::string window_name;
    std::string window_title;
    // Own window only: its keys and pointer are handed to the program
    // (take_input) besides the keys that end it.
    bool takes_input = false;
};

// X measures windows in 16 signed bits.
constexpr int MAX_WINDOW_SIDE_PX = 32767;

// X's own geometry syntax for a window of our own: WxH, WxH+X+Y or +X+Y;
// sizes 1 to MAX_WINDOW_SIDE_PX, places from the top left only. What is
// given goes into `target`; false when the text will not do.
bool parse_window_geometry(const std::string& text, PresenterTarget& target);

// A key or the pointer in a window of our own that takes input.
struct PresenterInput {
    enum class Kind { key, button_press, button_release, pointer_motion };
    Kind kind = Kind::key;
    // key: the X keysym of the key as typed, Shift and the layout applied
    // ('<' is XK_less, '+' XK_plus: X11/keysym.h names them).
    unsigned long keysym = 0;
    // The pointer's place in window pixels; the button pressed or released.
    int x = 0;
    int y = 0;
    int button = 0;
};

class X11Presenter {
  public:
    X11Presenter();
    ~X11Presenter();
    X11Presenter(const X11Presenter&) = delete;
    X11Presenter& operator=(const X11Presenter&) = delete;

    // Connects to $DISPLAY and finds or creates the target window (not yet
    // shown) and an image of its size. False with `reason` set when any of
    // that fails. `palette` maps the frame's indices to colours, converted
    // as the library converts them.
    bool open(const PresenterTarget& target, const PALETTE palette, std::string& reason);

    // Maps a window of our own; nothing for a given window.
    void show();

    // The size of the frames to present: the window's, as last reported by
    // the server, but no larger than the screen's.
    int width() const;
    int height() const;

    // The connection's file descriptor, to wait on between frames.
    int connection_fd() const;

    // Reads every event that has arrived, without blocking. Afterwards:
    // a new size may be in width() and height(); quit_requested() and
    // window_gone() say whether the program should end.
    void handle_events();

    // Escape, q or the close button in our own window.
    bool quit_requested() const;

    // The keys and pointer events of our own window since the last call,
    // oldest first (none unless the target takes input).
    std::vector<PresenterInput> take_input();
    bool input_waiting() const;

    // Sleeps until `deadline`, handling the window's events as they come;
    // back early when the program should end, or when a key or the pointer
    // came and `wake_on_input`.
    void wait_for_events(std::chrono::steady_clock::time_point deadline, bool wake_on_input);

    // Asks the window manager to switch our own window between fullscreen
    // and its size before (_NET_WM_STATE); without one nothing happens.
    void toggle_fullscreen();
    // The target window was destroyed, or a request on it failed.
    bool window_gone() const;
    // The one-line reason for window_gone().
    std::string gone_reason() const;

    // Shows `frame`, an 8-bit bitmap of (width() / scale) x (height() /
    // scale) pixels, each pixel a scale x scale block from the top left;
    // what is left at the right and the bottom, less than a block, is
    // black. A frame of another size (a resize not yet followed) is not
    // shown.
    void present(const BITMAP* frame, int scale = 1);

    // New colours for the frame's indices; the next frame is shown whole.
    bool set_palette(const PALETTE palette, std::string& reason);

    // Returns once the server has read every frame presented so far (or
    // the window is gone).
    void wait_until_shown();

    // Everything Xlib's, kept out of this header.
    struct State;

  private:
    std::unique_ptr<State> state_;
};
