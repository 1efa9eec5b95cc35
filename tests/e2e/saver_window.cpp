// The saver's end-to-end helpers: its command and a test window on its own
// connection.
#include "e2e/saver_window.h"

#include <cstdio>

#ifndef SHIPRAIN_SAVER_EXE
#error "SHIPRAIN_SAVER_EXE must name the saver"
#endif

namespace e2e {

namespace {
constexpr unsigned long TEST_WINDOW_COLOR = 0x0000ff;  // pure blue: the saver never draws it
}  // namespace

// The "%lx" format gives lowercase hex with no padding, so 27262981 becomes "0x1a00005".
std::string hex_window_id(unsigned long window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}

// The executable comes first, then `arguments` in order; with no arguments the command is the
// executable alone.
std::vector<std::string> saver_command(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {SHIPRAIN_SAVER_EXE};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

TestWindow::TestWindow(const std::string& display, int x, int y, int width, int height) {
    connection_ = XOpenDisplay(display.c_str());
    // If the display cannot be opened, the object keeps a null connection and window id 0, and the
    // destructor does nothing.
    if (connection_ == nullptr)
        return;
    window_ = XCreateSimpleWindow(connection_, DefaultRootWindow(connection_), x, y,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0,
                                  TEST_WINDOW_COLOR);
    XMapWindow(connection_, window_);
    // The sync makes the window exist and be mapped on the server before its id is handed to the
    // saver.
    XSync(connection_, False);
}

TestWindow::~TestWindow() {
    if (connection_ != nullptr)
        XCloseDisplay(connection_);  // the window goes with its connection
}

std::string TestWindow::hex_id() const {
    return hex_window_id(window_);
}

void TestWindow::resize(int width, int height) {
    XResizeWindow(connection_, window_, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    XSync(connection_, False);
}

namespace {
int refused_selection = 0;
// Counts only BadAccess, which is what the server answers a second client selecting button
// presses. Returning 0 lets the test go on.
int note_refusal(Display*, XErrorEvent* error) {
    if (error->error_code == BadAccess)
        ++refused_selection;
    return 0;
}
}  // namespace

bool TestWindow::keyboard_and_pointer_free() {
    const Window root = DefaultRootWindow(connection_);
    const int keyboard =
        XGrabKeyboard(connection_, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    const int pointer = XGrabPointer(connection_, root, False, ButtonPressMask, GrabModeAsync,
                                     GrabModeAsync, None, None, CurrentTime);
    XUngrabKeyboard(connection_, CurrentTime);
    XUngrabPointer(connection_, CurrentTime);
    // The counter is shared by the whole file, so it is cleared before each check.
    refused_selection = 0;
    XErrorHandler previous = XSetErrorHandler(note_refusal);
    XSelectInput(connection_, window_, ButtonPressMask);
    // The sync makes any refusal arrive while note_refusal is installed.
    XSync(connection_, False);
    // The selection is dropped again, so this client does not keep button presses from the saver.
    XSelectInput(connection_, window_, NoEventMask);
    XSync(connection_, False);
    XSetErrorHandler(previous);
    return keyboard == GrabSuccess && pointer == GrabSuccess && refused_selection == 0;
}

}  // namespace e2e
