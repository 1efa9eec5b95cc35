// What the front ends share: the one option reader (both dashes, values
// after '=' or as the next word, letters, operands), its help printed from
// the constants, its errors in printable words, and the defaults the
// manual pages and the screensaver's settings file state.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frame_image.h"
#include "frontend_options.h"
#include "option_pages.h"
#include "saver_options.h"
#include "view_options.h"
#include "support/stated_defaults.h"
#include "support/test_files.h"
#include "support/unit_test_support.h"

namespace {

// A table of every kind of option, recording what it was given.
struct Given {
    // The defaults are what every case expects for an option it does not give: no switch, an empty
    // file name, a count of 0.
    bool quiet = false;
    std::string output;
    long count = 0;
};

// Three kinds of entry: a switch with an empty value name, an option with a value and the letter
// 'o', and one whose letter is 0 so only its long name works. Each handler gets the value and may
// set `wanted` to the words the error uses; returning false makes the parse a usage error. The
// handlers hold `given` by reference, so it must outlive every use of the table.
OptionTable sample_table(Given& given) {
    OptionTable table;
    // The value is ignored here; the case "value_on_a_switch" still expects "--quiet=yes" to be
    // refused.
    table.push_back({"quiet", 'q', "", "say nothing", [&given](const std::string&, std::string&) {
                         given.quiet = true;
                         return true;
                     }});
    table.push_back({"output", 'o', "FILE", "write FILE",
                     [&given](const std::string& value, std::string& wanted) {
                         // `wanted` is set before the check so a refusal can name what was
                         // expected; an empty value, as in "--output=", returns false.
                         wanted = "a file name";
                         given.output = value;
                         return !value.empty();
                     }});
    table.push_back(
        {"count", 0, "N", "N of them", [&given](const std::string& value, std::string& wanted) {
             wanted = "a count from 1 to 9";
             // The 1..9 range is what makes "10" and "3x" usage errors in the table below.
             return parse_whole_number(value, 1, 9, given.count);
         }});
    return table;
}

// The expected outcome and what the handlers recorded; for usage errors only the error text is
// checked, since options before the bad word may already have been applied.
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

// Short names, so the case table stays one line per case.
constexpr ParseOutcome RUN = ParseOutcome::run;
constexpr ParseOutcome BAD = ParseOutcome::usage_error;

// Rows of note: a word after "--output" is taken as its value even if it starts with dashes; a
// lone "-" is an operand; every word after "--" is an operand; help found later still leaves the
// earlier "--count 3" recorded.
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
    // argv starts with the program's name, as main receives it, so the reader skips word 0.
    std::vector<const char*> argv = {"program"};
    argv.insert(argv.end(), row.words.begin(), row.words.end());
    Given given;
    std::vector<std::string> operands;
    std::string error;
    EXPECT_EQ(parse_options(static_cast<int>(argv.size()), argv.data(), sample_table(given),
                            &operands, error),
              row.outcome)
        << error;
    // A usage error must carry a message, and one line of it, so a front end can print it as it
    // stands.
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

// A null operand list means the program takes none, so a bare word is refused and quoted in single
// quotes in the error.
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
    // Escape sequences, a bell and a carriage return, placed in a value, an option's name and an
    // operand.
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
        // No control byte below 0x20 and no DEL may reach the message; bytes from 0x80 up pass
        // this check.
        for (unsigned char c : error)
            EXPECT_TRUE(c >= 0x20 && c != 0x7f) << "raw byte " << int(c) << " in: " << error;
        // The escape byte must show up as the four characters of its hex escape.
        EXPECT_NE(error.find("\\x1b"), std::string::npos) << error;
    }
}

