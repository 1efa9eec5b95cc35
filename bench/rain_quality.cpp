// How the rain looks, frame after frame: whether its glyphs are varied and
// steady, and whether its drops have heads and leave the model the
// brightest thing on the screen. Frames are composed by the frame core at
// a look and an output size, at the front ends' pace, and read back from
// the composed picture alone: a glyph is the stroke pattern of its 8 x 8
// block, its brightness the palette index it is drawn in (index =
// brightness in every theme), the model's cells those its z-buffer covers.
//
//   rain_quality [--frames N] [--sizes WxH,...] [--look 'NAME: OPTIONS']...
//                [--defaults-only] [--require] [MODEL]
//
// Per frame, over the lit cells (those showing a stroke):
//   commonest   the share of the commonest glyph;
//   repeats     runs of four glyphs along rows, columns and both diagonals
//               that occur again in the frame, over the same count with the
//               frame's glyphs shuffled among its lit cells;
//   changed     the share of the cells lit in this frame and the one before
//               whose glyph differs;
//   collapsed   frames showing COLLAPSED_GLYPHS different glyphs or fewer;
//   rain        the median brightness of the lit cells where no model lies;
//   heads       each drop's head (a lit cell brighter than the one above
//               and the one below it, that was one row higher the frame
//               before) over the median of its trail (the cells above for
//               as long as they grow no brighter), where no model lies;
//   model       the brightest model cell of the frame.
// Shares and ratios are summed over all frames; rain, heads and model are
// medians over the frames. "met" when the defaults reach the targets.
//
// Rows: the demo's look, the front ends' look before their steady rain,
// the front ends' defaults, then each --look.
// The model is the bundled ship, or MODEL (a .asc file).
#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/frame.h"
#include "frontend_options.h"
#include "look_rows.h"
#include "support/test_files.h"
#include "util/cell_grid.h"
#include "util/random.h"

namespace {

constexpr int DEFAULT_FRAMES = 10000;
// The demo's rain forgets its dry start after its brightest spark (254)
// has fallen and faded; the steady rain's trails are shorter.
constexpr int WARM_UP_FRAMES = 600;
constexpr int RUN_GLYPHS = 4;
constexpr int COLLAPSED_GLYPHS = 20;
constexpr int MIN_DROP_CELLS = 3;

// The targets at the front ends' defaults.
constexpr double TARGET_COMMONEST = 0.05;
constexpr double TARGET_REPEATS = 1.5;
constexpr double TARGET_CHANGED = 0.15;
constexpr double TARGET_RAIN = 64;
constexpr double TARGET_HEADS = 1.5;
constexpr double TARGET_MODEL = 230;

// The front ends' defaults before their own rain: the demo's rain and
// glyph pass at background 48 and density 2.
LookOptions front_ends_before() {
    LookOptions look = demo_look_options();
    look.background_index = 48;
    look.density = 2;
    look.cell_scale = AUTO_CELL_SCALE;
    return look;
}

struct Options : MeasureOptions {
    Options() {
        frames = DEFAULT_FRAMES;
        looks = {{"the demo's look", demo_look_options()},
                 {"the front ends' look before", front_ends_before()},
                 {"the front ends' defaults", LookOptions{}, true}};
    }
    std::string model;
};

bool parse_arguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const Taken taken = take_measure_option("rain_quality", argc, argv, i, options);
        if (taken == Taken::bad)
            return false;
        if (taken == Taken::yes)
            continue;
        if (word.empty() || word[0] == '-' || !options.model.empty())
            return false;
        options.model = word;
    }
    return true;
}

// A cell's glyph as its picture shows it: 64 bits, one for each pixel of
// the block that is not black. 0: no stroke, the cell shows nothing.
std::uint64_t glyph_pattern(const BITMAP* frame, int cell_x, int cell_y) {
    std::uint64_t pattern = 0;
    for (int row = 0; row < CELL_SIZE; ++row) {
        const unsigned char* pixels = frame->line[cell_y * CELL_SIZE + row] + cell_x * CELL_SIZE;
        for (int column = 0; column < CELL_SIZE; ++column)
            pattern = pattern << 1 | (pixels[column] != 0);
    }
    return pattern;
}

struct Totals {
    long lit = 0, commonest = 0;
    long repeats = 0, shuffled_repeats = 0;
    long both_lit = 0, changed = 0;
    long collapsed = 0;
    std::vector<double> rain, heads, model;
};

