// The recorder's own options beside the shared ones, and the checks that
// tie them together (a length for an animation, a moment for one picture,
// a size that holds a whole cell). Nothing here opens a file.
#include "record_options.h"

#include <cmath>

#include "frame_writers.h"
#include "rain/rain.h"
#include "util/cell_grid.h"
#include "util/printable_text.h"
#include "util/strings.h"

namespace {

// The start of the --size error text; the table's parser appends the ranges to it.
constexpr const char* SIZE_WANTED = "a size WxH";

// What the table reads, before the checks that need several options.
struct Given {
    // The raw name from -o, turned into a format and path by parse_output_name only in
    // check_options.
    std::string output;
    bool output_given = false;
    // Starts at the default so that, with neither --seconds nor --frames, the length comes from
    // it: 5 s at 25 frames a second gives 125 frames.
    double seconds = DEFAULT_RECORD_SECONDS;
    // Each _given flag tells an option that was given from its default value, so --seconds 5 still
    // clashes with --frames though 5 is the default.
    bool seconds_given = false;
    long frames = 0;
    bool frames_given = false;
    double at_seconds = 0.0;
    bool at_given = false;
    double warm_up_seconds = 0.0;
    bool warm_up_given = false;
    // -1 means not given; check_options copies it through unchanged, so -1 reaches webp_quality as
    // lossless and crf as the encoder's default.
    long quality = -1;
    long crf = -1;
};

// %g writes the shortest plain form: 5 gives "5", 0.5 gives "0.5", 86400 gives "86400".
std::string number_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// "WxH", each side 1 to MAX_RECORD_SIDE, the whole at most
// MAX_RECORD_PIXELS.
bool parse_size(const std::string& text, int& width, int& height) {
    // Splits at the first 'x': "640x480" gives "640" and "480".
    const std::size_t x = text.find('x');
    if (x == std::string::npos)
        return false;
    long w = 0, h = 0;
    // Each side is bounded first, so the product fits in a long; 7680x7680 passes both side checks
    // but its 58,982,400 pixels exceed MAX_RECORD_PIXELS.
    if (!parse_whole_number(text.substr(0, x), 1, MAX_RECORD_SIDE, w) ||
        !parse_whole_number(text.substr(x + 1), 1, MAX_RECORD_SIDE, h) ||
        w * h > MAX_RECORD_PIXELS) {
        return false;
    }
    // Written only on success, so a refused size leaves the earlier width and height.
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// The lambdas hold references to `options` and `given`, so both must outlive every use of the
// table. Each sets `wanted`, the text used to say what was expected, and returns whether the value
// parsed.
OptionTable record_table(RecordOptions& options, Given& given) {
    OptionTable table;
    table.push_back({"output", 'o', "OUT",
                     "where the frames go; the name chooses the format:\n"
                     "  .gif   an animated GIF, lossless\n"
                     "  .webp  an animated WebP, lossless (or --quality)\n"
                     "  .png   one frame (see --at), or with a frame-number\n"
                     "         pattern such as frame-%04d.png one file a frame\n"
                     "         (its folder is made when only it is missing)\n"
                     "  .y4m   a YUV4MPEG2 stream for video encoders\n"
                     "  .mp4   an H.264 video (libx264), see --crf\n"
                     "  .webm  a VP9 video (libvpx), see --crf\n"
                     "  -      the same stream on standard output",
                     [&given](const std::string& value, std::string& wanted) {
                         wanted = "a file name";
                         given.output = value;
                         given.output_given = true;
                         // An empty name is refused, though it is still recorded as given.
                         return !value.empty();
                     }});
    table.push_back(
        {"size", 0, "WxH",
         "the picture's size, up to " + std::to_string(MAX_RECORD_SIDE) + " a side and " +
             std::to_string(MAX_RECORD_SIDE) + "x4320 in all\n(default " +
             std::to_string(DEFAULT_RECORD_WIDTH) + "x" + std::to_string(DEFAULT_RECORD_HEIGHT) +
             "; each side is cut down to a multiple\nof the scale)",
         [&options](const std::string& value, std::string& wanted) {
             wanted = std::string(SIZE_WANTED) + " of 1 to " + std::to_string(MAX_RECORD_SIDE) +
                      " a side, " + std::to_string(MAX_RECORD_SIDE) + "x4320 pixels at most";
             // Writes straight into options, unlike the options whose checks need the output
             // format.
             return parse_size(value, options.width, options.height);
         }});
    // The rate goes straight to options.fps; the GIF's lower limit waits for check_options, since
    // the format is not known until -o is read.
    add_rate_option(table, options.fps,
                    "frames a second, 1 to " + std::to_string(MAX_RECORD_FPS) + ", a GIF at most " +
                        std::to_string(MAX_GIF_FPS) + " (default " +
                        std::to_string(DEFAULT_RECORD_FPS) + ")");
    table.push_back(
        {"seconds", 0, "S",
         "length of the recording (default " + number_text(DEFAULT_RECORD_SECONDS) + ")",
         [&given](const std::string& value, std::string& wanted) {
             wanted = "seconds up to " + number_text(MAX_RECORD_SECONDS);
             given.seconds_given = true;
             // 0 is accepted here; check_options refuses it later as less than one frame.
             return parse_decimal_number(value, 0.0, MAX_RECORD_SECONDS, given.seconds);
         }});
    table.push_back({"frames", 0, "N", "length of the recording in frames, instead of --seconds",
                     [&given](const std::string& value, std::string& wanted) {
                         wanted = "frames from 1 to " + std::to_string(MAX_RECORD_FRAMES);
                         given.frames_given = true;
                         return parse_whole_number(value, 1, MAX_RECORD_FRAMES, given.frames);
                     }});
    table.push_back({"at", 0, "SECONDS",
                     "for a single .png: the moment it shows, counted\nfrom the start "
                     "(default 0, the first frame)",
                     [&given](const std::string& value, std::string& wanted) {
                         wanted = "seconds up to " + number_text(MAX_RECORD_SECONDS);
                         given.at_given = true;
                         return parse_decimal_number(value, 0.0, MAX_RECORD_SECONDS,
                                                     given.at_seconds);
                     }});
    table.push_back(
        {"warm-up", 0, "SECONDS",
         "rain before the first frame (default: until the\nrain has filled the "
         "picture, " +
             std::to_string(SPARK_VALUE_MAX) + " frames and one for each\nrow of glyphs)",
         [&given](const std::string& value, std::string& wanted) {
             wanted = "seconds up to " + number_text(MAX_WARM_UP_SECONDS);
             given.warm_up_given = true;
             // 0 is allowed and gives no warm-up frames at all, unlike leaving the option out,
             // which gives the default.
             return parse_decimal_number(value, 0.0, MAX_WARM_UP_SECONDS, given.warm_up_seconds);
         }});
    table.push_back({"quality", 0, "Q",
                     "a lossy WebP of quality Q, 0 (smallest) to " +
                         std::to_string(MAX_WEBP_QUALITY) + "\n(default lossless)",
                     [&given](const std::string& value, std::string& wanted) {
                         wanted = "a quality from 0 to " + std::to_string(MAX_WEBP_QUALITY);
                         // Kept in `given`, because whether a quality is allowed depends on the
                         // output format.
                         return parse_whole_number(value, 0, MAX_WEBP_QUALITY, given.quality);
                     }});
    table.push_back({"crf", 0, "N",
                     "a .mp4's or .webm's quality, 0 (best, largest)\nto " +
                         std::to_string(MAX_H264_CRF) + " (MP4) or " + std::to_string(MAX_VP9_CRF) +
                         " (WebM); default " + std::to_string(DEFAULT_H264_CRF) +
                         " for H.264\nand " + std::to_string(DEFAULT_VP9_CRF) + " for VP9",
                     [&given](const std::string& value, std::string& wanted) {
                         wanted = "a rate factor from 0 to " + std::to_string(MAX_VP9_CRF);
                         // Bounded by VP9's larger maximum for both formats; --crf 55 passes here
                         // and is refused in check_options for a .mp4.
                         return parse_whole_number(value, 0, MAX_VP9_CRF, given.crf);
                     }});
    table.push_back({"quiet", 'q', "", "no progress bar and no closing line",
                     [&options](const std::string&, std::string&) {
                         options.quiet = true;
                         return true;
                     }});
    // The look options every front end shares, written into options.look.
    add_look_options(table, options.look);
    return table;
}

// A length in seconds at `fps` as a whole number of frames, to the nearest.
long frames_for_seconds(double seconds, long fps) {
    // lround rounds halves away from zero: 0.02 s at 25 frames a second is 0.5 and gives 1 frame,
    // 0.01 s gives 0.
    return std::lround(seconds * static_cast<double>(fps));
}

// The checks that need more than one option; false with `error`.
bool check_options(const Given& given, RecordOptions& options, std::string& error) {
    // The output comes first because its format decides which of the later checks apply.
    if (!given.output_given) {
        error =
            "no output given: -o OUT, a .gif, .webp, .png, .y4m, .mp4 or .webm file (- for "
            "standard output)";
        return false;
    }
    if (!parse_output_name(given.output, options.output, error))
        return false;
    const OutputFormat format = options.output.format;
    const bool single_picture = format == OutputFormat::png;

    // Refused even when both would give the same length.
    if (given.seconds_given && given.frames_given) {
        error = "--seconds and --frames both give the length: one of them, please";
        return false;
    }
    if (single_picture && (given.seconds_given || given.frames_given)) {
        error =
            "a single .png holds one frame: choose it with --at, or give the name a "
            "frame-number pattern (frame-%04d.png) for one file a frame";
        return false;
    }
    if (!single_picture && given.at_given) {
        error = "--at chooses the frame of a single .png; an animation starts at 0";
        return false;
    }
    if (given.quality >= 0 && format != OutputFormat::webp) {
        error = "--quality is for a .webp; " + std::string(format_name(format)) +
                " is written losslessly";
        return false;
    }
    // Reached only when a quality was given for a .webp or none was given, so any non-negative
    // value here is for WebP.
    options.webp_quality = static_cast<int>(given.quality);
    const bool video = format == OutputFormat::mp4 || format == OutputFormat::webm;
    if (given.crf >= 0 && !video) {
        error = "--crf is for a .mp4 or a .webm";
        return false;
    }
    // The range check against H.264's 51, which the table could not make without the format.
    if (format == OutputFormat::mp4 && given.crf > MAX_H264_CRF) {
        error = "--crf " + std::to_string(given.crf) + ": H.264 takes 0 to " +
                std::to_string(MAX_H264_CRF);
        return false;
    }
    options.crf = static_cast<int>(given.crf);
    if (format == OutputFormat::gif && options.fps > MAX_GIF_FPS) {
        error = "a GIF shows at most " + std::to_string(MAX_GIF_FPS) +
                " frames a second (its delays are hundredths of a second, and viewers slow "
                "down shorter ones); --rate " +
                std::to_string(options.fps) + " needs another format";
        return false;
    }

    if (single_picture) {
        // --at 2.5 at 25 frames a second gives frame 63, since 62.5 rounds up; exactly one frame
        // is written.
        options.at_frame = frames_for_seconds(given.at_seconds, options.fps);
        options.frames = 1;
        if (options.at_frame >= MAX_RECORD_FRAMES) {
            error = "--at " + number_text(given.at_seconds) + " at " + std::to_string(options.fps) +
                    " frames a second is past frame " + std::to_string(MAX_RECORD_FRAMES);
            return false;
        }
    } else if (given.frames_given) {
        options.frames = given.frames;
    } else {
        // Without --frames this uses --seconds or its default.
        options.frames = frames_for_seconds(given.seconds, options.fps);
        if (options.frames < 1) {
            error = "--seconds " + number_text(given.seconds) + " at " +
                    std::to_string(options.fps) + " frames a second is less than one frame";
            return false;
        }
        if (options.frames > MAX_RECORD_FRAMES) {
            error = "--seconds " + number_text(given.seconds) + " at " +
                    std::to_string(options.fps) + " frames a second is more than " +
                    std::to_string(MAX_RECORD_FRAMES) + " frames";
            return false;
        }
    }
    // -1 leaves the choice to default_warm_up_frames, which needs the frame's rows.
    options.warm_up_frames =
        given.warm_up_given ? frames_for_seconds(given.warm_up_seconds, options.fps) : -1;

    options.cell_scale = cell_scale_for(options.look, options.width, options.height);
    options.frame_width = frame_side_for(options.width, options.cell_scale);
    options.frame_height = frame_side_for(options.height, options.cell_scale);
    // The frame, in the pixels that are later scaled, must hold at least one whole glyph cell each
    // way.
    if (options.frame_width < CELL_SIZE || options.frame_height < CELL_SIZE) {
        error = std::to_string(options.width) + "x" + std::to_string(options.height) +
                " at scale " + std::to_string(options.cell_scale) +
                " holds no whole glyph: at least " +
                std::to_string(CELL_SIZE * options.cell_scale) + " pixels a side are needed";
        return false;
    }
    // The product is taken in double so that a late frame at a large size cannot overflow.
    if (single_picture &&
        static_cast<double>(options.at_frame) * options.frame_width * options.frame_height >
            MAX_PICTURE_COMPOSED_PIXELS) {
        // The latest moment allowed: a 640 x 480 frame at scale 1 and 25 frames a second gives
        // 1.5e10 / 307200 / 25, about 1953 s.
        const double latest = MAX_PICTURE_COMPOSED_PIXELS /
                              (static_cast<double>(options.frame_width) * options.frame_height) /
                              static_cast<double>(options.fps);
        error = "--at " + number_text(given.at_seconds) + " would compose every frame before it: " +
                "at this size and frame rate a picture is made up to " +
                number_text(std::floor(latest)) + " s from the start";
        return false;
    }
    // 4:2:0 H.264 halves the chroma's rows and columns: libx264 takes no
    // odd side.
    const int width = options.frame_width * options.cell_scale;
    const int height = options.frame_height * options.cell_scale;
    if (format == OutputFormat::mp4 && (width % 2 != 0 || height % 2 != 0)) {
        error = "an MP4 (4:2:0 H.264) needs an even width and height, not " +
                std::to_string(width) + "x" + std::to_string(height);
        return false;
    }
    return true;
}

// A number given to --fps ("--fps 25", "-fps=25"): a frame rate meant for
// --rate, since --fps is the readout, a switch, as in every front end; read
// as it is, the number would become the model. Empty when none.
std::string old_frame_rate(int argc, const char* const* argv) {
    // Starts at 1 to skip the program's name.
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // Words after "--" are not options, so no --fps among them is looked at.
        if (word == "--")
            break;
        std::string value;
        if (word == "--fps" || word == "-fps") {
            // A --fps as the last word has no value after it and is skipped.
            if (i + 1 >= argc)
                continue;
            value = argv[i + 1];
        } else if (starts_with(word, "--fps=") || starts_with(word, "-fps=")) {
            value = word.substr(word.find('=') + 1);
        } else {
            continue;
        }
        long ignored = 0;
        // Only a whole number counts; --fps followed by anything else is left to the normal parser
        // as the readout switch.
        if (parse_whole_number(value, 0, MAX_FRAMES, ignored))
            return value;
    }
    return "";
}

}  // namespace

