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

// The shade of the view where no model lies (0 to 255). The demo's 128
// shows the rain where no model lies as brightly as on most of the model;
// at 48 the model's glyphs are several times as bright as the rain's.
constexpr int DEFAULT_BACKGROUND_INDEX = 48;
constexpr int MAX_BACKGROUND_INDEX = 255;

// Density is counted in sparks a frame for every DENSITY_COLUMNS columns of
// cells, the 80 columns of a 640 x 480 screen, so a number means the same
// rain on any screen. The demo drops one spark a frame; at two nearly
// every cell of the model is lit. A density of 0 (which the option does
// not take) keeps one spark a frame whatever the width, as the demo does.
constexpr int DENSITY_COLUMNS = 80;
constexpr double DEFAULT_DENSITY = 2.0;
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

struct LookOptions {
    std::string model;  // the model file; empty: the bundled ship
    int background_index = DEFAULT_BACKGROUND_INDEX;
    double density = DEFAULT_DENSITY;
    int cell_scale = DEFAULT_CELL_SCALE;
    bool show_frame_rate = false;
};

// The frame's look for a frame `columns` cells wide, as the options ask.
FrameLook frame_look_for(const LookOptions& look, int columns);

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

// The look's options: --model, --background, --density, --scale, and the
// readout, under `readout_name` ("fps" for the programs whose users know
// the hacks' -fps; the recorder, whose --fps is its frame rate, uses
// "readout").
void add_look_options(OptionTable& table, LookOptions& look, const char* readout_name);

// --delay, for the front ends that pace their frames.
void add_pace_options(OptionTable& table, long& delay_microseconds);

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

// What a front end's main does with an outcome other than `run`: the help
// or the version on standard output (status 0), or the error line and the
// usage on standard error (status 2). For `run`, -1: go on.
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
