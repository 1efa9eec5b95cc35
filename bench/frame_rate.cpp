// Frames per second in a real window, for the demo's own frame routine and
// for the least any frame of that size costs: clearing the back buffer and
// copying it to the screen. Then the same frames once more, stage by
// stage, to show where the time goes. Needs a display (an Xvfb will do):
//
//   frame_rate [--frames N]
//
// Prints one table row per screen size, with the number of heap
// allocations the demo's frames made; exits with 1 if a window or a surface
// cannot be made.
#include <allegro.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "allocation_counter.h"
#include "frame_steps.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int DEFAULT_FRAMES = 1000;
constexpr int TICK_HANDLER_PERIOD = 1;  // as the demo: one call per timer tick

struct ScreenSize {
    int width;
    int height;
};
constexpr ScreenSize SCREEN_SIZES[] = {{640, 480}, {1920, 1080}};

// Timed by the step loop beside FRAME_STEPS.
constexpr int COPY_TO_SCREEN = FRAME_STEP_COUNT;
constexpr int TIMED_PARTS = FRAME_STEP_COUNT + 1;

struct Measurement {
    double demo_frames_per_second = 0.0;
    long demo_frame_allocations = 0;
    double floor_frames_per_second = 0.0;
    double part_seconds[TIMED_PARTS] = {};  // summed over the staged frames
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void fail(const char* what, const char* detail) {
    std::fprintf(stderr, "frame_rate: %s: %s\n", what, detail);
    std::exit(1);
}

int frames_from_arguments(int argc, char** argv) {
    if (argc == 1)
        return DEFAULT_FRAMES;
    char* end = nullptr;
    const long frames =
        argc == 3 && std::strcmp(argv[1], "--frames") == 0 ? std::strtol(argv[2], &end, 10) : 0;
    if (end == nullptr || *end != '\0' || frames < 1 || frames > 1000000) {
        std::fprintf(stderr, "usage: frame_rate [--frames N]   (1 <= N <= 1000000)\n");
        std::exit(2);
    }
    return static_cast<int>(frames);
}

void open_window(ScreenSize size) {
    set_color_depth(8);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, size.width, size.height, 0, 0) != 0)
        fail("cannot open the window", allegro_error);
    PALETTE palette;
    make_green_palette(palette);
    set_palette(palette);
}

Measurement measure(Demo& demo, int frames) {
    Measurement result;
    FrameClock clock;

    // What the demo's loop does, frame after frame.
    clock.start();
    start_counting_allocations();
    Clock::time_point start = Clock::now();
    for (int frame = 0; frame < frames; ++frame)
        run_frame(demo, clock);
    result.demo_frames_per_second = frames / seconds_since(start);
    result.demo_frame_allocations = stop_counting_allocations();

    // The floor: no frame of this size can cost less.
    start = Clock::now();
    for (int frame = 0; frame < frames; ++frame) {
        clear_bitmap(demo.back_buffer);
        show_frame(demo);
    }
    result.floor_frames_per_second = frames / seconds_since(start);

    // The demo's frames again, with a clock around each stage.
    clock.start();
    for (int frame = 0; frame < frames; ++frame) {
        const float frame_seconds = clock.next_frame_seconds();
        for (int part = 0; part < FRAME_STEP_COUNT; ++part) {
            start = Clock::now();
            FRAME_STEPS[part].run(demo, frame_seconds);
            result.part_seconds[part] += seconds_since(start);
        }
        start = Clock::now();
        show_frame(demo);
        result.part_seconds[COPY_TO_SCREEN] += seconds_since(start);
    }
    return result;
}

void print_header() {
    std::printf("| screen | demo frames/s | clear + copy frames/s | demo / floor |");
    for (const FrameStep& step : FRAME_STEPS)
        std::printf(" %s |", step.name);
    std::printf(" copy to screen | own computation | heap allocations |\n|---|---:|---:|---:|");
    for (int part = 0; part < TIMED_PARTS; ++part)
        std::printf("---:|");
    std::printf("---:|---:|\n");
}

// Stage shares are of the staged frames' total time.
void print_row(ScreenSize size, const Measurement& m) {
    double total = 0.0;
    for (double seconds : m.part_seconds)
        total += seconds;
    double own = 0.0;
    for (int part = 0; part < FRAME_STEP_COUNT; ++part) {
        if (FRAME_STEPS[part].own)
            own += m.part_seconds[part];
    }
    std::printf("| %d x %d | %.0f | %.0f | %.2f |", size.width, size.height,
                m.demo_frames_per_second, m.floor_frames_per_second,
                m.floor_frames_per_second / m.demo_frames_per_second);
    for (double seconds : m.part_seconds)
        std::printf(" %.1f%% |", 100.0 * seconds / total);
    std::printf(" %.1f%% | %ld |\n", 100.0 * own / total, m.demo_frame_allocations);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = frames_from_arguments(argc, argv);
    if (install_allegro(SYSTEM_AUTODETECT, &errno, atexit) != 0)
        fail("cannot start the Allegro library", allegro_error);
    if (install_timer() != 0)
        fail("cannot install the timer", allegro_error);
    install_int_ex(tick_handler, TICK_HANDLER_PERIOD);

    std::printf("%d frames per measurement, bundled ship\n\n", frames);
    print_header();
    for (ScreenSize size : SCREEN_SIZES) {
        open_window(size);
        BenchDemo bench(size.width, size.height);
        bench.warm_up();
        print_row(size, measure(bench.demo(), frames));
    }
    allegro_exit();
    return 0;
}
