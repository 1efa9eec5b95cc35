// The recorder's command line: the look every front end shares, the size,
// the frame rate and length of the recording, and the output, whose name
// chooses the format. Everything is checked here, before anything is
// read or written, so a bad command line costs nothing.
#pragma once

#include <string>

#include "frontend_options.h"
#include "output_name.h"

constexpr const char* RECORD_PROGRAM = "shiprain-record";

// The demo's preset mode: small files, and the picture the README shows.
constexpr int DEFAULT_RECORD_WIDTH = 640;
constexpr int DEFAULT_RECORD_HEIGHT = 480;
// At most 8K UHD: each side up to 7680 pixels, 7680 x 4320 in all.
constexpr int MAX_RECORD_SIDE = 7680;
constexpr long MAX_RECORD_PIXELS = 7680L * 4320L;

constexpr long DEFAULT_RECORD_FPS = 25;
constexpr long MAX_RECORD_FPS = MAX_FRAME_RATE;
// A GIF counts time in hundredths of a second, and viewers slow frames of
// less than two of them down to a tenth of a second.
constexpr long MAX_GIF_FPS = 50;

constexpr double DEFAULT_RECORD_SECONDS = 5.0;
constexpr double MAX_RECORD_SECONDS = 86400.0;  // a day
constexpr long MAX_RECORD_FRAMES = MAX_FRAMES;
constexpr double MAX_WARM_UP_SECONDS = 3600.0;

// A single .png at --at composes every frame before it (the rain of each
// moment grows from the one before): at most this many frame pixels in
// all, about a minute's work, so a far moment at a large size is refused
// at once (--at 86400 at 8K would take hours).
constexpr double MAX_PICTURE_COMPOSED_PIXELS = 1.5e10;

// --quality: lossy WebP from 0 (smallest) to 100; lossless without it.
constexpr long MAX_WEBP_QUALITY = 100;

// --crf: a video's constant rate factor, 0 (best) to the encoder's
// highest (the smallest file).
constexpr long MAX_H264_CRF = 51;
constexpr long MAX_VP9_CRF = 63;

struct RecordOptions {
    LookOptions look;
    int width = DEFAULT_RECORD_WIDTH;  // of the output, before the scale's rounding
    int height = DEFAULT_RECORD_HEIGHT;
    long fps = DEFAULT_RECORD_FPS;  // --rate
    long frames = 0;                // recorded frames (from --frames, or --seconds at --rate)
    long at_frame = 0;              // the frame a single .png shows
    long warm_up_frames = -1;       // -1: the default, which depends on the frame's rows
    int webp_quality = -1;          // -1: lossless
    int crf = -1;                   // -1: the encoder's default (see video_writer.cpp)
    bool quiet = false;
    OutputName output;
    // The scale each pixel of the frame is written at, and the frame's size.
    int cell_scale = 1;
    int frame_width = 0;
    int frame_height = 0;
};

// Reads and checks argv. On usage_error `error` says in one printable line
// what was wrong.
ParseOutcome parse_record_options(int argc, const char* const* argv, RecordOptions& options,
                                  std::string& error);

// The help text.
std::string record_usage();

// Frames of rain before the first recorded frame when --warm-up is not
// given: until no trace of the dry start is left. The brightest spark's
// drop falls the whole height, one row a frame, then fades one step a
// frame at the bottom, whatever the density.
long default_warm_up_frames(int frame_rows);
