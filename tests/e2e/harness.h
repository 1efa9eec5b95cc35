// A small harness for driving the real demo: its own Xvfb server, the demo
// as a child process, xdotool for keys, screenshots read from the server
// with Xlib, and a real window manager (openbox) where a test needs one.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/display_modes.h"
#include "support/test_files.h"

namespace e2e {

// An Xvfb server on a display number it picks itself, with one screen of
// `screen` (WxHxDEPTH); stopped on destruction.
class XServer {
  public:
    // `screen` as Xvfb's -screen takes it; `options` go on Xvfb's command
    // line too (e.g. {"-cc", "5"} for a DirectColor default visual).
    explicit XServer(const std::string& screen = "1024x768x24",
                     const std::vector<std::string>& options = {});
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool running() const { return pid_ > 0 && !display_.empty(); }
    const std::string& display() const { return display_; }

    // Ends the server (SIGTERM) and waits for it, as when a desktop session
    // ends under its programs.
    void stop();

  private:
    pid_t pid_ = -1;
    std::string display_;
};

struct Rgb {
    unsigned char r, g, b;
};

struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;  // row-major
    const Rgb& at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The mode dialog's window, and the mode it offers preset.
constexpr int DIALOG_WIDTH = DIALOG_WINDOW_WIDTH;
constexpr int DIALOG_HEIGHT = DIALOG_WINDOW_HEIGHT;
constexpr int PRESET_WIDTH = PRESET_MODE_WIDTH;
constexpr int PRESET_HEIGHT = PRESET_MODE_HEIGHT;

// The palette maps index i to green (i >> 2) of 63, which the X server
// shows as about 4 * (i >> 2) of 255. The rain over the background can reach
// index 127 at most (254 * 128 >> 8), 124 of 255 on screen; only the
// model's shading gives index 128 and above, 129 and above on screen.
constexpr int MODEL_ONLY_GREEN = 128;

// Variables set for the program on top of the test's own environment:
// name, value.
using Environment = std::vector<std::pair<std::string, std::string>>;

// A program under test as a child process, started in `working_dir` on
// `display` (empty: no DISPLAY at all): the demo, unless a command names
// another (the launcher, the saver, the screensaver daemon).
class ChildProgram {
  public:
    ChildProgram(const std::string& working_dir, const std::string& display,
                 const Environment& environment = {});
    // `command` is the program's path and its arguments.
    ChildProgram(const std::vector<std::string>& command, const std::string& working_dir,
                 const std::string& display, const Environment& environment = {});
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // Waits up to `limit` for the process to end; true if it did. Its exit
    // status is then in exit_status() (-1000 - signal if killed by one),
    // and waitpid's whole status in wait_status().
    bool wait_for_exit(std::chrono::milliseconds limit);
    int exit_status() const { return status_; }
    int wait_status() const { return wait_status_; }
    std::string stderr_text() const;
    std::string stdout_text() const;

    // Sends `signal_number` to the demo, while it runs.
    void send_signal(int signal_number) const;

    // Its process id; -1 once it has ended and been waited for.
    pid_t pid() const { return pid_; }
    // The id it ran under, also once it has ended (what the kernel still
    // names it by, e.g. as the creator of a shared memory segment), and
    // the second it was started in.
    pid_t started_pid() const { return started_pid_; }
    time_t started_at() const { return started_at_; }

    // Its resident memory (VmRSS in /proc/<pid>/status) in KiB; -1 when
    // that cannot be read, e.g. once it has ended.
    long resident_kib() const;

  private:
    TempDir stderr_dir_;
    pid_t pid_ = -1;
    pid_t started_pid_ = -1;
    time_t started_at_ = 0;
    int status_ = -1;
    int wait_status_ = 0;
    std::string stderr_path_;
    std::string stdout_path_;
};

// System V shared memory segments `program` made that are still there
// after it ended, waiting up to `limit` for them to go: the X server lets
// go of a client's segments once it has seen the client leave, and a
// segment marked for removal then disappears; one that was not stays,
// unattached, until the machine restarts.
int shared_memory_left_by(const ChildProgram& program, std::chrono::milliseconds limit);

// The permission bits (e.g. 0600) of every System V shared memory segment
// `program` made that is there now.
std::vector<int> shared_memory_modes_of(const ChildProgram& program);

// openbox, managing the windows of `display` until destruction. It closes a
// window the way a desktop does, with the WM_DELETE_WINDOW message.
class WindowManager {
  public:
    explicit WindowManager(const std::string& display);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // True once it has taken over the display.
    bool running() const { return running_; }

