// shiprain-record, run as the real program with no display: every format
// read back by an independent decoder (giflib's, libwebp's animation
// decoder, libpng's, ffmpeg and a Y4M parser of a few lines) and held,
// pixel for pixel, against frames this test composes itself with the frame
// core at k / fps; repeat runs byte for byte; the failures, the stop
// signals and a closed pipe; the progress line on a terminal.
#include <fcntl.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/demux.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frame/frame.h"
#include "frame_image.h"
#include "output_name.h"
#include "rain/rain.h"
#include "record_options.h"
#include "support/stated_defaults.h"
#include "support/test_files.h"
#include "support/unit_test_support.h"
#include "util/random.h"

namespace {

namespace fs = std::filesystem;

// ---- running the recorder ----------------------------------------------------

struct RecordRun {
    int status = -1;  // the exit status, or -signal when a signal ended it
    std::string err;
};

struct RunSetting {
    rlim_t file_size_limit = RLIM_INFINITY;
    std::string stdout_path = "/dev/null";  // where standard output goes
    bool ignore_sigpipe = false;            // as a caller may leave it
    std::string cache_home;                 // XDG_CACHE_HOME, when not empty
};

std::vector<char*> argv_of(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

// The child's side of a run: no display, the folder, the limits.
void prepare_child(const std::string& dir, const RunSetting& setting) {
    unsetenv("DISPLAY");
    if (!setting.cache_home.empty())
        setenv("XDG_CACHE_HOME", setting.cache_home.c_str(), 1);
    const rlimit file_size{setting.file_size_limit, setting.file_size_limit};
    if (chdir(dir.c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &file_size) != 0)
        _exit(126);
    if (setting.ignore_sigpipe)
        signal(SIGPIPE, SIG_IGN);
}

int status_of(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -WTERMSIG(wait_status);
}

// Runs shiprain-record with `arguments` in `dir` and waits for it.
RecordRun run_recorder(const std::vector<std::string>& arguments, const std::string& dir,
                       const RunSetting& setting = {}) {
    TempDir capture;
    const std::string err_path = capture.file("err");
    std::vector<std::string> words = {SHIPRAIN_RECORD_EXE};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = argv_of(words);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        prepare_child(dir, setting);
        if (!std::freopen(setting.stdout_path.c_str(), "w", stdout) ||
            !std::freopen(err_path.c_str(), "w", stderr)) {
            _exit(126);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    RecordRun run;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        run.status = status_of(status);
    run.err = read_file(err_path);
    return run;
}

bool one_line(const std::string& text) {
    return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

// ---- the frames the recording must hold -------------------------------------

// The tick clock runs at this rate (the library's timer rate), and the
// generator starts from 1 in a fresh process.
constexpr std::int64_t TICKS_PER_SECOND = 1193181;
constexpr std::uint32_t FIRST_SEED = 1;
// The rain forgets its dry start after the brightest spark (254) has
// fallen the frame's rows and faded.
constexpr long RAIN_MEMORY_FRAMES = 254;

// The tick of frame k: k / fps seconds, rounded down (toward minus
// infinity for the frame before the first).
std::int64_t tick_of_frame(long k, long fps) {
    const std::int64_t product = k * TICKS_PER_SECOND;
    return product >= 0 ? product / fps : -((-product + fps - 1) / fps);
}

// The recorder's look when its options say nothing: the front ends' own.
struct Look {
    int background = DEFAULT_BACKGROUND_INDEX;
    double density = DEFAULT_DENSITY;  // 0: one spark a frame
    bool readout = false;
    std::string model = bundled_ship_path();
};

// Frames `first` to `first + count - 1` of a recording of a `width` x
// `height` frame (before scaling) with the look's model: the rain alone
// for `warm_up` frames from a dry field and the first seed, then every
// frame composed with the clock held at its tick and the ticks since the
// one before. Each frame's bytes, rows packed.
std::vector<std::vector<unsigned char>> composed_frames(int width, int height, long fps,
                                                        long warm_up, long first, long count,
                                                        const Look& look = {}) {
    Mesh mesh;
    Demo demo;
    create_demo(demo, width, height, mesh, look.model.c_str());
    FrameLook frame_look;
    frame_look.background_index = look.background;
    frame_look.show_frame_rate = look.readout;
    frame_look.sparks_per_frame = look.density > 0 ? look.density * demo.rain_field->w / 80 : 1.0;
    seed_random(FIRST_SEED);
    for (long i = 0; i < warm_up; ++i)
        update_rain(demo.rain_field, demo.cell_view,
                    sparks_for_frame(demo, frame_look.sparks_per_frame));
    std::vector<std::vector<unsigned char>> frames;
    for (long k = 0; k < first + count; ++k) {
        const std::int64_t now = tick_of_frame(k, fps);
        const std::int64_t before = tick_of_frame(k - 1, fps);
        tick_count.hold(static_cast<std::int32_t>(static_cast<std::uint32_t>(now)));
        compose_frame(demo, frame_seconds_for_ticks(static_cast<std::uint32_t>(now - before)),
                      frame_look);
        if (k < first)
            continue;
        std::vector<unsigned char> bytes;
        for (int y = 0; y < height; ++y)
            bytes.insert(bytes.end(), demo.back_buffer->line[y], demo.back_buffer->line[y] + width);
        frames.push_back(bytes);
    }
    destroy_demo(demo);
    tick_count.hold(0);
    return frames;
}

// The screen's colours of the palette, as the library shows them.
std::array<Rgb8, PAL_SIZE> screen_colors() {
    PALETTE palette;
    make_green_palette(palette);
    return palette_colors(palette);
}

// A decoded picture: 8-bit RGB, rows packed.
struct RgbPicture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

// How many pixels of `picture` differ from `frame` (width x height, shown
// at `scale`); the first one that differs is described in `first`.
long differing_pixels(const RgbPicture& picture, const std::vector<unsigned char>& frame, int width,
                      int scale, std::string& first) {
    const auto colors = screen_colors();
    long count = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const Rgb8 want =
                colors[frame[static_cast<std::size_t>(y / scale) * width + x / scale]];
            const unsigned char* got =
                &picture.rgb[(static_cast<std::size_t>(y) * picture.width + x) * 3];
            if (got[0] != want.r || got[1] != want.g || got[2] != want.b) {
                if (count++ == 0) {
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): got " +
                            std::to_string(got[0]) + "," + std::to_string(got[1]) + "," +
                            std::to_string(got[2]) + " want " + std::to_string(want.r) + "," +
                            std::to_string(want.g) + "," + std::to_string(want.b);
                }
            }
        }
    }
    return count;
}

// ---- independent readers -----------------------------------------------------

// giflib's decoder; each frame composed onto the canvas as a viewer does
// (disposal, transparency), with its delay in hundredths.
struct GifFrames {
    std::vector<RgbPicture> frames;
    std::vector<int> delays;
    bool loops = false;
};

GifFrames read_gif(const std::string& path) {
    GifFrames result;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr)
        return result;
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return result;
    }
    const int width = gif->SWidth, height = gif->SHeight;
    std::vector<unsigned char> canvas(static_cast<std::size_t>(width) * height * 3, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GraphicsControlBlock control{};
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &control);
        for (int e = 0; e < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& block = image.ExtensionBlocks[e];
            if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
                std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0) {
                result.loops = true;
            }
        }
        const ColorMapObject* map =
            image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif->SColorMap;
        const std::vector<unsigned char> before = canvas;
        const GifImageDesc& desc = image.ImageDesc;
        for (int y = 0; y < desc.Height; ++y) {
            for (int x = 0; x < desc.Width; ++x) {
                const int index = image.RasterBits[static_cast<std::size_t>(y) * desc.Width + x];
                if (index == control.TransparentColor)
                    continue;
                const GifColorType color = map->Colors[index];
                unsigned char* out =
                    &canvas[(static_cast<std::size_t>(desc.Top + y) * width + desc.Left + x) * 3];
                out[0] = color.Red;
                out[1] = color.Green;
                out[2] = color.Blue;
            }
        }
        result.frames.push_back({width, height, canvas});
        result.delays.push_back(control.DelayTime);
        if (control.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = 0; y < desc.Height; ++y)
                std::memset(
                    &canvas[(static_cast<std::size_t>(desc.Top + y) * width + desc.Left) * 3], 0,
                    static_cast<std::size_t>(desc.Width) * 3);
        } else if (control.DisposalMode == DISPOSE_PREVIOUS) {
            canvas = before;
        }
    }
    DGifCloseFile(gif, &error);
    return result;
}

