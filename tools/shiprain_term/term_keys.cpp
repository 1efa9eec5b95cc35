// ncurses' key codes to controls. Knows nothing of what a control does.
#include "term_keys.h"

#include <curses.h>

namespace {

constexpr int KEY_ESCAPE_CODE = 27;
constexpr int KEY_CTRL_C = 3;

}  // namespace

Control control_for_terminal_key(int key) {
    switch (key) {
        case KEY_ESCAPE_CODE:
        case KEY_CTRL_C:
            return Control::quit;
        case KEY_LEFT:
            return Control::turn_left;
        case KEY_RIGHT:
            return Control::turn_right;
        case KEY_UP:
            return Control::turn_up;
        case KEY_DOWN:
            return Control::turn_down;
        default:
            return control_for_character(key);
    }
}