// Runs of RUN_GLYPHS lit cells along each direction that repeat one seen
// before in the frame: the count of runs minus the count of different ones.
long repeated_runs(const std::vector<std::uint64_t>& glyphs, int width, int height) {
    const int directions[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    std::unordered_map<std::uint64_t, int> seen;
    long runs = 0;
    for (const auto& d : directions) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                std::uint64_t key = 0x9E3779B97F4A7C15ull * (d[0] + 3 * d[1] + 5);
                bool whole = true;
                for (int k = 0; k < RUN_GLYPHS && whole; ++k) {
                    const int cx = x + k * d[0], cy = y + k * d[1];
                    if (cx < 0 || cx >= width || cy < 0 || cy >= height)
                        whole = false;
                    else if (const std::uint64_t g = glyphs[cy * width + cx]; g == 0)
                        whole = false;
                    else
                        key = (key ^ g) * 0x100000001B3ull + (key >> 29);
                }
                if (whole) {
                    ++runs;
                    ++seen[key];
                }
            }
        }
    }
    return runs - static_cast<long>(seen.size());
}

class RainJudge {
  public:
    RainJudge(int width, int height)
        : width_(width), height_(height), previous_(static_cast<std::size_t>(width) * height) {}

    void judge(const Demo& demo, Totals& totals) {
        std::vector<std::uint64_t> glyphs(previous_.size());
        std::vector<int> shade(previous_.size());
        std::vector<bool> model(previous_.size());
        std::unordered_map<std::uint64_t, int> counts;
        std::vector<double> rain;
        double brightest_model = 0;
        for (int y = 0; y < height_; ++y) {
            const auto* depth = reinterpret_cast<const float*>(demo.depth_buffer->line[y]);
            for (int x = 0; x < width_; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * width_ + x;
                model[i] = depth[x] != DEPTH_CLEAR_VALUE;
                const std::uint64_t g = glyph_pattern(demo.back_buffer, x, y);
                if (g == 0)
                    continue;
                glyphs[i] = g;
                shade[i] = demo.cell_view->line[y][x];
                ++counts[g];
                if (model[i])
                    brightest_model = std::max(brightest_model, static_cast<double>(shade[i]));
                else
                    rain.push_back(shade[i]);
                if (previous_[i] != 0) {
                    ++totals.both_lit;
                    totals.changed += previous_[i] != g;
                }
            }
        }
        long lit = 0;
        int most = 0;
        for (const auto& [glyph, count] : counts) {
            lit += count;
            most = std::max(most, count);
        }
        totals.lit += lit;
        totals.commonest += most;
        totals.collapsed += lit > 0 && counts.size() <= COLLAPSED_GLYPHS;
        totals.repeats += repeated_runs(glyphs, width_, height_);
        totals.shuffled_repeats += repeated_runs(shuffled(glyphs), width_, height_);
        if (!rain.empty())
            totals.rain.push_back(median(rain));
        if (brightest_model > 0)
            totals.model.push_back(brightest_model);
        judge_heads(glyphs, shade, model, totals);
        previous_ = glyphs;
    }

