// The window half of the X11 presenter: the connection, the target
// window's identity, its events, the waits and fullscreen. The picture in
// it, the converted image and its copies, is x11_picture.h's; this file
// knows nothing of what the frame shows.
#include "x11_presenter.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "util/fatal_error.h"
#include "util/monotonic_clock.h"
#include "util/x11_window_identity.h"
#include "x11_picture.h"

namespace {

// How long one wait for the server's "copy complete" may sleep before the
// events are looked at again.
constexpr int COMPLETION_POLL_MS = 100;
// A window's property of 32-bit items, as Xlib counts them.
constexpr int PROPERTY_FORMAT_32 = 32;
// _NET_WM_STATE's client message: toggle the state, asked by an application.
constexpr long NET_WM_STATE_TOGGLE = 2;
constexpr long SOURCE_APPLICATION = 1;
// Key text as XLookupString gives it: one character is all a key is read for.
constexpr int KEY_TEXT_BYTES = 8;

// Xlib's handlers are process-wide, and so is what they record.
std::atomic<bool> request_failed{false};
std::atomic<int> failed_error_code{0};

// A failed request (the window destroyed under us, the server out of
// memory) is recorded and acted on by the frame loop. Xlib's default
// handler would end the process from inside the library.
int on_protocol_error(Display*, XErrorEvent* error) {
    if (!request_failed.exchange(true))
        failed_error_code.store(error->error_code);
    return 0;
}

// Xlib ends the process itself if this returns, so it ends it here, with
// one line and nothing run at exit that could touch the dead connection.
int on_broken_connection(Display*) {
    end_on_lost_display();
}

// Syncs with the server; true when no request failed since the last call.
bool requests_succeeded(Display* display) {
    XSync(display, False);
    return !request_failed.exchange(false);
}

}  // namespace

struct X11Presenter::State {
    Display* display = nullptr;
    Window window = 0;
    bool own_window = false;
    Visual* visual = nullptr;
    int depth = 0;
    int width = 0;
    int height = 0;
    // The screen's size: no frame is made larger, whatever the window's.
    int screen_width = 0;
    int screen_height = 0;
    Atom wm_protocols = None;
    Atom wm_delete_window = None;
    bool quit = false;
    bool destroyed = false;
    bool takes_input = false;
    std::vector<PresenterInput> input;

    // The window lost what it showed (exposed, resized): all is painted again.
    bool repaint_all = true;
    std::unique_ptr<X11Picture> picture;
};

