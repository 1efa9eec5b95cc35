// The command line of every front end (the screensaver, the viewer, the
// recorder, the terminal): one table of options each, read the same way
// everywhere and printed by --help from the same table, so the defaults
// --help states are the constants themselves.
//
// Options are read the way xscreensaver's hacks read theirs and GNU tools
// read theirs at once: one dash or two before a name ("-delay",
// "--delay"), the value as the next word or after '=' ("--delay=0"), a
// letter with one dash where the table gives one ("-o out.gif"), and "--"
// ending the options.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "frame/frame.h"

// ---- the look every front end shares ----------------------------------------

// The defaults of the background and the density are chosen by the
// visibility measure (bench/visibility.cpp, bench/README.md "Visibility"):
// with them the model shows through the rain at every size, and the rain
// still shows around it.

// The shade of the view where no model lies (0 to 255): the brightest of
// a trail there. The demo's 128 shows the rain where no model lies as
// brightly as on most of the model; the steady rain lifts the model's
// glyphs above the rest (rain/steady_rain.h), and at 112 they are still
// two and a half times as bright as the rain, which stays bright itself.
constexpr int DEFAULT_BACKGROUND_INDEX = 112;
constexpr int MAX_BACKGROUND_INDEX = 255;

// Density is counted in sparks each time the rain falls a cell (a frame,
// for the demo's rain) for every DENSITY_COLUMNS columns of cells, the 80
// columns of a 640 x 480 screen, so a number means the same rain on any
// screen. The demo drops one spark a frame; at three about
// three cells of the model in four are lit. A density of 0 (which the
// option does not take) keeps one spark a frame whatever the width, as the
// demo does.
constexpr int DENSITY_COLUMNS = 80;
constexpr double DEFAULT_DENSITY = 3.0;
constexpr double MIN_DENSITY = 0.01;
constexpr double MAX_DENSITY = 100.0;

// Each pixel of the frame shown as a block of scale x scale pixels: glyphs
// 8, 16, 24... pixels high. AUTO_CELL_SCALE chooses the scale from the
// output's size: the largest that still leaves the frame at least the
// 640 x 480 pixels (80 x 60 cells) of the screen the demo was made for, so
// a large screen shows larger glyphs rather than more of them.
constexpr int AUTO_CELL_SCALE = 0;
constexpr int AUTO_SCALE_MIN_WIDTH_PX = 640;
constexpr int AUTO_SCALE_MIN_HEIGHT_PX = 480;
constexpr int DEFAULT_CELL_SCALE = AUTO_CELL_SCALE;
constexpr int MAX_CELL_SCALE = 8;

// From the start of one frame to the start of the next, for the front ends
// that pace their frames.
constexpr long DEFAULT_DELAY_MICROSECONDS = 20000;  // 50 frames a second
constexpr long MAX_DELAY_MICROSECONDS = 10000000;   // ten seconds

// The front ends turn the model on a turntable, shown at the fit every
// view starts at (render.h: Turning, ViewLook::zoom).
constexpr Turning DEFAULT_TURNING = Turning::turntable;
constexpr double DEFAULT_ZOOM = 1.0;
// The glyph set (rain/glyph_sets.h) and the colour theme (frame.h's
// color_theme_names, or #RRGGBB) by their names. Glyph changes: the share
// of the lit glyphs that change each second, chosen by the rain-quality
// measure (bench/rain_quality.cpp): enough to keep the rain alive, few
// enough that it does not flicker.
constexpr const char* DEFAULT_GLYPH_SET = "katakana";
// What a terminal without UTF-8 shows in the default set's place.
constexpr const char* ASCII_GLYPH_SET = "ascii";
constexpr const char* DEFAULT_COLOR_THEME = "green";
constexpr double DEFAULT_GLYPH_CHANGES = 0.1;
// How fast the steady rain falls, in cells a second, whatever the frame
// rate: a window at 50 frames a second, a terminal and a recording at 25
// show the same rain. About as fast as cmatrix's quickest columns, slow
// enough that each drop's glyphs can be read as it passes; every other
// frame at 50 a second moves only the model, which halves what the rain
// leaves an output to send.
constexpr int RAIN_CELLS_PER_SECOND = 25;
// --glyphs font: the library's font as the demo draws it, every code of
// its glyph pass (with the demo's rain, the demo's own glyphs).
constexpr const char* FONT_GLYPHS = "font";
// --rain: the front ends' steady rain or the demo's.
constexpr const char* STEADY_RAIN = "steady";
constexpr const char* DEMO_RAIN = "demo";

struct LookOptions {
    std::string model;  // the model file; empty: the bundled ship
    int background_index = DEFAULT_BACKGROUND_INDEX;
    double density = DEFAULT_DENSITY;
    int cell_scale = DEFAULT_CELL_SCALE;
    bool show_frame_rate = false;
    // A cell's height over its width as the output shows it: 1 for a
    // window's square pixels, about 2 for a terminal's character cells.
    double cell_aspect = 1.0;
    Turning turning = DEFAULT_TURNING;
    double zoom = DEFAULT_ZOOM;
    std::string glyphs = DEFAULT_GLYPH_SET;
    std::string color = DEFAULT_COLOR_THEME;
    double glyph_changes = DEFAULT_GLYPH_CHANGES;
    RainStyle rain_style = RainStyle::steady;
};

