// Escaping untrusted text for one line of a terminal. The UTF-8 decoding
// is strict (no overlong forms, no surrogates, nothing past U+10FFFF) so
// that no byte sequence a terminal might read as a control slips through
// as "text".
#include "util/printable_text.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr unsigned char FIRST_PRINTABLE_ASCII = 0x20;
constexpr unsigned char DELETE_CHARACTER = 0x7F;
constexpr std::uint32_t LAST_C1_CONTROL = 0x9F;
constexpr std::uint32_t FIRST_SURROGATE = 0xD800, LAST_SURROGATE = 0xDFFF;
constexpr std::uint32_t LAST_CODE_POINT = 0x10FFFF;

// Characters that print nothing themselves but reorder, hide or break the
// text around them: a name could use them to disguise what follows.
struct CodeRange {
    std::uint32_t first, last;
};
constexpr CodeRange HIDDEN_CHARACTERS[] = {
    {0x061C, 0x061C},  // Arabic letter mark
    {0x200B, 0x200F},  // zero-width space, joiners, directional marks
    {0x2028, 0x202E},  // line and paragraph separators, bidirectional embeddings
    {0x2060, 0x206F},  // word joiner, invisible operators, bidirectional isolates
    {0xFEFF, 0xFEFF},  // zero-width no-break space
    {0xFFF9, 0xFFFB},  // interlinear annotation marks
};

bool is_hidden(std::uint32_t code_point) {
    if (code_point <= LAST_C1_CONTROL)
        return true;
    for (const CodeRange& range : HIDDEN_CHARACTERS) {
        if (code_point >= range.first && code_point <= range.last)
            return true;
    }
    return false;
}

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence of at least two bytes starting at
// `at`, its code point in `code_point`; 0 when there is none.
std::size_t utf8_sequence(std::string_view text, std::size_t at, std::uint32_t& code_point) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, smallest = 0x80, code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, smallest = 0x800, code_point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, smallest = 0x10000, code_point = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() - at < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[at + i]);
        if (!is_continuation(byte))
            return 0;
        code_point = code_point << 6 | (byte & 0x3F);
    }
    const bool valid = code_point >= smallest && code_point <= LAST_CODE_POINT &&
                       (code_point < FIRST_SURROGATE || code_point > LAST_SURROGATE);
    return valid ? length : 0;
}

void append_hex(std::string& out, unsigned char byte) {
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
    out += escape;
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= FIRST_PRINTABLE_ASCII && byte < DELETE_CHARACTER) {
            out += static_cast<char>(byte);
            ++i;
            continue;
        }
        switch (byte) {
            case '\n':
                out += "\\n";
                ++i;
                continue;
            case '\r':
                out += "\\r";
                ++i;
                continue;
            case '\t':
                out += "\\t";
                ++i;
                continue;
            default:
                break;
        }
        std::uint32_t code_point = 0;
        const std::size_t length = utf8_sequence(text, i, code_point);
        if (length == 0) {
            append_hex(out, byte);
            ++i;
            continue;
        }
        if (is_hidden(code_point)) {
            for (std::size_t k = 0; k < length; ++k)
                append_hex(out, static_cast<unsigned char>(text[i + k]));
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out;
}
