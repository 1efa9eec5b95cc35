// The window's icon and process id as properties; see the header.
#include "util/x11_window_identity.h"

#include <X11/Xatom.h>
#include <unistd.h>

#include <vector>

#include "util/window_icon.h"

namespace {

// A window property of 32-bit items, as Xlib counts them (a long each).
constexpr int PROPERTY_FORMAT_32 = 32;

}  // namespace

void describe_window_to_desktop(Display* display, Window window) {
    const WindowIconData icon = window_icon_data();
    const std::vector<long> cardinals(icon.cardinals, icon.cardinals + icon.count);
    const long pid = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL,
                    PROPERTY_FORMAT_32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(cardinals.data()),
                    static_cast<int>(cardinals.size()));
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL,
                    PROPERTY_FORMAT_32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
}
