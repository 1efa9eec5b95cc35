// What the screensaver's end-to-end tests need beside the harness: the
// saver's command and a window of the test's own for it to draw into.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "e2e/harness.h"

namespace e2e {

// A window id as the saver's --window-id and its messages write it: "0x1a00005".
std::string hex_window_id(unsigned long window);

// The saver with `arguments`, on `display`.
std::vector<std::string> saver_command(const std::vector<std::string>& arguments);

// A mapped window made by the test on its own connection, filled with a
// colour of its own (pure blue), as a screensaver or a settings preview
// makes one; destroyed with the object.
class TestWindow {
  public:
    TestWindow(const std::string& display, int x, int y, int width, int height);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    unsigned long id() const { return window_; }
    std::string hex_id() const;
    void resize(int width, int height);
    // Whether another client may take the keyboard, the pointer and the
    // window's button presses (which only one client at a time may
    // select): all fail if the saver took them.
    bool keyboard_and_pointer_free();

  private:
    Display* connection_ = nullptr;
    Window window_ = 0;
};

}  // namespace e2e
