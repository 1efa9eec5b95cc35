// Whether the turning shows the model's shape: frame by frame over a whole
// turn of the turntable, the model's silhouette (the cells it covers in the
// view, before the rain masks it) against the largest it had in the turn.
// An end-on view shows a sliver of the model; a side view most of it.
//
//   readability [--size WxH] [--require] MODEL...
//
// For each model and turning (today's tumble and the turntable, at the
// front ends' look otherwise), frames at the front ends' pace (50 a second)
// for one turntable turn (16 s), each measured as
//   area ratio   the cells the model covers / the most it covered in the run
// and summed up as the share of frames whose ratio is at least 0.5 (the
// target: 80 % of the frames or more), the median ratio and the smallest.
// "wrapped" counts the model's cells over the run whose shade fell below
// the shade's far end (a colour the 8-bit fill wrapped, as the black notch
// at the nearest point did): the front ends' shade must have none.
//
// The bundled ship comes first; every other model given is converted by
// the real shiprain-model as a front end converts it (a .asc is read as it
// is) and takes its up axis from its file as a front end does. With
// --require the program exits with 1 unless the turntable meets the target
// for every model and no cell wrapped.
#include <allegro.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_models.h"
#include "frame/frame.h"
#include "frontend_options.h"
#include "frontend_start.h"
#include "support/test_files.h"
#include "util/strings.h"

namespace {

constexpr int FRAMES_PER_SECOND = 50;
constexpr double TARGET_RATIO = 0.5;
constexpr double TARGET_SHARE = 0.8;

struct Options {
    int width = 640, height = 480;
    bool require = false;
    std::vector<std::string> models;
};

bool parse_size(const std::string& text, int& width, int& height) {
    const std::size_t x = text.find('x');
    if (x == std::string::npos)
        return false;
    const char* end = text.data() + text.size();
    const auto w = std::from_chars(text.data(), text.data() + x, width);
    const auto h = std::from_chars(text.data() + x + 1, end, height);
    return w.ec == std::errc() && w.ptr == text.data() + x && h.ec == std::errc() && h.ptr == end &&
           width > 0 && height > 0;
}

bool parse_arguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--size" && i + 1 < argc) {
            if (!parse_size(argv[++i], options.width, options.height))
                return false;
        } else if (word == "--require") {
            options.require = true;
        } else if (!word.empty() && word[0] == '-') {
            return false;
        } else {
            options.models.push_back(word);
        }
    }
    return true;
}

struct Turn {
    double share = 0.0;  // frames whose ratio reaches TARGET_RATIO
    double median = 0.0, smallest = 0.0;
    long wrapped = 0;
    bool meets_target() const { return share >= TARGET_SHARE && wrapped == 0; }
};

// One turntable turn of `asc_path` at `look` (whose .model gives the up
// axis), each frame's view and shade composed by the frame's own steps
// without the rain's.
Turn measure(const std::string& asc_path, const LookOptions& look, const Options& options) {
    const int scale = cell_scale_for(look, options.width, options.height);
    Mesh mesh;
    Demo demo;
    create_demo(demo, frame_side_for(options.width, scale), frame_side_for(options.height, scale),
                mesh, asc_path.c_str());
    const FrameLook frame_look = frame_look_for(look, demo.cell_view->w);
    const int frames =
        static_cast<int>(256.0 / TURNTABLE_UNITS_PER_SECOND * FRAMES_PER_SECOND + 0.5);
    const float frame_seconds = 1.0f / FRAMES_PER_SECOND;

    Turn turn;
    std::vector<double> areas;
    for (int frame = 0; frame < frames; ++frame) {
        // The first frame shows the opening pose, as the recorder's does.
        compose_frame_steps(demo, FrameTime{frame == 0 ? 0.0f : frame_seconds, 0}, frame_look,
                            [](const char* step, auto&& run) {
                                const std::string name = step;
                                if (name == "clears" || name == "view step" || name == "mesh draw")
                                    run();
                            });
        int cells = 0;
        for (int y = 0; y < demo.cell_view->h; ++y) {
            const auto* depth = reinterpret_cast<const float*>(demo.depth_buffer->line[y]);
            for (int x = 0; x < demo.cell_view->w; ++x) {
                if (depth[x] == DEPTH_CLEAR_VALUE)
                    continue;
                ++cells;
                // Below the far end by more than the fill's rounding step.
                turn.wrapped += demo.cell_view->line[y][x] < frame_look.depth_shade.far_color - 1;
            }
        }
        areas.push_back(cells);
    }
    destroy_demo(demo);

    const double largest = *std::max_element(areas.begin(), areas.end());
    for (double& area : areas)
        area = largest > 0.0 ? area / largest : 0.0;
    turn.share = static_cast<double>(std::count_if(areas.begin(), areas.end(),
                                                   [](double r) { return r >= TARGET_RATIO; })) /
                 static_cast<double>(areas.size());
    std::sort(areas.begin(), areas.end());
    turn.median = areas[areas.size() / 2];
    turn.smallest = areas.front();
    return turn;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_arguments(argc, argv, options)) {
        std::fprintf(stderr, "usage: readability [--size WxH] [--require] MODEL...\n");
        return 2;
    }
    start_library_without_display();
    TempDir work;
    std::vector<BenchModel> models;
    if (!bench_models("readability", options.models, work, models))
        return 1;

    std::printf(
        "| model | tumble: frames >= 0.5 | median | smallest | turntable: frames >= 0.5 | median "
        "| smallest | wrapped | target |\n"
        "|---|---:|---:|---:|---:|---:|---:|---:|---|\n");
    bool all_met = true;
    for (const BenchModel& model : models) {
        LookOptions look;
        look.model = model.given;
        look.turning = Turning::tumble;
        const Turn tumble = measure(model.path, look, options);
        look.turning = Turning::turntable;
        const Turn turntable = measure(model.path, look, options);
        const bool met = turntable.meets_target() && tumble.wrapped == 0;
        all_met &= met;
        std::printf("| %s | %.0f %% | %.2f | %.2f | %.0f %% | %.2f | %.2f | %ld | %s |\n",
                    model.name.c_str(), 100.0 * tumble.share, tumble.median, tumble.smallest,
                    100.0 * turntable.share, turntable.median, turntable.smallest,
                    tumble.wrapped + turntable.wrapped, met ? "met" : "missed");
        std::fflush(stdout);
    }
    if (options.require && !all_met) {
        std::fprintf(stderr,
                     "readability: the turntable misses the target (area >= %.1f of the "
                     "largest in %.0f %% of the frames, no wrapped shade)\n",
                     TARGET_RATIO, 100.0 * TARGET_SHARE);
        return 1;
    }
    return 0;
}
