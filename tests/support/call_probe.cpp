// A preloaded library (LD_PRELOAD) that watches the calls a program makes
// into its shared libraries, to measure it from outside; every call is
// passed on unchanged. It keeps two records, each only when asked for:
//
// Counts, in the file SHIPRAIN_PROBE_FILE names, mapped shared so they can
// be read while the program runs and after a signal ended it: the frames a
// saver shows (copies over shared memory that ask the server to report
// completion: one a frame), the glyphs a rain hack draws (text calls,
// glyph copies, vertices).
//
// The frames the demo shows, written to the file SHIPRAIN_PROBE_LOG names
// as the process exits, one line a copy to the screen:
//
//   <CLOCK_MONOTONIC ns> <width> <height> <readout or "none"> <x> <y> <z>
//
// with the frame-rate readout drawn in that frame and the rotation angles
// it was turned by (blit to the screen, textout_ex at the readout's place,
// get_rotation_matrix_f). The clock is the one a measuring program reads,
// so its own moments (a key sent) line up with these.
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <allegro.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "support/call_probe.h"

namespace {

// --- Counts --------------------------------------------------------------------

ProbeCounts* open_counts() {
    const char* path = std::getenv(PROBE_FILE_VARIABLE);
    if (path == nullptr)
        return nullptr;
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    void* memory = nullptr;
    if (ftruncate(fd, sizeof(ProbeCounts)) == 0)
        memory = mmap(nullptr, sizeof(ProbeCounts), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return memory == MAP_FAILED ? nullptr : static_cast<ProbeCounts*>(memory);
}

ProbeCounts* counts() {
    static ProbeCounts* const mapped = open_counts();
    return mapped;
}

void count(std::uint64_t ProbeCounts::*counter) {
    if (ProbeCounts* c = counts())
        __atomic_add_fetch(&(c->*counter), 1, __ATOMIC_RELAXED);
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// --- The demo's frames ---------------------------------------------------------

// Where the demo draws its readout, and in which colour.
constexpr int READOUT_X = 5;
constexpr int READOUT_Y = 5;
constexpr int READOUT_COLOR = 255;
constexpr int NO_READOUT = INT_MIN;

// Room for well over ten minutes at a few thousand frames a second; pages
// are only touched as frames are noted.
constexpr std::size_t MAX_FRAMES = 4u << 20;

struct ShownFrame {
    std::int64_t nanoseconds;
    int width, height;
    int readout;
    float angle_x, angle_y, angle_z;
};

ShownFrame frames[MAX_FRAMES];
std::size_t frame_count = 0;

// What the frame in progress has drawn so far.
int pending_readout = NO_READOUT;
float pending_angles[3] = {0.0f, 0.0f, 0.0f};

__attribute__((destructor)) void write_frame_log() {
    const char* path = std::getenv(FRAME_LOG_VARIABLE);
    if (path == nullptr)
        return;
    std::FILE* log = std::fopen(path, "w");
    if (log == nullptr)
        return;
    for (std::size_t i = 0; i < frame_count; ++i) {
        const ShownFrame& f = frames[i];
        std::fprintf(log, "%lld %d %d ", static_cast<long long>(f.nanoseconds), f.width, f.height);
        if (f.readout == NO_READOUT) {
            std::fprintf(log, "none");
        } else {
            std::fprintf(log, "%d", f.readout);
        }
        std::fprintf(log, " %.9g %.9g %.9g\n", f.angle_x, f.angle_y, f.angle_z);
    }
    std::fclose(log);
}

}  // namespace

extern "C" {

Bool XShmPutImage(Display* display, Drawable drawable, GC gc, XImage* image, int src_x, int src_y,
                  int dst_x, int dst_y, unsigned int width, unsigned int height, Bool send_event) {
    using Function = Bool (*)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned int,
                              unsigned int, Bool);
    static const auto real = next<Function>("XShmPutImage");
    count(&ProbeCounts::shm_puts);
    if (send_event)
        count(&ProbeCounts::completed_puts);
    return real(display, drawable, gc, image, src_x, src_y, dst_x, dst_y, width, height,
                send_event);
}

int XCopyArea(Display* display, Drawable source, Drawable target, GC gc, int src_x, int src_y,
              unsigned int width, unsigned int height, int dst_x, int dst_y) {
    using Function =
        int (*)(Display*, Drawable, Drawable, GC, int, int, unsigned int, unsigned int, int, int);
    static const auto real = next<Function>("XCopyArea");
    count(&ProbeCounts::copy_areas);
    return real(display, source, target, gc, src_x, src_y, width, height, dst_x, dst_y);
}

int XPutImage(Display* display, Drawable drawable, GC gc, XImage* image, int src_x, int src_y,
              int dst_x, int dst_y, unsigned int width, unsigned int height) {
    using Function =
        int (*)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned int, unsigned int);
    static const auto real = next<Function>("XPutImage");
    count(&ProbeCounts::plain_puts);
    return real(display, drawable, gc, image, src_x, src_y, dst_x, dst_y, width, height);
}

int XFillRectangle(Display* display, Drawable drawable, GC gc, int x, int y, unsigned int width,
                   unsigned int height) {
    using Function = int (*)(Display*, Drawable, GC, int, int, unsigned int, unsigned int);
    static const auto real = next<Function>("XFillRectangle");
    count(&ProbeCounts::fills);
    return real(display, drawable, gc, x, y, width, height);
}

void glVertex3f(float x, float y, float z) {
    using Function = void (*)(float, float, float);
    static const auto real = next<Function>("glVertex3f");
    count(&ProbeCounts::vertices);
    real(x, y, z);
}

void glBegin(unsigned mode) {
    using Function = void (*)(unsigned);
    static const auto real = next<Function>("glBegin");
    count(&ProbeCounts::begins);
    real(mode);
}

void glDrawElements(unsigned mode, int element_count, unsigned type, const void* indices) {
    using Function = void (*)(unsigned, int, unsigned, const void*);
    static const auto real = next<Function>("glDrawElements");
    count(&ProbeCounts::element_draws);
    if (ProbeCounts* c = counts())
        __atomic_add_fetch(&c->elements, static_cast<std::uint64_t>(element_count),
                           __ATOMIC_RELAXED);
    real(mode, element_count, type, indices);
}

unsigned eglSwapBuffers(void* display, void* surface) {
    using Function = unsigned (*)(void*, void*);
    static const auto real = next<Function>("eglSwapBuffers");
    count(&ProbeCounts::swaps);
    return real(display, surface);
}

void textout_ex(BITMAP* bitmap, AL_CONST FONT* font, AL_CONST char* text, int x, int y, int color,
                int background) {
    using Function = void (*)(BITMAP*, AL_CONST FONT*, AL_CONST char*, int, int, int, int);
    static const auto real = next<Function>("textout_ex");
    count(&ProbeCounts::texts);
    if (x == READOUT_X && y == READOUT_Y && color == READOUT_COLOR)
        pending_readout = static_cast<int>(std::strtol(text, nullptr, 10));
    real(bitmap, font, text, x, y, color, background);
}

void blit(BITMAP* source, BITMAP* dest, int source_x, int source_y, int dest_x, int dest_y,
          int width, int height) {
    using Function = void (*)(BITMAP*, BITMAP*, int, int, int, int, int, int);
    static const auto real = next<Function>("blit");
    // The library's screen, looked up rather than linked: the probe is also
    // preloaded into programs without the library, and must not bring it.
    static BITMAP* const* const library_screen =
        static_cast<BITMAP* const*>(dlsym(RTLD_DEFAULT, "screen"));
    real(source, dest, source_x, source_y, dest_x, dest_y, width, height);
    if (library_screen == nullptr || dest != *library_screen || frame_count == MAX_FRAMES)
        return;
    frames[frame_count++] = {monotonic_nanoseconds(),
                             width,
                             height,
                             pending_readout,
                             pending_angles[0],
                             pending_angles[1],
                             pending_angles[2]};
    pending_readout = NO_READOUT;
}

void get_rotation_matrix_f(MATRIX_f* matrix, float x, float y, float z) {
    using Function = void (*)(MATRIX_f*, float, float, float);
    static const auto real = next<Function>("get_rotation_matrix_f");
    pending_angles[0] = x;
    pending_angles[1] = y;
    pending_angles[2] = z;
    real(matrix, x, y, z);
}

}  // extern "C"
