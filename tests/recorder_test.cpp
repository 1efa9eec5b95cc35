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
#include <grp.h>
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame/frame.h"
#include "frame_image.h"
#include "frame_writers.h"
#include "output_name.h"
#include "rain/rain.h"
#include "record_options.h"
#include "support/stated_defaults.h"
#include "support/test_files.h"
#include "support/unit_test_support.h"
#include "util/random.h"

namespace {

// An address-sanitized recorder reserves terabytes of shadow memory at
// start, so it cannot run under an address-space limit at all: the tests
// of one are for the plain build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool ADDRESS_SANITIZED = true;
#else
constexpr bool ADDRESS_SANITIZED = false;
#endif
#else
constexpr bool ADDRESS_SANITIZED = false;
#endif

namespace fs = std::filesystem;

// ---- running the recorder ----------------------------------------------------

struct RecordRun {
    int status = -1;  // the exit status, or -signal when a signal ended it
    std::string err;
};

struct RunSetting {
    rlim_t file_size_limit = RLIM_INFINITY;
    std::string stdout_path = "/dev/null";       // where standard output goes
    bool ignore_sigpipe = false;                 // as a caller may leave it
    std::string cache_home;                      // XDG_CACHE_HOME, when not empty
    rlim_t address_space_limit = RLIM_INFINITY;  // ulimit -v
    bool close_stdout = false;                   // started with >&-
    rlim_t cpu_seconds = RLIM_INFINITY;          // ulimit -t
    uid_t user = 0;                              // another user to run as, when not 0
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
    const rlimit address_space{setting.address_space_limit, setting.address_space_limit};
    // No core file: a signal that dumps one ends some runs.
    const rlimit no_core{0, 0};
    const rlimit cpu{setting.cpu_seconds, setting.cpu_seconds};
    if (chdir(dir.c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &file_size) != 0 ||
        setrlimit(RLIMIT_CPU, &cpu) != 0 || setrlimit(RLIMIT_AS, &address_space) != 0 ||
        setrlimit(RLIMIT_CORE, &no_core) != 0) {
        _exit(126);
    }
    if (setting.ignore_sigpipe)
        signal(SIGPIPE, SIG_IGN);
}

// The child becomes `setting.user`, if any, once its files are open.
void become_user(const RunSetting& setting) {
    if (setting.user != 0 &&
        (setgroups(0, nullptr) != 0 || setgid(setting.user) != 0 || setuid(setting.user) != 0)) {
        _exit(126);
    }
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
        if (setting.close_stdout)
            close(STDOUT_FILENO);
        if ((!setting.close_stdout && !std::freopen(setting.stdout_path.c_str(), "w", stdout)) ||
            !std::freopen(err_path.c_str(), "w", stderr)) {
            _exit(126);
        }
        become_user(setting);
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
    ModelUp model_up = ModelUp::minus_z;  // a .asc's; a converted model's is plus_y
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
    LookOptions options;
    options.background_index = look.background;
    options.show_frame_rate = look.readout;
    options.density = look.density;
    FrameLook frame_look = frame_look_for(options, demo.rain_field->w);
    frame_look.model_up = look.model_up;
    seed_random(FIRST_SEED);
    for (long i = 0; i < warm_up; ++i) {
        fall_rain_alone(
            demo, frame_look,
            static_cast<std::int32_t>(static_cast<std::uint32_t>(tick_of_frame(i - warm_up, fps))));
    }
    std::vector<std::vector<unsigned char>> frames;
    for (long k = 0; k < first + count; ++k) {
        const std::int64_t now = tick_of_frame(k, fps);
        const std::int64_t before = tick_of_frame(k - 1, fps);
        compose_frame(demo,
                      FrameTime{frame_seconds_for_ticks(static_cast<std::uint32_t>(now - before)),
                                static_cast<std::int32_t>(static_cast<std::uint32_t>(now))},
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
    make_palette(frame_look_for(LookOptions{}, 0), palette);
    return palette_colors(palette);
}

// A decoded picture: 8-bit RGB, rows packed.
struct RgbPicture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

// Calls visit(x, y, got, want) for every pixel of `picture`, with what
// `frame` (width pixels a row, shown at `scale`) has there in the
// palette's colours.
template <class Visit>
void each_pixel(const RgbPicture& picture, const std::vector<unsigned char>& frame, int width,
                int scale, Visit visit) {
    const auto colors = screen_colors();
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const Rgb8 want =
                colors[frame[static_cast<std::size_t>(y / scale) * width + x / scale]];
            visit(x, y, &picture.rgb[(static_cast<std::size_t>(y) * picture.width + x) * 3], want);
        }
    }
}

// How many pixels of `picture` differ from `frame` (width x height, shown
// at `scale`); the first one that differs is described in `first`.
long differing_pixels(const RgbPicture& picture, const std::vector<unsigned char>& frame, int width,
                      int scale, std::string& first) {
    long count = 0;
    each_pixel(picture, frame, width, scale,
               [&](int x, int y, const unsigned char* got, const Rgb8& want) {
                   if (got[0] == want.r && got[1] == want.g && got[2] == want.b)
                       return;
                   if (count++ == 0) {
                       first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): got " +
                               std::to_string(got[0]) + "," + std::to_string(got[1]) + "," +
                               std::to_string(got[2]) + " want " + std::to_string(want.r) + "," +
                               std::to_string(want.g) + "," + std::to_string(want.b);
                   }
               });
    return count;
}