TEST(OptionHelp, ListsEveryOptionWithItsDefaultFromTheConstants) {
    // The help text comes from the saver's own option table and constants.
    const std::string help = saver_usage();
    for (const char* name : {"--root", "--window-id ID", "--window", "--geometry WxH[+X+Y]",
                             "--fullscreen", "--delay USEC", "--model FILE", "--background N",
                             "--density D", "--scale N", "--fps", "-h, --help", "--version"}) {
        EXPECT_NE(help.find(name), std::string::npos) << name << " in:\n" << help;
    }
    // Only "(default N" is matched for the delay, so text such as a unit may follow the number.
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
    // rfind from position 0 succeeds only if the help begins with this usage line.
    EXPECT_EQ(help.rfind("Usage: shiprain-saver [OPTION]... [MODEL]\n", 0), 0U) << help;
}

// ---- the look's scale ---------------------------------------------------------

struct ScaleCase {
    const char* name;
    // AUTO_CELL_SCALE asks for the scale to be chosen from the output size.
    int asked;  // LookOptions::cell_scale
    int width, height;
    // Auto picks the largest scale at which both sides still give 640 x 480 frame pixels or more.
    int scale;  // worked out by hand: auto is the largest keeping 640 x 480 pixels of frame
};

void PrintTo(const ScaleCase& row, std::ostream* out) {
    *out << row.name;
}

class CellScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(CellScale, FollowsTheOutputAndTheFrameFillsIt) {
    const ScaleCase& row = GetParam();
    LookOptions look;
    look.cell_scale = row.asked;
    const int scale = cell_scale_for(look, row.width, row.height);
    EXPECT_EQ(scale, row.scale);
    // The frame, enlarged, fits the output and leaves less than a block.
    for (const int side : {row.width, row.height}) {
        const int frame = frame_side_for(side, scale);
        EXPECT_GE(frame, 1);
        EXPECT_LE(frame * scale, side);
        EXPECT_GT((frame + 1) * scale, side);
    }
}

