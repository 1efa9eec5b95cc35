// Output sizes as the benchmarks' command lines give them.
#pragma once

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

// A positive count, the whole of `text`.
inline bool parse_count(const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && value > 0;
}

// "640x480,1920x1080" into `sizes`, each a Size with a width and a height.
template <typename Size>
bool parse_sizes(const std::string& list, std::vector<Size>& sizes) {
    sizes.clear();
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string item = list.substr(start, comma - start);
        const std::size_t x = item.find('x');
        Size size{};
        if (x == std::string::npos || !parse_count(item.substr(0, x), size.width) ||
            !parse_count(item.substr(x + 1), size.height)) {
            return false;
        }
        sizes.push_back(size);
        start = comma + 1;
    }
    return true;
}
