// What a face budget costs and what it shows: for each model given, the
// real shiprain-model converts it at the demo's limit (the reference) and at
// each budget; the demo's own loader reads every result, and each budget's
// model is set against the reference by its pictures and by its frame.
//
//   face_budget [--budgets N,N,...] [--frames N] [--rounds N] [--window] MODEL...
//
// Pictures: both drawn by the demo's view step and Mesh::draw in the 100
// orientations of the demo's first ten seconds, at 80 x 60 and 240 x 135
// cells (640 x 480 and 1920 x 1080 screens), as tests/ship_model_test.cpp
// draws the bundled ship; the covered cells that differ, as a share of the
// reference's, at worst and on average over the orientations.
// Frame: compose_frame at 640 x 480, where the model's share of the frame
// is largest, after the rain's warm-up, in rounds of N frames that take
// turns with the bundled ship's frames; the median of the rounds' times and
// of their ratios to the ship's. With --window each frame is also shown in
// a real 640 x 480 window, as the demo shows it (needs a display; xvfb-run
// gives one): the whole frame a user waits for.
//
// Prints one row per model and budget, as a Markdown table, and for each
// model a row for the full model against itself turned half a millisecond
// on (no frame timed): how much the picture moves from one frame to the next. Exits with 1
// if a model cannot be converted or read.
#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "bench_demo.h"
#include "loader/asc_loader.h"
#include "support/cell_look.h"
#include "support/run_program.h"

namespace {

using Clock = std::chrono::steady_clock;

// The demo's limit: what the reference keeps of a larger model.
constexpr int REFERENCE_FACES = 100000;
const std::vector<int> DEFAULT_BUDGETS = {1000, 2000, 3000, 5000, 8000, 12000, 20000, 50000};
constexpr int DEFAULT_FRAMES_PER_ROUND = 200;
constexpr int DEFAULT_ROUNDS = 7;
constexpr int FRAME_WIDTH_PX = 640;
constexpr int FRAME_HEIGHT_PX = 480;
constexpr int DISPLAY_COLOR_DEPTH = 8;
constexpr double MICROSECONDS_PER_SECOND = 1e6;
constexpr double MILLISECONDS_PER_SECOND = 1e3;
// How much the full model's own picture changes when it has turned half a
// millisecond further (a frame at 2000 frames a second): the scale against
// which a simplified model's difference is read. Slivers one cell thick
// make the worst orientation differ by a few per cent from turning alone.
constexpr float TURNED_LATER_SECONDS = 0.0005f;

struct ViewSize {
    int width, height;
};
constexpr ViewSize VIEW_SIZES[] = {{80, 60}, {240, 135}};
constexpr int VIEW_SIZE_COUNT = sizeof VIEW_SIZES / sizeof VIEW_SIZES[0];

struct Options {
    std::vector<int> budgets = DEFAULT_BUDGETS;
    int frames_per_round = DEFAULT_FRAMES_PER_ROUND;
    int rounds = DEFAULT_ROUNDS;
    bool window = false;
    std::vector<std::string> models;
};

bool parse_int(const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && value > 0;
}

bool parse_options(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const bool has_value = i + 1 < argc;
        if (word == "--budgets" && has_value) {
            options.budgets.clear();
            std::string list = argv[++i];
            for (std::size_t start = 0; start <= list.size();) {
                const std::size_t comma = std::min(list.find(',', start), list.size());
                int budget = 0;
                if (!parse_int(list.substr(start, comma - start), budget))
                    return false;
                options.budgets.push_back(budget);
                start = comma + 1;
            }
        } else if (word == "--frames" && has_value) {
            if (!parse_int(argv[++i], options.frames_per_round))
                return false;
        } else if (word == "--rounds" && has_value) {
            if (!parse_int(argv[++i], options.rounds))
                return false;
        } else if (word == "--window") {
            options.window = true;
        } else if (!word.empty() && word[0] == '-') {
            return false;
        } else {
            options.models.push_back(word);
        }
    }
    return !options.models.empty();
}

// The real converter, as a user runs it; its own messages go to stderr.
bool convert(const std::string& input, int faces, const std::string& output) {
    return run_program({SHIPRAIN_MODEL_EXE, "--force", "--quiet", "--faces", std::to_string(faces),
                        "-o", output, "--", input});
}

bool load(Mesh& mesh, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return false;
    load_model_from_stream(mesh, file);
    std::fclose(file);
    return mesh.face_count > 0;
}

struct Look {
    double worst = 0.0;
    double mean = 0.0;
};

// `candidate` against `reference` in each orientation, the candidate
// drawn `later_seconds` after it.
Look compare_looks(const Mesh& reference, const Mesh& candidate, const ViewSize& size,
                   float later_seconds = 0.0f) {
    CellView reference_view(size.width, size.height);
    CellView candidate_view(size.width, size.height);
    Look look;
    for (int i = 0; i < LOOK_ORIENTATIONS; ++i) {
        const float seconds = i * LOOK_STEP_SECONDS;
        reference_view.draw(reference, seconds);
        candidate_view.draw(candidate, seconds + later_seconds);
        const double coverage = compare_pictures(reference_view, candidate_view).coverage;
        look.worst = std::max(look.worst, coverage);
        look.mean += coverage / LOOK_ORIENTATIONS;
    }
    return look;
}

// The demo at 640 x 480 with one model, its rain warmed up.
class FrameDemo {
  public:
    explicit FrameDemo(const std::string& model_path)
        : bench_(FRAME_WIDTH_PX, FRAME_HEIGHT_PX, model_path) {
        bench_.warm_up();
    }