// libwebp's animation decoder: every frame whole, with its end time.
struct WebpFrames {
    std::vector<RgbPicture> frames;
    std::vector<int> end_milliseconds;
};

WebpFrames read_webp(const std::string& path) {
    WebpFrames result;
    const std::string bytes = read_file(path);
    WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (decoder == nullptr)
        return result;
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(decoder, &info);
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        std::uint8_t* rgba = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder, &rgba, &timestamp))
            break;
        RgbPicture picture{
            static_cast<int>(info.canvas_width), static_cast<int>(info.canvas_height), {}};
        const std::size_t pixels = static_cast<std::size_t>(picture.width) * picture.height;
        for (std::size_t i = 0; i < pixels; ++i)
            picture.rgb.insert(picture.rgb.end(), rgba + i * 4, rgba + i * 4 + 3);
        result.frames.push_back(picture);
        result.end_milliseconds.push_back(timestamp);
    }
    WebPAnimDecoderDelete(decoder);
    return result;
}

// libpng's simplified reader, into 8-bit RGB.
RgbPicture read_png(const std::string& path) {
    RgbPicture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return picture;
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return picture;
    }
    picture = {static_cast<int>(image.width), static_cast<int>(image.height), rgb};
    return picture;
}

// YUV4MPEG2 read with a few lines: the header's words and each frame's
// planes (4:2:0, chroma planes of half the size rounded up).
struct Y4mStream {
    std::string header;
    int width = 0, height = 0;
    std::vector<std::string> planes;  // each frame's Y, Cb and Cr, one after the other
};

Y4mStream read_y4m(const std::string& bytes) {
    Y4mStream stream;
    const std::size_t header_end = bytes.find('\n');
    if (header_end == std::string::npos)
        return stream;
    stream.header = bytes.substr(0, header_end);
    std::sscanf(stream.header.c_str(), "YUV4MPEG2 W%d H%d", &stream.width, &stream.height);
    const std::size_t luma = static_cast<std::size_t>(stream.width) * stream.height;
    const std::size_t chroma =
        static_cast<std::size_t>((stream.width + 1) / 2) * ((stream.height + 1) / 2);
    const std::string mark = "FRAME\n";
    std::size_t at = header_end + 1;
    while (at < bytes.size() && bytes.compare(at, mark.size(), mark) == 0) {
        at += mark.size();
        stream.planes.push_back(bytes.substr(at, luma + 2 * chroma));
        at += luma + 2 * chroma;
    }
    return stream;
}

// BT.601 in limited range, from its definition (Kr 0.299, Kb 0.114;
// Y over 219 steps from 16, Cb and Cr over 224 from 128).
void bt601(const Rgb8& c, double& y, double& cb, double& cr) {
    const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
    const double kr = 0.299, kb = 0.114, kg = 1.0 - kr - kb;
    const double luma = kr * r + kg * g + kb * b;
    y = 16.0 + 219.0 * luma;
    cb = 128.0 + 224.0 * (b - luma) / (2.0 * (1.0 - kb));
    cr = 128.0 + 224.0 * (r - luma) / (2.0 * (1.0 - kr));
}

