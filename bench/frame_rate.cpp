// How close the demo's frame comes to the library calls it is made of, in
// real windows. For each screen size it first runs the demo's own frames
// and records every call a frame makes into the library's drawing: the
// triangles as handed to triangle3d_f, every textout_ex (the glyphs with
// their cell, colour and code, and the readout). Then, in the same window,
// it alternates blocks of the demo's own frames with blocks that replay
// only those calls: the three clears, the triangles, the texts and the copy
// to the screen. No frame with this picture can cost less than the replay,
// so demo / floor says how much the demo's own work adds. Needs a display
// (scripts/frame_rate.sh starts an Xvfb):
//
//   frame_rate [--frames N]
//
// Also times the start-up after the mode dialog (the chosen mode set, the
// surfaces made, the model read, the first frame shown) with the bundled
// ship and with a model at the reader's limits. Exits with 1 if a window
// cannot be opened or the replay does not compose the demo's pictures.
//
// The recording goes through the library's own dispatch: triangle3d_f
// calls the target bitmap's vtable, textout_ex the font's. While frames
// are recorded, the view bitmap and the global font point at copies of
// those tables whose entries note the call and hand it on; afterwards the
// originals are back, so the measured frames run exactly as in the demo.
#include <allegro.h>
#include <allegro/internal/aintern.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "bench_demo.h"
#include "support/allocation_counter.h"
#include "support/limits_model.h"
#include "support/picture_hash.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int DEFAULT_FRAMES = 1000;
constexpr int RECORDED_FRAMES = 200;
// Demo and replay take turns in blocks of this many frames, so a change of
// pace on the machine falls on both alike; the ratio reported is the median
// of the blocks' ratios, so a block that the machine disturbed does not
// tip it.
constexpr int FRAMES_PER_BLOCK = 20;

struct ScreenSize {
    int width;
    int height;
};
constexpr ScreenSize SCREEN_SIZES[] = {{640, 480}, {1920, 1080}};

struct RecordedTriangle {
    int type;
    V3D_f corners[3];
};

// The readout's text is the longest a frame hands over.
constexpr int TEXT_CAPACITY = 16;

struct RecordedText {
    int x, y, color, background;
    char text[TEXT_CAPACITY];
};

struct RecordedFrame {
    std::size_t first_triangle, triangle_count;
    std::size_t first_text, text_count;  // the last text of a frame is its readout
    std::uint64_t picture;               // hash of the frame the demo composed
};

// What the recording entries write into; reserved before recording starts.
struct Recording {
    std::vector<RecordedTriangle> triangles;
    std::vector<RecordedText> texts;
    std::vector<RecordedFrame> frames;
};

Recording recording;

// The tables the library dispatches through while recording, and the
// originals they hand on to.
struct Dispatch {
    GFX_VTABLE* view_vtable = nullptr;
    GFX_VTABLE recording_view_vtable{};
    FONT* font = nullptr;
    FONT_VTABLE recording_font_vtable{};
    FONT recording_font{};
};

Dispatch dispatch;

void record_triangle(BITMAP* bmp, int type, BITMAP* texture, V3D_f* v1, V3D_f* v2, V3D_f* v3) {
    recording.triangles.push_back({type, {*v1, *v2, *v3}});
    dispatch.view_vtable->triangle3d_f(bmp, type, texture, v1, v2, v3);
}

void record_text(const FONT* f, const char* text, int color, int background, BITMAP* bmp, int x,
                 int y) {
    RecordedText record{x, y, color, background, {}};
    std::strncpy(record.text, text, TEXT_CAPACITY - 1);
    recording.texts.push_back(record);
    dispatch.font->vtable->render(f, text, color, background, bmp, x, y);
}

void start_recording(Demo& demo) {
    dispatch.view_vtable = demo.cell_view->vtable;
    dispatch.recording_view_vtable = *dispatch.view_vtable;
    dispatch.recording_view_vtable.triangle3d_f = record_triangle;
    demo.cell_view->vtable = &dispatch.recording_view_vtable;

    dispatch.font = font;
    dispatch.recording_font_vtable = *font->vtable;
    dispatch.recording_font_vtable.render = record_text;
    dispatch.recording_font = *font;
    dispatch.recording_font.vtable = &dispatch.recording_font_vtable;
    font = &dispatch.recording_font;
}

void stop_recording(Demo& demo) {
    demo.cell_view->vtable = dispatch.view_vtable;
    font = dispatch.font;
}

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
    set_green_palette();
}

// --- Recording and replaying -------------------------------------------------

