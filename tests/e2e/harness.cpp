// Process and X plumbing for the end-to-end tests. Everything here talks to
// real programs: Xvfb, the demo, openbox, xdotool, wmctrl, xkill and
// ImageMagick's convert (for picture files).
#include "e2e/harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#ifndef SHIPRAIN_EXE
#error "SHIPRAIN_EXE must name the demo executable"
#endif

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto EXIT_POLL_INTERVAL = 20ms;
constexpr int XVFB_START_TIMEOUT_MS = 15000;
constexpr auto WINDOW_MANAGER_START_TIMEOUT = 10s;

void redirect(int fd, const char* path, int flags) {
    int target = open(path, flags, 0644);
    if (target >= 0) {
        dup2(target, fd);
        close(target);
    }
}

std::string read_pipe(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, got);
        pclose(pipe);
    }
    return out;
}

// Binary PPM as ImageMagick writes it: "P6", width, height, maxval 255, one
// whitespace, pixels. Empty when it is not that.
Screenshot parse_ppm(const std::string& ppm) {
    Screenshot shot;
    std::istringstream header(ppm);
    std::string magic;
    int maxval = 0;
    header >> magic >> shot.width >> shot.height >> maxval;
    if (magic != "P6" || maxval != 255 || shot.width <= 0 || shot.height <= 0)
        return {};
    size_t start = static_cast<size_t>(header.tellg()) + 1;
    size_t count = static_cast<size_t>(shot.width) * shot.height;
    if (ppm.size() < start + count * 3)
        return {};
    shot.pixels.resize(count);
    std::memcpy(shot.pixels.data(), ppm.data() + start, count * 3);
    return shot;
}

// One colour component of a TrueColor pixel, scaled to 0..255.
unsigned char component(unsigned long pixel, unsigned long mask) {
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    const unsigned long most = mask >> shift;
    return static_cast<unsigned char>(((pixel & mask) >> shift) * 255 / most);
}

// A rectangle of a window or pixmap drawn in the screen's default visual
// (TrueColor on Xvfb), as the server holds it; empty when it cannot be read.
Screenshot drawable_pixels(Display* connection, Drawable drawable, int x, int y, int width,
                           int height) {
    Screenshot shot;
    XImage* image = XGetImage(connection, drawable, x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return shot;
    const Visual* visual = DefaultVisual(connection, DefaultScreen(connection));
    shot.width = width;
    shot.height = height;
    shot.pixels.reserve(static_cast<size_t>(width) * height);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const unsigned long pixel = XGetPixel(image, column, row);
            shot.pixels.push_back({component(pixel, visual->red_mask),
                                   component(pixel, visual->green_mask),
                                   component(pixel, visual->blue_mask)});
        }
    }
    XDestroyImage(image);
    return shot;
}

// A pixmap that is gone by the time it is read gives an error, which
// Xlib's default handler would answer by ending the test program.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

// How long a wait sleeps at most between two looks: the server reports new,
// mapped, moved and renamed windows at once, but not a client's drawing.
constexpr auto LOOK_AGAIN = 25ms;

// The test's own connection to the display, for waiting on what the server
// shows. Every look is a request to the server, answered after everything
// the server has done before it; between looks the wait sleeps until the
// server reports a change of windows or properties, or LOOK_AGAIN passes.
// Errors (a window gone between two requests) are ignored while it is open.
class ServerWatch {
  public:
    explicit ServerWatch(const std::string& display) : connection_(XOpenDisplay(display.c_str())) {
        if (connection_ == nullptr)
            return;
        previous_handler_ = XSetErrorHandler(ignore_x_error);
        XSelectInput(connection_, DefaultRootWindow(connection_),
                     SubstructureNotifyMask | PropertyChangeMask);
    }
    ~ServerWatch() {
        if (connection_ == nullptr)
            return;
        XCloseDisplay(connection_);
        XSetErrorHandler(previous_handler_);
    }
    ServerWatch(const ServerWatch&) = delete;
    ServerWatch& operator=(const ServerWatch&) = delete;

    Display* connection() const { return connection_; }