  private:
    // The frame's glyphs dealt again at random over its lit cells.
    std::vector<std::uint64_t> shuffled(const std::vector<std::uint64_t>& glyphs) {
        std::vector<std::uint64_t> lit;
        for (std::uint64_t g : glyphs) {
            if (g != 0)
                lit.push_back(g);
        }
        std::shuffle(lit.begin(), lit.end(), shuffle_);
        std::vector<std::uint64_t> out(glyphs.size());
        std::size_t next = 0;
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            if (glyphs[i] != 0)
                out[i] = lit[next++];
        }
        return out;
    }

    // A drop's head: a lit cell brighter than the lit cell above it and
    // than the cell below (or with none lit below) that was such a cell
    // one row higher the frame before: a head falls, where the lowest cell
    // of a trail whose head has fallen out stays. Its trail: the cells
    // above it for as long as they grow no brighter, two or more.
    void judge_heads(const std::vector<std::uint64_t>& glyphs, const std::vector<int>& shade,
                     const std::vector<bool>& model, Totals& totals) {
        const auto lit = [&](int x, int y) {
            return y >= 0 && y < height_ && glyphs[static_cast<std::size_t>(y) * width_ + x] != 0;
        };
        const auto at = [&](int x, int y) {
            return shade[static_cast<std::size_t>(y) * width_ + x];
        };
        std::vector<double> ratios;
        std::vector<bool> peaks(glyphs.size());
        for (int x = 0; x < width_; ++x) {
            for (int y = 1; y < height_; ++y) {
                if (!lit(x, y) || !lit(x, y - 1) || at(x, y - 1) >= at(x, y) ||
                    (lit(x, y + 1) && at(x, y + 1) >= at(x, y))) {
                    continue;
                }
                peaks[static_cast<std::size_t>(y) * width_ + x] = true;
                if (previous_peaks_.empty() ||
                    !previous_peaks_[static_cast<std::size_t>(y - 1) * width_ + x]) {
                    continue;
                }
                std::vector<double> trail;
                bool clear = !model[static_cast<std::size_t>(y) * width_ + x];
                for (int t = y - 1; t >= 0 && lit(x, t) && at(x, t) <= at(x, t + 1); --t) {
                    trail.push_back(at(x, t));
                    clear = clear && !model[static_cast<std::size_t>(t) * width_ + x];
                }
                if (clear && trail.size() + 1 >= MIN_DROP_CELLS)
                    ratios.push_back(at(x, y) / median(trail));
            }
        }
        if (!ratios.empty())
            totals.heads.push_back(median(ratios));
        previous_peaks_ = peaks;
    }

    int width_, height_;
    std::vector<std::uint64_t> previous_;
    std::vector<bool> previous_peaks_;
    std::mt19937 shuffle_{12345};
};

struct RowResult {
    int columns = 0, rows = 0, scale = 1;
    double commonest = 0, repeats = 0, changed = 0;
    long collapsed = 0;
    double rain = 0, heads = 0, model = 0;
    bool meets_targets() const {
        return commonest <= TARGET_COMMONEST && repeats <= TARGET_REPEATS &&
               changed <= TARGET_CHANGED && collapsed == 0 && rain >= TARGET_RAIN &&
               heads >= TARGET_HEADS && model >= TARGET_MODEL;
    }
};

RowResult measure(const std::string& model_path, const LookOptions& look, const OutputSize& size,
                  int frames) {
    RowResult result;
    Totals totals;
    std::unique_ptr<RainJudge> judge;
    const FrameShape shape = compose_measured_frames(
        model_path, look, size, WARM_UP_FRAMES, frames, [&](const Demo& demo, const FrameLook&) {
            if (judge == nullptr)
                judge = std::make_unique<RainJudge>(demo.cell_view->w, demo.cell_view->h);
            judge->judge(demo, totals);
        });
    result.columns = shape.columns;
    result.rows = shape.rows;
    result.scale = shape.scale;
    const auto share = [](long part, long whole) {
        return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
    };
    result.commonest = share(totals.commonest, totals.lit);
    result.repeats = share(totals.repeats, totals.shuffled_repeats);
    result.changed = share(totals.changed, totals.both_lit);
    result.collapsed = totals.collapsed;
    result.rain = median(totals.rain);
    result.heads = median(totals.heads);
    result.model = median(totals.model);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_arguments(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: rain_quality [--frames N] [--sizes WxH,...] [--look 'NAME: "
                     "OPTIONS']... [--defaults-only] [--require] [MODEL.asc]\n");
        return 2;
    }
    if (!start_library("rain_quality"))
        return 1;
    const std::string model = options.model.empty() ? bundled_ship_path() : options.model;
    std::printf(
        "| look | output | cells | commonest | repeats | changed | collapsed | rain | "
        "heads | model | targets |\n|---|---|---|---:|---:|---:|---:|---:|---:|---:|---|\n");
    bool all_met = true;
    for (const LookRow& row : options.looks) {
        for (const OutputSize& size : options.sizes) {
            const RowResult r = measure(model, row.look, size, options.frames);
            const bool met = r.meets_targets();
            if (row.is_default)
                all_met &= met;
            std::printf(
                "| %s | %dx%d | %dx%d | %.1f %% | %.2f x | %.1f %% | %ld | %.0f | %.2f x | "
                "%.0f | %s |\n",
                row.name.c_str(), size.width, size.height, r.columns, r.rows, 100 * r.commonest,
                r.repeats, 100 * r.changed, r.collapsed, r.rain, r.heads, r.model,
                met ? "met" : "missed");
            std::fflush(stdout);
        }
    }
    if (options.require && !all_met) {
        std::fprintf(stderr, "rain_quality: the defaults miss a target\n");
        return 1;
    }
    return 0;
}