void record_frames(Demo& demo, int frames) {
    recording.triangles.clear();
    recording.texts.clear();
    recording.frames.clear();
    recording.triangles.reserve(static_cast<std::size_t>(frames) * demo.mesh->face_count);
    recording.texts.reserve(static_cast<std::size_t>(frames) *
                            (demo.cell_view->w * demo.cell_view->h + 1));
    recording.frames.reserve(frames);
    FrameClock clock;
    clock.start();
    for (int frame = 0; frame < frames; ++frame) {
        RecordedFrame record{recording.triangles.size(), 0, recording.texts.size(), 0, 0};
        start_recording(demo);
        run_frame(demo, clock);
        stop_recording(demo);
        record.triangle_count = recording.triangles.size() - record.first_triangle;
        record.text_count = recording.texts.size() - record.first_text;
        // The replay must compose the very picture the demo did, or it is
        // no floor for it.
        record.picture = picture_hash(demo.back_buffer);
        recording.frames.push_back(record);
    }
}

// The library pieces of a replayed frame, in the order the demo calls them.
enum Piece { CLEARS, TRIANGLES, GLYPHS, READOUT, COPY, PIECES };
constexpr const char* PIECE_NAMES[PIECES] = {"clears", "triangles", "glyphs", "readout", "copy"};

// Adds up each piece's time. A null clock times nothing, so the measured
// replay runs nothing but the calls.
struct PieceClock {
    double seconds[PIECES] = {};
    Clock::time_point since;
    Piece piece = PIECES;  // none running
};

// Ends the running piece's lap, if any, and starts `next`'s (PIECES: none).
void lap(PieceClock* clock, Piece next) {
    if (clock == nullptr)
        return;
    const Clock::time_point now = Clock::now();
    if (clock->piece != PIECES)
        clock->seconds[clock->piece] += std::chrono::duration<double>(now - clock->since).count();
    clock->since = now;
    clock->piece = next;
}

void draw_text(Demo& demo, const RecordedText& text) {
    textout_ex(demo.back_buffer, font, text.text, text.x, text.y, text.color, text.background);
}

// One recorded frame's library calls and nothing else. Every frame's last
// text is its readout.
void replay_frame(Demo& demo, const RecordedFrame& frame, PieceClock* clock) {
    lap(clock, CLEARS);
    clear_frame_surfaces(demo);
    lap(clock, TRIANGLES);
    RecordedTriangle* triangle = recording.triangles.data() + frame.first_triangle;
    for (std::size_t i = 0; i < frame.triangle_count; ++i, ++triangle) {
        triangle3d_f(demo.cell_view, triangle->type, nullptr, &triangle->corners[0],
                     &triangle->corners[1], &triangle->corners[2]);
    }
    lap(clock, GLYPHS);
    const RecordedText* text = recording.texts.data() + frame.first_text;
    const RecordedText* const readout = text + frame.text_count - 1;
    for (; text != readout; ++text)
        draw_text(demo, *text);
    lap(clock, READOUT);
    draw_text(demo, *readout);
    lap(clock, COPY);
    show_frame(demo);
    lap(clock, PIECES);
}

// --- Measuring ---------------------------------------------------------------

struct Measurement {
    double demo_frames_per_second = 0.0;
    double floor_frames_per_second = 0.0;
    double demo_over_floor = 0.0;  // median over the pairs of blocks
    long demo_frame_allocations = 0;
    double triangles_per_frame = 0.0;
    double texts_per_frame = 0.0;
    PieceClock pieces;  // over one more pass of replayed frames
};

