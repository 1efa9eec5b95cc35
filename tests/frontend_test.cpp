// What the front ends share: the one option reader (both dashes, values
// after '=' or as the next word, letters, operands), its help printed from
// the constants, its errors in printable words, and the defaults the
// manual pages and the screensaver's settings file state.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "frame_image.h"
#include "frontend_options.h"
#include "saver_options.h"
#include "support/test_files.h"
#include "support/unit_test_support.h"

namespace {

// A table of every kind of option, recording what it was given.
struct Given {
    bool quiet = false;
    std::string output;
    long count = 0;
};

OptionTable sample_table(Given& given) {
    OptionTable table;
    table.push_back({"quiet", 'q', "", "say nothing", [&given](const std::string&, std::string&) {
                         given.quiet = true;
                         return true;
                     }});
    table.push_back({"output", 'o', "FILE", "write FILE",
                     [&given](const std::string& value, std::string& wanted) {
                         wanted = "a file name";
                         given.output = value;
                         return !value.empty();
                     }});
    table.push_back(
        {"count", 0, "N", "N of them", [&given](const std::string& value, std::string& wanted) {
             wanted = "a count from 1 to 9";
             return parse_whole_number(value, 1, 9, given.count);
         }});
    return table;
}

struct ParseCase {
    const char* name;
    std::vector<const char*> words;
    ParseOutcome outcome;
    bool quiet;
    const char* output;
    long count;
    std::vector<std::string> operands;
};

void PrintTo(const ParseCase& row, std::ostream* out) {
    *out << row.name;
}

constexpr ParseOutcome RUN = ParseOutcome::run;
constexpr ParseOutcome BAD = ParseOutcome::usage_error;

const ParseCase PARSE_CASES[] = {
    {"nothing", {}, RUN, false, "", 0, {}},
    {"two_dashes", {"--quiet", "--output", "a.gif", "--count", "3"}, RUN, true, "a.gif", 3, {}},
    {"one_dash", {"-quiet", "-output", "a.gif", "-count", "3"}, RUN, true, "a.gif", 3, {}},
    {"equals", {"--output=a=b.gif", "-count=4"}, RUN, false, "a=b.gif", 4, {}},
    {"letters", {"-q", "-o", "x.png"}, RUN, true, "x.png", 0, {}},
    {"value_looks_like_option", {"--output", "--quiet"}, RUN, false, "--quiet", 0, {}},
    {"operands", {"model.obj", "-q", "-", "b"}, RUN, true, "", 0, {"model.obj", "-", "b"}},
    {"after_double_dash", {"--", "-q", "--count"}, RUN, false, "", 0, {"-q", "--count"}},
    {"help_anywhere", {"--count", "3", "-h"}, ParseOutcome::help, false, "", 3, {}},
    {"help_long", {"-help"}, ParseOutcome::help, false, "", 0, {}},
    {"version", {"--version"}, ParseOutcome::version, false, "", 0, {}},
    {"unknown", {"--bogus"}, BAD, false, "", 0, {}},
    {"three_dashes", {"---quiet"}, BAD, false, "", 0, {}},
    {"missing_value", {"--count"}, BAD, false, "", 0, {}},
    {"value_out_of_range", {"--count", "10"}, BAD, false, "", 0, {}},
    {"value_with_rest", {"--count", "3x"}, BAD, false, "", 0, {}},
    {"value_on_a_switch", {"--quiet=yes"}, BAD, false, "", 0, {}},
    {"empty_value", {"--output="}, BAD, false, "", 0, {}},
};

class OptionReader : public ::testing::TestWithParam<ParseCase> {};

TEST_P(OptionReader, ReadsEveryFormTheSameWay) {
    const ParseCase& row = GetParam();
    std::vector<const char*> argv = {"program"};
    argv.insert(argv.end(), row.words.begin(), row.words.end());
    Given given;
    std::vector<std::string> operands;
    std::string error;
    EXPECT_EQ(parse_options(static_cast<int>(argv.size()), argv.data(), sample_table(given),
                            &operands, error),
              row.outcome)
        << error;
    if (row.outcome == BAD) {
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        return;
    }
    EXPECT_EQ(given.quiet, row.quiet);
    EXPECT_EQ(given.output, row.output);
    EXPECT_EQ(given.count, row.count);
    EXPECT_EQ(operands, row.operands);
}

INSTANTIATE_TEST_SUITE_P(Table, OptionReader, ::testing::ValuesIn(PARSE_CASES),
                         [](const ::testing::TestParamInfo<ParseCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(OptionReader, OperandsAreAnErrorWhereNoneAreTaken) {
    const char* argv[] = {"program", "model.obj"};
    Given given;
    std::string error;
    EXPECT_EQ(parse_options(2, argv, sample_table(given), nullptr, error), BAD);
    EXPECT_NE(error.find("'model.obj'"), std::string::npos) << error;
}

// Whatever the user typed comes back in the error as printable text: a
// terminal shown the line is not steered by it.
TEST(OptionReader, ErrorsShowWhatWasTypedPrintably) {
    const std::vector<std::vector<const char*>> lines = {
        {"program", "--count", "\x1b[2J\x07"},
        {"program", "--bo\x1b]0;gus\x07"},
        {"program", "\x1b[31mmodel\r.obj"},
    };
    for (const auto& words : lines) {
        Given given;
        std::string error;
        ASSERT_EQ(parse_options(static_cast<int>(words.size()), words.data(), sample_table(given),
                                nullptr, error),
                  BAD);
        for (unsigned char c : error)
            EXPECT_TRUE(c >= 0x20 && c != 0x7f) << "raw byte " << int(c) << " in: " << error;
        EXPECT_NE(error.find("\\x1b"), std::string::npos) << error;
    }
}

TEST(OptionHelp, ListsEveryOptionWithItsDefaultFromTheConstants) {
    const std::string help = saver_usage();
    for (const char* name : {"--root", "--window-id ID", "--window", "--geometry WxH[+X+Y]",
                             "--fullscreen", "--delay USEC", "--model FILE", "--background N",
                             "--density D", "--scale N", "--fps", "-h, --help", "--version"}) {
        EXPECT_NE(help.find(name), std::string::npos) << name << " in:\n" << help;
    }
    EXPECT_NE(help.find("(default " + std::to_string(DEFAULT_DELAY_MICROSECONDS)),
              std::string::npos)
        << help;
    EXPECT_NE(help.find("(default " + std::to_string(DEFAULT_BACKGROUND_INDEX) + ")"),
              std::string::npos)
        << help;
    EXPECT_NE(help.find("(default " + std::to_string(DEFAULT_WINDOW_WIDTH) + "x" +
                        std::to_string(DEFAULT_WINDOW_HEIGHT) + ")"),
              std::string::npos)
        << help;
    EXPECT_EQ(help.rfind("Usage: shiprain-saver [OPTION]...\n", 0), 0U) << help;
}

// The first number the text gives after `after`, as the pattern finds it.
std::string number_after(const std::string& text, const std::string& after,
                         const std::string& pattern) {
    const std::size_t at = text.find(after);
    if (at == std::string::npos)
        return "(no " + after + ")";
    std::smatch match;
    const std::string rest = text.substr(at);
    if (!std::regex_search(rest, match, std::regex(pattern)))
        return "(no default after " + after + ")";
    return match[1];
}

// The saver's manual page and the settings file xscreensaver-settings reads
// state the defaults in words of their own; they must be the program's.
TEST(SaverDefaults, ManualPageAndSettingsFileStateTheConstants) {
    const std::string manual = read_file(source_dir() + "/tools/package/shiprain-saver.6.in");
    const std::string settings = read_file(source_dir() + "/tools/package/shiprain-saver.xml");
    const std::string default_number = "default ([0-9]+)";
    EXPECT_EQ(number_after(manual, "\\-\\-delay \" usecs\"", default_number),
              std::to_string(DEFAULT_DELAY_MICROSECONDS));
    EXPECT_EQ(number_after(manual, "\\-\\-background \" N\"", default_number),
              std::to_string(DEFAULT_BACKGROUND_INDEX));
    EXPECT_EQ(number_after(manual, "\\-\\-geometry", "default ([0-9]+x[0-9]+)"),
              std::to_string(DEFAULT_WINDOW_WIDTH) + "x" + std::to_string(DEFAULT_WINDOW_HEIGHT));
    const std::string xml_default = "default=\"([0-9]+)\"";
    EXPECT_EQ(number_after(settings, "id=\"delay\"", xml_default),
              std::to_string(DEFAULT_DELAY_MICROSECONDS));
    EXPECT_EQ(number_after(settings, "id=\"background\"", xml_default),
              std::to_string(DEFAULT_BACKGROUND_INDEX));
}

// A frame saved as a PNG and read back by libpng's own reader: every pixel
// a scale x scale block in the colour the screen shows its index in: green
// g = i >> 2 of 63, widened to 8 bits by repeating its top bits below it
// ((g << 2) | (g >> 4)), as the library widens 6-bit components.
TEST(FramePicture, PngHoldsEveryPixelAsABlockInItsScreenColour) {
    constexpr int WIDTH = 37, HEIGHT = 5, SCALE = 3;
    BitmapPtr frame = make_bitmap(WIDTH, HEIGHT);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x)
            frame->line[y][x] = static_cast<unsigned char>((x * 7 + y * 53) % 256);
    }
    PALETTE palette;
    make_green_palette(palette);
    const TempDir folder;
    const std::string path = folder.file("frame.png");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::string error;
    ASSERT_TRUE(write_frame_png(file, frame.get(), palette, SCALE, error)) << error;
    ASSERT_EQ(std::fclose(file), 0);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0) << image.message;
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0)
        << image.message;
    ASSERT_EQ(image.width, static_cast<png_uint_32>(WIDTH * SCALE));
    ASSERT_EQ(image.height, static_cast<png_uint_32>(HEIGHT * SCALE));
    for (int y = 0; y < HEIGHT * SCALE; ++y) {
        for (int x = 0; x < WIDTH * SCALE; ++x) {
            const int index = frame->line[y / SCALE][x / SCALE];
            const int green = ((index >> 2) << 2) | ((index >> 2) >> 4);
            const png_byte* rgb = &pixels[(static_cast<std::size_t>(y) * WIDTH * SCALE + x) * 3];
            ASSERT_EQ(rgb[0], 0) << x << "," << y;
            ASSERT_EQ(rgb[1], green) << x << "," << y << " index " << index;
            ASSERT_EQ(rgb[2], 0) << x << "," << y;
        }
    }
}

}  // namespace
