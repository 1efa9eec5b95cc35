// Whether a model can be made out in the rain: frames composed by the frame
// core at a look and an output size, at the front ends' pace, judged cell by
// cell from the view (which cells the model covers: its z-buffer) and the
// composed frame (each cell's glyph and its brightness on the screen).
//
//   visibility [--frames N] [--sizes WxH,...] [--look 'NAME: OPTIONS']...
//              [--every-look] [--defaults-only] [--require] MODEL...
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
// a few codes (0, the space) draw no stroke. Brightness is the luminance
// the screen shows for the cell's palette index (the look's palette,
// widened as the library widens it; Rec. 709 weights).
//
// Rows: the demo's look, the front ends' defaults as the constants now
// say, with --every-look the defaults in every other colour theme and with
// every other glyph set, and each --look, whose OPTIONS are the front
// ends' own look options ("--background 48 --density 2 --color amber").
// Frames are composed at the front ends' pace, 50 a second: the rain falls
// a cell a frame, so its look follows the frame count, not the time. The
// bundled ship comes first; every other model given is converted by the
// real shiprain-model as a front end converts it (a .asc is read as it is).
//
// --defaults-only measures the defaults' rows alone. With --require the
// program exits with 1 unless the defaults' rows meet the targets for
// every model at every size.
#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "frame_image.h"
#include "frontend_options.h"
#include "look_rows.h"
#include "support/run_program.h"
#include "support/test_files.h"
#include "util/cell_grid.h"
#include "util/random.h"
#include "util/strings.h"

namespace {

constexpr int DEFAULT_FRAMES = 200;
// Enough for the rain to fill the screen: a trail lasts at most 254 frames.
constexpr int WARM_UP_FRAMES = 1000;
constexpr double RAIN_PERCENTILE = 0.95;
constexpr double WORST_SHARE = 0.1;

// What the front ends' defaults must reach, by the median over the frames.
constexpr double TARGET_COVERAGE = 0.6;
constexpr double TARGET_CONTRAST = 2.5;
constexpr double TARGET_SEPARATION = 0.8;

struct Options : MeasureOptions {
    Options() { frames = DEFAULT_FRAMES; }
    std::vector<std::string> models;
};

std::vector<LookRow> standard_looks() {
    LookRow demo{"the demo's look (its rain, 128, one spark a frame, scale 1)",
                 demo_look_options()};
    demo.look.show_frame_rate = true;
    LookRow defaults{"the front ends' defaults", LookOptions{}, true};
    return {demo, defaults};
}

// The defaults with every other colour theme and every other glyph set.
std::vector<LookRow> every_theme_and_set() {
    std::vector<LookRow> rows;
    for (const std::string& theme : color_theme_names()) {
        if (theme == DEFAULT_COLOR_THEME)
            continue;
        LookRow row{"defaults, --color " + theme, LookOptions{}, true};
        row.look.color = theme;
        rows.push_back(row);
    }
    for (const std::string& set : glyph_set_names()) {
        if (set == DEFAULT_GLYPH_SET)
            continue;
        LookRow row{"defaults, --glyphs " + set, LookOptions{}, true};
        row.look.glyphs = set;
        rows.push_back(row);
    }
    return rows;
}

bool parse_arguments(int argc, char** argv, Options& options) {
    options.looks = standard_looks();
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const Taken taken = take_measure_option("visibility", argc, argv, i, options);
        if (taken == Taken::bad)
            return false;
        if (taken == Taken::yes)
            continue;
        if (word == "--every-look") {
            const std::vector<LookRow> more = every_theme_and_set();
            options.looks.insert(options.looks.end(), more.begin(), more.end());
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

struct FrameMeasure {
    double coverage, contrast, separation;
};

// One composed frame of `demo`, judged cell by cell.
class FrameJudge {
  public:
    // Brightness is the luminance the screen shows (Rec. 709 weights of
    // the 8-bit components) for each index of the look's palette.
    explicit FrameJudge(const FrameLook& look) {
        PALETTE palette;
        make_palette(look, palette);
        const auto colors = palette_colors(palette);
        for (int index = 0; index < PAL_SIZE; ++index) {
            luminance_[index] =
                0.2126 * colors[index].r + 0.7152 * colors[index].g + 0.0722 * colors[index].b;
        }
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
                const double brightness = luminance_[view->line[y][x]];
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

    double luminance_[PAL_SIZE] = {};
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
// the front ends' pace (compose_measured_frames), each judged.
RowResult measure(const std::string& model_path, const LookOptions& look, const OutputSize& size,
                  int frames) {
    RowResult result;
    std::vector<double> coverage, contrast, separation;
    std::unique_ptr<FrameJudge> judge;
    const FrameShape shape =
        compose_measured_frames(model_path, look, size, WARM_UP_FRAMES, frames,
                                [&](const Demo& demo, const FrameLook& frame_look) {
                                    if (judge == nullptr)
                                        judge = std::make_unique<FrameJudge>(frame_look);
                                    const FrameMeasure m = judge->judge(demo);
                                    coverage.push_back(m.coverage);
                                    contrast.push_back(m.contrast);
                                    separation.push_back(m.separation);
                                });
    result.columns = shape.columns;
    result.rows = shape.rows;
    result.scale = shape.scale;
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
                     "[--every-look] [--defaults-only] [--require] MODEL...\n");
        return 2;
    }
    if (!start_library("visibility"))
        return 1;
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
