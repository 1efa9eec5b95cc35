// The front ends' driver: start-up, the frame loop and shutdown, the same
// for every output. Knows the frame core, the options and the model
// source; nothing of windows, terminals or files, which are the outputs'.
#include "frontend_driver.h"

#include <algorithm>
#include <string>
#include <vector>

#include "frontend_start.h"
#include "view_turning.h"
#include "util/cell_grid.h"
#include "util/fatal_error.h"
#include "util/printable_text.h"
#include "util/program.h"
#include "util/signal_ending.h"
#include "util/standard_streams.h"

namespace {

// After a resize while paused the rain starts dry; this many frames with
// the model standing still fill it again: a trail lasts at most 254 frames
// once its drop has fallen through every row.
constexpr int LONGEST_TRAIL_FRAMES = 254;
constexpr double MICROSECONDS_TO_SECONDS = 1e-6;

// The frame's moment is the tick clock's: held at k / rate, or running.
void compose(Demo& demo, float seconds, const FrameLook& look, std::vector<unsigned char>* codes) {
    const FrameTime time{seconds, tick_count.load()};
    if (codes == nullptr)
        compose_frame(demo, time, look);
    else
        compose_cells(demo, time, look, codes->data());
}

// The frames' moments: the tick clock running, or held at k / rate.
class Moments {
  public:
    explicit Moments(long rate) : rate_(rate) {
        if (rate_ > 0)
            tick_count.hold(clock_ticks(ticks_for_frame(-1, rate_)));
        else
            tick_count.start();
        clock_.start();
    }

    // The time of the frame `index`, the next moment.
    float advance(long index) {
        if (rate_ > 0)
            tick_count.hold(clock_ticks(ticks_for_frame(index, rate_)));
        return clock_.next_frame_seconds();
    }

    // One frame on from a pause: the next moment when held; else a frame
    // of the pace (of the default pace when unpaced).
    float step(long index, long delay_microseconds) {
        if (rate_ > 0)
            return advance(index);
        const long delay = delay_microseconds > 0 ? delay_microseconds : DEFAULT_DELAY_MICROSECONDS;
        return static_cast<float>(static_cast<double>(delay) * MICROSECONDS_TO_SECONDS);
    }

    // Paused time does not turn the model when it goes on.
    void hold_still() { clock_.start(); }

