// The frame core: one composed frame, for every program that shows it (the
// demo, the screensaver, the viewer, the recorder, the terminal front end).
// It holds the surfaces and the model a frame draws with (`Demo`), the look
// a front end may choose, the steps of one frame in their fixed order, the
// frame-rate readout, the timing of frames by the tick clock and the
// palettes (the demo's green ramp, the front ends' colour themes). Nothing here opens a display,
// reads input or paces frames: each front end presents the composed frame its own way.
#pragma once

#include <allegro.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/tick_clock.h"
#include "mesh/mesh.h"
#include "rain/glyph_sets.h"
#include "rain/rain.h"
#include "rain/steady_rain.h"
#include "render/render.h"

// Everything one frame reads and draws.
struct Demo {
    int mode_width = 0;
    int mode_height = 0;
    BITMAP* rain_field = nullptr;  // rain intensities, one byte per cell
    // The steady rain's glyph of every cell, one byte per cell (unused by
    // the demo's rain, whose glyph pass draws new ones every frame).
    BITMAP* glyph_field = nullptr;
    BITMAP* back_buffer = nullptr;  // the full-size frame
    BITMAP* cell_view = nullptr;    // low-resolution render target, one pixel per cell
    ZBUFFER* depth_buffer = nullptr;
    Mesh* mesh = nullptr;
    Vec3f* screen_coords = nullptr;  // mesh->vertex_count projected vertices
    ViewState view{};
    // The part of a spark owed to the next frame when a look asks for a
    // fractional number of sparks a frame.
    double spark_credit = 0.0;
    // The seed of the last glyph pass, which a frame whose rain stands
    // still draws its glyphs from again.
    std::uint32_t glyph_seed = 0;
    // The moment of the steady rain's previous frame: its glyphs change,
    // and its drops fall, by the time between the two.
    std::uint32_t rain_ticks = 0;
    // The steady rain's steps fallen so far: what each step's new glyphs
    // and sparks are drawn from.
    std::uint32_t rain_steps = 0;
};

// Index i is red 0, green i >> 2, blue 0: black at 0, brightest green at 255.
void make_green_palette(PALETTE palette);

// A colour theme: the colour the 8-bit frame's indices are shades of.
struct ColorTheme {
    unsigned char r = 0, g = 255, b = 0;  // 8 bits a component
    // False: the demo's ramp, black at index 0 to the colour at 255.
    // True: black to the colour at THEME_COLOR_INDEX, then on to near
    // white at 255, where the drops' heads over the model are drawn.
    bool white_heads = false;
};

// Where a theme with white heads shows its colour at full strength.
constexpr int THEME_COLOR_INDEX = 176;

// The named themes, in the order a key cycles through them; the first is
// the front ends' default.
const std::vector<std::string>& color_theme_names();

// The theme `name` names (one of color_theme_names() or "#RRGGBB"), with
// white heads. False for any other name, with `error` saying what would do
// ("a colour (green, ..., #RRGGBB)").
bool parse_color_theme(const std::string& name, ColorTheme& theme, std::string& error);

// Creates, in start-up order, everything a frame of a `width` x `height`
// screen draws with: the dry rain field and the back buffer, the model read
// from `model_path` into the empty `mesh`, the projected vertices, the
// camera, and the low-resolution view with its z-buffer, which becomes the
// library's current one. A surface that cannot be made ends the process
// through fatal_error; a model file that cannot be opened ends it in the
// loader.
void create_demo(Demo& demo, int width, int height, Mesh& mesh, const char* model_path);

// Re-creates every surface of `demo` for a `width` x `height` screen (the
// rain field starts dry again); the model, its projected vertices and the
// camera with the model's orientation stay. Failures end the process as in
// create_demo.
void resize_demo(Demo& demo, int width, int height);

// Releases what create_demo made, in shutdown order; the mesh stays.
void destroy_demo(Demo& demo);

// Seconds in `elapsed_ticks` timer ticks, rounded once to single precision.
float frame_seconds_for_ticks(std::uint32_t elapsed_ticks);

// The readout's value: 1 / frame_seconds truncated toward zero, or -1 for a
// frame in which no tick elapsed.
int frame_rate_for(float frame_seconds);

// Room for an optional minus sign, ten digits and the terminator.
constexpr int FPS_TEXT_SIZE = 12;

// Writes `rate` in decimal ("-1", "62798"): no padding, no leading zeros.
void format_frame_rate(int rate, char (&fps_text)[FPS_TEXT_SIZE]);

// Which rain a frame falls: the demo's, whose glyphs are drawn anew every
// frame from the generator reseeded by the time, or the front ends'
// steady rain (rain/steady_rain.h).
enum class RainStyle { demo, steady };

