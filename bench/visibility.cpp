// Whether a model can be made out in the rain: frames composed by the frame
// core at a look and an output size, at the front ends' pace, judged cell by
// cell from the view (which cells the model covers: its z-buffer) and the
// composed frame (each cell's glyph and its brightness on the screen).
//
//   visibility [--frames N] [--sizes WxH,...] [--look 'NAME: OPTIONS']...
//              [--defaults-only] [--require] MODEL...
//
// For each frame:
//   coverage    the share of the model's cells that show a glyph;
//   contrast    the median brightness of the model's glyphs over that of
//               the glyphs where only rain lies;
//   separation  the share of the model's glyphs brighter than the 95th
//               percentile of the rain-only glyphs of that frame.
// Over N frames (200 by default) after the rain's warm-up: the median and
// the worst tenth (the value a tenth of the frames fall below), printed as
// "median / worst tenth"; "met" when the medians reach the targets.
//
// A cell shows a glyph when the glyph drawn there has a stroke in a colour
// other than black: a cell lit at index 1 to 3 is black on the screen, and
// a few codes (0, the space) draw no stroke. Brightness is the green the
// screen shows for the cell's palette index (make_green_palette, widened as
// the library widens it).
//
// Rows: today's demo look and today's saver default (the demo's look
// without the readout, which the measure does not see), the front ends'
// defaults as the constants now say, and each --look, whose OPTIONS are the
// front ends' own look options ("--background 48 --density 2 --scale 2").
// Frames are composed at the front ends' pace, 50 a second: the rain falls
// a cell a frame, so its look follows the frame count, not the time. The
// bundled ship comes first; every other model given is converted by the
// real shiprain-model as a front end converts it (a .asc is read as it is).
//
// --defaults-only measures the defaults' row alone. With --require the
// program exits with 1 unless the defaults' row meets the targets for
// every model at every size.
#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "frame_image.h"
#include "frontend_options.h"
#include "support/run_program.h"
#include "support/test_files.h"
#include "util/cell_grid.h"
#include "util/random.h"
#include "util/strings.h"

namespace {

constexpr int DEFAULT_FRAMES = 200;
// Enough for the rain to fill the screen: a trail lasts at most 254 frames.
constexpr int WARM_UP_FRAMES = 1000;
constexpr int FRONT_END_FRAMES_PER_SECOND = 50;
constexpr double RAIN_PERCENTILE = 0.95;
constexpr double WORST_SHARE = 0.1;

// What the front ends' defaults must reach, by the median over the frames.
constexpr double TARGET_COVERAGE = 0.6;
constexpr double TARGET_CONTRAST = 2.5;
constexpr double TARGET_SEPARATION = 0.8;

struct OutputSize {
    int width, height;
};
const std::vector<OutputSize> DEFAULT_SIZES = {{640, 480}, {1920, 1080}};

struct LookRow {
    std::string name;
    LookOptions look;
    bool is_default = false;
};

struct Options {
    int frames = DEFAULT_FRAMES;
    std::vector<OutputSize> sizes = DEFAULT_SIZES;
    std::vector<LookRow> looks;
    bool require = false;
    std::vector<std::string> models;
};

bool parse_count(const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && value > 0;
}

bool parse_sizes(const std::string& list, std::vector<OutputSize>& sizes) {
    sizes.clear();
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string item = list.substr(start, comma - start);
        const std::size_t x = item.find('x');
        OutputSize size{};
        if (x == std::string::npos || !parse_count(item.substr(0, x), size.width) ||
            !parse_count(item.substr(x + 1), size.height)) {
            return false;
        }
        sizes.push_back(size);
        start = comma + 1;
    }
    return true;
}

// "NAME: --background 48 --density 2", read by the front ends' own table.
bool parse_look(const std::string& text, LookRow& row) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    row.name = text.substr(0, colon);
    std::vector<std::string> words = {"visibility"};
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
    add_look_options(table, row.look, "fps");
    std::string error;
    if (parse_options(static_cast<int>(argv.size()), argv.data(), table, nullptr, error) !=
        ParseOutcome::run) {
        std::fprintf(stderr, "visibility: look '%s': %s\n", row.name.c_str(), error.c_str());
        return false;
    }
    return true;
}

std::vector<LookRow> standard_looks() {
    LookRow demo{"today's demo look (128, one spark a frame, scale 1)", {}};
    demo.look.background_index = VIEW_BACKGROUND_INDEX;
    demo.look.density = 0.0;  // one spark a frame, whatever the width
    demo.look.cell_scale = 1;
    demo.look.show_frame_rate = true;
    LookRow saver = demo;
    saver.name = "today's saver default (the same, no readout)";
    saver.look.show_frame_rate = false;
    LookRow defaults{"the front ends' defaults", LookOptions{}, true};
    return {demo, saver, defaults};
}