    // Looks until `ready` says so or `limit` has passed; false then (and
    // at once without a connection).
    template <typename Ready>
    bool wait_until(std::chrono::milliseconds limit, Ready ready) {
        if (connection_ == nullptr)
            return false;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (ready())
                return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd server{ConnectionNumber(connection_), POLLIN, 0};
            poll(&server, 1, static_cast<int>(std::min(left, LOOK_AGAIN).count()));
            while (XPending(connection_) > 0) {
                XEvent event;
                XNextEvent(connection_, &event);
            }
        }
    }

    // A window named exactly `name` (in any state) of `width` x `height`;
    // 0 when there is none now.
    unsigned long find_window(const std::string& name, int width, int height) const {
        return find_below(DefaultRootWindow(connection_), name, width, height);
    }

    // The window's pixels as the server holds them; empty when it cannot
    // be read (not mapped, gone).
    Screenshot pixels(unsigned long window, int x, int y, int width, int height) const {
        return drawable_pixels(connection_, window, x, y, width, height);
    }

    // The whole window.
    Screenshot pixels(unsigned long window) const {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(connection_, window, &attributes) == 0 ||
            attributes.map_state != IsViewable) {
            return {};
        }
        return pixels(window, 0, 0, attributes.width, attributes.height);
    }

  private:
    unsigned long find_below(Window parent, const std::string& name, int width, int height) const {
        Window root = 0, grandparent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(connection_, parent, &root, &grandparent, &children, &count) == 0)
            return 0;
        unsigned long found = 0;
        for (unsigned i = 0; i < count && found == 0; ++i) {
            if (is_window(children[i], name, width, height))
                found = children[i];
            else
                found = find_below(children[i], name, width, height);
        }
        if (children != nullptr)
            XFree(children);
        return found;
    }

    bool is_window(Window window, const std::string& name, int width, int height) const {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(connection_, window, &attributes) == 0 ||
            attributes.width != width || attributes.height != height) {
            return false;
        }
        char* window_name = nullptr;
        const bool named = XFetchName(connection_, window, &window_name) != 0 &&
                           window_name != nullptr && name == window_name;
        if (window_name != nullptr)
            XFree(window_name);
        return named;
    }

    Display* connection_;
    XErrorHandler previous_handler_ = nullptr;
};

// The name the demo and the saver give their windows.
constexpr char PROGRAM_WINDOW_NAME[] = "shiprain";

// A pixel of the rain or the model: green, or (the front ends' heads)
// green mixed with white: as much red as blue, and more green than either.
bool is_rain(const Rgb& pixel) {
    return pixel.r == pixel.b && pixel.g > pixel.r;
}

}  // namespace

XServer::XServer(const std::string& screen, const std::vector<std::string>& options) {
    int fds[2];
    if (pipe(fds) != 0)
        return;
    std::vector<std::string> words = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                      "-screen",   "0",          screen,
                                      "-nolisten", "tcp",        "-noreset"};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        redirect(STDOUT_FILENO, "/dev/null", O_WRONLY);
        redirect(STDERR_FILENO, "/dev/null", O_WRONLY);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    // Xvfb writes the display number it chose, then a newline, once ready.
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    while (poll(&ready, 1, XVFB_START_TIMEOUT_MS) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (!number.empty())
        display_ = ":" + number;
}

XServer::~XServer() {
    stop();
}

void XServer::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

ChildProgram::ChildProgram(const std::string& working_dir, const std::string& display,
                           const Environment& environment)
    : ChildProgram({SHIPRAIN_EXE}, working_dir, display, environment) {}