namespace {

using State = X11Presenter::State;

// The frame for a window of `width` x `height`: as large as the window, but
// never larger than the screen, which is all of a window anyone can see at
// once. A window of 32767 x 32767 (X's largest) would otherwise take
// gigabytes of frame and image; the part past the screen's size stays the
// window's background.
void take_window_size(State& s, int width, int height) {
    s.width = std::min(width, s.screen_width);
    s.height = std::min(height, s.screen_height);
}

bool open_own_window(State& s, const PresenterTarget& target) {
    const int screen = DefaultScreen(s.display);
    const Window root = RootWindow(s.display, screen);
    int x = target.x, y = target.y;
    int width = target.width, height = target.height;
    if (target.fullscreen) {
        x = y = 0;
        width = DisplayWidth(s.display, screen);
        height = DisplayHeight(s.display, screen);
    }
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(s.display, screen);
    attributes.event_mask = KeyPressMask | StructureNotifyMask | ExposureMask;
    if (target.takes_input)
        attributes.event_mask |= ButtonPressMask | ButtonReleaseMask | ButtonMotionMask;
    s.takes_input = target.takes_input;
    s.window = XCreateWindow(s.display, root, x, y, static_cast<unsigned>(width),
                             static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    s.own_window = true;

    std::vector<char> name(target.window_name.begin(), target.window_name.end());
    name.push_back('\0');
    const std::string& title_text =
        target.window_title.empty() ? target.window_name : target.window_title;
    std::vector<char> title_chars(title_text.begin(), title_text.end());
    title_chars.push_back('\0');
    XClassHint class_hint{name.data(), name.data()};
    XSizeHints size_hints{};
    size_hints.flags = USPosition | USSize;
    size_hints.x = x;
    size_hints.y = y;
    size_hints.width = width;
    size_hints.height = height;
    // Also WM_CLIENT_MACHINE, which gives _NET_WM_PID its meaning.
    XTextProperty title{};
    char* title_list[] = {title_chars.data()};
    if (Xutf8TextListToTextProperty(s.display, title_list, 1, XStdICCTextStyle, &title) >= 0) {
        XSetWMProperties(s.display, s.window, &title, &title, nullptr, 0, &size_hints, nullptr,
                         &class_hint);
        XFree(title.value);
    }
    const Atom utf8_string = XInternAtom(s.display, "UTF8_STRING", False);
    XChangeProperty(s.display, s.window, XInternAtom(s.display, "_NET_WM_NAME", False), utf8_string,
                    8, PropModeReplace, reinterpret_cast<unsigned char*>(title_chars.data()),
                    static_cast<int>(title_text.size()));
    // The icon a taskbar shows, and the process behind the window.
    describe_window_to_desktop(s.display, s.window);

    s.wm_protocols = XInternAtom(s.display, "WM_PROTOCOLS", False);
    s.wm_delete_window = XInternAtom(s.display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(s.display, s.window, &s.wm_delete_window, 1);
    if (target.fullscreen) {
        // Asked of the window manager before the window is mapped; without
        // one, a window of the screen's size at 0,0 is the whole screen.
        Atom fullscreen = XInternAtom(s.display, "_NET_WM_STATE_FULLSCREEN", False);
        XChangeProperty(s.display, s.window, XInternAtom(s.display, "_NET_WM_STATE", False),
                        XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&fullscreen),
                        1);
    }
    s.visual = DefaultVisual(s.display, screen);
    s.depth = DefaultDepth(s.display, screen);
    s.screen_width = DisplayWidth(s.display, screen);
    s.screen_height = DisplayHeight(s.display, screen);
    take_window_size(s, width, height);
    return true;
}

bool open_given_window(State& s, Window window, std::string& reason) {
    XWindowAttributes attributes{};
    request_failed.store(false);
    if (XGetWindowAttributes(s.display, window, &attributes) == 0 || request_failed.load()) {
        char text[64];
        std::snprintf(text, sizeof text, "no window 0x%lx on the display", window);
        reason = text;
        return false;
    }
    if (attributes.c_class == InputOnly) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "window 0x%lx is an input-only window, which cannot show a picture", window);
        reason = text;
        return false;
    }
    s.window = window;
    s.visual = attributes.visual;
    s.depth = attributes.depth;
    s.screen_width = WidthOfScreen(attributes.screen);
    s.screen_height = HeightOfScreen(attributes.screen);
    take_window_size(s, attributes.width, attributes.height);
    // Only what we must know: its size, its end and what needs repainting.
    // No keyboard, no pointer: the window belongs to someone else, who may
    // be listening for those.
    XSelectInput(s.display, window, StructureNotifyMask | ExposureMask);
    XSync(s.display, False);
    if (request_failed.exchange(false)) {
        char text[64];
        std::snprintf(text, sizeof text, "window 0x%lx went away", window);
        reason = text;
        return false;
    }
    return true;
}

bool window_lost(const State& s) {
    return s.destroyed || request_failed.load();
}

}  // namespace

bool parse_window_geometry(const std::string& text, PresenterTarget& target) {
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
    const int given = XParseGeometry(text.c_str(), &x, &y, &width, &height);
    if (given == NoValue || (given & (XNegative | YNegative)) != 0)
        return false;
    if ((given & WidthValue) != 0) {
        if (width < 1 || width > MAX_WINDOW_SIDE_PX)
            return false;
        target.width = static_cast<int>(width);
    }
    if ((given & HeightValue) != 0) {
        if (height < 1 || height > MAX_WINDOW_SIDE_PX)
            return false;
        target.height = static_cast<int>(height);
    }
    if ((given & XValue) != 0)
        target.x = x;
    if ((given & YValue) != 0)
        target.y = y;
    return true;
}

X11Presenter::X11Presenter() : state_(std::make_unique<State>()) {}

