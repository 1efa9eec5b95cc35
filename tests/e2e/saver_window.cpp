// The saver's end-to-end helpers: a test window on its own connection and
// the look of rain in a screenshot.
#include "e2e/saver_window.h"

#include <cstdio>
#include <thread>

#ifndef SHIPRAIN_SAVER_EXE
#error "SHIPRAIN_SAVER_EXE must name the saver"
#endif

namespace e2e {

namespace {
constexpr unsigned long TEST_WINDOW_COLOR = 0x0000ff;  // pure blue: the saver never draws it
constexpr auto RAIN_POLL = std::chrono::milliseconds(200);
}  // namespace

std::vector<std::string> saver_command(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {SHIPRAIN_SAVER_EXE};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

TestWindow::TestWindow(const std::string& display, int x, int y, int width, int height) {
    connection_ = XOpenDisplay(display.c_str());
    if (connection_ == nullptr)
        return;
    window_ = XCreateSimpleWindow(connection_, DefaultRootWindow(connection_), x, y,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0,
                                  TEST_WINDOW_COLOR);
    XMapWindow(connection_, window_);
    XSync(connection_, False);
}

TestWindow::~TestWindow() {
    if (connection_ != nullptr)
        XCloseDisplay(connection_);  // the window goes with its connection
}

std::string TestWindow::hex_id() const {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window_);
    return text;
}

void TestWindow::resize(int width, int height) {
    XResizeWindow(connection_, window_, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    XSync(connection_, False);
}

namespace {
int refused_selection = 0;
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
    refused_selection = 0;
    XErrorHandler previous = XSetErrorHandler(note_refusal);
    XSelectInput(connection_, window_, ButtonPressMask);
    XSync(connection_, False);
    XSelectInput(connection_, window_, NoEventMask);
    XSync(connection_, False);
    XSetErrorHandler(previous);
    return keyboard == GrabSuccess && pointer == GrabSuccess && refused_selection == 0;
}

int green_pixels(const Screenshot& shot, int x, int y, int width, int height) {
    int count = 0;
    for (int row = y; row < y + height && row < shot.height; ++row) {
        for (int column = x; column < x + width && column < shot.width; ++column) {
            const Rgb& pixel = shot.at(column, row);
            count += pixel.r == 0 && pixel.b == 0 && pixel.g > 0;
        }
    }
    return count;
}

int other_pixels(const Screenshot& shot, int x, int y, int width, int height) {
    int count = 0;
    for (int row = y; row < y + height && row < shot.height; ++row) {
        for (int column = x; column < x + width && column < shot.width; ++column) {
            const Rgb& pixel = shot.at(column, row);
            count += pixel.r != 0 || pixel.b != 0;
        }
    }
    return count;
}

bool wait_for_rain(const std::string& display, int x, int y, int width, int height, int columns,
                   int rows, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const Screenshot shot = take_screenshot(display);
        bool every_tile = shot.width > 0;
        for (int row = 0; row < rows && every_tile; ++row) {
            for (int column = 0; column < columns && every_tile; ++column) {
                every_tile =
                    green_pixels(shot, x + column * width / columns, y + row * height / rows,
                                 width / columns, height / rows) > 0;
            }
        }
        if (every_tile)
            return true;
        std::this_thread::sleep_for(RAIN_POLL);
    }
    return false;
}

}  // namespace e2e