// The peak signal-to-noise ratio of `picture` against `frame` shown at
// `scale` in the palette's colours, over R, G and B.
double psnr(const RgbPicture& picture, const std::vector<unsigned char>& frame, int width,
            int scale) {
    double squared = 0;
    each_pixel(picture, frame, width, scale,
               [&](int, int, const unsigned char* got, const Rgb8& want) {
                   const double dr = got[0] - want.r, dg = got[1] - want.g, db = got[2] - want.b;
                   squared += dr * dr + dg * dg + db * db;
               });
    const double mse = squared / static_cast<double>(picture.rgb.size());
    return mse == 0 ? HUGE_VAL : 10.0 * std::log10(255.0 * 255.0 / mse);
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
    std::vector<std::string> args = {"-q",       "--size", "160x120",   "--rate", "25",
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
    // The option's entry: "\fB\-\-rate\fR" in the manual page, "    --rate"
    // in the help.
    for (const std::string* text : {&manual, &help}) {
        const auto entry = [&](const std::string& name) {
            std::string escaped;
            for (const char c : name)
                escaped += c == '-' ? std::string("\\-") : std::string(1, c);
            return text == &manual ? "\\fB\\-\\-" + escaped + "\\fR" : "    --" + name + " ";
        };
        EXPECT_EQ(stated_after(*text, entry("size"), "default ([0-9]+x[0-9]+)"), size);
        EXPECT_EQ(stated_after(*text, entry("rate"), "default ([0-9]+)"),
                  std::to_string(DEFAULT_RECORD_FPS));
        EXPECT_EQ(stated_after(*text, entry("rate"), "a GIF at most ([0-9]+)"),
                  std::to_string(MAX_GIF_FPS));
        EXPECT_EQ(stated_after(*text, entry("rate"), "1 to ([0-9]+)"),
                  std::to_string(MAX_RECORD_FPS));
        EXPECT_EQ(stated_after(*text, entry("seconds"), "default ([0-9.]+)"), seconds);
        EXPECT_EQ(stated_after(*text, entry("background"), "default ([0-9]+)"),
                  std::to_string(DEFAULT_BACKGROUND_INDEX));
        EXPECT_EQ(stated_after(*text, entry("warm-up"), "([0-9]+)\\s+frames"),
                  std::to_string(SPARK_VALUE_MAX));
        EXPECT_EQ(stated_after(*text, entry("crf"), "default ([0-9]+) for H.264"),
                  std::to_string(DEFAULT_H264_CRF));
        EXPECT_EQ(stated_after(*text, entry("crf"), "and ([0-9]+) for VP9"),
                  std::to_string(DEFAULT_VP9_CRF));
        EXPECT_EQ(stated_after(*text, entry("crf"), "to ([0-9]+)"), std::to_string(MAX_H264_CRF));
    }
}

// ---- every format read back ------------------------------------------------------

TEST(RecorderFormats, GifHoldsTheComposedFramesWithTheirDelays) {
    // At scale 2 every frame pixel is a 2 x 2 block of the picture.
    TempDir dir;
    ASSERT_EQ(run_recorder(small_recording("rain.gif", {"--size", "320x240", "--scale", "2",
                                                        "--rate", "30", "--fps"}),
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
        run_recorder(small_recording("rain.webp", {"--rate", "30", "--density", "2.5"}), dir.path())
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
    for (long k = 0; k < SMALL_FRAMES; ++k) {
        // Lossy coding keeps no pixel exact, but its error over a frame is
        // bounded: a peak signal-to-noise ratio of 28 dB or more (about 31
        // here), where the frame of the next moment or a black picture
        // measure about 19.5.
        ASSERT_EQ(webp.frames[k].width, 2 * SMALL_WIDTH);
        EXPECT_GE(psnr(webp.frames[k], expected[k], SMALL_WIDTH, 2), 28.0) << "frame " << k;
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
                ? std::vector<std::string>{"-q",        "--size", "160x120", "--at", "1",
                                           "--density", "3",      "--fps",   "-o",   name}
                : small_recording(name, {"--density", "3", "--fps"});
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
    rlim_t address_space_limit = RLIM_INFINITY;
};

constexpr rlim_t FOUR_GIB = 4ULL << 30;
// Every failure comes long before this.
constexpr rlim_t FAILURE_CPU_SECONDS = 30;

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
     8 * 1024},
    {"file_size_limit_webp",
     {"--frames", "20", "-o", "rain.webp"},
     1,
     "rain.webp: File too large",
     4 * 1024},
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
    {"zero_rate", {"--rate", "0", "-o", "rain.gif"}, 2, "option '--rate' takes"},
    {"absurd_rate", {"--rate", "241", "-o", "rain.webp"}, 2, "option '--rate' takes"},
    {"gif_too_fast", {"--rate", "60", "-o", "rain.gif"}, 2, "a GIF shows at most 50"},
    // --fps is the readout in every front end; a number after it is a
    // frame rate, never the model.
    {"rate_as_fps",
     {"--fps", "25", "-o", "rain.gif"},
     2,
     "shiprain-record: --fps shows the frame-rate readout; for 25 frames a second, --rate 25 "
     "(see shiprain-record --help)"},
    {"rate_as_fps_attached", {"-o", "rain.gif", "-fps=30"}, 2, "for 30 frames a second, --rate 30"},
    {"missing_model_operand", {"-o", "rain.gif", "none.obj"}, 1, "none.obj: No such file"},
    {"two_models",
     {"-o", "rain.gif", "a.obj", "b.obj"},
     2,
     "one model at a time, not also 'b.obj'"},
    {"under_a_frame", {"--seconds", "0.01", "-o", "rain.gif"}, 2, "less than one frame"},
    {"zero_seconds", {"--seconds", "0", "-o", "rain.gif"}, 2, "less than one frame"},
    {"absurd_seconds", {"--seconds", "86401", "-o", "rain.gif"}, 2, "option '--seconds' takes"},
    {"negative_seconds", {"--seconds", "-1", "-o", "rain.gif"}, 2, "option '--seconds' takes"},
    {"seconds_not_a_number", {"--seconds", "nan", "-o", "rain.gif"}, 2, "option '--seconds' takes"},
    {"absurd_frames_by_seconds",
     {"--seconds", "86400", "--rate", "240", "-o", "rain.webp"},
     2,
     "more than 10000000 frames"},
    {"moment_too_late", {"--at", "86400", "--rate", "240", "-o", "shot.png"}, 2, "is past frame"},
    {"both_lengths", {"--seconds", "1", "--frames", "3", "-o", "rain.gif"}, 2, "both give"},
    {"length_of_one_png", {"--frames", "3", "-o", "shot.png"}, 2, "a single .png holds one frame"},
    {"moment_of_an_animation", {"--at", "1", "-o", "rain.gif"}, 2, "--at chooses the frame"},
    {"quality_of_a_gif", {"--quality", "50", "-o", "rain.gif"}, 2, "--quality is for a .webp"},
    {"bad_pattern", {"-o", "f%s.png"}, 2, "no frame-number pattern"},
    {"absurd_warm_up", {"--warm-up", "3601", "-o", "rain.gif"}, 2, "option '--warm-up' takes"},
    {"unknown_option", {"--colour", "red", "-o", "rain.gif"}, 2, "unknown option '--colour'"},
    {"crf_of_a_gif", {"--crf", "20", "-o", "rain.gif"}, 2, "--crf is for a .mp4 or a .webm"},
    {"crf_beyond_h264", {"--crf", "52", "-o", "rain.mp4"}, 2, "H.264 takes 0 to 51"},
    {"odd_mp4", {"--size", "161x120", "-o", "rain.mp4"}, 2, "an even width and height"},
    {"file_size_limit_mp4",
     {"--frames", "20", "-o", "rain.mp4"},
     1,
     "rain.mp4: File too large",
     1024},
    // Checked before a frame is composed: each of these would otherwise
    // fail after the whole recording (here cut short by a CPU time limit
    // or a file size limit), or take hours.
    {"name_too_long",
     {"--frames", "1000000", "-o", std::string(300, 'n') + ".gif"},
     1,
     ".gif: File name too long"},
    {"sequence_name_too_long",
     {"--frames", "1000000", "-o", std::string(300, 'n') + "%d.png"},
     1,
     "0.png: File name too long"},
    {"disk_too_small",
     {"--size", "7680x4320", "--seconds", "86400", "-o", "big.y4m"},
     1,
     "not enough room in .: the YUV4MPEG2 will take at least",
     256 << 20},
    {"webp_kept_in_memory",
     {"--size", "7680x4320", "--seconds", "60", "-o", "big.webp"},
     1,
     "a lossless WebP of 1500 frames is kept in memory",
     RLIM_INFINITY,
     "/dev/null",
     FOUR_GIB},
    {"moment_too_costly",
     {"--size", "7680x4320", "--scale", "1", "--at", "20", "-o", "shot.png"},
     2,
     "--at 20 would compose every frame before it"},
    // Only a sequence's own folder is made, and it goes with a failure.
    {"sequence_folder_of_a_missing_folder",
     {"--frames", "2", "-o", "missing/more/f%d.png"},
     1,
     "cannot write into missing/more: No such file"},
    {"sequence_in_a_new_folder_fails",
     {"--frames", "3", "-o", "new/f%d.png"},
     1,
     "new/f%d.png: File too large",
     2 * 1024},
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
    if (ADDRESS_SANITIZED && row.address_space_limit != RLIM_INFINITY)
        GTEST_SKIP() << "an address-sanitized program cannot start under ulimit -v";
    RunSetting setting;
    setting.file_size_limit = row.file_size_limit;
    setting.stdout_path = row.stdout_path;
    setting.address_space_limit = row.address_space_limit;
    setting.cpu_seconds = FAILURE_CPU_SECONDS;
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

TEST(RecorderFailureAtTheEnd, TheUsersFilesSurviveAFrameThatCannotTakeItsName) {
    // f0.png is the user's, f1.png a folder: nothing is moved, f0.png keeps
    // its bytes, and nothing of the recording is left.
    TempDir dir;
    fs::create_directory(dir.file("seq"));
    write_file(dir.file("seq/f0.png"), "the user's own f0.png\n");
    fs::create_directory(dir.file("seq/f1.png"));
    write_file(dir.file("seq/f1.png/inside"), "the user's file in a folder\n");
    const RecordRun run = run_recorder(small_recording("seq/f%d.png"), dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(one_line(run.err)) << run.err;
    EXPECT_NE(run.err.find("seq/f1.png: is a folder"), std::string::npos) << run.err;
    EXPECT_EQ(folder_contents(dir.file("seq")), (std::set<std::string>{"f0.png", "f1.png"}));
    EXPECT_EQ(read_file(dir.file("seq/f0.png")), "the user's own f0.png\n");
    EXPECT_EQ(read_file(dir.file("seq/f1.png/inside")), "the user's file in a folder\n");

    // Where every name can be taken, the user's file is replaced by the
    // frame.
    fs::remove_all(dir.file("seq/f1.png"));
    ASSERT_EQ(run_recorder(small_recording("seq/f%d.png"), dir.path()).status, 0);
    EXPECT_EQ(read_png(dir.file("seq/f0.png")).width, SMALL_WIDTH);
    EXPECT_EQ(folder_contents(dir.file("seq")).size(), static_cast<std::size_t>(SMALL_FRAMES));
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
    {"interrupt_gif", SIGINT, "rain.gif"},
    {"terminate_gif", SIGTERM, "rain.gif"},
    {"hang_up_gif", SIGHUP, "rain.gif"},
    {"interrupt_sequence", SIGINT, "f%d.png"},
    {"terminate_sequence", SIGTERM, "f%d.png"},
    {"hang_up_webp", SIGHUP, "rain.webp"},
    // The further signals that end a process, as a desktop, a shell's
    // limits or a stray kill send them.
    {"user_signal_gif", SIGUSR1, "rain.gif"},
    {"alarm_sequence", SIGALRM, "f%d.png"},
    {"cpu_limit_mp4", SIGXCPU, "rain.mp4"},
    {"pipe_webm", SIGPIPE, "rain.webm"},
    {"quit_gif", SIGQUIT, "rain.gif"},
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

// Starts a recording of a million frames at 160 x 120 into `output` in
// `dir` and waits (20 s at most) until frames are on their way: files of a
// sequence, or a file's bytes; the WebP encoder keeps them in memory, so
// only its folder can be seen. Its process id.
pid_t start_long_recording(const std::string& dir, const std::string& output) {
    std::vector<std::string> words = {SHIPRAIN_RECORD_EXE, "-q",      "--size", "160x120",
                                      "--frames",          "1000000", "-o",     output};
    std::vector<char*> argv = argv_of(words);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        prepare_child(dir, {});
        execv(argv[0], argv.data());
        _exit(127);
    }
    const long least = output == "rain.webp" ? 0 : 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pid > 0 && pending_bytes(dir) < least && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return pid;
}

TEST_P(RecorderSignal, RemovesWhatWasWrittenAndEndsBySignal) {
    const SignalCase& row = GetParam();
    TempDir dir;
    const pid_t pid = start_long_recording(dir.path(), row.output);
    ASSERT_GT(pid, 0);
    EXPECT_GE(pending_bytes(dir.path()), std::string(row.output) == "rain.webp" ? 0 : 1);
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
    look.model_up = ModelUp::plus_y;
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

// ---- videos read back by ffmpeg ----------------------------------------------------

// What `command` prints on standard output.
std::string output_of(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return text;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    pclose(pipe);
    return text;
}

// ffmpeg's frames of a video, as a player shows them: 8-bit RGB.
std::vector<RgbPicture> decoded_video(const std::string& path, int width, int height) {
    const std::string rgb =
        output_of("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    const std::size_t frame_bytes = static_cast<std::size_t>(width) * height * 3;
    std::vector<RgbPicture> frames;
    for (std::size_t at = 0; at + frame_bytes <= rgb.size(); at += frame_bytes)
        frames.push_back(
            {width, height,
             std::vector<unsigned char>(rgb.begin() + at, rgb.begin() + at + frame_bytes)});
    return frames;
}

struct VideoCase {
    const char* name;
    const char* codec;  // as ffprobe names it
};

void PrintTo(const VideoCase& row, std::ostream* out) {
    *out << row.name;
}

class RecorderVideo : public ::testing::TestWithParam<VideoCase> {};

TEST_P(RecorderVideo, FfmpegReadsTheComposedFramesAtTheirTimes) {
    // At 30 fps, whose frames last no whole number of milliseconds, at
    // scale 2 so 4:2:0's halved chroma does not blur single strokes, and
    // at a rate factor that keeps strokes apart on so small a picture.
    const VideoCase& row = GetParam();
    TempDir dir;
    const std::vector<std::string> args = small_recording(
        row.name, {"--size", "320x240", "--scale", "2", "--rate", "30", "--crf", "23"});
    ASSERT_EQ(run_recorder(args, dir.path()).status, 0);
    const std::string path = dir.file(row.name);
    EXPECT_EQ(
        output_of("ffprobe -v error -count_frames -show_entries "
                  "stream=codec_name,width,height,pix_fmt,color_range,nb_read_frames "
                  "-of csv=p=0 '" +
                  path + "'"),
        std::string(row.codec) + ",320,240,yuv420p,tv," + std::to_string(SMALL_FRAMES) + "\n");
    // Frame k at k / 30 s.
    const std::string times = output_of(
        "ffprobe -v error -show_entries frame=pts_time -of "
        "csv=p=0 '" +
        path + "'");
    std::istringstream lines(times);
    std::vector<double> seconds;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty())
            seconds.push_back(std::strtod(line.c_str(), nullptr));
    }
    ASSERT_EQ(seconds.size(), static_cast<std::size_t>(SMALL_FRAMES)) << times;
    for (long k = 0; k < SMALL_FRAMES; ++k)
        EXPECT_NEAR(seconds[k], k / 30.0, 1e-3) << "frame " << k;

    const auto expected = composed_frames(SMALL_WIDTH, SMALL_HEIGHT, 30, 60, 0, SMALL_FRAMES + 2);
    const std::vector<RgbPicture> frames = decoded_video(path, 320, 240);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(SMALL_FRAMES));
    for (long k = 0; k < SMALL_FRAMES; ++k) {
        // Within the codec's loss of its own frame (29 to 40 dB here: the
        // steady rain's bright heads cost H.264 the most), and clearly
        // nearer to it than to the frame two moments on: at 25 cells a
        // second the rain may stand from one frame at 30 to the next, but
        // not over two.
        const double own = psnr(frames[k], expected[k], SMALL_WIDTH, 2);
        EXPECT_GE(own, 28.0) << "frame " << k;
        EXPECT_GT(own, psnr(frames[k], expected[k + 2], SMALL_WIDTH, 2) + 2.5) << "frame " << k;
    }

    // Another run decodes to the same frames.
    ASSERT_EQ(run_recorder(args, dir.path()).status, 0);
    const std::vector<RgbPicture> again = decoded_video(path, 320, 240);
    ASSERT_EQ(again.size(), frames.size());
    for (std::size_t k = 0; k < frames.size(); ++k)
        EXPECT_TRUE(again[k].rgb == frames[k].rgb) << "frame " << k << " differs between runs";
}

INSTANTIATE_TEST_SUITE_P(Table, RecorderVideo,
                         ::testing::Values(VideoCase{"rain.mp4", "h264"},
                                           VideoCase{"rain.webm", "vp9"}),
                         [](const ::testing::TestParamInfo<VideoCase>& info) {
                             return std::string(info.param.codec);
                         });

TEST(RecorderVideoMp4, TheIndexIsAtTheFront) {
    // A player starts a download before its end: the "moov" box comes
    // before the frames' "mdat".
    TempDir dir;
    ASSERT_EQ(run_recorder(small_recording("rain.mp4"), dir.path()).status, 0);
    const std::string bytes = read_file(dir.file("rain.mp4"));
    const std::size_t index = bytes.find("moov");
    ASSERT_NE(index, std::string::npos);
    EXPECT_LT(index, bytes.find("mdat"));
}

// ---- GIF frames that store only what changed -------------------------------------

TEST(RecorderGifTransparency, UnchangedPixelsShowThroughAsTheFrameBefore) {
    // Frames of noise where a few pixels change from one to the next, at
    // the corners, so the changed rectangle is the whole frame and nearly
    // all of it is unchanged: stored as a transparent index, it is far
    // smaller. Some pixels change to black (index 0) and to every index
    // but one, so only that one may be transparent; giflib's frames,
    // composed with their transparency, are the frames written.
    constexpr int WIDTH = 64, HEIGHT = 48, FRAMES = 4;
    constexpr int FREE_INDEX = 200;
    std::vector<std::vector<unsigned char>> frames;
    std::uint32_t state = 12345;
    std::vector<unsigned char> pixels(WIDTH * HEIGHT);
    for (unsigned char& pixel : pixels) {
        state = state * 1664525u + 1013904223u;
        pixel = static_cast<unsigned char>(state >> 24 == FREE_INDEX ? 1 : state >> 24);
    }
    frames.push_back(pixels);
    for (int k = 1; k < FRAMES; ++k) {
        pixels[0] = 0;
        pixels[WIDTH * HEIGHT - 1] = static_cast<unsigned char>(k);
        // A row of the frame changes to every index but FREE_INDEX.
        for (int x = 0; x < WIDTH; ++x) {
            const int value = (x * 4 + k) % PAL_SIZE;
            pixels[(HEIGHT / 2) * WIDTH + x] =
                static_cast<unsigned char>(value == FREE_INDEX ? 0 : value);
        }
        for (int i = 0; i < PAL_SIZE; ++i)
            pixels[(HEIGHT / 2 + 1 + i / WIDTH) * WIDTH + i % WIDTH] =
                static_cast<unsigned char>(i == FREE_INDEX                    ? (k % 2 == 0 ? 0 : 1)
                                           : (i + k) % PAL_SIZE == FREE_INDEX ? i
                                                                              : (i + k) % PAL_SIZE);
        frames.push_back(pixels);
    }
    TempDir dir;
    PALETTE palette;
    make_palette(frame_look_for(LookOptions{}, 0), palette);
    RecordingFormat format;
    format.frame_width = WIDTH;
    format.frame_height = HEIGHT;
    format.fps = SMALL_FPS;
    std::FILE* file = std::fopen(dir.file("noise.gif").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    {
        std::unique_ptr<FrameWriter> writer = make_gif_writer(file, format, palette);
        BITMAP* bitmap = create_bitmap_ex(8, WIDTH, HEIGHT);
        ASSERT_NE(bitmap, nullptr);
        std::string reason;
        for (int k = 0; k < FRAMES; ++k) {
            for (int y = 0; y < HEIGHT; ++y)
                std::memcpy(bitmap->line[y], &frames[k][y * WIDTH], WIDTH);
            ASSERT_TRUE(writer->add_frame(bitmap, k, reason)) << reason;
        }
        ASSERT_TRUE(writer->finish(FRAMES, reason)) << reason;
        destroy_bitmap(bitmap);
    }
    std::string reason;
    ASSERT_TRUE(close_file(file, reason)) << reason;

    int error = 0;
    GifFileType* gif = DGifOpenFileName(dir.file("noise.gif").c_str(), &error);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    for (int i = 1; i < gif->ImageCount; ++i) {
        GraphicsControlBlock control{};
        DGifSavedExtensionToGCB(gif, i, &control);
        EXPECT_EQ(control.TransparentColor, FREE_INDEX) << "frame " << i;
    }
    DGifCloseFile(gif, &error);
    const GifFrames read = read_gif(dir.file("noise.gif"));
    ASSERT_EQ(read.frames.size(), static_cast<std::size_t>(FRAMES));
    for (int k = 0; k < FRAMES; ++k) {
        std::string first;
        EXPECT_EQ(differing_pixels(read.frames[k], frames[k], WIDTH, 1, first), 0)
            << "frame " << k << " " << first;
    }
}

// ---- the README's examples ---------------------------------------------------------

TEST(RecorderReadme, TheSequenceExampleRunsAsWrittenInAnEmptyFolder) {
    TempDir dir;
    const RecordRun run = run_recorder(
        {"-q", "--size", "160x120", "--seconds", "2", "-o", "frames/%04d.png"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(folder_contents(dir.path()), std::set<std::string>{"frames"});
    const std::set<std::string> files = folder_contents(dir.file("frames"));
    EXPECT_EQ(files.size(), 50u);
    EXPECT_EQ(*files.begin(), "0000.png");
    EXPECT_EQ(*files.rbegin(), "0049.png");
    // Made as mkdir makes a folder: 0777 less the umask (the test's).
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(fs::status(dir.file("frames")).permissions(), static_cast<fs::perms>(0777 & ~mask));

    // A link in the folder's place is not followed.
    fs::create_directory_symlink(dir.file("elsewhere"), dir.file("linked"));
    const RecordRun linked = run_recorder(small_recording("linked/%d.png"), dir.path());
    EXPECT_EQ(linked.status, 1);
    EXPECT_TRUE(one_line(linked.err)) << linked.err;
    EXPECT_FALSE(fs::exists(dir.file("elsewhere")));
}

// ---- what abnormal endings leave -----------------------------------------------------

// The start time /proc gives process `pid`.
std::string start_time_of(pid_t pid) {
    const std::string text = read_file("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(text.substr(text.rfind(')') + 1));
    std::string field;
    for (int number = 3; number <= 22 && fields >> field; ++number) {
    }
    return field;
}

TEST(RecorderStaleFolders, AFolderLeftByAKilledRecordingGoesWithTheNextOne) {
    TempDir dir;
    // A recording killed by SIGKILL leaves its hidden folder...
    const pid_t pid = start_long_recording(dir.path(), "rain.gif");
    ASSERT_GT(pid, 0);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::set<std::string> killed = folder_contents(dir.path());
    ASSERT_EQ(killed.size(), 1u);

    // ...beside a living recorder's (this process's, as a stand-in), one
    // with a process id that now belongs to a process started at another
    // time, and something of the user's that only looks like one.
    const std::string living =
        ".shiprain-record-" + std::to_string(getpid()) + "-" + start_time_of(getpid()) + "-abcdef";
    const std::string reused = ".shiprain-record-" + std::to_string(getpid()) + "-1-abcdef";
    for (const std::string& name : {living, reused, std::string(".shiprain-record-notes")}) {
        fs::create_directory(dir.file(name));
        write_file(dir.file(name + "/0"), "frame bytes");
    }
    ASSERT_EQ(run_recorder(small_recording("next.gif"), dir.path()).status, 0);
    EXPECT_EQ(folder_contents(dir.path()),
              (std::set<std::string>{living, ".shiprain-record-notes", "next.gif"}));
    EXPECT_EQ(read_file(dir.file(living + "/0")), "frame bytes");
}

TEST(RecorderStaleFolders, AnotherUsersFolderStays) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    TempDir dir;
    const std::string theirs = ".shiprain-record-999999999-1-abcdef";
    fs::create_directory(dir.file(theirs));
    ASSERT_EQ(chown(dir.file(theirs).c_str(), 65534, 65534), 0);
    ASSERT_EQ(run_recorder(small_recording("rain.gif"), dir.path()).status, 0);
    EXPECT_EQ(folder_contents(dir.path()), (std::set<std::string>{theirs, "rain.gif"}));
}

// The value of `key` ("VmPeak:", "wchar:") in /proc/PID/`file`; 0 when
// it cannot be read.
unsigned long long proc_value(pid_t pid, const char* file, const std::string& key) {
    std::istringstream lines(read_file("/proc/" + std::to_string(pid) + "/" + file));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key, 0) == 0)
            return std::strtoull(line.c_str() + key.size(), nullptr, 10);
    }
    return 0;
}

// The peak address space, in bytes, of a YUV4MPEG2 stream of `size` once
// its first frames are written (to /dev/null); 0 when it cannot be read.
rlim_t address_space_of_a_stream(const std::string& size) {
    TempDir dir;
    std::vector<std::string> words = {
        SHIPRAIN_RECORD_EXE, "-q",      "--size", size, "--scale", "1",
        "--frames",          "1000000", "-o",     "-"};
    std::vector<char*> argv = argv_of(words);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        prepare_child(dir.path(), {});
        if (!std::freopen("/dev/null", "w", stdout))
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (proc_value(pid, "io", "wchar:") < (1u << 20) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const rlim_t kib = proc_value(pid, "status", "VmPeak:");
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return kib * 1024;
}

TEST(RecorderMemory, RunningOutIsOneLineAndLeavesNothing) {
    if (ADDRESS_SANITIZED)
        GTEST_SKIP() << "an address-sanitized program cannot start under ulimit -v";
    // An address space half way between what a small stream and an 8K one
    // take: the 8K frame's buffers do not fit. The GIF's threads may not
    // start (their stacks); libx264 reports its own failed allocation on a
    // line of its own, and the recorder's line is its encoder's error.
    const rlim_t small = address_space_of_a_stream("320x240");
    const rlim_t large = address_space_of_a_stream("7680x4320");
    ASSERT_GT(small, 0u);
    ASSERT_GT(large, small + (64u << 20));
    for (const char* output : {"big.y4m", "big.gif", "big.mp4"}) {
        TempDir dir;
        RunSetting setting;
        setting.address_space_limit = (small + large) / 2;
        const RecordRun run = run_recorder(
            {"-q", "--size", "7680x4320", "--scale", "1", "--frames", "3", "-o", output},
            dir.path(), setting);
        EXPECT_EQ(run.status, 1) << output << ": " << run.err;
        if (std::string(output) != "big.mp4") {
            EXPECT_TRUE(one_line(run.err)) << output << ": " << run.err;
            EXPECT_NE(run.err.find("out of memory"), std::string::npos)
                << output << ": " << run.err;
        }
        EXPECT_EQ(folder_contents(dir.path()), std::set<std::string>{}) << output;
    }
}

TEST(RecorderNames, AnotherUsersFileInAStickyFolderIsRefusedFirst) {
    // In a folder such as /tmp only a file's owner may replace it: the
    // recording is refused before its first frame (not after a million,
    // cut short here by a CPU time limit), and the file stays.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the recorder as another user";
    constexpr uid_t NOBODY = 65534;
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string sticky = dir.file("sticky");
    fs::create_directory(sticky);
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    write_file(sticky + "/theirs.gif", "root's own\n");
    RunSetting as_nobody;
    as_nobody.user = NOBODY;
    as_nobody.cpu_seconds = FAILURE_CPU_SECONDS;
    const RecordRun run = run_recorder(
        {"-q", "--size", "160x120", "--frames", "1000000", "-o", "theirs.gif"}, sticky, as_nobody);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(one_line(run.err)) << run.err;
    EXPECT_NE(run.err.find("theirs.gif: another user's file"), std::string::npos) << run.err;
    EXPECT_EQ(folder_contents(sticky), std::set<std::string>{"theirs.gif"});
    EXPECT_EQ(read_file(sticky + "/theirs.gif"), "root's own\n");
    // The same user's file in the same folder is replaced.
    ASSERT_EQ(chown((sticky + "/theirs.gif").c_str(), NOBODY, NOBODY), 0);
    EXPECT_EQ(run_recorder(small_recording("theirs.gif"), sticky, as_nobody).status, 0);
}

TEST(RecorderStandardOutput, AStreamToAClosedStandardOutputIsRefused) {
    TempDir dir;
    RunSetting closed;
    closed.close_stdout = true;
    const RecordRun run = run_recorder(small_recording("-"), dir.path(), closed);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "shiprain-record: standard output is closed: send the stream to a program or a "
              "file\n");
    // A file needs no standard output.
    EXPECT_EQ(run_recorder(small_recording("rain.gif"), dir.path(), closed).status, 0);
}

}  // namespace
