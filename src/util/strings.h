// Small questions asked of text in several places.
#pragma once

#include <string_view>

// C++20 has this as a member; C++17 does not.
inline bool starts_with(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}