    // Seconds a frame over `frames` frames, each shown on the screen too
    // when `show`.
    double time_frames(int frames, bool show) {
        Demo& demo = bench_.demo();
        // Each demo has its own z-buffer; the library draws into the current one.
        set_zbuffer(demo.depth_buffer);
        const Clock::time_point start = Clock::now();
        for (int frame = 0; frame < frames; ++frame) {
            compose_frame(demo, FrameTime{MEASURED_FRAME_SECONDS, 0});
            if (show)
                show_frame(demo);
        }
        return std::chrono::duration<double>(Clock::now() - start).count() / frames;
    }

  private:
    BenchDemo bench_;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct FrameCost {
    double microseconds;
    double ship_ratio;
};

FrameCost time_against_ship(FrameDemo& ship, const std::string& model_path,
                            const Options& options) {
    FrameDemo model(model_path);
    std::vector<double> model_seconds, ratios;
    for (int round = 0; round < options.rounds; ++round) {
        const double ship_frame = ship.time_frames(options.frames_per_round, options.window);
        const double model_frame = model.time_frames(options.frames_per_round, options.window);
        model_seconds.push_back(model_frame);
        ratios.push_back(model_frame / ship_frame);
    }
    return {median(model_seconds) * MICROSECONDS_PER_SECOND, median(ratios)};
}

// A row without `cost` shows dashes for the frame.
void print_row(const std::string& name, int faces, const Look (&looks)[VIEW_SIZE_COUNT],
               const FrameCost* cost) {
    std::printf("| %s | %d |", name.c_str(), faces);
    for (const Look& look : looks)
        std::printf(" %.2f | %.2f |", 100.0 * look.mean, 100.0 * look.worst);
    if (cost != nullptr)
        std::printf(" %.0f | %.2f |\n", cost->microseconds, cost->ship_ratio);
    else
        std::printf(" - | - |\n");
    std::fflush(stdout);
}

// Without a window no display is needed; with one, the window is opened
// as the demo opens the mode it runs in.
bool start_library(bool window) {
    if (install_allegro(window ? SYSTEM_AUTODETECT : SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "face_budget: the library did not start: %s\n", allegro_error);
        return false;
    }
    if (!window)
        return true;
    set_color_depth(DISPLAY_COLOR_DEPTH);
    if (install_timer() != 0 ||
        set_gfx_mode(GFX_AUTODETECT_WINDOWED, FRAME_WIDTH_PX, FRAME_HEIGHT_PX, 0, 0) != 0) {
        std::fprintf(stderr, "face_budget: cannot open the window: %s\n", allegro_error);
        return false;
    }
    set_green_palette();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: face_budget [--budgets N,N,...] [--frames N] [--rounds N] "
                     "[--window] MODEL...\n");
        return 2;
    }
    if (!start_library(options.window))
        return 1;
    TempDir work;
    const std::string ship_path = bundled_ship_path();
    FrameDemo ship(ship_path);

    std::printf("| model | faces |");
    for (const ViewSize& size : VIEW_SIZES)
        std::printf(" %dx%d mean %% | %dx%d worst %% |", size.width, size.height, size.width,
                    size.height);
    std::printf(" frame us | x ship |\n|---|---:|");
    for (int i = 0; i < VIEW_SIZE_COUNT; ++i)
        std::printf("---:|---:|");
    std::printf("---:|---:|\n");

    Mesh bundled;
    if (!load(bundled, ship_path))
        return 1;
    const Look same[VIEW_SIZE_COUNT] = {};
    const FrameCost ship_cost = time_against_ship(ship, ship_path, options);
    print_row("bundled ship", bundled.face_count, same, &ship_cost);

    for (const std::string& model : options.models) {
        const std::string name = std::filesystem::path(model).filename().string();
        const std::string reference_path = work.file("reference.asc");
        Mesh reference;
        if (!convert(model, REFERENCE_FACES, reference_path) || !load(reference, reference_path)) {
            std::fprintf(stderr, "face_budget: cannot convert or read %s\n", model.c_str());
            return 1;
        }
        const FrameCost reference_cost = time_against_ship(ship, reference_path, options);
        print_row(name, reference.face_count, same, &reference_cost);
        Look turned[VIEW_SIZE_COUNT];
        for (int i = 0; i < VIEW_SIZE_COUNT; ++i)
            turned[i] = compare_looks(reference, reference, VIEW_SIZES[i], TURNED_LATER_SECONDS);
        char turned_name[64];
        std::snprintf(turned_name, sizeof turned_name, " turned %.1f ms on",
                      TURNED_LATER_SECONDS * MILLISECONDS_PER_SECOND);
        print_row(name + turned_name, reference.face_count, turned, nullptr);
        for (int budget : options.budgets) {
            if (budget >= reference.face_count)
                continue;
            const std::string path = work.file("budget.asc");
            Mesh simplified;
            if (!convert(model, budget, path) || !load(simplified, path)) {
                std::fprintf(stderr, "face_budget: cannot convert %s to %d faces\n", model.c_str(),
                             budget);
                return 1;
            }
            Look looks[VIEW_SIZE_COUNT];
            for (int i = 0; i < VIEW_SIZE_COUNT; ++i)
                looks[i] = compare_looks(reference, simplified, VIEW_SIZES[i]);
            const FrameCost cost = time_against_ship(ship, path, options);
            print_row(name + " at " + std::to_string(budget), simplified.face_count, looks, &cost);
        }
    }
    return 0;
}