// What a front end may choose about a frame besides its time. The defaults
// are the demo's own frame.
struct FrameLook {
    // The view's background: the shade the rain shows where no model lies.
    int background_index = VIEW_BACKGROUND_INDEX;
    bool show_frame_rate = true;
    // New sparks a frame. A fraction carries over (Demo::spark_credit), so
    // 1.5 drops one and two in turn.
    double sparks_per_frame = 1.0;
    // A cell's height over its width as it is shown: 1 for the square
    // cells of a window, about 2 for a terminal's character cells. The view
    // is drawn narrower by as much so the model keeps its proportions.
    float cell_aspect = 1.0f;
    // False holds the rain as it stands: no spark, no fall, and the glyphs
    // drawn from the last pass's seed, while the model may still turn (a
    // paused viewer turned by hand).
    bool rain_falls = true;
    // How the model turns, which way is its top, how large it is shown,
    // and its depth shade (render.h): the demo's tumble, fit and shade by
    // default.
    Turning turning = Turning::tumble;
    ModelUp model_up = ModelUp::minus_z;
    float zoom = 1.0f;
    DepthShade depth_shade{};
    // The palette's colour (make_palette).
    ColorTheme theme{};
    // The glyphs: null draws the library's font as the demo's glyph pass
    // does; a set draws its own bitmaps (and a terminal its characters).
    const GlyphTable* glyphs = nullptr;
    RainStyle rain_style = RainStyle::demo;
    // The steady rain's share of lit glyphs changing each second.
    double glyph_changes_per_second = 0.0;
    // The steady rain's pace: the cells its drops fall each second, steps
    // taken as the frames' moments cross them; 0 falls a cell every frame.
    int rain_cells_per_second = 0;
};

// The 256 colours of a frame of `look`: index = brightness, in the
// library's 6-bit components. The demo's look gives make_green_palette's.
void make_palette(const FrameLook& look, PALETTE palette);

// When a frame is composed: what turns the model and what its glyphs
// follow, handed to compose as an argument.
struct FrameTime {
    float seconds = 0.0f;  // since the frame before: how far the model turns
    // The frame's moment on the tick clock: the glyph pass's seed, and the
    // moment the steady rain's hashes and glyph changes follow.
    std::int32_t ticks = 0;
    // Given, the glyph pass reads this clock as it begins instead of
    // taking `ticks`: the demo's pattern follows the moment the pass
    // starts, later in the frame than its start.
    const TickClock* glyph_clock = nullptr;
};

// The rain alone for one frame at moment `ticks`, from whatever the field
// holds: sparks, fall and fade, as the look's rain does them. The model
// neither turns nor shows and no glyph is drawn (a recording's warm-up;
// the demo's rain then leaves the generator unreseeded).
void fall_rain_alone(Demo& demo, const FrameLook& look, std::int32_t ticks);

// The steady rain's step of a frame at `time`: the falls due since the
// frame before (or, when the rain stands still, none) and the view masked.
void step_steady_rain(Demo& demo, const FrameTime& time, const FrameLook& look);

// The rain stood still until `ticks`: its next frame falls by the time
// after it only (a paused front end calls this while it shows no new
// frame).
void hold_rain(Demo& demo, std::int32_t ticks);

// The steady rain's glyphs: each lit cell's glyph from demo.glyph_field,
// drawn from look.glyphs (the font's printable ASCII when null: the steady
// rain never draws the font's substitute glyph) on the back buffer, or their codes into
// `glyph_codes` when not null.
void draw_steady_glyphs(Demo& demo, const FrameLook& look, unsigned char* glyph_codes);

// The demo's glyph pass with a glyph set: its codes (0 .. 255) taken as
// shares of the set, each drawn as that set's glyph.
void draw_glyph_set(const BITMAP* cell_view, BITMAP* back_buffer, const GlyphTable& set,
                    std::uint32_t seed);

// The demo pass's codes in `glyph_codes` (cell_view's size) taken as
// shares of `set`, as draw_glyph_set draws them.
void codes_to_set(const BITMAP* cell_view, unsigned char* glyph_codes, const GlyphTable& set);

// Clears the back buffer to 0, the view to `background_index` and the
// z-buffer: the start of every frame.
void clear_frame_surfaces(Demo& demo, int background_index = VIEW_BACKGROUND_INDEX);

// The same without the back buffer, for frames composed as cells.
void clear_view_surfaces(Demo& demo, int background_index);

// The whole sparks this frame drops for a look of `sparks_per_frame`; the
// rest is kept in demo.spark_credit for the frames after.
int sparks_for_frame(Demo& demo, double sparks_per_frame);