// The options and `given` here are throwaway; they exist only so record_table's lambdas have
// something to bind while the help text is read from the table.
std::string record_usage() {
    RecordOptions options;
    Given given;
    return usage_text(
        RECORD_PROGRAM, "[OPTION]... -o OUT [MODEL]",
        "Record MODEL (default the bundled ship) turning behind its rain of green\n"
        "glyphs to a file, with no display: frame k shows the moment k / rate seconds\n"
        "after the start, however fast the machine is, and the same options give\n"
        "the same bytes.",
        record_table(options, given),
        "The model starts turning with the first recorded frame; the rain has fallen\n"
        "for the warm-up before it. A .mp4 is the smallest file to share. Standard\n"
        "output carries 4:2:0 YUV4MPEG2 for other encoders, e.g.\n"
        "  shiprain-record --seconds 10 -o - | ffmpeg -i - shiprain.mp4\n"
        "Every option may start with one dash or two.");
}

ParseOutcome parse_record_options(int argc, const char* const* argv, RecordOptions& options,
                                  std::string& error) {
    // Runs before the table parses argv, so "--fps 25" is refused with a hint instead of being
    // read as the switch followed by a model named 25.
    if (const std::string rate = old_frame_rate(argc, argv); !rate.empty()) {
        error = "--fps shows the frame-rate readout; for " + printable(rate) +
                " frames a second, --rate " + printable(rate);
        return ParseOutcome::usage_error;
    }
    Given given;
    const ParseOutcome outcome =
        parse_options_and_model(argc, argv, record_table(options, given), options.look, error);
    // Any outcome but run is passed back as it is, without the checks that need several options.
    if (outcome != ParseOutcome::run)
        return outcome;
    // The table's parsers have filled both `options` and `given` by now; check_options completes
    // `options` from them.
    return check_options(given, options, error) ? ParseOutcome::run : ParseOutcome::usage_error;
}

long default_warm_up_frames(int frame_rows) {
    // One frame per row for the brightest drop to fall the whole height, then SPARK_VALUE_MAX
    // frames for it to fade at the bottom.
    return frame_rows + SPARK_VALUE_MAX;
}
