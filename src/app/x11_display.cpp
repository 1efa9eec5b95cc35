// The window's name and icon as the desktop sees them, and Xlib's
// process-wide handlers. Xlib calls the handlers on whatever thread met the
// error, usually the library's input thread and often while another thread
// holds the library's X lock, so the only way out is _exit: no atexit
// teardown, no lock taken, no call back into the library.
#include "app/x11_display.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xext.h>
#include <allegro.h>
#include <unistd.h>
#include <xalleg.h>

#include <chrono>

#include "util/fatal_error.h"
#include "util/x11_window_identity.h"

// The library's icon for the windows it opens, as XPM data. The manual
// documents it, but no header declares it.
extern "C" void* allegro_icon;

namespace {

// The 48-pixel shiprain icon, rendered from the project's drawing by
// scripts/make_icon.sh.
#include "app/shiprain_icon.xpm"

// The desktop entry's StartupWMClass names the same class.
constexpr char WINDOW_CLASS[] = "shiprain";

XErrorHandler xlib_error_handler = nullptr;

constexpr auto WINDOW_CHECK_INTERVAL = std::chrono::milliseconds(100);

// Read and write for the owner alone.
constexpr unsigned short PRIVATE_SEGMENT_MODE = 0600;

// The title the library gives its window: the executable's file name.
char window_title[256];

// The library's image in shared memory marked to be freed once nobody is
// attached. Only a system call: safe on any thread and in the middle of the
// library's own work, where the worst a half-made image gives is a stale
// or unknown id, which the call refuses.
void mark_window_image_for_removal() {
#ifdef ALLEGRO_XWINDOWS_WITH_SHM
    if (_xwin.use_shm)
        shmctl(_xwin.shminfo.shmid, IPC_RMID, nullptr);
#endif
}

// The library makes its image readable and writable by every local user
// (mode 0777), so any of them could read or change the frames; only the
// owner keeps access. Those attached already (the server) keep theirs.
void keep_window_image_private() {
#ifdef ALLEGRO_XWINDOWS_WITH_SHM
    shmid_ds segment{};
    if (shmctl(_xwin.shminfo.shmid, IPC_STAT, &segment) == 0) {
        segment.shm_perm.mode = PRIVATE_SEGMENT_MODE;
        shmctl(_xwin.shminfo.shmid, IPC_SET, &segment);
    }
#endif
}

[[noreturn]] void end_on_lost_window() {
    // Lost in the middle of a mode set, the image may not be marked yet.
    mark_window_image_for_removal();
    end_on_lost_display();
}

// Xlib ends the process itself if this returns.
int on_broken_connection(Display*) {
    end_on_lost_window();
}

// A window destroyed under the library shows up as a protocol error on the
// next request that names it. Any other error is Xlib's to report.
int on_protocol_error(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable)
        end_on_lost_window();
    return xlib_error_handler(display, error);
}

// Xext reports through this hook one thing only: an extension the server
// does not have. The library probes for DGA in the mode dialog and goes on
// without it; saying so on stderr at every start tells the user nothing.
int on_missing_extension(Display*, const char*, const char*) {
    return 0;
}

}  // namespace

void name_window_for_desktop() {
    xwin_set_window_name(WINDOW_CLASS, WINDOW_CLASS);
    // XpmCreatePixmapFromData takes char** but only reads it.
    allegro_icon = const_cast<char**>(shiprain_icon_xpm);
}

void watch_display_connection() {
    XSetIOErrorHandler(on_broken_connection);
    xlib_error_handler = XSetErrorHandler(on_protocol_error);
    XSetExtensionErrorHandler(on_missing_extension);
    char executable[sizeof window_title];
    get_executable_name(executable, sizeof executable);
    ustrzcpy(window_title, sizeof window_title, get_filename(executable));
}

void free_window_image_with_the_process() {
#ifdef ALLEGRO_XWINDOWS_WITH_SHM
    XLOCK();
    if (_xwin.use_shm && _xwin.display != nullptr) {
        // XShmAttach is a request like any other: after this round trip
        // the server holds the segment, and marking it cannot take it away
        // from under either side.
        XSync(_xwin.display, False);
        keep_window_image_private();
        mark_window_image_for_removal();
    }
    XUNLOCK();
#endif
}

void describe_window_for_desktop() {
    XLOCK();
    // The library draws into a child of the window the desktop manages
    // (wm_window, which carries the class and WM_HINTS); the properties go
    // on that one.
    const Window managed = _xwin.wm_window != None ? _xwin.wm_window : _xwin.window;
    if (_xwin.display != nullptr && managed != None) {
        describe_window_to_desktop(_xwin.display, managed);
        XFlush(_xwin.display);
    }
    XUNLOCK();
}

void check_window_exists() {
    static std::chrono::steady_clock::time_point next_check;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_check)
        return;
    next_check = now + WINDOW_CHECK_INTERVAL;
    // Setting the title it already has changes nothing on screen; on a
    // destroyed window it draws BadWindow, which the library's input
    // thread collects within 10 ms.
    set_window_title(window_title);
}