  private:
    long rate_;
    FrameClock clock_;
};

int run_frames(Demo& demo, FrameOutput& output, LookOptions& look, Pace& pace) {
    FrameControls controls;
    std::vector<unsigned char> codes;
    std::vector<unsigned char>* cells = output.takes_cells() ? &codes : nullptr;
    const auto fit_codes = [&] {
        if (cells != nullptr)
            codes.assign(static_cast<std::size_t>(demo.cell_view->w) * demo.cell_view->h, 0);
    };
    fit_codes();
    Moments moments(pace.rate);
    long moment = 0;  // the frames that moved time on so far
    DriverClock::time_point next = DriverClock::now();
    for (;;) {
        const FrameFit fit = fit_frame(output.size(), look);
        FrameLook frame_look = frame_look_for(look, cells_for_pixels(fit.width));
        const bool all_shown = pace.frames > 0 && moment >= pace.frames;
        const bool standing = controls.paused || all_shown;
        bool composing = !standing;
        if (fit.width != demo.mode_width || fit.height != demo.mode_height) {
            resize_demo(demo, fit.width, fit.height);
            fit_codes();
            if (standing) {
                // The model stands; the rain is made anew for the new size,
                // a cell a frame however fast it falls in time.
                FrameLook refill = frame_look;
                refill.rain_cells_per_second = 0;
                for (int frame = 0; frame < demo.rain_field->h + LONGEST_TRAIL_FRAMES; ++frame)
                    compose(demo, 0.0f, refill, cells);
                composing = true;
            }
        }
        if (controls.turn_x != 0.0f || controls.turn_y != 0.0f) {
            turn_by_hand(demo.view, look.turning, controls.turn_y, controls.turn_x);
            controls.turn_x = controls.turn_y = 0.0f;
            composing = true;
        }
        float seconds = 0.0f;
        if (!standing) {
            seconds = moments.advance(moment++);
        } else {
            if (controls.steps > 0 && !all_shown) {
                --controls.steps;
                seconds = moments.step(moment++, pace.delay_microseconds);
                composing = true;
            } else {
                // Paused time makes the rain fall no further when it goes on.
                frame_look.rain_falls = false;
                hold_rain(demo, tick_count.load());
            }
            moments.hold_still();
        }
        if (composing)
            compose(demo, seconds, frame_look, cells);
        output.present({demo, cells != nullptr ? codes.data() : nullptr, seconds, fit.scale,
                        moment - 1, composing},
                       controls);
        if (pace.frames > 0 && moment >= pace.frames && output.ends_after_last_frame())
            return output.close();

        // Standing, nothing moves until a key: the loop looks again at the
        // default pace however fast the frames ran.
        const bool idle = controls.paused || (pace.frames > 0 && moment >= pace.frames);
        const long delay = idle ? std::max(pace.delay_microseconds, DEFAULT_DELAY_MICROSECONDS)
                                : pace.delay_microseconds;
        next = next_frame_start(next, DriverClock::now(), delay, idle);
        const std::string color = look.color, glyphs = look.glyphs;
        if (!output.wait(next, idle, controls, look, pace.delay_microseconds) || controls.quit)
            return output.close();
        if (look.color != color || look.glyphs != glyphs) {
            PALETTE palette;
            const FrameLook restyled = frame_look_for(look, demo.cell_view->w);
            frame_palette_for(restyled, palette);
            output.restyle(palette, restyled);
        }
        if (controls.reset_view) {
            controls.reset_view = false;
            reset_view(look, demo.view);
        }
    }
}

}  // namespace

void begin_front_end(const char* program) {
    open_missing_standard_streams();
    set_program_name(program);
}

void fail(const std::string& line) {
    fatal_error(printable(line).c_str());
}

FrameFit fit_frame(const OutputSize& output, const LookOptions& look) {
    FrameFit fit;
    fit.scale = output.scalable ? cell_scale_for(look, output.width, output.height) : 1;
    fit.width = frame_side_for(output.width, fit.scale);
    fit.height = frame_side_for(output.height, fit.scale);
    return fit;
}

std::int64_t ticks_for_frame(long index, long rate) {
    const std::int64_t product = static_cast<std::int64_t>(index) * TIMERS_PER_SECOND;
    std::int64_t ticks = product / rate;
    if (product % rate != 0 && product < 0)
        --ticks;
    return ticks;
}

std::int32_t clock_ticks(std::int64_t ticks) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(ticks));
}

DriverClock::time_point next_frame_start(DriverClock::time_point previous_start,
                                         DriverClock::time_point now, long delay_microseconds,
                                         bool paused) {
    const auto delay = std::chrono::microseconds(delay_microseconds);
    return paused ? now + delay : std::max(previous_start + delay, now);
}

FrameOutput::SignalHandler FrameOutput::stop_handler() const {
    return stop_converter_and_end_by_signal;
}

int drive_front_end(FrameOutput& output, LookOptions& look, Pace& pace) {
    catch_stop_signals(output.stop_handler(), 0);
    start_library_without_display();
    PALETTE palette;
    frame_palette_for(frame_look_for(look, DENSITY_COLUMNS), palette);
    output.prepare(palette);
    const std::string model_path = model_file_for(look);
    output.connect();

    Mesh mesh;  // released when this returns
    Demo demo;
    const FrameFit fit = fit_frame(output.size(), look);
    create_demo(demo, fit.width, fit.height, mesh, model_path.c_str());
    // model_file_for has read the faces once already: a mesh without them
    // here means the loader found no memory for its scratch space.
    if (mesh.face_count == 0)
        fail("cannot load the model: out of memory");
    output.open(demo, frame_look_for(look, cells_for_pixels(fit.width)));

    const int status = run_frames(demo, output, look, pace);
    destroy_demo(demo);
    return status;
}
