// A probe preloaded into the real demo (LD_PRELOAD) that notes what the
// user sees without asking the demo: every copy to the screen with its size
// and the moment it was made, the frame-rate readout drawn in that frame
// and the rotation angles the frame was turned by. It stands between the
// demo and the library for three calls and hands each one on unchanged:
//
//   blit                   to the screen: one frame shown
//   textout_ex             at the readout's place: the readout's text
//   get_rotation_matrix_f  the frame's three angles
//
// The notes go to memory while the demo runs and to the file named by
// SHIPRAIN_PROBE_LOG as the process exits, one line a frame shown:
//
//   <CLOCK_MONOTONIC ns> <width> <height> <readout or "none"> <x> <y> <z>
//
// The clock is the one a measuring program reads, so its own moments (a
// key sent) line up with these.
#include <allegro.h>
#include <dlfcn.h>
#include <time.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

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

std::int64_t monotonic_nanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

template <typename Function>
Function next_definition(const char* name) {
    void* found = dlsym(RTLD_NEXT, name);
    if (found == nullptr) {
        std::fprintf(stderr, "frame_probe: %s not found\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(found);
}

__attribute__((destructor)) void write_log() {
    const char* path = std::getenv("SHIPRAIN_PROBE_LOG");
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

void blit(BITMAP* source, BITMAP* dest, int source_x, int source_y, int dest_x, int dest_y,
          int width, int height) {
    static const auto next = next_definition<decltype(&blit)>("blit");
    next(source, dest, source_x, source_y, dest_x, dest_y, width, height);
    if (dest != screen || frame_count == MAX_FRAMES)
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

void textout_ex(BITMAP* bmp, const FONT* f, const char* text, int x, int y, int color, int bg) {
    static const auto next = next_definition<decltype(&textout_ex)>("textout_ex");
    if (x == READOUT_X && y == READOUT_Y && color == READOUT_COLOR)
        pending_readout = static_cast<int>(std::strtol(text, nullptr, 10));
    next(bmp, f, text, x, y, color, bg);
}

void get_rotation_matrix_f(MATRIX_f* m, float x, float y, float z) {
    static const auto next =
        next_definition<decltype(&get_rotation_matrix_f)>("get_rotation_matrix_f");
    pending_angles[0] = x;
    pending_angles[1] = y;
    pending_angles[2] = z;
    next(m, x, y, z);
}

}  // extern "C"