ChildProgram::ChildProgram(const std::vector<std::string>& command, const std::string& working_dir,
                           const std::string& display, const Environment& environment) {
    stderr_path_ = stderr_dir_.path() + "/stderr.txt";
    stdout_path_ = stderr_dir_.path() + "/stdout.txt";
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    started_at_ = time(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        if (chdir(working_dir.c_str()) != 0)
            _exit(126);
        // A crash shows in the wait status; no core file is left behind.
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        if (display.empty()) {
            unsetenv("DISPLAY");
        } else {
            setenv("DISPLAY", display.c_str(), 1);
        }
        for (const auto& [name, value] : environment)
            setenv(name.c_str(), value.c_str(), 1);
        redirect(STDOUT_FILENO, stdout_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
        redirect(STDERR_FILENO, stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
        execv(argv[0], argv.data());
        _exit(127);
    }
    started_pid_ = pid_;
}

namespace {

// The rows of /proc/sysvipc/shm of the segments `program` made, as numbers:
// key shmid perms size cpid lpid nattch uid gid cuid cgid atime dtime ctime ...
// Segments are made on the main thread, so their creator is the process's
// own id; one made before the program started belongs to an earlier
// process that had the same id.
constexpr std::size_t PERMS_COLUMN = 2, CREATOR_COLUMN = 4, CREATED_COLUMN = 13;

std::vector<std::vector<long long>> segments_made_by(const ChildProgram& program) {
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line);  // the column names
    std::vector<std::vector<long long>> rows;
    while (std::getline(table, line)) {
        std::istringstream row(line);
        std::vector<long long> fields{std::istream_iterator<long long>(row), {}};
        if (fields.size() > CREATED_COLUMN && fields[CREATOR_COLUMN] == program.started_pid() &&
            fields[CREATED_COLUMN] >= program.started_at()) {
            rows.push_back(std::move(fields));
        }
    }
    return rows;
}

}  // namespace

int shared_memory_left_by(const ChildProgram& program, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const int left = static_cast<int>(segments_made_by(program).size());
        if (left == 0 || std::chrono::steady_clock::now() >= deadline)
            return left;
        std::this_thread::sleep_for(EXIT_POLL_INTERVAL);
    }
}

std::vector<int> shared_memory_modes_of(const ChildProgram& program) {
    std::vector<int> modes;
    for (const auto& fields : segments_made_by(program)) {
        // The column is the mode in octal digits, read as decimal.
        const long long digits = fields[PERMS_COLUMN];
        modes.push_back(
            static_cast<int>(digits / 100 % 10 * 64 + digits / 10 % 10 * 8 + digits % 10));
    }
    return modes;
}

ChildProgram::~ChildProgram() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool ChildProgram::wait_for_exit(std::chrono::milliseconds limit) {
    if (pid_ <= 0)
        return true;
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            wait_status_ = status;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(EXIT_POLL_INTERVAL);
    }
}

void ChildProgram::send_signal(int signal_number) const {
    if (pid_ > 0)
        kill(pid_, signal_number);
}

std::string ChildProgram::stdout_text() const {
    return read_file(stdout_path_);
}

