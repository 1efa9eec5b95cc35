// A preloaded library (LD_PRELOAD) that counts calls a program makes into
// its shared libraries, to measure it from outside: the frames a saver
// shows (copies over shared memory that ask the server to report
// completion: one a frame), the glyphs a rain hack draws (text calls,
// glyph copies, vertices). Every call is passed on unchanged.
//
// The counts live in the file SHIPRAIN_PROBE_FILE names, mapped shared, so
// they can be read while the program runs and after a signal ended it.
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <allegro.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "e2e/call_probe.h"

namespace {

// Finds the counts file through the variable PROBE_FILE_VARIABLE names, creating it if absent, and
// maps it shared so every increment lands in the file itself. An unset variable, a failed open, a
// failed resize or a failed map all give null, and counting is then skipped.
ProbeCounts* open_counts() {
    const char* path = std::getenv(PROBE_FILE_VARIABLE);
    if (path == nullptr)
        return nullptr;
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    void* memory = nullptr;
    // The file is grown to the struct's size first, since a mapping past the end of a shorter file
    // cannot be written.
    if (ftruncate(fd, sizeof(ProbeCounts)) == 0)
        memory = mmap(nullptr, sizeof(ProbeCounts), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping keeps the file in use, so the descriptor is not needed after mmap.
    close(fd);
    // When ftruncate failed, memory is still nullptr, not MAP_FAILED, so the cast also yields
    // null.
    return memory == MAP_FAILED ? nullptr : static_cast<ProbeCounts*>(memory);
}

ProbeCounts* counts() {
    // Opened once, on the first counted call, with initialisation the language makes thread-safe;
    // a null result is kept, so a missing file is not retried.
    static ProbeCounts* const mapped = open_counts();
    return mapped;
}

// The pointer to member picks the counter, so each wrapper shares this one path. The add is atomic
// because calls may come from several threads at once; relaxed order suffices, since only the
// totals are read.
void count(std::uint64_t ProbeCounts::*counter) {
    if (ProbeCounts* c = counts())
        __atomic_add_fetch(&(c->*counter), 1, __ATOMIC_RELAXED);
}

template <typename Function>
Function next(const char* name) {
    // RTLD_NEXT looks past this library in the search order, so the result is the definition the
    // wrapper below shadows.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

Bool XShmPutImage(Display* display, Drawable drawable, GC gc, XImage* image, int src_x, int src_y,
                  int dst_x, int dst_y, unsigned int width, unsigned int height, Bool send_event) {
    using Function = Bool (*)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned int,
                              unsigned int, Bool);
    // Each wrapper looks its target up once and keeps it in a function-local static.
    static const auto real = next<Function>("XShmPutImage");
    count(&ProbeCounts::shm_puts);
    // A true send_event asks the server to report completion, which a saver does once a frame, so
    // these are counted apart from all shared-memory puts.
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
    // Besides one draw, the number of elements drawn is added, so vertex work through index
    // buffers is measured too.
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

// Each call is one text string drawn, however many glyphs it holds.
void textout_ex(BITMAP* bitmap, AL_CONST FONT* font, AL_CONST char* text, int x, int y, int color,
                int background) {
    using Function = void (*)(BITMAP*, AL_CONST FONT*, AL_CONST char*, int, int, int, int);
    static const auto real = next<Function>("textout_ex");
    count(&ProbeCounts::texts);
    real(bitmap, font, text, x, y, color, background);
}

}  // extern "C"
