// The terminal front end's parts that need no terminal: its options, the
// character each glyph code shows as (held against the library's own font),
// the greens of each colour depth, and which terminfo entry and depth a
// terminal gets (read from the system's terminfo database).
#include <gtest/gtest.h>

#include <allegro.h>

#include <array>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cell_colors.h"
#include "cell_glyphs.h"
#include "frame_image.h"
#include "support/glyph_blocks.h"
#include "support/unit_test_support.h"
#include "term_options.h"
#include "terminal.h"

namespace {

// ---- options ------------------------------------------------------------

struct OptionsCase {
    const char* name;
    std::vector<const char*> words;
    ParseOutcome outcome;
    GlyphSet glyphs;
    ColorMode colors;
    double aspect;
};

void PrintTo(const OptionsCase& row, std::ostream* out) {
    *out << row.name;
}

constexpr ParseOutcome RUN = ParseOutcome::run;
constexpr ParseOutcome BAD = ParseOutcome::usage_error;
constexpr GlyphSet ASCII = GlyphSet::ascii;
constexpr ColorMode AUTO = ColorMode::automatic;

const OptionsCase OPTIONS_CASES[] = {
    {"defaults", {}, RUN, ASCII, AUTO, 2.0},
    {"katakana", {"--glyphs", "katakana"}, RUN, GlyphSet::katakana, AUTO, 2.0},
    {"ascii", {"-glyphs=ascii"}, RUN, ASCII, AUTO, 2.0},
    {"truecolor", {"--colors", "truecolor"}, RUN, ASCII, ColorMode::truecolor, 2.0},
    {"colors_256", {"--colors=256"}, RUN, ASCII, ColorMode::xterm256, 2.0},
    {"colors_8", {"-colors", "8"}, RUN, ASCII, ColorMode::eight, 2.0},
    {"aspect", {"--aspect", "1.5"}, RUN, ASCII, AUTO, 1.5},
    {"bad_glyphs", {"--glyphs", "runes"}, BAD, ASCII, AUTO, 2.0},
    {"bad_colors", {"--colors", "16"}, BAD, ASCII, AUTO, 2.0},
    {"aspect_too_small", {"--aspect", "0.1"}, BAD, ASCII, AUTO, 2.0},
    {"aspect_not_a_number", {"--aspect", "tall"}, BAD, ASCII, AUTO, 2.0},
    // One character a cell: there is nothing to scale.
    {"no_scale", {"--scale", "2"}, BAD, ASCII, AUTO, 2.0},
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
    EXPECT_EQ(options.glyphs, row.glyphs);
    EXPECT_EQ(options.colors, row.colors);
    EXPECT_DOUBLE_EQ(options.cell_aspect, row.aspect);
    EXPECT_FLOAT_EQ(term_frame_look(options, 80).cell_aspect, static_cast<float>(row.aspect));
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

// Worked out by hand from xterm's palette (cube levels 0, 95, 135, 175,
// 215, 255 from 16 = 16 + 36 r + 6 g + b; grays 8 + 10 k from 232).
struct NearestCase {
    ScreenColor color;
    int index;
};

TEST(NearestXtermColor, PicksTheCubeOrGrayNearest) {
    const NearestCase cases[] = {
        {{0, 0, 0}, 16},   {{0, 255, 0}, 46},      {{0, 95, 0}, 22},
        {{0, 125, 0}, 28}, {{0, 20, 0}, 232},      {{0, 4, 0}, 16},
        {{0, 190, 0}, 34}, {{238, 238, 238}, 255}, {{255, 255, 255}, 231},
    };
    for (const NearestCase& c : cases) {
        EXPECT_EQ(nearest_xterm_color(c.color), c.index)
            << int(c.color.r) << "," << int(c.color.g) << "," << int(c.color.b);
    }
}

TEST(CellColors, TruecolorIsTheWindowsGreenAndBlackIsBlank) {
    const auto window = window_shade_colors();
    const CellColors colors = cell_colors_for(ColorDepth::truecolor, window);
    std::set<int> pairs;
    for (int shade = 0; shade < SHADES; ++shade) {
        const ShadeLook& look = colors.shades[shade];
        const ScreenColor c = window[shade];
        const bool black = c.r == 0 && c.g == 0 && c.b == 0;
        ASSERT_EQ(look.shown, !black) << shade;
        if (black)
            continue;
        ASSERT_GE(look.pair, 1);
        ASSERT_LE(look.pair, static_cast<int>(colors.pair_colors.size()));
        EXPECT_EQ(colors.pair_colors[look.pair - 1], c.g << 8) << shade;
        pairs.insert(look.pair);
    }
    // One pair for each of the 63 greens that are not black.
    EXPECT_EQ(pairs.size(), 63u);
    EXPECT_EQ(colors.pair_colors.size(), 63u);
}

TEST(CellColors, Xterm256IsTheNearestPaletteColour) {
    const auto window = window_shade_colors();
    const CellColors colors = cell_colors_for(ColorDepth::xterm256, window);
    for (int shade = 1; shade < SHADES; ++shade) {
        const ShadeLook& look = colors.shades[shade];
        const int nearest = nearest_xterm_color(window[shade]);
        EXPECT_EQ(look.shown, nearest != 16) << shade;
        if (look.shown) {
            EXPECT_EQ(colors.pair_colors[look.pair - 1], nearest) << shade;
        }
    }
    // The brightest green is the palette's brightest pure green.
    EXPECT_EQ(colors.pair_colors[colors.shades[255].pair - 1], 46);
}

TEST(CellColors, EightColoursAreGreenDimPlainAndBold) {
    const auto window = window_shade_colors();
    for (ColorDepth depth : {ColorDepth::eight, ColorDepth::none}) {
        const CellColors colors = cell_colors_for(depth, window);
        EXPECT_FALSE(colors.shades[0].shown);
        EXPECT_EQ(colors.shades[40].emphasis, Emphasis::dim);      // green 40
        EXPECT_EQ(colors.shades[128].emphasis, Emphasis::normal);  // green 130
        EXPECT_EQ(colors.shades[254].emphasis, Emphasis::bold);    // green 251
        EXPECT_TRUE(colors.shades[128].shown);
        EXPECT_EQ(colors.shades[128].pair, depth == ColorDepth::eight ? 1 : 0);
    }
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
