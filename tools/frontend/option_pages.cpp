// The three writers of an option table: roff, xscreensaver's settings XML
// and bash. They read only the table; what each option means stays in the
// table's help text.
#include "option_pages.h"

#include <cctype>

namespace {

// Value names that stand for a file: completed with file names.
bool takes_file(const Option& option) {
    // Names are compared exactly and case matters; an option with any other value name goes into
    // the completion's other branch, where nothing is offered for its value.
    return option.value_name == "FILE" || option.value_name == "OUT" ||
           option.value_name == "DIR" || option.value_name == "MODEL";
}

// ---- man -----------------------------------------------------------------------

// Text as roff prints it literally: backslashes and hyphens escaped (a
// plain '-' may be set as a hyphen, and an option is not to be broken), a
// line that starts with a control character made harmless.
std::string roff_text(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            // In roff "\e" prints the current escape character, a backslash by default, so a
            // backslash in the help text shows as itself.
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    // Only the first character is checked because man_help passes one line at a time; "\&" is a
    // zero-width character, so a line like ".hidden" prints instead of being read as a request.
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out.insert(0, "\\&");
    return out;
}

// The option's help as the manual's sentences: capitalised, ending with a
// full stop; a line the help indents (a list inside it) keeps its own line.
std::string man_help(const std::string& help) {
    std::string out;
    std::size_t start = 0;
    bool first = true;
    // Trace: "speed of the rain\n  fast\n  slow" becomes "Speed of the
    // rain\n.br\nfast\n.br\nslow.\n". Blank lines are dropped, and only the first line that is not
    // empty is capitalised.
    while (start < help.size()) {
        std::size_t end = help.find('\n', start);
        if (end == std::string::npos)
            end = help.size();
        std::string line = help.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        if (first) {
            line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
        } else if (line[0] == ' ') {
            out += ".br\n";
            // A line of nothing but spaces is emptied here, and it still gets a line of its own.
            line.erase(0, line.find_first_not_of(' '));
        }
        out += roff_text(line) + "\n";
        first = false;
    }
    // The last text character sits just before the final newline. Any line written so far is at
    // least one character plus "\n", so size() - 2 is in range. Help that already ends in '.' gets
    // no second one.
    if (!out.empty() && out[out.size() - 2] != '.')
        out.insert(out.size() - 1, ".");
    return out;
}

std::string man_page(const OptionTable& table) {
    std::string out;
    for (const Option& option : table) {
        out += ".TP\n";
        // A letter of 0 means the option has no short form, so only the long form is set as the
        // tag.
        if (option.letter != 0)
            out += "\\fB\\-" + std::string(1, option.letter) + "\\fR, ";
        out += "\\fB\\-\\-" + roff_text(option.name) + "\\fR";
        if (!option.value_name.empty())
            out += " \\fI" + roff_text(option.value_name) + "\\fR";
        // The .TP tag is the one line above, and man_help's lines form the indented body.
        out += "\n" + man_help(option.help);
    }
    return out;
}

// ---- xscreensaver --------------------------------------------------------------

std::string xml_attribute(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string xscreensaver_widgets(const OptionTable& table) {
    std::string out;
    for (const Option& option : table) {
        const OptionSetting& setting = option.setting;
        const std::string id = xml_attribute(option.name);
        const std::string label = xml_attribute(setting.label);
        // The widget's id and its argument both come from the option's name, so renaming an option
        // changes both.
        const std::string arg = "--" + xml_attribute(option.name);
        switch (setting.widget) {
            case OptionSetting::Widget::none:
                // This skips the trailing blank line too, so options without a widget leave no
                // gap.
                continue;
            case OptionSetting::Widget::slider:
                // The "%" in arg is where xscreensaver puts the chosen value.
                out += "  <number id=\"" + id + "\" type=\"slider\" arg=\"" + arg + " %\"\n" +
                       "          _label=\"" + label + "\" _low-label=\"" +
                       xml_attribute(setting.low_label) + "\" _high-label=\"" +
                       xml_attribute(setting.high_label) + "\"\n" + "          low=\"" +
                       xml_attribute(setting.low) + "\" high=\"" + xml_attribute(setting.high) +
                       "\" default=\"" + xml_attribute(setting.default_value) + "\"" +
                       (setting.inverted ? "\n          convert=\"invert\"" : "") + "/>\n";
                break;
            case OptionSetting::Widget::check_box:
                // A check box passes only the bare flag when it is ticked.
                out += "  <boolean id=\"" + id + "\" _label=\"" + label + "\" arg-set=\"" + arg +
                       "\"/>\n";
                break;
            case OptionSetting::Widget::file:
                out +=
                    "  <file id=\"" + id + "\" _label=\"" + label + "\" arg=\"" + arg + " %\"/>\n";
                break;
        }
        out += "\n";
    }
    if (!out.empty())
        out.pop_back();  // no blank line after the last
    return out;
}

// ---- bash ----------------------------------------------------------------------

// The forms an option is given in: --name, -name, -x.
std::string spellings(const Option& option) {
    std::string out = "--" + option.name + "|-" + option.name;
    if (option.letter != 0)
        out += "|-" + std::string(1, option.letter);
    return out;
}

std::string bash_completion(const OptionTable& table, const std::string& program) {
    std::string function = "_";
    for (const char c : program)
        function += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    std::string words, file_values, other_values;
    for (const Option& option : table) {
        // Only the "--name" forms are offered after a dash, even though spellings() also accepts
        // "-name" and "-x".
        words += (words.empty() ? "--" : " --") + option.name;
        if (option.value_name.empty())
            continue;
        std::string& list = takes_file(option) ? file_values : other_values;
        // Each list becomes one case pattern, such as "--model|-model|-m", matched against the
        // word before the cursor.
        list += (list.empty() ? "" : "|") + spellings(option);
    }
    std::string out = "# bash completion for " + program + ", written from its option table by " +
                      program + " --print-options=bash\n" + function + "()\n{\n" +
                      "    local cur=${COMP_WORDS[COMP_CWORD]} prev=\n" +
                      "    [ \"$COMP_CWORD\" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD-1]}\n" +
                      "    case $prev in\n";
    // Each branch is written only when its list is not empty, because an empty case pattern would
    // be invalid shell.
    if (!file_values.empty())
        out += "    " + file_values + ")\n        COMPREPLY=($(compgen -f -- \"$cur\"))\n" +
               "        return ;;\n";
    if (!other_values.empty())
        out += "    " + other_values + ")\n        COMPREPLY=()\n        return ;;\n";
    out += "    esac\n    case $cur in\n    -*) COMPREPLY=($(compgen -W '" + words +
           "' -- \"$cur\")) ;;\n" + "    *) COMPREPLY=($(compgen -f -- \"$cur\")) ;;\n" +
           "    esac\n}\ncomplete -o filenames -F " + function + " " + program + "\n";
    return out;
}

}  // namespace

bool option_page_for(const std::string& name, OptionPage& page) {
    if (name == "man") {
        page = OptionPage::man;
    } else if (name == "xscreensaver") {
        page = OptionPage::xscreensaver;
    } else if (name == "bash") {
        page = OptionPage::bash;
    } else {
        // On an unknown name, `page` is left as it was.
        return false;
    }
    return true;
}

std::string option_page(OptionPage page, const OptionTable& table, const std::string& program) {
    switch (page) {
        case OptionPage::man:
            return man_page(table);
        case OptionPage::xscreensaver:
            return xscreensaver_widgets(table);
        case OptionPage::bash:
            return bash_completion(table, program);
    }
    // This is reached only for a value outside the three enumerators.
    return {};
}
