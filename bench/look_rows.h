// What the look measures (visibility, rain_quality) share: output sizes
// and looks read from their command lines by the front ends' own option
// table, and the order statistics they summarise frames with.
#pragma once

#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "frontend_options.h"
#include "size_list.h"
#include "util/random.h"

struct OutputSize {
    int width, height;
};

struct LookRow {
    std::string name;
    LookOptions look;
    bool is_default = false;
};

// "NAME: --background 48 --density 2", read by the front ends' own table;
// `program` signs the error line.
inline bool parse_look(const char* program, const std::string& text, LookRow& row) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    row.name = text.substr(0, colon);
    std::vector<std::string> words = {program};
    for (std::size_t start = colon + 1; start < text.size();) {
        const std::size_t space = std::min(text.find(' ', start), text.size());
        if (space > start)
            words.push_back(text.substr(start, space - start));
        start = space + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    OptionTable table;
    add_look_options(table, row.look);
    std::string error;
    if (parse_options(static_cast<int>(argv.size()), argv.data(), table, nullptr, error) !=
        ParseOutcome::run) {
        std::fprintf(stderr, "%s: look '%s': %s\n", program, row.name.c_str(), error.c_str());
        return false;
    }
    return true;
}

// What both measures read from their command lines.
struct MeasureOptions {
    int frames = 0;
    std::vector<OutputSize> sizes = {{640, 480}, {1920, 1080}};
    std::vector<LookRow> looks;
    bool require = false;
};

enum class Taken { no, yes, bad };

// Takes argv[i] (and the value after it, moving i on) when it is one of
// the options both measures read: --frames N, --sizes WxH,...,
// --look 'NAME: OPTIONS', --require, and --defaults-only (which keeps the
// looks so far that are the defaults).
inline Taken take_measure_option(const char* program, int argc, char** argv, int& i,
                                 MeasureOptions& options) {
    const std::string word = argv[i];
    const bool has_value = i + 1 < argc;
    if (word == "--frames" && has_value)
        return parse_count(argv[++i], options.frames) ? Taken::yes : Taken::bad;
    if (word == "--sizes" && has_value)
        return parse_sizes(argv[++i], options.sizes) ? Taken::yes : Taken::bad;
    if (word == "--look" && has_value) {
        LookRow row;
        if (!parse_look(program, argv[++i], row))
            return Taken::bad;
        options.looks.push_back(row);
        return Taken::yes;
    }
    if (word == "--require") {
        options.require = true;
        return Taken::yes;
    }
    if (word == "--defaults-only") {
        std::vector<LookRow> defaults;
        for (const LookRow& row : options.looks) {
            if (row.is_default)
                defaults.push_back(row);
        }
        options.looks = defaults;
        return Taken::yes;
    }
    return Taken::no;
}

// The library without a display, or false after a line saying why.
inline bool start_library(const char* program) {
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) == 0)
        return true;
    std::fprintf(stderr, "%s: the library did not start: %s\n", program, allegro_error);
    return false;
}

// The frame a look gives an output: its cells and its scale.
struct FrameShape {
    int columns = 0, rows = 0, scale = 1;
};

// Frames of the model at `model_path` at `look` on an output of `size`,
// composed at the front ends' pace (50 a second: the rain falls a cell a
// frame, so its look follows the frame count) at each frame's moment;
// after `warm_up` frames each of `frames` more is handed to
// `judge(demo, frame_look)`. Every run starts from the generator's state
// at the demo's start, so a run repeats to the digit.
template <typename Judge>
FrameShape compose_measured_frames(const std::string& model_path, const LookOptions& look,
                                   const OutputSize& size, int warm_up, int frames, Judge&& judge) {
    constexpr int FRONT_END_FRAMES_PER_SECOND = 50;
    FrameShape shape;
    shape.scale = cell_scale_for(look, size.width, size.height);
    seed_random(1);
    Mesh mesh;
    Demo demo;
    create_demo(demo, frame_side_for(size.width, shape.scale),
                frame_side_for(size.height, shape.scale), mesh, model_path.c_str());
    shape.columns = demo.cell_view->w;
    shape.rows = demo.cell_view->h;
    const FrameLook frame_look = frame_look_for(look, demo.cell_view->w);
    std::int32_t ticks = 0;
    for (int frame = 1; frame <= warm_up + frames; ++frame) {
        const auto next = static_cast<std::int32_t>(
            static_cast<std::int64_t>(frame) * TIMERS_PER_SECOND / FRONT_END_FRAMES_PER_SECOND);
        compose_frame(demo, FrameTime{frame_seconds_for_ticks(ticks_between(ticks, next)), next},
                      frame_look);
        ticks = next;
        if (frame > warm_up)
            judge(static_cast<const Demo&>(demo), frame_look);
    }
    destroy_demo(demo);
    return shape;
}

// The demo's own look as the front ends' options give it: its rain and
// glyph pass, background 128, one spark a frame, glyphs at their size.
inline LookOptions demo_look_options() {
    LookOptions look;
    look.background_index = 128;
    look.density = 0.0;  // one spark a frame, whatever the width
    look.cell_scale = 1;
    look.rain_style = RainStyle::demo;
    look.glyphs = FONT_GLYPHS;
    return look;
}

// The p-quantile of `values` (sorted here), by the nearest rank below.
inline double quantile(std::vector<double>& values, double p) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[rank];
}

inline double median(std::vector<double>& values) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}