// The next colour theme and glyph set after the look's, round the named
// ones (from a #RRGGBB colour or a text set, the first): what a key that
// cycles them does.
void next_color_theme(LookOptions& look);
void next_glyph_set(LookOptions& look);

// The frame's look for a frame `columns` cells wide, as the options ask:
// the one place a look option reaches the frame.
FrameLook frame_look_for(const LookOptions& look, int columns);

// The colours of a look's frames, for every output that shows or writes
// them: the one place a colour theme would be chosen.
void frame_palette_for(const FrameLook& look, PALETTE palette);

// The scale the frames of an output of `width` x `height` pixels are shown
// at: the one the options ask for, or for AUTO_CELL_SCALE the one that
// output's size gives (1 below 1280 x 960); never more than the output's
// sides, so the frame keeps a pixel.
int cell_scale_for(const LookOptions& look, int width, int height);

// A side of the composed frame for an output side of `output_side` pixels
// shown at `cell_scale` (each pixel of the frame a cell_scale-wide block).
int frame_side_for(int output_side, int cell_scale);

// ---- the table ---------------------------------------------------------------

// How xscreensaver's settings dialog offers an option, as its settings file
// states it: a slider for a number, a check box for a switch, a file
// chooser for a file. Only the saver's table fills it in.
struct OptionSetting {
    enum class Widget { none, slider, check_box, file };
    Widget widget = Widget::none;
    std::string label = {};       // "Rain density"
    std::string low_label = {};   // a slider's ends: "Sparse"
    std::string high_label = {};  // "Dense"
    std::string low = {};         // a slider's range and default, as written
    std::string high = {};
    std::string default_value = {};
    bool inverted = false;  // the slider's right end is the low value
};

struct Option {
    std::string name;        // the long name, without dashes
    char letter = 0;         // a one-letter form, or 0
    std::string value_name;  // empty: a switch, which takes no value
    // The help, one or more lines (with '\n' between), defaults included.
    std::string help;
    // Takes the value (empty for a switch). False when the value will not
    // do, with `wanted` saying what would ("microseconds from 0 to 10").
    std::function<bool(const std::string& value, std::string& wanted)> take;
    OptionSetting setting = {};
};

using OptionTable = std::vector<Option>;

// The look's options: --model, --background, --density, --scale, --turn,
// --zoom, and the readout, --fps, as xscreensaver's hacks take it (in every
// front end: the recorder's frame rate is --rate). A new look option is one
// more entry here, a field of LookOptions and its use in frame_look_for.
void add_look_options(OptionTable& table, LookOptions& look);

// Frames a second at most for --rate (a recording's too).
constexpr long MAX_FRAME_RATE = 240;
// Frames at most for --frames (a recording's too).
constexpr long MAX_FRAMES = 10000000;

// --rate, the frame rate of exact moments: frame k shows the moment
// k / rate seconds after the start; `help` is its text.
void add_rate_option(OptionTable& table, long& rate, const std::string& help);

// How the front ends that show their frames pace them: --delay, --rate
// (exact moments, and a delay of 1 / rate unless --delay says otherwise)
// and --frames (that many, then the last one stays). `pace` is a Pace of
// the driver's (frontend_driver.h).
struct Pace;
void add_pace_options(OptionTable& table, Pace& pace);

enum class ParseOutcome { run, help, version, usage_error };

// Reads argv by `table`; --help (-h) and --version are always known. Words
// that are no option go to `operands`, or are an error when it is null. On
// usage_error, `error` says in one printable line what was wrong.
// A hidden --print-options=man|xscreensaver|bash prints the table, --help
// and --version included, as a manual page's option list, xscreensaver
// settings widgets or a bash completion (tools/frontend/option_pages.h)
// and ends the program with status 0, as git's --git-completion-helper
// does: the build makes the documents from the programs themselves.
ParseOutcome parse_options(int argc, const char* const* argv, const OptionTable& table,
                           std::vector<std::string>* operands, std::string& error);

// Reads argv by `table` as parse_options does, taking one word that is no
// option as the model (look.model; --model says the same, once).
ParseOutcome parse_options_and_model(int argc, const char* const* argv, const OptionTable& table,
                                     LookOptions& look, std::string& error);

// What a front end's main does with an outcome other than `run`: the help
// or the version on standard output (status 0), or the error in one line,
// "<program>: <error> (see <program> --help)", on standard error (status
// 2). For `run`, -1: go on.
int command_line_status(ParseOutcome outcome, const char* program, const std::string& usage,
                        const std::string& error);

// The help text: "Usage: <program> <synopsis>", the description, every
// option of the table with --help and --version after them, the epilogue.
std::string usage_text(const char* program, const std::string& synopsis,
                       const std::string& description, const OptionTable& table,
                       const std::string& epilogue);

// The whole of `text` as a number within [low, high], nothing before or after.
bool parse_whole_number(const std::string& text, long low, long high, long& value);
bool parse_decimal_number(const std::string& text, double low, double high, double& value);