// Compares one Y4M frame with the composed frame: Y exactly as rounded
// from the definition, each chroma sample within one step of the mean of
// the pixels it covers. The count of samples off, and the first.
long y4m_differences(const std::string& planes, int out_width, int out_height,
                     const std::vector<unsigned char>& frame, int width, int scale,
                     std::string& first) {
    const auto colors = screen_colors();
    const auto index_at = [&](int x, int y) {
        return frame[static_cast<std::size_t>(y / scale) * width + x / scale];
    };
    long count = 0;
    const auto note = [&](const std::string& what) {
        if (count++ == 0)
            first = what;
    };
    for (int y = 0; y < out_height; ++y) {
        for (int x = 0; x < out_width; ++x) {
            double luma, cb, cr;
            bt601(colors[index_at(x, y)], luma, cb, cr);
            const int got =
                static_cast<unsigned char>(planes[static_cast<std::size_t>(y) * out_width + x]);
            if (got != static_cast<int>(std::floor(luma + 0.5)))
                note("Y at (" + std::to_string(x) + ", " + std::to_string(y) + ")");
        }
    }
    const int chroma_width = (out_width + 1) / 2, chroma_height = (out_height + 1) / 2;
    const std::size_t luma_size = static_cast<std::size_t>(out_width) * out_height;
    const std::size_t chroma_size = static_cast<std::size_t>(chroma_width) * chroma_height;
    for (int cy = 0; cy < chroma_height; ++cy) {
        for (int cx = 0; cx < chroma_width; ++cx) {
            double cb_sum = 0, cr_sum = 0;
            int n = 0;
            for (int y = 2 * cy; y < std::min(2 * cy + 2, out_height); ++y) {
                for (int x = 2 * cx; x < std::min(2 * cx + 2, out_width); ++x) {
                    double luma, cb, cr;
                    bt601(colors[index_at(x, y)], luma, cb, cr);
                    cb_sum += cb;
                    cr_sum += cr;
                    ++n;
                }
            }
            const std::size_t at = static_cast<std::size_t>(cy) * chroma_width + cx;
            const int got_cb = static_cast<unsigned char>(planes[luma_size + at]);
            const int got_cr = static_cast<unsigned char>(planes[luma_size + chroma_size + at]);
            if (std::abs(got_cb - cb_sum / n) > 1.0 || std::abs(got_cr - cr_sum / n) > 1.0)
                note("chroma at (" + std::to_string(cx) + ", " + std::to_string(cy) + ")");
        }
    }
    return count;
}

// What a folder holds besides what it held before.
std::set<std::string> new_entries(const std::string& dir, const std::set<std::string>& before) {
    std::set<std::string> added;
    for (const std::string& name : folder_contents(dir)) {
        if (before.count(name) == 0)
            added.insert(name);
    }
    return added;
}

std::string joined(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += name + " ";
    return text;
}

// The small recording most tests make: 160 x 120, a few frames at 25 fps
// after a short warm-up.
constexpr int SMALL_WIDTH = 160;
constexpr int SMALL_HEIGHT = 120;
constexpr long SMALL_FPS = 25;
constexpr long SMALL_FRAMES = 6;
constexpr long SMALL_WARM_UP_FRAMES = 50;  // --warm-up 2 at 25 fps

std::vector<std::string> small_recording(const std::string& output,
                                         const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"-q",       "--size", "160x120",   "--fps", "25",
                                     "--frames", "6",      "--warm-up", "2"};
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {"-o", output});
    return args;
}

// ---- the output's name ---------------------------------------------------------

struct NameCase {
    const char* name;
    const char* path;
    bool accepted;
    OutputFormat format;
    const char* frame_12;  // the sequence's name of frame 12
};

void PrintTo(const NameCase& row, std::ostream* out) {
    *out << row.name;
}

const NameCase NAME_CASES[] = {
    {"gif", "out.gif", true, OutputFormat::gif, ""},
    {"upper_case", "OUT.GIF", true, OutputFormat::gif, ""},
    {"webp", "dir/out.webp", true, OutputFormat::webp, ""},
    {"png", "shot.png", true, OutputFormat::png, ""},
    {"y4m", "clip.y4m", true, OutputFormat::y4m, ""},
    {"stdout", "-", true, OutputFormat::y4m, ""},
    {"percent_in_gif", "100%.gif", true, OutputFormat::gif, ""},
    {"pattern", "f%d.png", true, OutputFormat::png_sequence, "f12.png"},
    {"pattern_zeros", "dir/f-%04d.png", true, OutputFormat::png_sequence, "dir/f-0012.png"},
    {"pattern_percent_sign", "100%%-%d.png", true, OutputFormat::png_sequence, "100%-12.png"},
    {"pattern_folder_percent", "a%d/f%d.png", true, OutputFormat::png_sequence, "a%d/f12.png"},
    {"pattern_string", "f%s.png", false, OutputFormat::png, ""},
    {"pattern_two", "f%d-%d.png", false, OutputFormat::png, ""},
    {"pattern_width_spaces", "f%5d.png", false, OutputFormat::png, ""},
    {"pattern_long", "f%ld.png", false, OutputFormat::png, ""},
    {"pattern_store", "f%n.png", false, OutputFormat::png, ""},
    {"pattern_lone_percent", "f%.png", false, OutputFormat::png, ""},
    {"pattern_ten_digits", "f%010d.png", false, OutputFormat::png, ""},
    {"pattern_no_conversion", "f%%.png", false, OutputFormat::png, ""},
    {"unknown_extension", "out.bmp", false, OutputFormat::gif, ""},
    {"no_extension", "out", false, OutputFormat::gif, ""},
    {"extension_alone", ".gif", false, OutputFormat::gif, ""},
    {"folder", "frames/", false, OutputFormat::gif, ""},
};

class RecorderOutputName : public ::testing::TestWithParam<NameCase> {};