// Worked cases: 1279 x 960 stays at 1 because 1279 / 2 = 639; 2560 x 1440 gives 3 since 1440 / 3 =
// 480 but 1440 / 4 = 360; 3840 x 2160 gives 4 since 2160 / 5 = 432. At 7680 x 4320 a scale of 9
// would still leave 853 x 480, but 8 is the limit. An asked scale is cut to the shorter side: 8 in
// 5 x 300 gives 5.
const ScaleCase SCALE_CASES[] = {
    {"auto_640x480", AUTO_CELL_SCALE, 640, 480, 1},
    {"auto_1279x960", AUTO_CELL_SCALE, 1279, 960, 1},
    {"auto_1280x959", AUTO_CELL_SCALE, 1280, 959, 1},
    {"auto_1280x960", AUTO_CELL_SCALE, 1280, 960, 2},
    {"auto_1920x1080", AUTO_CELL_SCALE, 1920, 1080, 2},
    {"auto_2560x1440", AUTO_CELL_SCALE, 2560, 1440, 3},
    {"auto_3840x2160", AUTO_CELL_SCALE, 3840, 2160, 4},
    {"auto_7680x4320_at_most_8", AUTO_CELL_SCALE, 7680, 4320, 8},
    {"auto_1x1", AUTO_CELL_SCALE, 1, 1, 1},
    {"asked_3", 3, 1920, 1080, 3},
    {"asked_1_on_3840x2160", 1, 3840, 2160, 1},
    {"asked_8_in_5x300", 8, 5, 300, 5},
    {"asked_2_in_1x1", 2, 1, 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Table, CellScale, ::testing::ValuesIn(SCALE_CASES),
                         [](const ::testing::TestParamInfo<ScaleCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(LookOptions, ScaleTakesAutoOrAWholeNumberUpToEight) {
    struct Case {
        const char* value;
        bool taken;
        int scale;
    };
    const Case cases[] = {{"auto", true, AUTO_CELL_SCALE},
                          {"1", true, 1},
                          {"8", true, 8},
                          {"0", false, 0},
                          {"9", false, 0},
                          {"Auto", false, 0},
                          {"2x", false, 0},
                          {"", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        LookOptions look;
        // Starting from 5, a value that is taken must really overwrite the field, "auto" included.
        look.cell_scale = 5;
        OptionTable table;
        // The table's handlers write into `look`, so `look` must outlive the parse.
        add_look_options(table, look);
        const char* argv[] = {"program", "--scale", c.value};
        std::string error;
        const ParseOutcome outcome = parse_options(3, argv, table, nullptr, error);
        // "Auto" is refused: the word is matched with its case.
        EXPECT_EQ(outcome, c.taken ? RUN : BAD) << error;
        if (c.taken) {
            EXPECT_EQ(look.cell_scale, c.scale);
        }
    }
}

// The option documents as roff and XML read them: a hyphen is no
// hyphenation point, a help line the table indents (a list) keeps its own
// line and one starting with a dot is no request; an attribute's quotes
// and ampersands are escaped.
TEST(OptionPages, EscapeWhatRoffAndXmlWouldRead) {
    // Handlers may be null when the table only produces documents.
    OptionTable table;
    table.push_back(
        {"warm-up", 'w', "S", "rain before the first frame\n  .gif  a list item", nullptr});
    // The sixth field is the settings widget; the xscreensaver page below lists only this entry,
    // not the one without a widget.
    table.push_back({"fps",
                     0,
                     "",
                     "show the rate",
                     nullptr,
                     {OptionSetting::Widget::check_box, "Rate \"& more\""}});
    // In the man page: every hyphen becomes \-, the help starts with a capital and ends with a
    // full stop, the indented second line gets a .br before it, and its leading dot is guarded
    // with \&.
    EXPECT_EQ(option_page(OptionPage::man, table, "p"),
              ".TP\n\\fB\\-w\\fR, \\fB\\-\\-warm\\-up\\fR \\fIS\\fR\n"
              "Rain before the first frame\n.br\n\\&.gif  a list item.\n"
              ".TP\n\\fB\\-\\-fps\\fR\nShow the rate.\n");
    EXPECT_EQ(option_page(OptionPage::xscreensaver, table, "p"),
              "  <boolean id=\"fps\" _label=\"Rate &quot;&amp; more&quot;\" arg-set=\"--fps\"/>\n");
    OptionPage page = OptionPage::man;
    // Page names are looked up by word; "html" is not one, and what `page` holds after a failed
    // lookup is not checked.
    EXPECT_TRUE(option_page_for("bash", page));
    EXPECT_EQ(page, OptionPage::bash);
    EXPECT_FALSE(option_page_for("html", page));
}

// The manual pages of the saver and the viewer and the settings file
// xscreensaver-settings reads, as the build writes them, state the
// defaults; they must be the programs'.
TEST(SaverDefaults, ManualPageAndSettingsFileStateTheConstants) {
    // A whole number, or one with decimals; a full stop after it ends the sentence.
    const std::string default_number = "default ([0-9]+(?:\\.[0-9]+)?)";
    // A statement that is missing or out of range gives -1, so it fails against the default
    // instead of passing as 0.
    const auto density_stated = [](const std::string& text) {
        double density = 0.0;
        return parse_decimal_number(text, 0.0, MAX_DENSITY, density) ? density : -1.0;
    };
    for (const char* page : {"shiprain-saver.6", "shiprain-view.1"}) {
        SCOPED_TRACE(page);
        // The pages are read as the build staged them, so a default written by hand that drifts
        // from the constant fails here.
        const std::string manual = read_file(staged_document(page));
        ASSERT_FALSE(manual.empty());
        EXPECT_EQ(stated_after(manual, "\\fB\\-\\-delay\\fR", default_number),
                  std::to_string(DEFAULT_DELAY_MICROSECONDS));
        EXPECT_EQ(stated_after(manual, "\\fB\\-\\-background\\fR", default_number),
                  std::to_string(DEFAULT_BACKGROUND_INDEX));
        EXPECT_EQ(density_stated(stated_after(manual, "\\fB\\-\\-density\\fR", default_number)),
                  DEFAULT_DENSITY);
        // The scale's default is the word "auto", not a number.
        EXPECT_NE(manual.find("default auto"), std::string::npos) << "the scale's default";
    }
    const std::string saver_manual = read_file(staged_document("shiprain-saver.6"));
    // The saver and the viewer have different window defaults, so each page is checked against its
    // own pair.
    EXPECT_EQ(stated_after(saver_manual, "\\fB\\-\\-geometry\\fR", "default ([0-9]+x[0-9]+)"),
              std::to_string(DEFAULT_WINDOW_WIDTH) + "x" + std::to_string(DEFAULT_WINDOW_HEIGHT));
    const std::string view_manual = read_file(staged_document("shiprain-view.1"));
    EXPECT_EQ(stated_after(view_manual, "\\fB\\-\\-geometry\\fR", "default ([0-9]+x[0-9]+)"),
              std::to_string(DEFAULT_VIEW_WIDTH) + "x" + std::to_string(DEFAULT_VIEW_HEIGHT));

    const std::string settings = read_file(staged_document("shiprain-saver.xml"));
    // In the settings file the default is an XML attribute, in quotes.
    const std::string xml_default = "default=\"([0-9]+(?:\\.[0-9]+)?)\"";
    EXPECT_EQ(stated_after(settings, "id=\"delay\"", xml_default),
              std::to_string(DEFAULT_DELAY_MICROSECONDS));
    EXPECT_EQ(stated_after(settings, "id=\"background\"", xml_default),
              std::to_string(DEFAULT_BACKGROUND_INDEX));
    EXPECT_EQ(density_stated(stated_after(settings, "id=\"density\"", xml_default)),
              DEFAULT_DENSITY);
}

// A frame saved as a PNG and read back by libpng's own reader: every pixel
// a scale x scale block in the colour the screen shows its index in: green
// g = i >> 2 of 63, widened to 8 bits by repeating its top bits below it
// ((g << 2) | (g >> 4)), as the library widens 6-bit components.
TEST(FramePicture, PngHoldsEveryPixelAsABlockInItsScreenColour) {
    // 37 is not a multiple of anything useful, so a row-stride mistake in the writer would show as
    // a shifted picture.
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
    // The writer takes a file the caller opened; closing it stays with the caller, and fclose is
    // checked because a failed flush shows up only there.
    ASSERT_TRUE(write_frame_png(file, frame.get(), palette, SCALE, error)) << error;
    ASSERT_EQ(std::fclose(file), 0);

    // libpng's simplified reader needs a zeroed structure with its version set before the first
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0) << image.message;
    // Asking for RGB makes the reader expand the palette, so colours are compared, not indices.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0)
        << image.message;
    ASSERT_EQ(image.width, static_cast<png_uint_32>(WIDTH * SCALE));
    ASSERT_EQ(image.height, static_cast<png_uint_32>(HEIGHT * SCALE));
    for (int y = 0; y < HEIGHT * SCALE; ++y) {
        for (int x = 0; x < WIDTH * SCALE; ++x) {
            // Every output pixel takes the index of the source pixel whose block it lies in.
            const int index = frame->line[y / SCALE][x / SCALE];
            // Worked numbers: index 255 gives g = 63, and (63 << 2) | (63 >> 4) = 252 | 3 = 255;
            // index 4 gives g = 1 and 4 | 0 = 4.
            const int green = ((index >> 2) << 2) | ((index >> 2) >> 4);
            // Three bytes per pixel, in rows WIDTH * SCALE pixels long.
            const png_byte* rgb = &pixels[(static_cast<std::size_t>(y) * WIDTH * SCALE + x) * 3];
            ASSERT_EQ(rgb[0], 0) << x << "," << y;
            ASSERT_EQ(rgb[1], green) << x << "," << y << " index " << index;
            ASSERT_EQ(rgb[2], 0) << x << "," << y;
        }
    }
}

}  // namespace