std::string ChildProgram::stderr_text() const {
    std::ifstream file(stderr_path_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

long ChildProgram::resident_kib() const {
    if (pid_ <= 0)
        return -1;
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // "VmRSS:      19600 kB"
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

WindowManager::WindowManager(const std::string& display) {
    pid_ = fork();
    if (pid_ == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        redirect(STDOUT_FILENO, "/dev/null", O_WRONLY);
        redirect(STDERR_FILENO, "/dev/null", O_WRONLY);
        execlp("openbox", "openbox", static_cast<char*>(nullptr));
        _exit(127);
    }
    // wmctrl names the manager once it has announced itself on the root
    // window (a property change the server reports); only then does it
    // handle close requests. But openbox announces itself before its event
    // loop runs, and drops the map requests that come in between: a window
    // mapped then (the demo's dialog, on a busy machine) is never shown. So
    // it is running once a window of the test's own, mapped again until it
    // shows, has been shown through it.
    ServerWatch watch(display);
    const auto deadline = std::chrono::steady_clock::now() + WINDOW_MANAGER_START_TIMEOUT;
    const bool announced = pid_ > 0 && watch.wait_until(WINDOW_MANAGER_START_TIMEOUT, [&] {
        return run_on_display(display, "wmctrl -m").find("Name: Openbox") != std::string::npos;
    });
    if (!announced)
        return;
    Display* connection = watch.connection();
    const Window probe =
        XCreateSimpleWindow(connection, DefaultRootWindow(connection), 0, 0, 1, 1, 0, 0, 0);
    running_ = watch.wait_until(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now()),
                                [&] {
                                    XWindowAttributes attributes{};
                                    if (XGetWindowAttributes(connection, probe, &attributes) != 0 &&
                                        attributes.map_state == IsViewable) {
                                        return true;
                                    }
                                    XMapWindow(connection, probe);
                                    XFlush(connection);
                                    return false;
                                });
    XDestroyWindow(connection, probe);
    XSync(connection, False);
}

WindowManager::~WindowManager() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

std::string run_on_display(const std::string& display, const std::string& command) {
    return read_pipe("DISPLAY=" + display + " " + command + " 2>/dev/null");
}

unsigned long wait_for_window(const std::string& display, int width, int height,
                              std::chrono::milliseconds limit) {
    ServerWatch watch(display);
    unsigned long window = 0;
    watch.wait_until(limit, [&] {
        window = watch.find_window(PROGRAM_WINDOW_NAME, width, height);
        return window != 0;
    });
    return window;
}

unsigned long wait_for_window_named(const std::string& display, const std::string& name, int width,
                                    int height, std::chrono::milliseconds limit) {
    ServerWatch watch(display);
    unsigned long window = 0;
    watch.wait_until(limit, [&] {
        window = watch.find_window(name, width, height);
        return window != 0;
    });
    return window;
}

unsigned long wait_for_mode_dialog(const std::string& display, std::chrono::milliseconds limit) {
    ServerWatch watch(display);
    // The root window is black; the dialog's text and frame are white.
    // Looked for in the window alone: a window manager's frame may be light
    // too.
    constexpr unsigned char DRAWN_GREEN = 200;
    unsigned long window = 0;
    const bool drawn = watch.wait_until(limit, [&] {
        if (window == 0)
            window = watch.find_window(PROGRAM_WINDOW_NAME, DIALOG_WIDTH, DIALOG_HEIGHT);
        if (window == 0)
            return false;
        const Screenshot shot = watch.pixels(window);
        return std::any_of(shot.pixels.begin(), shot.pixels.end(),
                           [](const Rgb& pixel) { return pixel.g >= DRAWN_GREEN; });
    });
    return drawn ? window : 0;
}

bool wait_for_window_change(const std::string& display, unsigned long window,
                            const Screenshot& before, std::chrono::milliseconds limit) {
    ServerWatch watch(display);
    return watch.wait_until(limit, [&] {
        const Screenshot now = watch.pixels(window);
        return !now.pixels.empty() &&
               !std::equal(now.pixels.begin(), now.pixels.end(), before.pixels.begin(),
                           before.pixels.end(), [](const Rgb& a, const Rgb& b) {
                               return a.r == b.r && a.g == b.g && a.b == b.b;
                           });
    });
}

int green_pixels(const Screenshot& shot, int x, int y, int width, int height) {
    int count = 0;
    for (int row = y; row < y + height && row < shot.height; ++row) {
        for (int column = x; column < x + width && column < shot.width; ++column)
            count += is_rain(shot.at(column, row));
    }
    return count;
}

int other_pixels(const Screenshot& shot, int x, int y, int width, int height) {
    int count = 0;
    for (int row = y; row < y + height && row < shot.height; ++row) {
        for (int column = x; column < x + width && column < shot.width; ++column) {
            const Rgb& pixel = shot.at(column, row);
            const bool black = pixel.r == 0 && pixel.g == 0 && pixel.b == 0;
            count += !black && !is_rain(pixel);
        }
    }
    return count;
}

bool wait_for_rain(const std::string& display, int x, int y, int width, int height, int columns,
                   int rows, std::chrono::milliseconds limit) {
    ServerWatch watch(display);
    return watch.wait_until(limit, [&] {
        // The rectangle as the root window shows it, whatever window is there.
        const Screenshot shot =
            watch.pixels(DefaultRootWindow(watch.connection()), x, y, width, height);
        if (shot.width == 0)
            return false;
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column) {
                if (green_pixels(shot, column * width / columns, row * height / rows,
                                 width / columns, height / rows) == 0)
                    return false;
            }
        }
        return true;
    });
}