TEST_P(RecorderOutputName, TellsTheFormatAndTheFramesNames) {
    const NameCase& row = GetParam();
    OutputName name;
    std::string error;
    ASSERT_EQ(parse_output_name(row.path, name, error), row.accepted) << error;
    if (!row.accepted) {
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos);
        return;
    }
    EXPECT_EQ(name.format, row.format);
    if (row.format == OutputFormat::png_sequence) {
        EXPECT_EQ(sequence_file_name(name, 12), row.frame_12);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RecorderOutputName, ::testing::ValuesIn(NAME_CASES),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(RecorderOutputName, ZerosPadTheNumberAsPrintfWould) {
    OutputName name;
    std::string error;
    ASSERT_TRUE(parse_output_name("f%03d.png", name, error));
    char expected[32];
    for (long index : {0L, 7L, 999L, 1000L, 123456L}) {
        std::snprintf(expected, sizeof expected, "f%03ld.png", index);
        EXPECT_EQ(sequence_file_name(name, index), expected);
    }
}

// ---- the defaults its documents state ----------------------------------------------

TEST(RecorderDefaults, HelpAndManualPageStateTheConstants) {
    const std::string manual = read_file(staged_document("shiprain-record.1"));
    const std::string help = record_usage();
    const std::string size =
        std::to_string(DEFAULT_RECORD_WIDTH) + "x" + std::to_string(DEFAULT_RECORD_HEIGHT);
    char seconds[16];
    std::snprintf(seconds, sizeof seconds, "%g", DEFAULT_RECORD_SECONDS);
    // The option's entry: "\fB\-\-fps\fR" in the manual page, "    --fps"
    // in the help.
    for (const std::string* text : {&manual, &help}) {
        const auto entry = [&](const std::string& name) {
            std::string escaped;
            for (const char c : name)
                escaped += c == '-' ? std::string("\\-") : std::string(1, c);
            return text == &manual ? "\\fB\\-\\-" + escaped + "\\fR" : "    --" + name + " ";
        };
        EXPECT_EQ(stated_after(*text, entry("size"), "default ([0-9]+x[0-9]+)"), size);
        EXPECT_EQ(stated_after(*text, entry("fps"), "default ([0-9]+)"),
                  std::to_string(DEFAULT_RECORD_FPS));
        EXPECT_EQ(stated_after(*text, entry("fps"), "([0-9]+) for a GIF"),
                  std::to_string(MAX_GIF_FPS));
        EXPECT_EQ(stated_after(*text, entry("fps"), "1 to ([0-9]+)"),
                  std::to_string(MAX_RECORD_FPS));
        EXPECT_EQ(stated_after(*text, entry("seconds"), "default ([0-9.]+)"), seconds);
        EXPECT_EQ(stated_after(*text, entry("background"), "default ([0-9]+)"),
                  std::to_string(DEFAULT_BACKGROUND_INDEX));
        EXPECT_EQ(stated_after(*text, entry("warm-up"), "([0-9]+)\\s+frames"),
                  std::to_string(SPARK_VALUE_MAX));
    }
}

// ---- every format read back ------------------------------------------------------

TEST(RecorderFormats, GifHoldsTheComposedFramesWithTheirDelays) {
    // At scale 2 every frame pixel is a 2 x 2 block of the picture.
    TempDir dir;
    ASSERT_EQ(run_recorder(small_recording("rain.gif", {"--size", "320x240", "--scale", "2",
                                                        "--fps", "30", "--readout"}),
                           dir.path())
                  .status,
              0);

    const GifFrames gif = read_gif(dir.file("rain.gif"));
    ASSERT_EQ(gif.frames.size(), static_cast<std::size_t>(SMALL_FRAMES));
    EXPECT_TRUE(gif.loops);
    Look look;
    look.readout = true;
    const auto expected = composed_frames(SMALL_WIDTH, SMALL_HEIGHT, 30, 60, 0, SMALL_FRAMES, look);
    int elapsed = 0;
    for (long k = 0; k < SMALL_FRAMES; ++k) {
        std::string first;
        EXPECT_EQ(gif.frames[k].width, 320);
        EXPECT_EQ(differing_pixels(gif.frames[k], expected[k], SMALL_WIDTH, 2, first), 0)
            << "frame " << k << " " << first;
        // Hundredths that add up to k / fps without drifting: 3, 3, 4, 3...
        elapsed += gif.delays[k];
        EXPECT_EQ(elapsed, (k + 1) * 100 / 30) << "frame " << k;
    }
    // Frames of rain differ: a recording of one frame over and over would
    // match nothing above but the first.
    EXPECT_NE(expected[0], expected[1]);
}

TEST(RecorderFormats, LosslessWebpHoldsTheComposedFramesAtTheirTimes) {
    // At 30 fps, whose frames last no whole number of milliseconds.
    TempDir dir;
    // A density of 2.5 sparks for 80 columns is 0.625 sparks a frame
    // across these 20: the fraction carries from frame to frame.
    ASSERT_EQ(
        run_recorder(small_recording("rain.webp", {"--fps", "30", "--density", "2.5"}), dir.path())
            .status,
        0);
    const WebpFrames webp = read_webp(dir.file("rain.webp"));
    ASSERT_EQ(webp.frames.size(), static_cast<std::size_t>(SMALL_FRAMES));
    Look look;
    look.density = 2.5;
    const auto expected = composed_frames(SMALL_WIDTH, SMALL_HEIGHT, 30, 60, 0, SMALL_FRAMES, look);
    for (long k = 0; k < SMALL_FRAMES; ++k) {
        std::string first;
        EXPECT_EQ(differing_pixels(webp.frames[k], expected[k], SMALL_WIDTH, 1, first), 0)
            << "frame " << k << " " << first;
        // Each frame ends where the next starts, rounded down to a
        // millisecond: 33, 66, 100...
        EXPECT_EQ(webp.end_milliseconds[k], (k + 1) * 1000 / 30);
    }
}

TEST(RecorderFormats, LossyWebpStaysCloseToTheComposedFrames) {
    // At scale 2, where each frame pixel is a 2 x 2 block, so the encoder's
    // halved chroma does not blur single strokes.
    TempDir dir;
    ASSERT_EQ(run_recorder(small_recording("rain.webp", {"--quality", "90", "--size", "320x240",
                                                         "--scale", "2"}),
                           dir.path())
                  .status,
              0);
    const WebpFrames webp = read_webp(dir.file("rain.webp"));
    ASSERT_EQ(webp.frames.size(), static_cast<std::size_t>(SMALL_FRAMES));
    const auto expected = composed_frames(SMALL_WIDTH, SMALL_HEIGHT, SMALL_FPS,
                                          SMALL_WARM_UP_FRAMES, 0, SMALL_FRAMES);
    const auto colors = screen_colors();
    for (long k = 0; k < SMALL_FRAMES; ++k) {
        // Lossy coding keeps no pixel exact, but its error over a frame is
        // bounded: a peak signal-to-noise ratio of 28 dB or more (about 31
        // here), where the frame of the next moment or a black picture
        // measure about 19.5.
        const RgbPicture& got = webp.frames[k];
        ASSERT_EQ(got.width, 2 * SMALL_WIDTH);
        double squared = 0;
        for (int y = 0; y < got.height; ++y) {
            for (int x = 0; x < got.width; ++x) {
                const Rgb8 want = colors[expected[k][(y / 2) * SMALL_WIDTH + x / 2]];
                const unsigned char* pixel =
                    &got.rgb[(static_cast<std::size_t>(y) * got.width + x) * 3];
                const double dr = pixel[0] - want.r, dg = pixel[1] - want.g, db = pixel[2] - want.b;
                squared += dr * dr + dg * dg + db * db;
            }
        }
        const double mse = squared / (static_cast<double>(got.rgb.size()));
        EXPECT_GE(10.0 * std::log10(255.0 * 255.0 / mse), 28.0) << "frame " << k;
    }
}

TEST(RecorderFormats, OnePngShowsTheFrameOfTheMomentAsked) {
    TempDir dir;
    // 0.2 s at 25 fps is frame 5.
    ASSERT_EQ(
        run_recorder({"-q", "--size", "160x120", "--warm-up", "2", "--at", "0.2", "-o", "shot.png"},
                     dir.path())
            .status,
        0);
    const RgbPicture png = read_png(dir.file("shot.png"));
    ASSERT_EQ(png.width, SMALL_WIDTH);
    ASSERT_EQ(png.height, SMALL_HEIGHT);
    const auto expected =
        composed_frames(SMALL_WIDTH, SMALL_HEIGHT, SMALL_FPS, SMALL_WARM_UP_FRAMES, 5, 1);
    std::string first;
    EXPECT_EQ(differing_pixels(png, expected[0], SMALL_WIDTH, 1, first), 0) << first;
    EXPECT_EQ(folder_contents(dir.path()), std::set<std::string>{"shot.png"});
}

TEST(RecorderFormats, PngSequenceHoldsOneFileAFrame) {
    TempDir dir;
    ASSERT_EQ(run_recorder(small_recording("f-%03d.png"), dir.path()).status, 0);
    std::set<std::string> names;
    for (long k = 0; k < SMALL_FRAMES; ++k)
        names.insert("f-00" + std::to_string(k) + ".png");
    EXPECT_EQ(folder_contents(dir.path()), names);
    const auto expected = composed_frames(SMALL_WIDTH, SMALL_HEIGHT, SMALL_FPS,
                                          SMALL_WARM_UP_FRAMES, 0, SMALL_FRAMES);
    for (long k = 0; k < SMALL_FRAMES; ++k) {
        std::string first;
        const RgbPicture png = read_png(dir.file("f-00" + std::to_string(k) + ".png"));
        ASSERT_EQ(png.width, SMALL_WIDTH);
        EXPECT_EQ(differing_pixels(png, expected[k], SMALL_WIDTH, 1, first), 0)
            << "frame " << k << " " << first;
    }
}

TEST(RecorderFormats, Y4mFileAndStandardOutputHoldTheFramesInBt601) {
    // An odd size: the chroma planes round up and their last samples
    // cover fewer pixels.
    TempDir dir;
    const std::vector<std::string> options = {"--size", "165x123", "--background", "40"};
    ASSERT_EQ(run_recorder(small_recording("clip.y4m", options), dir.path()).status, 0);
    RunSetting to_file;
    to_file.stdout_path = dir.file("stdout.y4m");
    ASSERT_EQ(run_recorder(small_recording("-", options), dir.path(), to_file).status, 0);

    const std::string bytes = read_file(dir.file("clip.y4m"));
    EXPECT_EQ(read_file(dir.file("stdout.y4m")), bytes);
    const Y4mStream stream = read_y4m(bytes);
    EXPECT_EQ(stream.header,
              "YUV4MPEG2 W165 H123 F25:1 Ip A1:1 C420jpeg XYSCSS=420JPEG XCOLORRANGE=LIMITED");
    ASSERT_EQ(stream.planes.size(), static_cast<std::size_t>(SMALL_FRAMES));
    Look look;
    look.background = 40;
    const auto expected =
        composed_frames(165, 123, SMALL_FPS, SMALL_WARM_UP_FRAMES, 0, SMALL_FRAMES, look);
    for (long k = 0; k < SMALL_FRAMES; ++k) {
        std::string first;
        EXPECT_EQ(y4m_differences(stream.planes[k], 165, 123, expected[k], 165, 1, first), 0)
            << "frame " << k << " " << first;
    }
}

TEST(RecorderFormats, FfmpegReadsTheStreamFromAPipeAsWritten) {
    // shiprain-record -o - | ffmpeg -i - ...: ffmpeg's raw 4:2:0 output
    // of what it read is our frames' planes, every byte.
    TempDir dir;
    const std::string command =
        std::string("'") + SHIPRAIN_RECORD_EXE +
        "' -q --size 160x120 --frames 6 --warm-up 2 -o - | ffmpeg -v error -i - -f rawvideo "
        "-pix_fmt yuv420p - > decoded.yuv";
    ASSERT_EQ(std::system(("cd '" + dir.path() + "' && " + command).c_str()), 0);
    ASSERT_EQ(run_recorder(small_recording("clip.y4m"), dir.path()).status, 0);
    const Y4mStream stream = read_y4m(read_file(dir.file("clip.y4m")));
    std::string planes;
    for (const std::string& frame : stream.planes)
        planes += frame;
    EXPECT_EQ(stream.planes.size(), static_cast<std::size_t>(SMALL_FRAMES));
    EXPECT_TRUE(read_file(dir.file("decoded.yuv")) == planes);
}

TEST(RecorderFormats, RealisticGifAtTheDefaultsFromAFilledScreen) {
    // 640 x 480 with the default warm-up: 254 frames and one for each of
    // the 60 rows of cells.
    TempDir dir;
    ASSERT_EQ(run_recorder({"-q", "--frames", "4", "-o", "rain.gif"}, dir.path()).status, 0);
    const GifFrames gif = read_gif(dir.file("rain.gif"));
    ASSERT_EQ(gif.frames.size(), 4u);
    const auto expected = composed_frames(640, 480, SMALL_FPS, 60 + RAIN_MEMORY_FRAMES, 0, 4);
    for (long k = 0; k < 4; ++k) {
        std::string first;
        EXPECT_EQ(differing_pixels(gif.frames[k], expected[k], 640, 1, first), 0)
            << "frame " << k << " " << first;
    }
    // The screen is full of rain from the first frame: most cells lit.
    long lit = 0;
    for (int y = 0; y < 480; y += 8) {
        for (int x = 0; x < 640; x += 8) {
            bool any = false;
            for (int dy = 0; dy < 8; ++dy)
                for (int dx = 0; dx < 8; ++dx)
                    any = any || expected[0][(y + dy) * 640 + x + dx] != 0;
            lit += any;
        }
    }
    EXPECT_GT(lit, 80 * 60 / 2);
}

// ---- the same options, the same bytes ---------------------------------------------

TEST(RecorderRepeats, TheSameOptionsGiveTheSameBytes) {
    TempDir dir;
    for (const char* name : {"a.gif", "a.webp", "a.y4m", "a.png"}) {
        const std::vector<std::string> args =
            std::string(name) == "a.png"
                ? std::vector<std::string>{"-q",        "--size", "160x120",   "--at", "1",
                                           "--density", "3",      "--readout", "-o",   name}
                : small_recording(name, {"--density", "3", "--readout"});
        ASSERT_EQ(run_recorder(args, dir.path()).status, 0) << name;
        const std::string first = read_file(dir.file(name));
        ASSERT_EQ(run_recorder(args, dir.path()).status, 0) << name;
        EXPECT_FALSE(first.empty());
        EXPECT_TRUE(read_file(dir.file(name)) == first) << name << " differs between runs";
    }
}

// ---- failures -------------------------------------------------------------------

struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* says;  // a part of the one line
    rlim_t file_size_limit = RLIM_INFINITY;
    const char* stdout_path = "/dev/null";
};

