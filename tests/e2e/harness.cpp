// Process and X plumbing for the end-to-end tests. Everything here talks to
// real programs: Xvfb, the demo, openbox, xdotool, wmctrl, xkill and
// ImageMagick's import and convert.
#include "e2e/harness.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef SHIPRAIN_EXE
#error "SHIPRAIN_EXE must name the demo executable"
#endif

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto POLL_INTERVAL = 20ms;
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

// A pixmap that is gone by the time it is read gives an error, which
// Xlib's default handler would answer by ending the test program.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

XServer::XServer(const std::string& screen) {
    int fds[2];
    if (pipe(fds) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        redirect(STDOUT_FILENO, "/dev/null", O_WRONLY);
        redirect(STDERR_FILENO, "/dev/null", O_WRONLY);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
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
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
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
        redirect(STDOUT_FILENO, "/dev/null", O_WRONLY);
        redirect(STDERR_FILENO, stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
        execv(argv[0], argv.data());
        _exit(127);
    }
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
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
}

void ChildProgram::send_signal(int signal_number) const {
    if (pid_ > 0)
        kill(pid_, signal_number);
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
    // window; only then does it handle close requests.
    auto deadline = std::chrono::steady_clock::now() + WINDOW_MANAGER_START_TIMEOUT;
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
        if (run_on_display(display, "wmctrl -m").find("Name: Openbox") != std::string::npos) {
            running_ = true;
            return;
        }
        std::this_thread::sleep_for(POLL_INTERVAL * 5);
    }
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
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::string want = "WIDTH=" + std::to_string(width) + "\nHEIGHT=" + std::to_string(height);
    while (std::chrono::steady_clock::now() < deadline) {
        std::istringstream ids(run_on_display(display, "xdotool search --name '^shiprain$'"));
        unsigned long id;
        while (ids >> id) {
            std::string geometry =
                run_on_display(display, "xdotool getwindowgeometry --shell " + std::to_string(id));
            if (geometry.find(want) != std::string::npos)
                return id;
        }
        std::this_thread::sleep_for(POLL_INTERVAL * 5);
    }
    return 0;
}

unsigned long wait_for_mode_dialog(const std::string& display, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    unsigned long window = wait_for_window(display, DIALOG_WIDTH, DIALOG_HEIGHT, limit);
    if (window == 0)
        return 0;
    // The root window is black; the dialog's text and frame are white.
    constexpr unsigned char DRAWN_GREEN = 200;
    while (std::chrono::steady_clock::now() < deadline) {
        // The window alone: a window manager's frame may be light too.
        Screenshot shot = take_screenshot(display, window);
        for (const Rgb& pixel : shot.pixels) {
            if (pixel.g >= DRAWN_GREEN)
                return window;
        }
        std::this_thread::sleep_for(POLL_INTERVAL * 2);
    }
    return 0;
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

Screenshot take_screenshot(const std::string& display, unsigned long window) {
    Screenshot shot;
    const std::string source = window != 0 ? std::to_string(window) : "root";
    return parse_ppm(read_pipe("import -display " + display + " -window " + source +
                               " -depth 8 ppm:- 2>/dev/null"));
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
        XImage* image =
            XGetImage(connection, hints->icon_pixmap, 0, 0, width, height, AllPlanes, ZPixmap);
        // The icon is drawn in the screen's default visual, TrueColor on Xvfb.
        const Visual* visual = DefaultVisual(connection, DefaultScreen(connection));
        XImage* mask =
            (hints->flags & IconMaskHint) != 0
                ? XGetImage(connection, hints->icon_mask, 0, 0, width, height, 1, XYPixmap)
                : nullptr;
        if (image != nullptr) {
            icon.picture.width = static_cast<int>(width);
            icon.picture.height = static_cast<int>(height);
            for (unsigned row = 0; row < height; ++row) {
                for (unsigned column = 0; column < width; ++column) {
                    const unsigned long pixel = XGetPixel(image, column, row);
                    icon.picture.pixels.push_back({component(pixel, visual->red_mask),
                                                   component(pixel, visual->green_mask),
                                                   component(pixel, visual->blue_mask)});
                    icon.shown.push_back(mask == nullptr || XGetPixel(mask, column, row) != 0);
                }
            }
            XDestroyImage(image);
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

}  // namespace e2e