X11Presenter::~X11Presenter() {
    State& s = *state_;
    if (s.display == nullptr)
        return;
    if (!window_lost(s)) {
        s.picture.reset();
        if (s.own_window)
            XDestroyWindow(s.display, s.window);
    } else if (s.picture != nullptr) {
        // Requests on a lost window would fail: the picture lets go of
        // its memory alone.
        s.picture->forget_window();
        s.picture.reset();
    }
    XCloseDisplay(s.display);
}

bool X11Presenter::open(const PresenterTarget& target, const PALETTE palette, std::string& reason) {
    State& s = *state_;
    // A write to a server that has gone raises SIGPIPE, whose default
    // action would end the process without a word before Xlib could call
    // on_broken_connection. Ignored, the write fails and the handler says
    // why in one line, with the status every lost display ends with.
    signal(SIGPIPE, SIG_IGN);
    s.display = XOpenDisplay(nullptr);
    if (s.display == nullptr) {
        const char* name = XDisplayName(nullptr);
        reason = std::string("cannot open the display \"") + name + "\"";
        return false;
    }
    XSetIOErrorHandler(on_broken_connection);
    XSetErrorHandler(on_protocol_error);

    switch (target.kind) {
        case PresenterTarget::Kind::own_window:
            open_own_window(s, target);
            break;
        case PresenterTarget::Kind::root_window:
            if (!open_given_window(s, DefaultRootWindow(s.display), reason))
                return false;
            break;
        case PresenterTarget::Kind::given_window:
            if (!open_given_window(s, target.window_id, reason))
                return false;
            break;
    }
    // Pixels are written as final colours; a DirectColor visual would look
    // them up in a colormap nobody set.
    if (s.visual->c_class != TrueColor) {
        reason = "the window's visual is not true colour";
        return false;
    }
    Display* display = s.display;
    s.picture = std::make_unique<X11Picture>(s.display, s.window, s.visual, s.depth,
                                             [display] { return requests_succeeded(display); });
    return s.picture->make_image(s.width, s.height, reason) &&
           s.picture->set_palette(palette, reason);
}

bool X11Presenter::set_palette(const PALETTE palette, std::string& reason) {
    State& s = *state_;
    if (!s.picture->set_palette(palette, reason))
        return false;
    s.picture->repaint_all();
    return true;
}

void X11Presenter::show() {
    State& s = *state_;
    if (s.own_window) {
        XMapRaised(s.display, s.window);
        XFlush(s.display);
    }
}

int X11Presenter::width() const {
    return state_->width;
}

int X11Presenter::height() const {
    return state_->height;
}

int X11Presenter::connection_fd() const {
    return ConnectionNumber(state_->display);
}

void X11Presenter::handle_events() {
    State& s = *state_;
    while (XPending(s.display) > 0) {
        XEvent event;
        XNextEvent(s.display, &event);
        switch (event.type) {
            case ConfigureNotify:
                if (event.xconfigure.window == s.window) {
                    const int width = s.width, height = s.height;
                    take_window_size(s, event.xconfigure.width, event.xconfigure.height);
                    // The margins change with the size.
                    if (s.width != width || s.height != height)
                        s.repaint_all = true;
                }
                break;
            case Expose:
                s.repaint_all = true;
                break;
            case DestroyNotify:
                if (event.xdestroywindow.window == s.window)
                    s.destroyed = true;
                break;
            case KeyPress:
                if (s.own_window) {
                    const KeySym key = XLookupKeysym(&event.xkey, 0);
                    if (key == XK_Escape || key == XK_q)
                        s.quit = true;
                    if (s.takes_input) {
                        char text[KEY_TEXT_BYTES];
                        KeySym typed = NoSymbol;
                        XLookupString(&event.xkey, text, sizeof text, &typed, nullptr);
                        PresenterInput input;
                        input.keysym = typed;
                        input.x = event.xkey.x;
                        input.y = event.xkey.y;
                        s.input.push_back(input);
                    }
                }
                break;
            case ButtonPress:
            case ButtonRelease:
                if (s.takes_input) {
                    PresenterInput input;
                    input.kind = event.type == ButtonPress ? PresenterInput::Kind::button_press
                                                           : PresenterInput::Kind::button_release;
                    input.x = event.xbutton.x;
                    input.y = event.xbutton.y;
                    input.button = static_cast<int>(event.xbutton.button);
                    s.input.push_back(input);
                }
                break;
            case MotionNotify:
                if (s.takes_input) {
                    PresenterInput input;
                    input.kind = PresenterInput::Kind::pointer_motion;
                    input.x = event.xmotion.x;
                    input.y = event.xmotion.y;
                    s.input.push_back(input);
                }
                break;
            case ClientMessage:
                if (s.own_window && event.xclient.message_type == s.wm_protocols &&
                    static_cast<Atom>(event.xclient.data.l[0]) == s.wm_delete_window) {
                    s.quit = true;
                }
                break;
            default:
                if (s.picture != nullptr)
                    s.picture->note_event(event);
                break;
        }
    }
}