void send_keys(const std::string& display, unsigned long window, const std::string& command) {
    // Without a window manager nothing gives the window the focus but us;
    // --sync waits until it has it (bounded, should the window be gone).
    run_on_display(
        display, "timeout 5 xdotool windowfocus --sync " + std::to_string(window) + " >/dev/null");
    run_on_display(display, "xdotool " + command);
}

void press_key(const std::string& display, unsigned long window, const std::string& key) {
    send_keys(display, window, "key " + key);
}

unsigned long accept_preset_mode(const std::string& display, unsigned long dialog,
                                 std::string& failure) {
    constexpr auto DEMO_WINDOW_LIMIT = 15s;
    constexpr auto RAIN_LIMIT = 20s;
    constexpr int RAIN_TILES = 4;  // across and down
    press_key(display, dialog, "Return");
    const unsigned long window =
        wait_for_window(display, PRESET_WIDTH, PRESET_HEIGHT, DEMO_WINDOW_LIMIT);
    if (window == 0) {
        failure = "no demo window";
        return 0;
    }
    if (!wait_for_rain(display, 0, 0, PRESET_WIDTH, PRESET_HEIGHT, RAIN_TILES, RAIN_TILES,
                       RAIN_LIMIT)) {
        failure = "no rain over the demo's window";
        return 0;
    }
    return window;
}

std::set<int> model_cells(const std::string& display, int pictures) {
    constexpr int CELL = 8;
    constexpr int READOUT_CELLS_ACROSS = 12, READOUT_CELLS_DOWN = 2;
    constexpr auto BETWEEN_PICTURES = 50ms;
    std::set<int> cells;
    for (int i = 0; i < pictures; ++i) {
        const Screenshot shot = take_screenshot(display);
        for (int y = 0; y < std::min(shot.height, PRESET_HEIGHT); ++y) {
            for (int x = 0; x < std::min(shot.width, PRESET_WIDTH); ++x) {
                const bool readout =
                    x / CELL < READOUT_CELLS_ACROSS && y / CELL < READOUT_CELLS_DOWN;
                if (!readout && shot.at(x, y).g >= MODEL_ONLY_GREEN)
                    cells.insert(y / CELL * (PRESET_WIDTH / CELL) + x / CELL);
            }
        }
        std::this_thread::sleep_for(BETWEEN_PICTURES);
    }
    return cells;
}

Screenshot take_screenshot(const std::string& display, unsigned long window) {
    const ServerWatch watch(display);
    if (watch.connection() == nullptr)
        return {};
    return watch.pixels(window != 0 ? window : DefaultRootWindow(watch.connection()));
}

Screenshot read_picture(const std::string& path) {
    return parse_ppm(read_pipe("convert '" + path +
                               "' -background black -alpha remove -depth 8 ppm:- 2>/dev/null"));
}

Screenshot read_opacity(const std::string& path) {
    return parse_ppm(read_pipe("convert '" + path + "' -alpha extract -depth 8 ppm:- 2>/dev/null"));
}

WindowIcon window_icon(const std::string& display, unsigned long window) {
    WindowIcon icon;
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr)
        return icon;
    const XErrorHandler previous_handler = XSetErrorHandler(ignore_x_error);
    XWMHints* hints = XGetWMHints(connection, window);
    if (hints != nullptr && (hints->flags & IconPixmapHint) != 0) {
        Window root;
        int x, y;
        unsigned width = 0, height = 0, border, depth;
        XGetGeometry(connection, hints->icon_pixmap, &root, &x, &y, &width, &height, &border,
                     &depth);
        icon.picture = drawable_pixels(connection, hints->icon_pixmap, 0, 0,
                                       static_cast<int>(width), static_cast<int>(height));
        XImage* mask =
            (hints->flags & IconMaskHint) != 0
                ? XGetImage(connection, hints->icon_mask, 0, 0, width, height, 1, XYPixmap)
                : nullptr;
        if (!icon.picture.pixels.empty()) {
            for (unsigned row = 0; row < height; ++row) {
                for (unsigned column = 0; column < width; ++column)
                    icon.shown.push_back(mask == nullptr || XGetPixel(mask, column, row) != 0);
            }
        }
        if (mask != nullptr)
            XDestroyImage(mask);
    }
    if (hints != nullptr)
        XFree(hints);
    XCloseDisplay(connection);
    XSetErrorHandler(previous_handler);
    return icon;
}

