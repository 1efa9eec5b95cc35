// The visibility measure's arithmetic, shared by the window's
// (visibility.cpp) and the terminal's (term_visibility.cpp) benchmarks:
// the frames they judge, the figures of one frame from the lightness of the
// model's glyphs and of the rain-only glyphs, and the summary over frames.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "size_list.h"

namespace visibility {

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

struct FrameMeasure {
    double coverage, contrast, separation;
};

// One frame's figures from the lightness of each glyph on the model
// (`model`) and of each where only rain lies (`rain`), and the number of
// cells the model covers; all 0 when the model shows no glyph.
inline FrameMeasure measure_frame(std::vector<double>& model, std::vector<double>& rain,
                                  int model_cells) {
    FrameMeasure measure{};
    if (model_cells == 0 || model.empty())
        return measure;
    measure.coverage = static_cast<double>(model.size()) / model_cells;
    const double rain_median = median(rain);
    const double rain_high = quantile(rain, RAIN_PERCENTILE);
    measure.contrast = rain_median > 0.0 ? median(model) / rain_median : 0.0;
    const auto brighter =
        std::count_if(model.begin(), model.end(), [&](double b) { return b > rain_high; });
    measure.separation = static_cast<double>(brighter) / static_cast<double>(model.size());
    return measure;
}

struct Summary {
    double median, worst;
};

// The median over the frames and the worst tenth.
inline Summary summarise(std::vector<double> values) {
    const double middle = median(values);
    return {middle, quantile(values, WORST_SHARE)};
}

inline bool meets_targets(const Summary& coverage, const Summary& contrast,
                          const Summary& separation) {
    return coverage.median >= TARGET_COVERAGE && contrast.median >= TARGET_CONTRAST &&
           separation.median >= TARGET_SEPARATION;
}

struct Size {
    int width, height;
};

}  // namespace visibility