bool X11Presenter::quit_requested() const {
    return state_->quit;
}

std::vector<PresenterInput> X11Presenter::take_input() {
    std::vector<PresenterInput> taken;
    taken.swap(state_->input);
    return taken;
}

bool X11Presenter::input_waiting() const {
    return !state_->input.empty();
}

void X11Presenter::toggle_fullscreen() {
    State& s = *state_;
    if (!s.own_window)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = s.window;
    event.xclient.message_type = XInternAtom(s.display, "_NET_WM_STATE", False);
    event.xclient.format = PROPERTY_FORMAT_32;
    event.xclient.data.l[0] = NET_WM_STATE_TOGGLE;
    event.xclient.data.l[1] =
        static_cast<long>(XInternAtom(s.display, "_NET_WM_STATE_FULLSCREEN", False));
    event.xclient.data.l[3] = SOURCE_APPLICATION;
    XSendEvent(s.display, DefaultRootWindow(s.display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(s.display);
}

bool X11Presenter::window_gone() const {
    return window_lost(*state_);
}

std::string X11Presenter::gone_reason() const {
    const State& s = *state_;
    char text[256];
    if (s.destroyed) {
        std::snprintf(text, sizeof text, "the window 0x%lx was destroyed", s.window);
    } else {
        char error[128] = "";
        XGetErrorText(s.display, failed_error_code.load(), error, sizeof error);
        std::snprintf(text, sizeof text, "drawing into the window 0x%lx failed: %s", s.window,
                      error);
    }
    return text;
}

void X11Presenter::wait_for_events(std::chrono::steady_clock::time_point deadline,
                                   bool wake_on_input) {
    for (;;) {
        handle_events();
        if (quit_requested() || window_gone() || (wake_on_input && input_waiting()))
            return;
        if (std::chrono::steady_clock::now() >= deadline)
            return;
        const timespec timeout = timeout_until(deadline);
        pollfd connection{connection_fd(), POLLIN, 0};
        ppoll(&connection, 1, &timeout, nullptr);
    }
}

void X11Presenter::wait_until_shown() {
    State& s = *state_;
    while (s.picture != nullptr && s.picture->put_pending() && !window_lost(s)) {
        if (XPending(s.display) == 0) {
            pollfd connection{ConnectionNumber(s.display), POLLIN, 0};
            poll(&connection, 1, COMPLETION_POLL_MS);
        }
        handle_events();
    }
}

void X11Presenter::present(const BITMAP* frame, int scale) {
    State& s = *state_;
    // The image is written again only once the server has read it.
    wait_until_shown();
    if (window_lost(s) || scale < 1 || frame->w != s.width / scale ||
        frame->h != s.height / scale) {
        return;
    }
    X11Picture& picture = *s.picture;
    if (picture.image_width() != s.width || picture.image_height() != s.height) {
        std::string reason;
        if (!picture.make_image(s.width, s.height, reason)) {
            // Treated as a failed request: the loop ends with one line.
            failed_error_code.store(BadAlloc);
            request_failed.store(true);
            return;
        }
    }
    if (s.repaint_all) {
        picture.repaint_all();
        s.repaint_all = false;
    }
    picture.present(frame, scale, s.width, s.height);
}