bool parse_arguments(int argc, char** argv, Options& options) {
    options.looks = standard_looks();
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const bool has_value = i + 1 < argc;
        if (word == "--frames" && has_value) {
            if (!parse_count(argv[++i], options.frames))
                return false;
        } else if (word == "--sizes" && has_value) {
            if (!parse_sizes(argv[++i], options.sizes))
                return false;
        } else if (word == "--look" && has_value) {
            LookRow row;
            if (!parse_look(argv[++i], row))
                return false;
            options.looks.push_back(row);
        } else if (word == "--require") {
            options.require = true;
        } else if (word == "--defaults-only") {
            std::vector<LookRow> defaults;
            for (const LookRow& row : options.looks) {
                if (row.is_default)
                    defaults.push_back(row);
            }
            options.looks = defaults;
        } else if (!word.empty() && word[0] == '-') {
            return false;
        } else {
            options.models.push_back(word);
        }
    }
    return true;
}

// The real converter at its defaults, as a front end runs it for a user.
bool convert(const std::string& input, const std::string& output) {
    return run_program({SHIPRAIN_MODEL_EXE, "--force", "--quiet", "-o", output, "--", input});
}

// The p-quantile of `values` (sorted here), by the nearest rank below.
double quantile(std::vector<double>& values, double p) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[rank];
}

double median(std::vector<double>& values) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct FrameMeasure {
    double coverage, contrast, separation;
};

// One composed frame of `demo`, judged cell by cell.
class FrameJudge {
  public:
    FrameJudge() {
        PALETTE palette;
        make_green_palette(palette);
        const auto colors = palette_colors(palette);
        for (int index = 0; index < PAL_SIZE; ++index)
            green_[index] = colors[index].g;
    }

    FrameMeasure judge(const Demo& demo) {
        model_glyphs_.clear();
        rain_glyphs_.clear();
        int model_cells = 0;
        const BITMAP* view = demo.cell_view;
        for (int y = 0; y < view->h; ++y) {
            const auto* depth = reinterpret_cast<const float*>(demo.depth_buffer->line[y]);
            for (int x = 0; x < view->w; ++x) {
                const bool model = depth[x] != DEPTH_CLEAR_VALUE;
                model_cells += model;
                const int brightness = green_[view->line[y][x]];
                if (brightness == 0 || !glyph_has_stroke(demo.back_buffer, x, y))
                    continue;
                (model ? model_glyphs_ : rain_glyphs_).push_back(brightness);
            }
        }
        FrameMeasure measure{};
        if (model_cells == 0 || model_glyphs_.empty())
            return measure;
        measure.coverage = static_cast<double>(model_glyphs_.size()) / model_cells;
        const double rain_median = median(rain_glyphs_);
        const double rain_high = quantile(rain_glyphs_, RAIN_PERCENTILE);
        measure.contrast = rain_median > 0.0 ? median(model_glyphs_) / rain_median : 0.0;
        const auto brighter = std::count_if(model_glyphs_.begin(), model_glyphs_.end(),
                                            [&](double b) { return b > rain_high; });
        measure.separation = static_cast<double>(brighter) / model_glyphs_.size();
        return measure;
    }

  private:
    // Any pixel of the cell's 8 x 8 block not black: glyphs are opaque on
    // index 0, so a stroke is whatever else the block holds.
    static bool glyph_has_stroke(const BITMAP* frame, int cell_x, int cell_y) {
        for (int row = 0; row < CELL_SIZE; ++row) {
            const unsigned char* pixels =
                frame->line[cell_y * CELL_SIZE + row] + cell_x * CELL_SIZE;
            for (int column = 0; column < CELL_SIZE; ++column) {
                if (pixels[column] != 0)
                    return true;
            }
        }
        return false;
    }

    int green_[PAL_SIZE] = {};
    std::vector<double> model_glyphs_;
    std::vector<double> rain_glyphs_;
};

struct Summary {
    double median, worst;
};

Summary summarise(std::vector<double> values) {
    const double middle = median(values);
    return {middle, quantile(values, WORST_SHARE)};
}

struct RowResult {
    int columns = 0, rows = 0, scale = 1;
    Summary coverage{}, contrast{}, separation{};
    bool meets_targets() const {
        return coverage.median >= TARGET_COVERAGE && contrast.median >= TARGET_CONTRAST &&
               separation.median >= TARGET_SEPARATION;
    }
};