std::vector<unsigned long> window_cardinals(const std::string& display, unsigned long window,
                                            const std::string& name) {
    std::vector<unsigned long> items;
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr)
        return items;
    const XErrorHandler previous_handler = XSetErrorHandler(ignore_x_error);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    constexpr long WHOLE_PROPERTY = 1L << 24;  // in 32-bit units: far more than any icon
    if (XGetWindowProperty(connection, window, XInternAtom(connection, name.c_str(), False), 0,
                           WHOLE_PROPERTY, False, XA_CARDINAL, &type, &format, &count, &left,
                           &data) == Success &&
        type == XA_CARDINAL && format == 32 && data != nullptr) {
        // Xlib hands 32-bit items over as longs.
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        items.assign(values, values + count);
    }
    if (data != nullptr)
        XFree(data);
    XCloseDisplay(connection);
    XSetErrorHandler(previous_handler);
    return items;
}

std::string net_icon_mismatch(const std::string& display, unsigned long window) {
    const std::vector<unsigned long> cardinals = window_cardinals(display, window, "_NET_WM_ICON");
    if (cardinals.empty())
        return "no _NET_WM_ICON";
    std::set<unsigned long> sizes;
    for (std::size_t at = 0; at + 2 <= cardinals.size();) {
        const unsigned long width = cardinals[at], height = cardinals[at + 1];
        const std::size_t pixels = static_cast<std::size_t>(width) * height;
        if (width == 0 || width != height || at + 2 + pixels > cardinals.size())
            return "a malformed icon of " + std::to_string(width) + "x" + std::to_string(height);
        const std::string png =
            source_dir() + "/tools/package/icon/shiprain-" + std::to_string(width) + ".png";
        // The picture's own bytes, red, green, blue and alpha, as ImageMagick reads them.
        const std::string rgba = read_pipe("convert '" + png + "' -depth 8 rgba:- 2>/dev/null");
        if (rgba.size() != pixels * 4)
            return "no installed icon of " + std::to_string(width) + " pixels";
        for (std::size_t i = 0; i < pixels; ++i) {
            const auto byte = [&](std::size_t k) {
                return static_cast<unsigned long>(static_cast<unsigned char>(rgba[i * 4 + k]));
            };
            const unsigned long want = byte(3) << 24 | byte(0) << 16 | byte(1) << 8 | byte(2);
            if ((cardinals[at + 2 + i] & 0xffffffffUL) != want) {
                char text[128];
                std::snprintf(text, sizeof text,
                              "pixel %zu of the %lu-pixel icon is %08lx, not %08lx", i, width,
                              cardinals[at + 2 + i], want);
                return text;
            }
        }
        sizes.insert(width);
        at += 2 + pixels;
    }
    for (const unsigned long size : {16UL, 32UL, 48UL}) {
        if (sizes.count(size) == 0)
            return "no icon of " + std::to_string(size) + " pixels";
    }
    return "";
}

void close_window(const std::string& display, unsigned long window) {
    run_on_display(display, "wmctrl -i -c " + std::to_string(window));
}

void kill_client(const std::string& display, unsigned long window) {
    run_on_display(display, "xkill -id " + std::to_string(window));
}

void destroy_window(const std::string& display, unsigned long window) {
    if (Display* connection = XOpenDisplay(display.c_str())) {
        XDestroyWindow(connection, window);
        XSync(connection, False);
        XCloseDisplay(connection);
    }
}

std::string model_with_a_loader_note() {
    constexpr int OBJECTS = 300;
    std::string text;
    for (int object = 0; object < OBJECTS; ++object) {
        const std::string x = std::to_string(object);
        text += "Named object: \"o\"\nVertex 0: X: " + x + " Y: 0 Z: 0\nVertex 1: X: " + x +
                ".5 Y: 0 Z: 0\nVertex 2: X: " + x + " Y: 1 Z: 0\nFace 0: A:0 B:1 C:2\n";
    }
    return text;
}

}  // namespace e2e