Measurement measure(Demo& demo, int frames) {
    Measurement result;
    record_frames(demo, RECORDED_FRAMES);
    for (const RecordedFrame& frame : recording.frames) {
        result.triangles_per_frame += frame.triangle_count;
        result.texts_per_frame += frame.text_count;
    }
    result.triangles_per_frame /= RECORDED_FRAMES;
    result.texts_per_frame /= RECORDED_FRAMES;
    for (const RecordedFrame& frame : recording.frames) {
        replay_frame(demo, frame, nullptr);
        if (picture_hash(demo.back_buffer) != frame.picture)
            fail("the replay", "does not compose the frames the demo composed");
    }

    double demo_seconds = 0.0, floor_seconds = 0.0;
    std::vector<double> block_ratios;
    int next_replayed = 0;
    FrameClock clock;
    clock.start();
    for (int done = 0; done < frames; done += FRAMES_PER_BLOCK) {
        const int block = std::min(FRAMES_PER_BLOCK, frames - done);
        start_counting_allocations();
        Clock::time_point start = Clock::now();
        for (int frame = 0; frame < block; ++frame)
            run_frame(demo, clock);
        result.demo_frame_allocations += stop_counting_allocations();

        const double demo_block_seconds = seconds_since(start);
        demo_seconds += demo_block_seconds;

        start = Clock::now();
        for (int frame = 0; frame < block; ++frame) {
            replay_frame(demo, recording.frames[next_replayed], nullptr);
            next_replayed = (next_replayed + 1) % RECORDED_FRAMES;
        }
        const double floor_block_seconds = seconds_since(start);
        floor_seconds += floor_block_seconds;
        block_ratios.push_back(demo_block_seconds / floor_block_seconds);
        // The demo's clock must not count the replay as its frame's time.
        clock.start();
    }
    result.demo_frames_per_second = frames / demo_seconds;
    result.floor_frames_per_second = frames / floor_seconds;
    std::sort(block_ratios.begin(), block_ratios.end());
    result.demo_over_floor = block_ratios[block_ratios.size() / 2];

    for (int frame = 0; frame < frames; ++frame)
        replay_frame(demo, recording.frames[frame % RECORDED_FRAMES], &result.pieces);
    return result;
}

void print_header() {
    std::printf("| screen | demo frames/s | floor frames/s | demo / floor | triangles | texts |");
    for (const char* name : PIECE_NAMES)
        std::printf(" %s |", name);
    std::printf(" heap allocations |\n|---|---:|---:|---:|---:|---:|");
    for (int piece = 0; piece < PIECES; ++piece)
        std::printf("---:|");
    std::printf("---:|\n");
}

// Piece shares are of the replayed frames' total time.
void print_row(ScreenSize size, const Measurement& m) {
    double total = 0.0;
    for (double seconds : m.pieces.seconds)
        total += seconds;
    std::printf("| %d x %d | %.0f | %.0f | %.3f | %.0f | %.0f |", size.width, size.height,
                m.demo_frames_per_second, m.floor_frames_per_second, m.demo_over_floor,
                m.triangles_per_frame, m.texts_per_frame);
    for (double seconds : m.pieces.seconds)
        std::printf(" %.1f%% |", 100.0 * seconds / total);
    std::printf(" %ld |\n", m.demo_frame_allocations);
    std::fflush(stdout);
}

// From the dialog's answer to the first frame on screen, as main runs it,
// in three parts: the mode set (the library and the X server), the set-up
// (surfaces, the model read), the first frame.
struct StartUp {
    double mode_ms, set_up_ms, first_frame_ms;
};

StartUp time_start_up(ScreenSize size, const char* model_path) {
    StartUp result{};
    Clock::time_point start = Clock::now();
    open_window(size);
    result.mode_ms = 1e3 * seconds_since(start);
    start = Clock::now();
    Mesh mesh;
    Demo demo;
    create_demo(demo, size.width, size.height, mesh, model_path);
    result.set_up_ms = 1e3 * seconds_since(start);
    start = Clock::now();
    FrameClock clock;
    clock.start();
    run_frame(demo, clock);
    result.first_frame_ms = 1e3 * seconds_since(start);
    destroy_demo(demo);
    return result;
}

void print_start_up(const char* model, const StartUp& t) {
    std::printf("| %s | %.1f | %.1f | %.1f | %.1f |\n", model, t.mode_ms, t.set_up_ms,
                t.first_frame_ms, t.mode_ms + t.set_up_ms + t.first_frame_ms);
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = frames_from_arguments(argc, argv);
    if (install_allegro(SYSTEM_AUTODETECT, &errno, atexit) != 0)
        fail("cannot start the Allegro library", allegro_error);
    if (install_timer() != 0)
        fail("cannot install the timer", allegro_error);
    tick_count.start();  // as the demo: real time in ticks

    // Once before the figures, so they do not include the library's first
    // connection to the X server.
    open_window(SCREEN_SIZES[0]);
    const AtLimitsFile at_limits;
    std::printf(
        "Start-up after the dialog, 640 x 480 (ms)\n\n"
        "| model | mode set | set-up and model | first frame | in all |\n"
        "|---|---:|---:|---:|---:|\n");
    print_start_up("bundled ship", time_start_up(SCREEN_SIZES[0], bundled_ship_path().c_str()));
    print_start_up("at the reader's limits",
                   time_start_up(SCREEN_SIZES[0], at_limits.path().c_str()));
    std::printf("\n");

    std::printf(
        "%d frames each of demo and floor, in blocks of %d; %d recorded frames"
        " replayed; bundled ship\n\n",
        frames, FRAMES_PER_BLOCK, RECORDED_FRAMES);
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