  private:
    pid_t pid_ = -1;
    bool running_ = false;
};

// Runs a shell command with DISPLAY set; returns its standard output.
std::string run_on_display(const std::string& display, const std::string& command);

// Every wait below is bounded by its `limit` and asks the X server itself
// (on a connection of its own) as soon as the server reports a change of
// windows, and every 25 ms for what it does not report (a client drawing):
// no wait is a fixed pause, and none outlasts what it waits for by more.

// The id of the demo's (or the saver's own) window, named "shiprain",
// once it exists with the given size (0 when it has not appeared within
// `limit`).
unsigned long wait_for_window(const std::string& display, int width, int height,
                              std::chrono::milliseconds limit);

// The same for a window titled `name` (the viewer's: "rocket.obj -
// shiprain-view").
unsigned long wait_for_window_named(const std::string& display, const std::string& name, int width,
                                    int height, std::chrono::milliseconds limit);

// The mode dialog's window once it is on screen and its white-on-black
// text has been drawn, so keys sent now reach it (0 when that has not
// happened within `limit`).
unsigned long wait_for_mode_dialog(const std::string& display, std::chrono::milliseconds limit);

// Until `window` shows something other than `before` (a mode list filled
// again, say); false after `limit`.
bool wait_for_window_change(const std::string& display, unsigned long window,
                            const Screenshot& before, std::chrono::milliseconds limit);

// Until every one of `rows` x `columns` tiles of the screen's rectangle
// holds green; false after `limit`.
bool wait_for_rain(const std::string& display, int x, int y, int width, int height, int columns,
                   int rows, std::chrono::milliseconds limit);

// Presses Return in the mode dialog `dialog`, then waits for the demo's
// preset window and for rain over every part of it. Returns that window,
// or 0 with `failure` saying what did not come.
unsigned long accept_preset_mode(const std::string& display, unsigned long dialog,
                                 std::string& failure);

// Cells (8 x 8) of the demo's preset window showing the model's shading in
// any of `pictures` screenshots 50 ms apart, the readout's corner (12 x 2
// cells at the top left) left out; numbered row by row.
std::set<int> model_cells(const std::string& display, int pictures);

// Pixels of `shot` in the rectangle that are rain: green, or green mixed
// with white (the green theme's heads).
int green_pixels(const Screenshot& shot, int x, int y, int width, int height);

// Pixels in the rectangle that are neither black nor rain.
int other_pixels(const Screenshot& shot, int x, int y, int width, int height);

// Focuses the window (there is no window manager) and waits until it has
// the focus, then runs one xdotool keyboard command on it, e.g. "key
// Return" or "keydown Escape".
void send_keys(const std::string& display, unsigned long window, const std::string& command);

// Focuses the window and types `key` (pressed, then released).
void press_key(const std::string& display, unsigned long window, const std::string& key);

// The whole screen, or only `window`'s contents when one is given, as the
// server holds them now; empty when the window is not on screen.
Screenshot take_screenshot(const std::string& display, unsigned long window = 0);

// A picture file (PNG, ...) as ImageMagick reads it, transparent parts
// shown on black; empty when it cannot be read.
Screenshot read_picture(const std::string& path);

// The picture file's opacity as a grey picture: 0 transparent, 255 opaque.
Screenshot read_opacity(const std::string& path);

// The icon a window hands the window manager in its WM_HINTS (the pixmap
// and its mask), as Xlib reads them back from the server. Empty when the
// window names no icon.
struct WindowIcon {
    Screenshot picture;
    std::vector<bool> shown;  // the mask, row-major: false where it is transparent
};
WindowIcon window_icon(const std::string& display, unsigned long window);

// The 32-bit items of the window's property `name` (CARDINAL: _NET_WM_PID,
// _NET_WM_ICON), as Xlib reads them back; empty when it has none.
std::vector<unsigned long> window_cardinals(const std::string& display, unsigned long window,
                                            const std::string& name);

// Checks the window's _NET_WM_ICON, the icon current docks and taskbars
// show, against the icon's pictures the package installs
// (tools/package/icon/shiprain-N.png): each size it carries must be one of
// them, pixel for pixel and as transparent, and 16, 32 and 48 must be
// there. Empty when it is so, else what is wrong.
std::string net_icon_mismatch(const std::string& display, unsigned long window);

// Asks the window manager to close `window` (wmctrl -c), as its close
// button does.
void close_window(const std::string& display, unsigned long window);

// Has the server drop the connection of the client that made `window`
// (XKillClient through xkill), as a desktop's force quit does.
void kill_client(const std::string& display, unsigned long window);

// Destroys `window` from another connection, under its owner's feet.
void destroy_window(const std::string& display, unsigned long window);

// A 3D Studio ASCII model of 300 small objects, more than the demo keeps:
// the loader writes a note on standard error as it reads it. A front end
// started with standard error closed must not write that note into its
// display connection.
std::string model_with_a_loader_note();

}  // namespace e2e
