// The terminal front end's parts that need no terminal: its options, the
// character each glyph code shows as (held against the library's own font),
// the greens of each colour depth, and which terminfo entry and depth a
// terminal gets (read from the system's terminfo database).
#include <gtest/gtest.h>

#include <allegro.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cell_colors.h"
#include "cell_glyphs.h"
#include "cell_writer.h"
#include "frame_image.h"
#include "support/glyph_blocks.h"
#include "support/unit_test_support.h"
#include "term_keys.h"
#include "term_options.h"
#include "terminal.h"

namespace {

// ---- options ------------------------------------------------------------

struct OptionsCase {
    const char* name;
    std::vector<const char*> words;
    ParseOutcome outcome;
    const char* glyphs;  // the look's glyph set, which the terminal shows too
    ColorMode colors;
    double aspect;
    const char* model = "";
};

void PrintTo(const OptionsCase& row, std::ostream* out) {
    *out << row.name;
}

constexpr ParseOutcome RUN = ParseOutcome::run;
constexpr ParseOutcome BAD = ParseOutcome::usage_error;
constexpr const char* KATAKANA = "katakana";
constexpr ColorMode AUTO = ColorMode::automatic;

const OptionsCase OPTIONS_CASES[] = {
    {"defaults", {}, RUN, KATAKANA, AUTO, 2.0},
    {"katakana", {"--glyphs", "katakana"}, RUN, KATAKANA, AUTO, 2.0},
    {"ascii", {"-glyphs=ascii"}, RUN, "ascii", AUTO, 2.0},
    {"binary", {"--glyphs", "binary"}, RUN, "binary", AUTO, 2.0},
    {"truecolor", {"--colors", "truecolor"}, RUN, KATAKANA, ColorMode::truecolor, 2.0},
    {"colors_256", {"--colors=256"}, RUN, KATAKANA, ColorMode::xterm256, 2.0},
    {"colors_8", {"-colors", "8"}, RUN, KATAKANA, ColorMode::eight, 2.0},
    {"aspect", {"--aspect", "1.5"}, RUN, KATAKANA, AUTO, 1.5},
    {"bad_glyphs", {"--glyphs", "runes"}, BAD, KATAKANA, AUTO, 2.0},
    {"bad_colors", {"--colors", "16"}, BAD, KATAKANA, AUTO, 2.0},
    {"aspect_too_small", {"--aspect", "0.1"}, BAD, KATAKANA, AUTO, 2.0},
    {"aspect_not_a_number", {"--aspect", "tall"}, BAD, KATAKANA, AUTO, 2.0},
    // One character a cell: there is nothing to scale.
    {"no_scale", {"--scale", "2"}, BAD, KATAKANA, AUTO, 2.0},
    {"model_operand",
     {"--colors", "8", "rocket.obj"},
     RUN,
     KATAKANA,
     ColorMode::eight,
     2.0,
     "rocket.obj"},
    {"model_option", {"--model", "a.stl"}, RUN, KATAKANA, AUTO, 2.0, "a.stl"},
    {"two_models", {"--model", "a.stl", "b.obj"}, BAD, KATAKANA, AUTO, 2.0},
};

class TermOptionsTable : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(TermOptionsTable, ReadsTheWords) {
    const OptionsCase& row = GetParam();
    std::vector<const char*> argv = {"shiprain-term"};
    argv.insert(argv.end(), row.words.begin(), row.words.end());
    TermOptions options;
    std::string error;
    ASSERT_EQ(parse_term_options(static_cast<int>(argv.size()), argv.data(), options, error),
              row.outcome)
        << error;
    if (row.outcome != RUN) {
        EXPECT_FALSE(error.empty());
        return;
    }
    EXPECT_EQ(options.look.glyphs, row.glyphs);
    EXPECT_EQ(options.colors, row.colors);
    EXPECT_DOUBLE_EQ(options.look.cell_aspect, row.aspect);
    EXPECT_FLOAT_EQ(frame_look_for(options.look, 80).cell_aspect, static_cast<float>(row.aspect));
    EXPECT_EQ(options.look.model, row.model);
}

INSTANTIATE_TEST_SUITE_P(Words, TermOptionsTable, ::testing::ValuesIn(OPTIONS_CASES),
                         [](const ::testing::TestParamInfo<OptionsCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(TermUsage, ListsItsOwnOptionsAndTheSharedOnesButNotTheScale) {
    const std::string usage = term_usage();
    for (const char* option : {"--glyphs", "--colors", "--aspect", "--delay", "--model",
                               "--background", "--density", "--fps"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(usage.find("--scale"), std::string::npos);
}

// ---- keys ------------------------------------------------------------------------

// The terminal's keys reach the controls every front end shares: the
// characters as a window's keys, the arrows as ncurses names them in
// keypad mode (KEY_DOWN 0402, KEY_UP 0403, KEY_LEFT 0404, KEY_RIGHT 0405),
// Escape and Ctrl+C to end.
TEST(TermKeys, ReachTheSharedControls) {
    struct Row {
        int key;
        Control control;
    };
    const Row rows[] = {
        {27, Control::quit},           {3, Control::quit},
        {'q', Control::quit},          {' ', Control::pause},
        {'.', Control::step},          {0404, Control::turn_left},
        {0405, Control::turn_right},   {0403, Control::turn_up},
        {0402, Control::turn_down},    {'+', Control::denser},
        {'=', Control::denser},        {'-', Control::sparser},
        {']', Control::more_contrast}, {'[', Control::less_contrast},
        {'>', Control::faster},        {'<', Control::slower},
        {'y', Control::none},          {-1, Control::none},
    };
    for (const Row& row : rows)
        EXPECT_EQ(control_for_terminal_key(row.key), row.control) << row.key;
}

// The density and pace keys change the terminal's look and pace by the
// shared steps.
TEST(TermKeys, ChangeTheLookAndThePaceByTheSharedSteps) {
    TermOptions options;
    FrameControls controls;
    for (const int key : {'+', '+', '>', ']'}) {
        apply_control(control_for_terminal_key(key), controls, options.look,
                      options.pace.delay_microseconds);
    }
    EXPECT_DOUBLE_EQ(options.look.density, DEFAULT_DENSITY * DENSITY_STEP * DENSITY_STEP);
    EXPECT_EQ(options.pace.delay_microseconds,
              static_cast<long>(DEFAULT_DELAY_MICROSECONDS / PACE_STEP));
    EXPECT_EQ(options.look.background_index, DEFAULT_BACKGROUND_INDEX - BACKGROUND_STEP);
}

// The manual page states the defaults in words of its own; they must be
// the program's.
TEST(TermManualPage, StatesTheConstants) {
    const std::string manual = read_file(staged_document("shiprain-term.6"));
    auto default_after = [&](const std::string& option) {
        const std::size_t at = manual.find(option);
        if (at == std::string::npos)
            return std::string("(no ") + option + ")";
        const std::size_t value = manual.find("default ", at);
        if (value == std::string::npos)
            return std::string("(no default after ") + option + ")";
        const std::size_t begin = value + 8;
        std::string number =
            manual.substr(begin, manual.find_first_not_of("0123456789.", begin) - begin);
        if (!number.empty() && number.back() == '.')  // the sentence's end
            number.pop_back();
        return number;
    };
    EXPECT_EQ(default_after("\\fB\\-\\-delay\\fR"), std::to_string(DEFAULT_DELAY_MICROSECONDS));
    EXPECT_EQ(default_after("\\fB\\-\\-background\\fR"), std::to_string(DEFAULT_BACKGROUND_INDEX));
    EXPECT_EQ(default_after("\\fB\\-\\-aspect\\fR"), "2");
    EXPECT_DOUBLE_EQ(DEFAULT_CELL_ASPECT, 2.0);
}

// ---- glyph characters ---------------------------------------------------

// What the font draws for a one-byte text, on an 8 x 8 bitmap of its own.
BitmapPtr drawn(unsigned char byte) {
    BitmapPtr cell = make_bitmap(8, 8);
    const char text[2] = {static_cast<char>(byte), '\0'};
    textout_ex(cell.get(), font, text, 0, 0, 1, 0);
    return cell;
}

TEST(WindowCharacter, IsWhatTheFontDrawsForEveryCode) {
    for (int code = 0; code < 256; ++code) {
        const BitmapPtr cell = drawn(static_cast<unsigned char>(code));
        const char shown = window_character(static_cast<unsigned char>(code));
        EXPECT_GE(shown, ' ') << code;
        EXPECT_LE(shown, '~') << code;
        if (code == 127) {
            // The house: no ASCII character draws it.
            EXPECT_EQ(shown, '#');
            for (int ascii = ' '; ascii <= '~'; ++ascii)
                EXPECT_FALSE(cell_shows_text(cell.get(), 0, 0, ascii, 1)) << ascii;
            continue;
        }
        EXPECT_TRUE(cell_shows_text(cell.get(), 0, 0, static_cast<unsigned char>(shown), 1))
            << "code " << code << " shown as '" << shown << "'";
    }
}

TEST(KatakanaCharacter, KeepsBlanksAndDigitsAndUsesEveryKatakana) {
    std::set<wchar_t> katakana;
    for (int code = 0; code < 256; ++code) {
        const char ascii = window_character(static_cast<unsigned char>(code));
        const wchar_t shown = katakana_character(static_cast<unsigned char>(code));
        if (ascii == ' ' || (ascii >= '0' && ascii <= '9')) {
            EXPECT_EQ(shown, static_cast<wchar_t>(ascii)) << code;
        } else {
            EXPECT_GE(shown, 0xFF66) << code;
            EXPECT_LE(shown, 0xFF9D) << code;
            katakana.insert(shown);
        }
    }
    EXPECT_EQ(katakana.size(), 56u);
}

// ---- colours ------------------------------------------------------------

constexpr int RAIN_SHADE = DEFAULT_BACKGROUND_INDEX;

// A theme's palette: black to `top` in 64 steps, as the green one.
ShadePalette ramp_to(ScreenColor top) {
    ShadePalette palette{};
    for (int i = 0; i < SHADES; ++i) {
        const int step = i >> 2;
        palette[i] = {static_cast<unsigned char>(top.r * step / 63),
                      static_cast<unsigned char>(top.g * step / 63),
                      static_cast<unsigned char>(top.b * step / 63)};
    }
    return palette;
}

double shown_luma(const CellColors& colors, int shade) {
    const int look = colors.look_of_shade[shade];
    return look == 0 ? 0.0 : luma(shown_color(colors.depth, colors.look(look)));
}

// The hue in degrees (HSV).
double hue_of(ScreenColor c) {
    const double r = c.r, g = c.g, b = c.b;
    const double high = std::max({r, g, b}), low = std::min({r, g, b});
    if (high == low)
        return 0.0;
    double hue = high == r   ? (g - b) / (high - low)
                 : high == g ? 2 + (b - r) / (high - low)
                             : 4 + (r - g) / (high - low);
    return std::fmod(hue * 60 + 360, 360);
}

double hue_gap(ScreenColor a, ScreenColor b) {
    const double gap = std::fabs(hue_of(a) - hue_of(b));
    return std::min(gap, 360 - gap);
}

// 24-bit colour shows each brightness in a colour of the palette's own,
// itself or one a step or two darker that the eye cannot tell from it
// (fewer colours to send as a trail fades); black is blank.
TEST(CellColors, TruecolorIsThePalettesOwnColourAndBlackIsBlank) {
    const ShadePalette window = window_shade_colors();
    const CellColors colors = cell_colors_for(ColorDepth::truecolor, window, RAIN_SHADE);
    int previous = 0;
    for (int shade = 0; shade < SHADES; ++shade) {
        const ScreenColor c = window[shade];
        const bool black = c.r == 0 && c.g == 0 && c.b == 0;
        ASSERT_EQ(colors.look_of_shade[shade] == 0, black) << shade;
        if (black)
            continue;
        const ScreenColor shown =
            shown_color(ColorDepth::truecolor, colors.look(colors.look_of_shade[shade]));
        EXPECT_EQ(shown.r, 0);
        EXPECT_EQ(shown.b, 0);
        EXPECT_LE(shown.g, c.g) << shade;
        EXPECT_LE(c.g - shown.g, 8) << shade;
        EXPECT_GE(shown.g, previous) << shade;
        EXPECT_NE(std::find(window.begin(), window.begin() + shade + 1, shown),
                  window.begin() + shade + 1)
            << shade;
        previous = shown.g;
    }
    EXPECT_LT(colors.looks.size(), 63u);
    EXPECT_GE(colors.looks.size(), 24u);
}

struct ThemeCase {
    const char* name;
    ScreenColor top;
};

const ThemeCase THEMES[] = {
    {"green", {0, 252, 0}},   {"amber", {252, 176, 0}}, {"red", {252, 0, 0}},
    {"blue", {60, 120, 252}}, {"cyan", {0, 220, 252}},
};

// In 256 colours every lit brightness of a coloured theme is a cube colour
// of the theme's hue (never one of the greys, which turned the dim rain
// grey), lighter or as light for a brighter shade; the rain is its darkest
// step and the model's brightest its brightest.
TEST(CellColors, Xterm256StaysOnTheThemesHueAndOrder) {
    for (const ThemeCase& theme : THEMES) {
        SCOPED_TRACE(theme.name);
        const ShadePalette palette = ramp_to(theme.top);
        const CellColors colors = cell_colors_for(ColorDepth::xterm256, palette, RAIN_SHADE);
        double previous = 0.0;
        for (int shade = 1; shade < SHADES; ++shade) {
            const int look = colors.look_of_shade[shade];
            if (look == 0) {
                EXPECT_LT(shade, RAIN_SHADE / 2) << "the rain's lighter half blank";
                continue;
            }
            const CellLook& shown = colors.look(look);
            ASSERT_GE(shown.color, 16) << shade;
            ASSERT_LT(shown.color, XTERM_GRAY_FIRST) << shade << ": a grey";
            const ScreenColor color = xterm_color(shown.color);
            EXPECT_FALSE(color.r == color.g && color.g == color.b) << shade << ": a grey";
            EXPECT_LE(hue_gap(color, palette[shade]), 30.0) << shade;
            const double lightness = shown_luma(colors, shade);
            EXPECT_GE(lightness, previous) << shade;
            previous = lightness;
        }
        EXPECT_EQ(colors.look_of_shade[RAIN_SHADE], colors.look_of_shade[RAIN_SHADE / 2]);
        EXPECT_GT(shown_luma(colors, 255), 2.5 * shown_luma(colors, RAIN_SHADE));
    }
    // The green theme's brightest is the cube's brightest pure green.
    const CellColors green =
        cell_colors_for(ColorDepth::xterm256, window_shade_colors(), RAIN_SHADE);
    EXPECT_EQ(green.look(green.look_of_shade[255]).color, 46);
}

// A grey theme may use the grey ramp: it is its hue.
TEST(CellColors, Xterm256GreyThemeUsesGreys) {
    const CellColors colors =
        cell_colors_for(ColorDepth::xterm256, ramp_to({250, 250, 250}), RAIN_SHADE);
    bool grey_ramp = false;
    for (const CellLook& look : colors.looks) {
        const ScreenColor c = xterm_color(look.color);
        EXPECT_TRUE(c.r == c.g && c.g == c.b) << look.color;
        grey_ramp = grey_ramp || look.color >= XTERM_GRAY_FIRST;
    }
    EXPECT_TRUE(grey_ramp);
}

// In 8 colours (and none) the rain is dim in the theme's ANSI colour, and
// every brightness above the rain's shows lighter than any of the rain's:
// the model never sinks into a wall of one green.
TEST(CellColors, EightColoursKeepTheModelBrighterThanTheRain) {
    const int hues[] = {ANSI_GREEN, 3, 1, 4, 6};  // green, yellow, red, blue, cyan
    for (ColorDepth depth : {ColorDepth::eight, ColorDepth::none}) {
        for (std::size_t t = 0; t < std::size(THEMES); ++t) {
            SCOPED_TRACE(THEMES[t].name);
            const CellColors colors = cell_colors_for(depth, ramp_to(THEMES[t].top), RAIN_SHADE);
            EXPECT_EQ(colors.look_of_shade[0], 0);
            double rain_lightest = 0.0;
            for (int shade = 4; shade <= RAIN_SHADE; ++shade) {
                const CellLook& look = colors.look(colors.look_of_shade[shade]);
                EXPECT_EQ(look.emphasis, Emphasis::dim) << shade;
                if (depth == ColorDepth::eight) {
                    EXPECT_EQ(look.color, hues[t]) << shade;
                }
                rain_lightest = std::max(rain_lightest, shown_luma(colors, shade));
            }
            double previous = rain_lightest;
            for (int shade = RAIN_SHADE + 4; shade < SHADES; ++shade) {
                const double lightness = shown_luma(colors, shade);
                EXPECT_GE(lightness, previous) << shade;
                EXPECT_GT(lightness, rain_lightest) << shade;
                previous = lightness;
            }
            if (depth == ColorDepth::eight) {
                EXPECT_GE(shown_luma(colors, 255), 2.5 * rain_lightest);
            }
        }
    }
}

// ---- what is sent ---------------------------------------------------------

// Plain strings a test can read: a move is "@row,column;", a forward
// ">count;", a look "<n>" (its colour alone "{n}"), a clear "#".
TerminalStrings readable_strings(int looks) {
    TerminalStrings strings;
    strings.move = [](int row, int column) {
        return "@" + std::to_string(row) + "," + std::to_string(column) + ";";
    };
    strings.forward = [](int count) { return ">" + std::to_string(count) + ";"; };
    strings.clear = "#";
    for (int look = 1; look <= looks; ++look) {
        strings.looks.push_back("<" + std::to_string(look) + ">");
        strings.colours.push_back("{" + std::to_string(look) + "}");
        // Looks 1 and 2 have one emphasis, any further one another.
        strings.emphases.push_back(look <= 2 ? 0 : 1);
    }
    return strings;
}

struct Cell {
    char32_t character;
    int look;
};

using Frame = std::vector<std::vector<Cell>>;

std::string sent(CellWriter& writer, const Frame& frame) {
    std::string out;
    writer.begin_frame(out);
    for (int y = 0; y < static_cast<int>(frame.size()); ++y) {
        for (int x = 0; x < static_cast<int>(frame[y].size()); ++x)
            writer.put(x, y, frame[y][x].character, frame[y][x].look);
    }
    writer.end_frame(out);
    return out;
}

Frame frame_of(const std::vector<std::string>& rows, int look) {
    Frame frame;
    for (const std::string& row : rows) {
        frame.emplace_back();
        for (char c : row)
            frame.back().push_back({static_cast<char32_t>(c), c == ' ' ? 0 : look});
    }
    return frame;
}

TEST(CellWriter, SendsOnlyWhatChanged) {
    const TerminalStrings strings = readable_strings(3);
    CellWriter writer;
    writer.start(strings, 8, 3);
    Frame frame = frame_of({"ab  c   ", "        ", "   xy   "}, 1);
    // The first frame: a clear, then each run of glyphs, blanks skipped.
    EXPECT_EQ(sent(writer, frame), "#<1>ab  c@2,3;xy");
    // Nothing changed: nothing sent.
    EXPECT_EQ(sent(writer, frame), "");
    // One glyph's look, one glyph's character, one glyph gone: those cells
    // alone; a short gap of cells already in the pen's look is written
    // over, a long one jumped.
    frame[0][4].look = 2;
    frame[2][4].character = 'z';
    frame[2][3] = {' ', 0};
    // Blanks first, then look by look; a look of the pen's emphasis needs
    // its colour alone.
    EXPECT_EQ(sent(writer, frame), "@2,3; z@0,4;{2}c");
    frame[1][0] = {'q', 1};
    frame[1][7] = {'r', 1};
    EXPECT_EQ(sent(writer, frame), "@1,0;{1}q>6;r");
    EXPECT_EQ(sent(writer, frame), "");
    // After the screen was disturbed: a clear and every glyph again, the
    // attributes set anew; a look of another emphasis resets them.
    writer.forget();
    frame[0][0].look = 3;
    EXPECT_EQ(sent(writer, frame), "# <1>b@1,0;q>6;r@2,4;z@0,4;{2}c@0,0;<3>a");
}

// Cells of two looks side by side, as two drops or a drop and its trail
// lie: the attributes are set once a look, not at every cell.
TEST(CellWriter, SetsEachLookOnceAFrame) {
    const TerminalStrings strings = readable_strings(3);
    CellWriter writer;
    writer.start(strings, 12, 2);
    Frame frame(2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 12; ++x)
            frame[y].push_back(x % 2 == 0 ? Cell{'a', 1} : Cell{'b', 3});
    }
    const std::string first = sent(writer, frame);
    EXPECT_EQ(std::count(first.begin(), first.end(), '<'), 2) << first;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 12; ++x)
            frame[y][x].character = frame[y][x].character == 'a' ? 'c' : 'd';
    }
    const std::string second = sent(writer, frame);
    EXPECT_EQ(std::count(second.begin(), second.end(), '<'), 2) << second;
    EXPECT_EQ(std::count(second.begin(), second.end(), 'c'), 12) << second;
    EXPECT_EQ(std::count(second.begin(), second.end(), 'd'), 12) << second;
}

TEST(CellWriter, NeverWritesTheCellThatWouldScroll) {
    TerminalStrings strings = readable_strings(1);
    strings.spare_last_cell = true;
    CellWriter writer;
    writer.start(strings, 3, 2);
    const std::string out = sent(writer, frame_of({"abc", "def"}, 1));
    EXPECT_EQ(out.find('f'), std::string::npos) << out;
    EXPECT_NE(out.find("de"), std::string::npos) << out;
}

TEST(CellWriter, WritesCodePointsInUtf8) {
    std::string out;
    for (char32_t c : {U'a', U'\u00e9', U'\uff66', U'\U0001F600'})
        append_utf8(c, out);
    EXPECT_EQ(out, "a\xc3\xa9\xef\xbd\xa6\xf0\x9f\x98\x80");
}

// ---- the terminal's entry and depth -------------------------------------

struct ChoiceCase {
    const char* name;
    const char* term;
    const char* colorterm;
    ColorMode mode;
    bool chosen;
    const char* entry;
    ColorDepth depth;
    const char* error_part;
};

void PrintTo(const ChoiceCase& row, std::ostream* out) {
    *out << row.name;
}

constexpr ColorDepth TRUECOLOR = ColorDepth::truecolor;
constexpr ColorDepth XTERM256 = ColorDepth::xterm256;
constexpr ColorDepth EIGHT = ColorDepth::eight;

const ChoiceCase CHOICE_CASES[] = {
    {"xterm_256", "xterm-256color", nullptr, AUTO, true, "xterm-256color", XTERM256, ""},
    {"colorterm_truecolor", "xterm-256color", "truecolor", AUTO, true, "xterm-direct", TRUECOLOR,
     ""},
    {"colorterm_24bit", "tmux-256color", "24bit", AUTO, true, "tmux-direct", TRUECOLOR, ""},
    {"colorterm_other", "xterm-256color", "yes", AUTO, true, "xterm-256color", XTERM256, ""},
    {"direct_entry", "xterm-direct", nullptr, AUTO, true, "xterm-direct", TRUECOLOR, ""},
    {"no_direct_sibling", "screen-256color", "truecolor", AUTO, true, "screen-256color", XTERM256,
     ""},
    {"forced_truecolor", "xterm-256color", nullptr, ColorMode::truecolor, true, "xterm-direct",
     TRUECOLOR, ""},
    {"forced_truecolor_none", "screen-256color", nullptr, ColorMode::truecolor, false, "",
     TRUECOLOR, "screen-direct"},
    {"forced_256_on_direct", "xterm-direct", nullptr, ColorMode::xterm256, true, "xterm-direct",
     XTERM256, ""},
    {"forced_8", "xterm-256color", "truecolor", ColorMode::eight, true, "xterm-256color", EIGHT,
     ""},
    {"linux_console", "linux", nullptr, AUTO, true, "linux", EIGHT, ""},
    {"forced_256_on_8", "linux", nullptr, ColorMode::xterm256, false, "", XTERM256,
     "no 256 colours"},
    {"dumb", "dumb", nullptr, AUTO, false, "", EIGHT, "cannot place the cursor"},
    {"unknown", "no-such-terminal", nullptr, AUTO, false, "", EIGHT, "no terminfo entry"},
    {"unset", nullptr, nullptr, AUTO, false, "", EIGHT, "TERM is not set"},
    {"empty", "", nullptr, AUTO, false, "", EIGHT, "TERM is not set"},
};

class TerminalChoiceTable : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(TerminalChoiceTable, FollowsTheEntryAndWhatTheTerminalSays) {
    const ChoiceCase& row = GetParam();
    TerminalChoice choice;
    std::string error;
    ASSERT_EQ(choose_terminal(row.term, row.colorterm, row.mode, choice, error), row.chosen)
        << error;
    if (!row.chosen) {
        EXPECT_NE(error.find(row.error_part), std::string::npos) << error;
        return;
    }
    EXPECT_EQ(choice.entry, row.entry);
    EXPECT_EQ(choice.depth, row.depth);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalChoiceTable, ::testing::ValuesIn(CHOICE_CASES),
                         [](const ::testing::TestParamInfo<ChoiceCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
