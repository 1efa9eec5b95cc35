// What a document (a manual page, a settings file) states, for the tests
// that hold a program's documented defaults to its constants.
#pragma once

#include <regex>
#include <string>

// What a document states after `after`: the first match of `pattern`'s
// group in the text from `after` on (a default in a manual page, say), or
// a few words saying what was not found.
inline std::string stated_after(const std::string& text, const std::string& after,
                                const std::string& pattern) {
    const std::size_t at = text.find(after);
    if (at == std::string::npos)
        return "(no " + after + ")";
    std::smatch match;
    const std::string rest = text.substr(at);
    if (!std::regex_search(rest, match, std::regex(pattern)))
        return "(nothing after " + after + ")";
    return match[1];
}
