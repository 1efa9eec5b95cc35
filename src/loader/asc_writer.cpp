// The lines of a 3D Studio ASCII export that the demo's reader looks for,
// in the export's own spacing, and nothing else. Each line is put
// together whole before it is written, so its length can be checked.
#include "loader/asc_writer.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <limits>

#include "loader/asc_format.h"

namespace {

constexpr std::size_t MAX_NAME_CHARACTERS = 40;
constexpr char NAME_REPLACEMENT = '_';
constexpr char FIRST_PRINTABLE = ' ';
constexpr char LAST_PRINTABLE = '~';
// Room for any float's shortest text (at most 15 characters) and any
// integer's digits.
constexpr std::size_t NUMBER_BUFFER_SIZE = 64;
// Room for any double as %.6f: sign, every integer digit, point, six
// decimals and the terminating zero. A value that long makes a line past
// the reader's limit, which end_line's check reports; the text itself is
// never cut or read past.
constexpr std::size_t FIXED_TEXT_SIZE =
    1 + (std::numeric_limits<double>::max_exponent10 + 1) + 1 + 6 + 1;
// %.6f writes values this close to zero as "-0.000000" when they are
// negative; they are written as 0.
constexpr double PRINTS_AS_ZERO = 5e-7;

bool is_utf8_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

template <typename Integer>
void append_integer(std::string& line, Integer value) {
    char digits[NUMBER_BUFFER_SIZE];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    line.append(digits, result.ptr);
}

void append_coordinate(std::string& line, double value, CoordinateDigits digits) {
    if (digits == CoordinateDigits::shortest) {
        line += coordinate_text(static_cast<float>(value));
        return;
    }
    if (value > -PRINTS_AS_ZERO && value < PRINTS_AS_ZERO)
        value = 0.0;
    char text[FIXED_TEXT_SIZE];
    const int length = std::snprintf(text, sizeof text, "%.6f", value);
    assert(length > 0 && static_cast<std::size_t>(length) < sizeof text);
    line.append(text, static_cast<std::size_t>(length));
}

}  // namespace

AscWriter::AscWriter(std::FILE* out, CoordinateDigits digits) : out_(out), digits_(digits) {}

void AscWriter::ambient_light() {
    line_ = "Ambient light color: Red=0.3 Green=0.3 Blue=0.3";
    end_line();
    end_line();
}

void AscWriter::begin_object(const std::string& name, std::size_t vertex_count,
                             std::size_t face_count) {
    ++objects_;
    line_ = "Named object: \"" + safe_object_name(name, objects_) + "\"";
    end_line();
    line_ = "Tri-mesh, Vertices: ";
    append_integer(line_, vertex_count);
    line_ += "     Faces: ";
    append_integer(line_, face_count);
    end_line();
    line_ = "Vertex list:";
    end_line();
}

void AscWriter::vertex(std::size_t index, double x, double y, double z) {
    line_ = "Vertex ";
    append_integer(line_, index);
    line_ += ":  X:";
    append_coordinate(line_, x, digits_);
    line_ += "     Y:";
    append_coordinate(line_, y, digits_);
    line_ += "     Z:";
    append_coordinate(line_, z, digits_);
    end_line();
}

void AscWriter::begin_faces() {
    line_ = "Face list:";
    end_line();
}

void AscWriter::face(std::size_t index, long long a, long long b, long long c) {
    line_ = "Face ";
    append_integer(line_, index);
    line_ += ":    A:";
    append_integer(line_, a);
    line_ += " B:";
    append_integer(line_, b);
    line_ += " C:";
    append_integer(line_, c);
    line_ += " AB:1 BC:1 CA:1";
    end_line();
}

void AscWriter::smoothing_group() {
    line_ = "Smoothing:  1";
    end_line();
}

void AscWriter::end_object() {
    end_line();
}

bool AscWriter::ok() const {
    return std::ferror(out_) == 0;
}

void AscWriter::end_line() {
    assert(line_.size() <= static_cast<std::size_t>(MAX_LINE_CHARACTERS));
    line_ += '\n';
    std::fwrite(line_.data(), 1, line_.size(), out_);
    line_.clear();
}

std::string safe_object_name(const std::string& name, std::size_t ordinal) {
    std::string safe;
    for (std::size_t i = 0; i < name.size() && safe.size() < MAX_NAME_CHARACTERS; ++i) {
        const char c = name[i];
        if (c >= FIRST_PRINTABLE && c <= LAST_PRINTABLE && c != '"') {
            safe += c;
            continue;
        }
        safe += NAME_REPLACEMENT;
        while (i + 1 < name.size() && is_utf8_continuation(static_cast<unsigned char>(name[i + 1])))
            ++i;
    }
    return safe.empty() ? "Object " + std::to_string(ordinal) : safe;
}

std::string coordinate_text(float value) {
    // Subnormal numbers are left out: not every reader of decimal text
    // accepts them, and beside any other coordinate they are zero.
    if (std::fabs(value) < std::numeric_limits<float>::min())
        value = 0.0f;
    char text[NUMBER_BUFFER_SIZE];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}