// The readout for a frame of `frame_seconds`, opaque, at the top left.
void draw_frame_rate(BITMAP* back_buffer, float frame_seconds);

// The steps of one frame, in order, each handed to `around(name, step)`,
// which runs `step()` and may do what it likes around it: this is the one
// place the frame's steps are written down. The demo composes with an
// `around` that only runs the step; measuring programs put a clock there.
//
// `glyph_codes` null composes the picture: the glyphs and the readout
// drawn on demo.back_buffer. Otherwise the frame is composed as cells, for
// an output whose unit is a character cell (a terminal): the back buffer
// is neither cleared nor drawn on, the readout is left to the output, and
// `glyph_codes` (one byte per cell, row after row) gets the code the
// picture would draw in every lit cell, 0 elsewhere: with a glyph set, the
// glyph's place in the set (glyph_code_point gives its character), so an
// output tells a lit cell from an unlit one by the view. Everything else
// (the view, the rain, the generator's draws) is the same in both.
template <typename Around>
void compose_steps(Demo& demo, const FrameTime& time, const FrameLook& look,
                   unsigned char* glyph_codes, Around&& around) {
    const float frame_seconds = time.seconds;
    around("clears", [&] {
        if (glyph_codes == nullptr) {
            clear_frame_surfaces(demo, look.background_index);
        } else {
            clear_view_surfaces(demo, look.background_index);
        }
    });
    around("view step", [&] {
        update_view(demo.view, frame_seconds, *demo.mesh, demo.rain_field, demo.screen_coords,
                    ViewLook{look.turning, look.model_up, look.zoom, look.cell_aspect});
    });
    around("mesh draw", [&] {
        draw_mesh(*demo.mesh, demo.screen_coords, demo.cell_view, demo.view.rotation_matrix,
                  look.depth_shade);
    });
    around("rain update", [&] {
        if (look.rain_style == RainStyle::steady) {
            step_steady_rain(demo, time, look);
        } else if (look.rain_falls) {
            update_rain(demo.rain_field, demo.cell_view,
                        sparks_for_frame(demo, look.sparks_per_frame));
        } else {
            mask_view_with_rain(demo.rain_field, demo.cell_view);
        }
    });
    around("glyphs", [&] {
        if (look.rain_style == RainStyle::steady) {
            draw_steady_glyphs(demo, look, glyph_codes);
            return;
        }
        // The demo's clock is read as the glyph pass begins, not at the
        // start of the frame: the glyph pattern follows the moment the
        // pass starts.
        if (look.rain_falls) {
            demo.glyph_seed = static_cast<std::uint32_t>(
                time.glyph_clock != nullptr ? time.glyph_clock->load() : time.ticks);
        }
        if (glyph_codes != nullptr) {
            choose_glyphs(demo.cell_view, glyph_codes, demo.glyph_seed);
            if (look.glyphs != nullptr)
                codes_to_set(demo.cell_view, glyph_codes, *look.glyphs);
        } else if (look.glyphs == nullptr) {
            draw_glyphs(demo.cell_view, demo.back_buffer, demo.glyph_seed);
        } else {
            draw_glyph_set(demo.cell_view, demo.back_buffer, *look.glyphs, demo.glyph_seed);
        }
    });
    // Last, so the readout covers the glyphs beneath it.
    if (look.show_frame_rate && glyph_codes == nullptr)
        around("readout", [&] { draw_frame_rate(demo.back_buffer, frame_seconds); });
}

// The picture's steps (compose_steps drawing on the back buffer).
template <typename Around>
void compose_frame_steps(Demo& demo, const FrameTime& time, const FrameLook& look,
                         Around&& around) {
    compose_steps(demo, time, look, nullptr, around);
}

// Composes one frame into demo.back_buffer: the steps above, nothing
// around them.
void compose_frame(Demo& demo, const FrameTime& time, const FrameLook& look = FrameLook{});

// Composes one frame as cells: demo.cell_view then holds every cell's
// palette index (0: unlit) and `glyph_codes` (cell_view's w x h bytes) its
// glyph code, exactly as compose_frame would leave the view and draw the
// glyphs, and the generator where compose_frame leaves it.
void compose_cells(Demo& demo, const FrameTime& time, const FrameLook& look,
                   unsigned char* glyph_codes);

// The tick count at the end of the previous frame's measurement.
struct FrameClock {
    std::int32_t last_ticks = 0;

    void start() { last_ticks = tick_count.load(); }

    // The time since the previous call (or start), in seconds.
    float next_frame_seconds();

    // The next frame's time: its seconds as above, and its moment, the
    // clock's reading as the frame starts.
    FrameTime next_frame_time();
};
