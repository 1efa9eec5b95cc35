// One driver for every front end (the screensaver, the viewer, the
// terminal, the recorder), as xscreensaver's screenhack.c is for its hacks:
// the start-up in one order, the frame loop (fit the frame to the output,
// make the look, compose, present, pace) and the shutdown. A front end
// hands it its options and its output; the output only opens, says its
// size, presents a composed frame, waits for input until a deadline and
// closes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "frame/frame.h"
#include "frame_controls.h"
#include "frontend_options.h"

using DriverClock = std::chrono::steady_clock;

// ---- start-up ------------------------------------------------------------------

// The first two steps of every front end, before anything is opened: the
// standard streams that are closed opened on /dev/null (so no file, pipe
// or display connection takes their numbers and receives what is printed
// there), and the program's name for every line it prints.
void begin_front_end(const char* program);

// The one fatal line of a front end: `line`, made printable, signed by the
// program; status 1.
[[noreturn]] void fail(const std::string& line);

// ---- the frame's size ------------------------------------------------------------

// What an output offers a frame: its size in pixels (a terminal's cells
// count CELL_SIZE pixels a side), and whether the frame may be shown
// enlarged (a window's pixels may; a character cell may not).
struct OutputSize {
    int width = 0;
    int height = 0;
    bool scalable = true;
};

// The frame composed for an output: its size in pixels and the scale it is
// shown at.
struct FrameFit {
    int width = 0;
    int height = 0;
    int scale = 1;
};

// The frame that fits `output` with the look's scale: each side the
// output's over the scale (what is left, less than a block, stays black).
FrameFit fit_frame(const OutputSize& output, const LookOptions& look);

// ---- pace --------------------------------------------------------------------------

// How frames follow each other.
struct Pace {
    // From one frame's start to the next; 0: no pause.
    long delay_microseconds = DEFAULT_DELAY_MICROSECONDS;
    // 0: each frame shows the moment it is composed. Otherwise frame k
    // shows exactly the moment k / rate seconds after the start, however
    // long composing takes: the tick clock is held there.
    long rate = 0;
    // 0: frames until the output ends them. Otherwise that many frames;
    // then the last one stays (or the output ends, for a recording).
    long frames = 0;
};

// The tick count of frame `index` (negative before the start) at `rate`
// frames a second: index / rate seconds, rounded down to a whole tick,
// formed exactly in 64 bits.
std::int64_t ticks_for_frame(long index, long rate);

// The tick clock's 32 wrapping bits of a tick count.
std::int32_t clock_ticks(std::int64_t ticks);

// When the frame after one that started at `previous_start` starts: a
// delay later, or now when that moment is past (a frame that overran
// starts the next at once, without a burst to catch up). Paused, a delay
// from now, however often a key woke the loop.
DriverClock::time_point next_frame_start(DriverClock::time_point previous_start,
                                         DriverClock::time_point now, long delay_microseconds,
                                         bool paused);

// ---- the output --------------------------------------------------------------------

// A frame as the driver hands it to an output.
struct ComposedFrame {
    Demo& demo;
    // Null: the picture, in demo.back_buffer. Otherwise the frame composed
    // as cells: demo.cell_view's shades and these glyph codes.
    const unsigned char* glyph_codes;
    float seconds;  // the frame's time, for a readout the output draws
    int scale;      // each pixel of the picture shown as scale x scale
    long index;     // the frame's number: k of k / rate, counted from 0
    bool composed;  // false: nothing new (paused), shown again
};

class FrameOutput {
  public:
    virtual ~FrameOutput() = default;

    // The stop signals' handler until the output is opened (async-signal-safe).
    using SignalHandler = void (*)(int);
    virtual SignalHandler stop_handler() const;

    // After the library is started, before the model is found (which may
    // mean a conversion): what can be checked or made at once (a terminal
    // to check, a file to create). `palette` holds the frames' colours.
    // Ends the process through fail().
    virtual void prepare(const PALETTE palette) { (void)palette; }

    // Once the model is found, before the frame is made: what gives the
    // output its size (a window made, not yet shown).
    virtual void connect() {}

    // The output's size now.
    virtual OutputSize size() const = 0;

    // Whether frames are composed as cells (a terminal) or as a picture.
    virtual bool takes_cells() const { return false; }

    // After the model is read, before the first frame: the window shown,
    // the terminal taken. `demo` is made for the output's size.
    virtual void open(Demo& demo, const FrameLook& look) {
        (void)demo;
        (void)look;
    }

    // Shows the frame (or writes it).
    virtual void present(const ComposedFrame& frame, FrameControls& controls) = 0;

    // A key changed the colour theme or the glyph set: the frames' colours
    // are `palette` from now on, their glyphs `look`'s.
    virtual void restyle(const PALETTE palette, const FrameLook& look) {
        (void)palette;
        (void)look;
    }

    // Until `deadline`, reads input into `controls` (the look and the pace
    // may change with it); back early when the input should be seen at once
    // and `wake_on_input`, or when the program should end. False: the
    // frames end.
    virtual bool wait(DriverClock::time_point deadline, bool wake_on_input, FrameControls& controls,
                      LookOptions& look, long& delay_microseconds) = 0;

    // True: the frames end once Pace::frames are composed (a recording);
    // false: the last one stays until the output ends them.
    virtual bool ends_after_last_frame() const { return false; }

    // After the last frame: what the output must complete, give back or
    // close. Returns the exit status.
    virtual int close() { return 0; }
};

// Everything after the command line, in this order: the stop signals, the
// library without a display, the output prepared, the model through the
// cache, the output connected, the frame sized to it, the output opened,
// the frames, the shutdown. Returns the exit status.
int drive_front_end(FrameOutput& output, LookOptions& look, Pace& pace);