void PrintTo(const FailureCase& row, std::ostream* out) {
    *out << row.name;
}

const FailureCase FAILURE_CASES[] = {
    {"unknown_extension", {"-o", "rain.bmp"}, 2, "cannot tell the format of 'rain.bmp'"},
    {"no_output", {"--frames", "3"}, 2, "no output given"},
    {"missing_folder", {"-o", "missing/rain.gif"}, 1, "cannot write into missing: No such file"},
    {"folder_is_a_file", {"-o", "plain.txt/rain.gif"}, 1, "Not a directory"},
    {"folder_not_writable", {"-o", "/sys/rain.gif"}, 1, "cannot write into /sys"},
    {"output_is_a_folder", {"-o", "folder.gif"}, 1, "folder.gif: is a folder"},
    {"file_size_limit_gif",
     {"--frames", "20", "-o", "rain.gif"},
     1,
     "rain.gif: File too large",
     20 * 1024},
    {"file_size_limit_webp",
     {"--frames", "20", "-o", "rain.webp"},
     1,
     "rain.webp: File too large",
     20 * 1024},
    {"file_size_limit_sequence",
     {"--frames", "3", "-o", "f%d.png"},
     1,
     "f%d.png: File too large",
     2 * 1024},
    {"full_standard_output",
     {"--frames", "3", "-o", "-"},
     1,
     "standard output: No space left on device",
     RLIM_INFINITY,
     "/dev/full"},
    // Less than the stream's buffer: the failure shows when it is flushed.
    {"full_standard_output_at_the_end",
     {"--size", "16x16", "--frames", "1", "-o", "-"},
     1,
     "standard output: No space left on device",
     RLIM_INFINITY,
     "/dev/full"},
    {"missing_model", {"--model", "none.obj", "-o", "rain.gif"}, 1, "none.obj: No such file"},
    {"too_wide", {"--size", "7681x100", "-o", "rain.gif"}, 2, "option '--size' takes"},
    {"too_many_pixels", {"--size", "7680x4321", "-o", "rain.gif"}, 2, "option '--size' takes"},
    {"less_than_a_cell", {"--size", "7x100", "-o", "rain.gif"}, 2, "holds no whole glyph"},
    {"less_than_a_cell_scaled",
     {"--size", "63x100", "--scale", "8", "-o", "rain.gif"},
     2,
     "holds no whole glyph"},
    {"size_words", {"--size", "big", "-o", "rain.gif"}, 2, "option '--size' takes"},
    {"zero_frames", {"--frames", "0", "-o", "rain.gif"}, 2, "option '--frames' takes"},
    {"absurd_frames", {"--frames", "10000001", "-o", "rain.gif"}, 2, "option '--frames' takes"},
    {"zero_fps", {"--fps", "0", "-o", "rain.gif"}, 2, "option '--fps' takes"},
    {"absurd_fps", {"--fps", "241", "-o", "rain.webp"}, 2, "option '--fps' takes"},
    {"gif_too_fast", {"--fps", "60", "-o", "rain.gif"}, 2, "a GIF shows at most 50"},
    {"under_a_frame", {"--seconds", "0.01", "-o", "rain.gif"}, 2, "less than one frame"},
    {"zero_seconds", {"--seconds", "0", "-o", "rain.gif"}, 2, "less than one frame"},
    {"absurd_seconds", {"--seconds", "86401", "-o", "rain.gif"}, 2, "option '--seconds' takes"},
    {"negative_seconds", {"--seconds", "-1", "-o", "rain.gif"}, 2, "option '--seconds' takes"},
    {"seconds_not_a_number", {"--seconds", "nan", "-o", "rain.gif"}, 2, "option '--seconds' takes"},
    {"absurd_frames_by_seconds",
     {"--seconds", "86400", "--fps", "240", "-o", "rain.webp"},
     2,
     "more than 10000000 frames"},
    {"moment_too_late", {"--at", "86400", "--fps", "240", "-o", "shot.png"}, 2, "is past frame"},
    {"both_lengths", {"--seconds", "1", "--frames", "3", "-o", "rain.gif"}, 2, "both give"},
    {"length_of_one_png", {"--frames", "3", "-o", "shot.png"}, 2, "a single .png holds one frame"},
    {"moment_of_an_animation", {"--at", "1", "-o", "rain.gif"}, 2, "--at chooses the frame"},
    {"quality_of_a_gif", {"--quality", "50", "-o", "rain.gif"}, 2, "--quality is for a .webp"},
    {"bad_pattern", {"-o", "f%s.png"}, 2, "no frame-number pattern"},
    {"absurd_warm_up", {"--warm-up", "3601", "-o", "rain.gif"}, 2, "option '--warm-up' takes"},
    {"unknown_option", {"--colour", "red", "-o", "rain.gif"}, 2, "unknown option '--colour'"},
};

class RecorderFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RecorderFailure, SaysWhyInOneLineAndLeavesNoFile) {
    const FailureCase& row = GetParam();
    TempDir dir;
    write_file(dir.file("plain.txt"), "a file, not a folder\n");
    fs::create_directory(dir.file("folder.gif"));
    const std::set<std::string> before = folder_contents(dir.path());
    std::vector<std::string> args = {"--size", "160x120"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    RunSetting setting;
    setting.file_size_limit = row.file_size_limit;
    setting.stdout_path = row.stdout_path;
    const RecordRun run = run_recorder(args, dir.path(), setting);
    EXPECT_EQ(run.status, row.status) << run.err;
    EXPECT_TRUE(one_line(run.err)) << run.err;
    EXPECT_EQ(run.err.rfind("shiprain-record: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
    EXPECT_EQ(new_entries(dir.path(), before), std::set<std::string>{})
        << joined(new_entries(dir.path(), before));
    EXPECT_TRUE(fs::is_empty(dir.file("folder.gif")));
}

INSTANTIATE_TEST_SUITE_P(Table, RecorderFailure, ::testing::ValuesIn(FAILURE_CASES),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(RecorderFailureAtTheEnd, AFrameThatCannotTakeItsNameTakesTheOthersAlong) {
    // Frame 2's name is a folder: frames 0 and 1, already in place when the
    // move of frame 2 fails, go again.
    TempDir dir;
    fs::create_directory(dir.file("f2.png"));
    const RecordRun run = run_recorder(small_recording("f%d.png"), dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(one_line(run.err)) << run.err;
    EXPECT_NE(run.err.find("f2.png: Is a directory"), std::string::npos) << run.err;
    EXPECT_EQ(folder_contents(dir.path()), std::set<std::string>{"f2.png"});
}

// ---- stop signals and a closed pipe --------------------------------------------

struct SignalCase {
    const char* name;
    int signal_number;
    const char* output;
};

void PrintTo(const SignalCase& row, std::ostream* out) {
    *out << row.name;
}

const SignalCase SIGNAL_CASES[] = {
    {"interrupt_gif", SIGINT, "rain.gif"},      {"terminate_gif", SIGTERM, "rain.gif"},
    {"hang_up_gif", SIGHUP, "rain.gif"},        {"interrupt_sequence", SIGINT, "f%d.png"},
    {"terminate_sequence", SIGTERM, "f%d.png"}, {"hang_up_webp", SIGHUP, "rain.webp"},
};

class RecorderSignal : public ::testing::TestWithParam<SignalCase> {};

// Bytes written so far in the hidden folder a recording fills; -1 while
// there is none.
long pending_bytes(const std::string& dir) {
    long bytes = -1;
    for (const std::string& name : folder_contents(dir)) {
        if (name.rfind(".shiprain-record-", 0) != 0)
            continue;
        bytes = 0;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(dir + "/" + name, ignored))
            bytes += static_cast<long>(fs::file_size(entry.path(), ignored));
    }
    return bytes;
}

TEST_P(RecorderSignal, RemovesWhatWasWrittenAndEndsBySignal) {
    const SignalCase& row = GetParam();
    TempDir dir;
    std::vector<std::string> words = {SHIPRAIN_RECORD_EXE, "-q",      "--size", "160x120",
                                      "--frames",          "1000000", "-o",     row.output};
    std::vector<char*> argv = argv_of(words);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        prepare_child(dir.path(), {});
        execv(argv[0], argv.data());
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // Frames on their way (files of a sequence, or a GIF's bytes; the WebP
    // encoder keeps them in memory, so only its folder can be seen).
    const bool bytes_seen = std::string(row.output) != "rain.webp";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((bytes_seen ? pending_bytes(dir.path()) <= 0 : pending_bytes(dir.path()) < 0) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(pending_bytes(dir.path()), bytes_seen ? 1 : 0);
    kill(pid, row.signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(status_of(status), -row.signal_number);
    EXPECT_EQ(folder_contents(dir.path()), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Table, RecorderSignal, ::testing::ValuesIn(SIGNAL_CASES),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                             return std::string(info.param.name);
                         });

// Runs a long recording to standard output into a pipe, reads 100 bytes
// (as `| head -c 100` does) and closes the pipe. The run's status and
// what it said.
RecordRun read_a_little_and_close(bool ignore_sigpipe) {
    TempDir dir;
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    std::vector<std::string> words = {SHIPRAIN_RECORD_EXE, "--size", "160x120", "--frames",
                                      "1000000",           "-o",     "-"};
    std::vector<char*> argv = argv_of(words);
    const std::string err_path = dir.file("err");
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        RunSetting setting;
        setting.ignore_sigpipe = ignore_sigpipe;
        prepare_child(dir.path(), setting);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        if (!std::freopen(err_path.c_str(), "w", stderr))
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    char bytes[100];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = read(fds[0], bytes + got, sizeof bytes - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    close(fds[0]);
    RecordRun run;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid)
        run.status = status_of(status);
    run.err = read_file(err_path);
    if (got != sizeof bytes)
        run.err += "(read only " + std::to_string(got) + " bytes)";
    return run;
}

TEST(RecorderPipe, AClosedPipeEndsItQuietlyBySigpipe) {
    for (const bool ignored : {false, true}) {
        const RecordRun run = read_a_little_and_close(ignored);
        EXPECT_EQ(run.status, -SIGPIPE) << "SIGPIPE ignored by the caller: " << ignored;
        EXPECT_EQ(run.err, "") << "SIGPIPE ignored by the caller: " << ignored;
    }
}

// ---- what it says ------------------------------------------------------------------

// Runs a recording with its standard error (and standard output, when
// `stdout_too`) on a terminal, a pseudo-terminal of the test's own, and
// returns all it wrote there; `status` gets its status.
std::string on_terminal(const std::vector<std::string>& arguments, const std::string& dir,
                        bool stdout_too, int& status) {
    std::vector<std::string> words = {SHIPRAIN_RECORD_EXE};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = argv_of(words);
    int terminal = -1;
    std::fflush(nullptr);
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        prepare_child(dir, {});
        if (!stdout_too) {
            const int null_fd = open("/dev/null", O_WRONLY);
            dup2(null_fd, STDOUT_FILENO);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n <= 0)
            break;  // EIO once the child is gone
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(terminal);
    int wait_status = 0;
    status = waitpid(pid, &wait_status, 0) == pid ? status_of(wait_status) : -1;
    return text;
}

std::string stderr_on_terminal(const std::vector<std::string>& arguments, const std::string& dir) {
    int status = 0;
    return on_terminal(arguments, dir, false, status);
}

TEST(RecorderTalk, AProgressLineOnATerminalThenWhatWasWritten) {
    TempDir dir;
    const std::string text =
        stderr_on_terminal({"--size", "160x120", "--frames", "40", "-o", "rain.gif"}, dir.path());
    // Redrawn in place: carriage returns, and the one line feed (which
    // the terminal sends as "\r\n") ends the closing line, written over
    // the erased progress line.
    EXPECT_NE(text.find("\r["), std::string::npos) << text;
    EXPECT_NE(text.find("/40 frames, "), std::string::npos) << text;
    EXPECT_NE(text.find(" frames/s, "), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    const std::size_t closing =
        text.rfind("shiprain-record: wrote rain.gif: 40 frames at 25 fps, 160 x 120, ");
    ASSERT_NE(closing, std::string::npos) << text;
    ASSERT_GT(closing, 0u);
    EXPECT_EQ(text[closing - 1], '\r') << text;
}

TEST(RecorderTalk, OnlyWhatWasWrittenWhenNotATerminalAndNothingQuiet) {
    TempDir dir;
    const RecordRun said =
        run_recorder({"--size", "160x120", "--frames", "4", "-o", "a.gif"}, dir.path());
    ASSERT_EQ(said.status, 0);
    // Its size in KiB to a tenth (a few frames of 160 x 120 are some KiB).
    const auto bytes = fs::file_size(dir.file("a.gif"));
    ASSERT_GE(bytes, 1024u);
    char size[32];
    std::snprintf(size, sizeof size, "%.1f KiB", static_cast<double>(bytes) / 1024);
    EXPECT_EQ(
        said.err,
        std::string("shiprain-record: wrote a.gif: 4 frames at 25 fps, 160 x 120, ") + size + "\n");

    EXPECT_EQ(
        stderr_on_terminal({"-q", "--size", "160x120", "--frames", "4", "-o", "b.gif"}, dir.path()),
        "");
    EXPECT_EQ(
        run_recorder({"-q", "--size", "160x120", "--frames", "4", "-o", "c.gif"}, dir.path()).err,
        "");
}

TEST(RecorderTalk, NoStreamOntoATerminal) {
    TempDir dir;
    int status = 0;
    const std::string text =
        on_terminal({"--size", "160x120", "--frames", "4", "-o", "-"}, dir.path(), true, status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(text,
              "shiprain-record: standard output is a terminal: send the stream to a program or a "
              "file\r\n");
}

// ---- any model ---------------------------------------------------------------------

TEST(RecorderModel, AnotherFormatIsConvertedOnceIntoTheCacheAndShown) {
    // The rocket as OBJ, converted by the shiprain-model beside the
    // recorder into $XDG_CACHE_HOME/shiprain, and drawn from there.
    TempDir dir;
    RunSetting setting;
    setting.cache_home = dir.file("cache");
    const std::string rocket = std::string(SHIPRAIN_DATA_DIR) + "/rocket.obj";
    ASSERT_EQ(run_recorder({"-q", "--size", "160x120", "--warm-up", "2", "--at", "1", "--model",
                            rocket, "-o", "rocket.png"},
                           dir.path(), setting)
                  .status,
              0);
    std::vector<std::string> converted;
    for (const auto& entry : fs::recursive_directory_iterator(setting.cache_home)) {
        if (entry.path().extension() == ".asc")
            converted.push_back(entry.path().string());
    }
    ASSERT_EQ(converted.size(), 1u);
    Look look;
    look.model = converted[0];
    const auto expected =
        composed_frames(SMALL_WIDTH, SMALL_HEIGHT, SMALL_FPS, SMALL_WARM_UP_FRAMES, 25, 1, look);
    std::string first;
    EXPECT_EQ(
        differing_pixels(read_png(dir.file("rocket.png")), expected[0], SMALL_WIDTH, 1, first), 0)
        << first;
    // Not the ship: the picture is the rocket's.
    const auto ship =
        composed_frames(SMALL_WIDTH, SMALL_HEIGHT, SMALL_FPS, SMALL_WARM_UP_FRAMES, 25, 1);
    EXPECT_NE(ship[0], expected[0]);
}

}  // namespace
