// The saver's own options (where its frames go) beside the shared ones.
// Nothing here opens a display or a file.
#include "saver_options.h"

#include <cassert>
#include <charconv>
#include <cstdio>
#include <utility>
#include <system_error>

#include "util/printable_text.h"
#include "window_options.h"

namespace {

// X resource ids are 32 bits, so anything larger is rejected.
constexpr unsigned long MAX_WINDOW_ID = 0xffffffffUL;  // X resource ids are 32 bits
constexpr int HEX_BASE = 16;
constexpr int DECIMAL_BASE = 10;
constexpr const char* WINDOW_ID_WANTED = "a window id (decimal or 0x hex)";

// A window id as xscreensaver writes it ("0x2a00007") or in decimal.
bool parse_window_id(const std::string& text, unsigned long& id) {
    // Only a leading "0x" or "0X" switches to base 16, so "0x10" reads as 16. A bare "0x" leaves
    // no digits and is rejected below.
    const bool hex = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.c_str() + (hex ? 2 : 0);
    const char* end = text.c_str() + text.size();
    unsigned long parsed = 0;
    const auto result = std::from_chars(begin, end, parsed, hex ? HEX_BASE : DECIMAL_BASE);
    // The parse fails on no digits, on any trailing character such as "12abc", on a value
    // from_chars finds out of range, on zero, and on a value over 32 bits. On failure `id` is left
    // unchanged.
    if (begin == end || result.ec != std::errc() || result.ptr != end || parsed < 1 ||
        parsed > MAX_WINDOW_ID) {
        return false;
    }
    id = parsed;
    return true;
}

// Where the frames go, as the options name it before XSCREENSAVER_WINDOW
// is looked at.
struct TargetChoice {
    bool root = false;
    bool window_id_given = false;
};

// How xscreensaver-settings offers the options in its pane: sliders whose
// ranges are what is worth trying there (the options take more), the
// frame-rate readout as a check box, the model as a file.
void describe_settings(OptionTable& table) {
    using Widget = OptionSetting::Widget;
    // xscreensaver makes a slider of fractions where its numbers have a point.
    char density[16];
    // One decimal place puts a point in the default, which is what makes xscreensaver build a
    // slider of fractions.
    std::snprintf(density, sizeof density, "%.1f", DEFAULT_DENSITY);
    const std::pair<const char*, OptionSetting> settings[] = {
        {"delay",
         {Widget::slider, "Frame rate", "Low", "High", "0", "100000",
          std::to_string(DEFAULT_DELAY_MICROSECONDS), true}},
        {"background",
         {Widget::slider, "Model contrast", "Faint", "Strong", "0",
          std::to_string(MAX_BACKGROUND_INDEX), std::to_string(DEFAULT_BACKGROUND_INDEX), true}},
        {"density",
         {Widget::slider, "Rain density", "Sparse", "Dense", "0.5", "8.0", density, false}},
        {"fps", {Widget::check_box, "Show frame rate"}},
        {"model", {Widget::file, "Model file"}},
    };
    // The setting is given to every option with that name. In builds with assertions, a name that
    // matches no option stops the program, and the cast keeps `found` used when assertions are
    // compiled out.
    for (const auto& [name, setting] : settings) {
        bool found = false;
        for (Option& option : table) {
            if (option.name == name) {
                option.setting = setting;
                found = true;
            }
        }
        assert(found && "a settings widget for an option the saver does not have");
        (void)found;
    }
}

// The handlers hold references to `choice` and to `options.target`, so the table must be used only
// while both are alive. Both callers keep them as locals beside the table.
OptionTable saver_table(SaverOptions& options, TargetChoice& choice) {
    OptionTable table;
    PresenterTarget& target = options.target;
    table.push_back({"root", 0, "",
                     "draw into the root window, or into the window\nXSCREENSAVER_WINDOW names",
                     [&choice](const std::string&, std::string&) {
                         // The flag is only recorded here; whether it means XSCREENSAVER_WINDOW or
                         // the root window is settled after parsing.
                         choice.root = true;
                         return true;
                     }});
    table.push_back({"window-id", 0, "ID", "draw into window ID (decimal or 0x hex)",
                     [&choice, &target](const std::string& value, std::string& wanted) {
                         // `wanted` is filled before parsing, so it is set whether or not the id
                         // parses.
                         wanted = WINDOW_ID_WANTED;
                         choice.window_id_given = true;
                         return parse_window_id(value, target.window_id);
                     }});
    table.push_back({"window", 0, "", "draw into a window of its own (the default)",
                     [&choice](const std::string&, std::string&) {
                         // Clears both earlier choices. With "--root --window" the result is an
                         // own window, while with "--window --root" it is the root window.
                         choice = TargetChoice{};
                         return true;
                     }});
    add_window_options(table, target, "its own window",
                       "its own window covers the screen, undecorated");
    add_pace_options(table, options.pace);
    add_look_options(table, options.look);
    describe_settings(table);
    return table;
}

}  // namespace

// The options and choice exist only so the table can be built for its help text; no handler runs.
std::string saver_usage() {
    SaverOptions options;
    TargetChoice choice;
    return usage_text(SAVER_PROGRAM, "[OPTION]... [MODEL]",
                      "Show MODEL (default the bundled ship) turning behind a rain of green\n"
                      "glyphs, as an xscreensaver hack or in a window of its own. Every option\n"
                      "may start with one dash or two.",
                      saver_table(options, choice),
                      "In its own window Escape, q or the close button end it.");
}

ParseOutcome parse_saver_options(int argc, const char* const* argv, const char* screensaver_window,
                                 SaverOptions& options, std::string& error) {
    TargetChoice choice;
    const ParseOutcome outcome =
        parse_options_and_model(argc, argv, saver_table(options, choice), options.look, error);
    // Help, version and usage errors go back to the caller unchanged, before any target is chosen.
    if (outcome != ParseOutcome::run)
        return outcome;

    // --window-id wins over --root; its id is already in target.window_id.
    if (choice.window_id_given) {
        options.target.kind = PresenterTarget::Kind::given_window;
    } else if (choice.root && screensaver_window != nullptr && screensaver_window[0] != '\0') {
        // A malformed value is a usage error that quotes it in printable form.
        if (!parse_window_id(screensaver_window, options.target.window_id)) {
            error =
                "XSCREENSAVER_WINDOW is not a window id: '" + printable(screensaver_window) + "'";
            return ParseOutcome::usage_error;
        }
        options.target.kind = PresenterTarget::Kind::given_window;
    } else if (choice.root) {
        options.target.kind = PresenterTarget::Kind::root_window;
    }
    // With neither --root nor --window-id, the own-window kind from default_saver_target stays.
    return ParseOutcome::run;
}