// Frames of `model_path` at `look` on an output of `size`, composed at
// the front ends' pace with the tick clock held at each frame's moment.
RowResult measure(const std::string& model_path, const LookOptions& look, const OutputSize& size,
                  int frames) {
    RowResult result;
    result.scale = cell_scale_for(look, size.width, size.height);
    const int width = frame_side_for(size.width, result.scale);
    const int height = frame_side_for(size.height, result.scale);
    // Every row starts from the generator's state at the demo's start, so
    // a row repeats to the digit and rows differ by their look alone.
    seed_random(1);
    Mesh mesh;
    Demo demo;
    create_demo(demo, width, height, mesh, model_path.c_str());
    result.columns = demo.cell_view->w;
    result.rows = demo.cell_view->h;
    const FrameLook frame_look = frame_look_for(look, demo.cell_view->w);

    FrameJudge judge;
    std::vector<double> coverage, contrast, separation;
    std::int32_t ticks = 0;
    for (int frame = 1; frame <= WARM_UP_FRAMES + frames; ++frame) {
        const auto next = static_cast<std::int32_t>(
            static_cast<std::int64_t>(frame) * TIMERS_PER_SECOND / FRONT_END_FRAMES_PER_SECOND);
        compose_frame(demo, FrameTime{frame_seconds_for_ticks(ticks_between(ticks, next)), next},
                      frame_look);
        ticks = next;
        if (frame <= WARM_UP_FRAMES)
            continue;
        const FrameMeasure m = judge.judge(demo);
        coverage.push_back(m.coverage);
        contrast.push_back(m.contrast);
        separation.push_back(m.separation);
    }
    destroy_demo(demo);
    result.coverage = summarise(coverage);
    result.contrast = summarise(contrast);
    result.separation = summarise(separation);
    return result;
}

std::string look_text(const LookOptions& look, const OutputSize& size) {
    char text[160];
    const int scale = cell_scale_for(look, size.width, size.height);
    char density[32] = "1 spark a frame";
    if (look.density > 0.0)
        std::snprintf(density, sizeof density, "%g", look.density);
    std::snprintf(text, sizeof text, "%d, %s, x%d", look.background_index, density, scale);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_arguments(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: visibility [--frames N] [--sizes WxH,...] [--look 'NAME: OPTIONS']... "
                     "[--defaults-only] [--require] MODEL...\n");
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) {
        std::fprintf(stderr, "visibility: the library did not start: %s\n", allegro_error);
        return 1;
    }
    TempDir work;
    struct Model {
        std::string name, path;
    };
    std::vector<Model> models = {{"bundled ship", bundled_ship_path()}};
    for (const std::string& given : options.models) {
        const std::filesystem::path path(given);
        Model model{path.stem().string(), given};
        if (path.extension() != ".asc") {
            model.path = work.file(std::to_string(models.size()) + ".asc");
            if (!convert(given, model.path)) {
                std::fprintf(stderr, "visibility: cannot convert %s\n", given.c_str());
                return 1;
            }
        }
        models.push_back(model);
    }

    std::printf(
        "| look | background, density, scale | model | output | cells | coverage | contrast | "
        "separation | targets |\n"
        "|---|---|---|---|---|---:|---:|---:|---|\n");
    bool all_met = true;
    for (const LookRow& row : options.looks) {
        for (const Model& model : models) {
            for (const OutputSize& size : options.sizes) {
                const RowResult r = measure(model.path, row.look, size, options.frames);
                const bool met = r.meets_targets();
                if (row.is_default)
                    all_met &= met;
                std::printf(
                    "| %s | %s | %s | %dx%d | %dx%d | %.2f / %.2f | %.2f / %.2f | "
                    "%.2f / %.2f | %s |\n",
                    row.name.c_str(), look_text(row.look, size).c_str(), model.name.c_str(),
                    size.width, size.height, r.columns, r.rows, r.coverage.median, r.coverage.worst,
                    r.contrast.median, r.contrast.worst, r.separation.median, r.separation.worst,
                    met ? "met" : "missed");
                std::fflush(stdout);
            }
        }
    }
    if (options.require && !all_met) {
        std::fprintf(stderr,
                     "visibility: the defaults miss a target (coverage %.1f, contrast "
                     "%.1f, separation %.1f by the median)\n",
                     TARGET_COVERAGE, TARGET_CONTRAST, TARGET_SEPARATION);
        return 1;
    }
    return 0;
}
