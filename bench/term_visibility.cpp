// Whether a model can be made out in the rain as a terminal shows it: the
// terminal front end's frames (composed as cells at its defaults, one cell
// a character, at the front ends' pace) judged cell by cell after each
// brightness is quantised to the colours of a colour depth, as
// shiprain-term sends them.
//
//   term_visibility [--frames N] [--sizes CxR,...] [--require] [MODEL...]
//
// The measure is the window's (bench/visibility.cpp): coverage (the share
// of the model's cells that show a glyph), contrast (the median lightness
// of the model's glyphs over that of the rain-only glyphs) and separation
// (the share of the model's glyphs lighter than the 95th percentile of the
// rain-only glyphs), each as the median over the frames / the worst tenth.
// A cell shows a glyph when the terminal draws a character there (its
// shade is not blank at that depth and its glyph code is not a space); its
// lightness is the luma of the colour the terminal shows (cell_colors.h:
// xterm's colours, bold as bright, dim as half). The bundled ship comes
// first; other models are converted by the real shiprain-model as the
// front ends convert them. --require: status 1 unless every row meets the
// targets.
#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cell_colors.h"
#include "cell_glyphs.h"
#include "frame/frame.h"
#include "support/run_program.h"
#include "support/test_files.h"
#include "term_options.h"
#include "util/cell_grid.h"
#include "util/random.h"
#include "visibility_measure.h"

namespace {

using namespace visibility;

struct Measures {
    std::vector<double> coverage, contrast, separation;
};

// One frame as the terminal shows it at `colors`' depth.
void judge(const Demo& demo, const unsigned char* codes, const CellColors& colors,
           Measures& measures) {
    std::vector<double> model, rain;
    int model_cells = 0;
    const BITMAP* view = demo.cell_view;
    for (int y = 0; y < view->h; ++y) {
        const auto* depth = reinterpret_cast<const float*>(demo.depth_buffer->line[y]);
        for (int x = 0; x < view->w; ++x) {
            const bool in_model = depth[x] != DEPTH_CLEAR_VALUE;
            model_cells += in_model;
            const int look = colors.look_of_shade[view->line[y][x]];
            if (look == 0 || window_character(codes[y * view->w + x]) == ' ')
                continue;
            const double lightness = luma(shown_color(colors.depth, colors.look(look)));
            (in_model ? model : rain).push_back(lightness);
        }
    }
    if (model_cells == 0 || model.empty()) {
        measures.coverage.push_back(0.0);
        measures.contrast.push_back(0.0);
        measures.separation.push_back(0.0);
        return;
    }
    const double rain_median = median(rain);
    const double rain_high = quantile(rain, RAIN_PERCENTILE);
    measures.coverage.push_back(static_cast<double>(model.size()) / model_cells);
    measures.contrast.push_back(rain_median > 0.0 ? median(model) / rain_median : 0.0);
    measures.separation.push_back(
        static_cast<double>(
            std::count_if(model.begin(), model.end(), [&](double b) { return b > rain_high; })) /
        static_cast<double>(model.size()));
}

const char* depth_name(ColorDepth depth) {
    switch (depth) {
        case ColorDepth::truecolor:
            return "24-bit";
        case ColorDepth::xterm256:
            return "256";
        case ColorDepth::eight:
            return "8";
        case ColorDepth::none:
            break;
    }
    return "none";
}

constexpr ColorDepth DEPTHS[] = {ColorDepth::truecolor, ColorDepth::xterm256, ColorDepth::eight};

// Frames of the model at the terminal's defaults on `size` cells, judged
// at every depth; true when every depth meets the targets.
bool measure(const std::string& name, const std::string& model_path, Size size, int frames) {
    seed_random(1);
    Mesh mesh;
    Demo demo;
    create_demo(demo, size.width * CELL_SIZE, size.height * CELL_SIZE, mesh, model_path.c_str());
    const TermOptions options;
    const FrameLook look = frame_look_for(options.look, demo.cell_view->w);
    std::vector<unsigned char> codes(static_cast<std::size_t>(demo.cell_view->w) *
                                     demo.cell_view->h);
    std::vector<CellColors> colors;
    for (ColorDepth depth : DEPTHS)
        colors.push_back(
            cell_colors_for(depth, window_shade_colors(), options.look.background_index));
    std::vector<Measures> measures(colors.size());
    std::int32_t ticks = 0;
    for (int frame = 1; frame <= WARM_UP_FRAMES + frames; ++frame) {
        const auto next = static_cast<std::int32_t>(
            static_cast<std::int64_t>(frame) * TIMERS_PER_SECOND / FRONT_END_FRAMES_PER_SECOND);
        tick_count.hold(next);
        compose_cells(demo, FrameTime{frame_seconds_for_ticks(ticks_between(ticks, next)), next},
                      look, codes.data());
        ticks = next;
        if (frame <= WARM_UP_FRAMES)
            continue;
        for (std::size_t i = 0; i < colors.size(); ++i)
            judge(demo, codes.data(), colors[i], measures[i]);
    }
    destroy_demo(demo);
    bool met = true;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        const Summary coverage = summarise(measures[i].coverage);
        const Summary contrast = summarise(measures[i].contrast);
        const Summary separation = summarise(measures[i].separation);
        const bool row_met = meets_targets(coverage, contrast, separation);
        met = met && row_met;
        std::printf("| %s | %d x %d | %s | %.2f / %.2f | %.2f / %.2f | %.2f / %.2f | %s |\n",
                    name.c_str(), size.width, size.height, depth_name(DEPTHS[i]), coverage.median,
                    coverage.worst, contrast.median, contrast.worst, separation.median,
                    separation.worst, row_met ? "met" : "missed");
    }
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = DEFAULT_FRAMES;
    std::vector<Size> sizes = {{80, 24}, {240, 67}};
    bool require = false;
    std::vector<std::string> models = {bundled_ship_path()};
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--frames" && i + 1 < argc) {
            frames = std::max(1, std::atoi(argv[++i]));
        } else if (word == "--sizes" && i + 1 < argc) {
            if (!parse_sizes(argv[++i], sizes)) {
                std::fprintf(stderr, "term_visibility: sizes are COLUMNSxROWS,...\n");
                return 2;
            }
        } else if (word == "--require") {
            require = true;
        } else {
            models.push_back(word);
        }
    }
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) {
        std::fprintf(stderr, "term_visibility: the library did not start: %s\n", allegro_error);
        return 1;
    }
    TempDir folder;
    std::printf("| model | cells | colours | coverage | contrast | separation | targets |\n");
    std::printf("|---|---|---|---:|---:|---:|---|\n");
    bool met = true;
    for (std::size_t m = 0; m < models.size(); ++m) {
        std::string path = models[m];
        const std::string name = std::filesystem::path(path).filename().string();
        if (std::filesystem::path(path).extension() != ".asc") {
            const std::string converted = folder.file(std::to_string(m) + ".asc");
            if (!run_program(
                    {SHIPRAIN_MODEL_EXE, "--force", "--quiet", "-o", converted, "--", path})) {
                std::fprintf(stderr, "term_visibility: cannot convert %s\n", path.c_str());
                return 2;
            }
            path = converted;
        }
        for (const Size& size : sizes)
            met = measure(name, path, size, frames) && met;
    }
    if (require && !met) {
        std::printf(
            "the terminal's defaults miss a target (coverage %.1f, contrast %.1f, "
            "separation %.1f by the median)\n",
            TARGET_COVERAGE, TARGET_CONTRAST, TARGET_SEPARATION);
        return 1;
    }
    return 0;
}
