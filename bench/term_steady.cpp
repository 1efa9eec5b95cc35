// A stand-in for the front ends' steady rain, for measuring what the
// terminal costs once glyphs stay while a drop passes: the terminal front
// end's frames at its defaults and pace (50 a second), drawn through the
// terminal program's own TerminalScreen, but each lit cell shows a glyph
// fixed for its place (the rain's brightness still moves and fades as it
// does today). Runs until 'q' or a signal; scripts/term_cost.sh times it
// beside shiprain-term and cmatrix.
//
//   term_steady [--colors 256|truecolor|8]
#include <allegro.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frame/frame.h"
#include "frontend_start.h"
#include "support/test_files.h"
#include "term_options.h"
#include "terminal.h"
#include "util/cell_grid.h"

namespace {

volatile sig_atomic_t stopped = 0;

void on_stop(int) {
    stopped = 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    ColorMode mode = ColorMode::automatic;
    if (argc == 3 && std::strcmp(argv[1], "--colors") == 0) {
        mode = std::strcmp(argv[2], "256") == 0         ? ColorMode::xterm256
               : std::strcmp(argv[2], "truecolor") == 0 ? ColorMode::truecolor
                                                        : ColorMode::eight;
    }
    TerminalChoice choice;
    std::string error;
    if (!choose_terminal(std::getenv("TERM"), nullptr, mode, choice, error)) {
        std::fprintf(stderr, "term_steady: %s\n", error.c_str());
        return 1;
    }
    start_library_without_display();
    tick_count.start();
    Mesh mesh;
    Demo demo;
    create_demo(demo, CELL_SIZE, CELL_SIZE, mesh, bundled_ship_path().c_str());
    signal(SIGTERM, on_stop);
    signal(SIGHUP, on_stop);
    signal(SIGINT, on_stop);
    TerminalScreen screen;
    const TermOptions options;
    if (!screen.open(choice, GlyphSet::ascii, window_shade_colors(), options.look.background_index,
                     error)) {
        std::fprintf(stderr, "term_steady: %s\n", error.c_str());
        return 1;
    }
    std::vector<unsigned char> codes, steady;
    FrameClock clock;
    clock.start();
    auto next = std::chrono::steady_clock::now();
    while (stopped == 0) {
        const int width = screen.cell_columns() * CELL_SIZE;
        const int height = screen.cell_rows() * CELL_SIZE;
        if (width != demo.mode_width || height != demo.mode_height)
            resize_demo(demo, width, height);
        const std::size_t cells = static_cast<std::size_t>(demo.cell_view->w) * demo.cell_view->h;
        if (codes.size() != cells) {
            codes.assign(cells, 0);
            steady.resize(cells);
            for (std::size_t i = 0; i < cells; ++i)
                steady[i] = static_cast<unsigned char>('!' + (i * 2654435761u >> 7) % 94);
        }
        compose_cells(demo, clock.next_frame_seconds(),
                      frame_look_for(TermOptions{}.look, demo.cell_view->w), codes.data());
        screen.draw(demo.cell_view->line, steady.data(), demo.cell_view->w, demo.cell_view->h,
                    nullptr);
        next += std::chrono::microseconds(options.pace.delay_microseconds);
        std::this_thread::sleep_until(next);
        for (int key = screen.next_key(); key != -1; key = screen.next_key()) {
            if (key == 'q')
                stopped = 1;
        }
    }
    screen.close();
    destroy_demo(demo);
    return 0;
}
