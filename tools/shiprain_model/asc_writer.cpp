// The 3D Studio ASCII text of a converted model: the lines the demo's
// reader looks for, in the spacing of the 3D Studio export, and nothing
// else. Face corners count from their own object's first vertex.
#include "asc_writer.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <limits>

#include "loader/asc_reader.h"

namespace {

constexpr std::size_t MAX_NAME_CHARACTERS = 40;
constexpr char NAME_REPLACEMENT = '_';
constexpr char FIRST_PRINTABLE = ' ';
constexpr char LAST_PRINTABLE = '~';
// The reader takes at most LINE_BUFFER_SIZE - 1 characters at a time, the
// line feed included.
[[maybe_unused]] constexpr std::size_t MAX_LINE_CHARACTERS = LINE_BUFFER_SIZE - 2;
// Room for any float's shortest text (at most 15 characters) and more.
constexpr std::size_t NUMBER_BUFFER_SIZE = 32;

bool is_utf8_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

class LineWriter {
  public:
    explicit LineWriter(std::FILE* out) : out_(out) {}

    LineWriter& operator<<(const char* text) {
        line_ += text;
        return *this;
    }
    LineWriter& operator<<(const std::string& text) {
        line_ += text;
        return *this;
    }
    LineWriter& operator<<(std::size_t number) {
        char digits[NUMBER_BUFFER_SIZE];
        const auto result = std::to_chars(digits, digits + sizeof digits, number);
        line_.append(digits, result.ptr);
        return *this;
    }
    void end_line() {
        assert(line_.size() <= MAX_LINE_CHARACTERS);
        line_ += '\n';
        std::fwrite(line_.data(), 1, line_.size(), out_);
        line_.clear();
    }

  private:
    std::FILE* out_;
    std::string line_;
};

void write_object(LineWriter& line, const ModelObject& object, std::size_t ordinal) {
    line << "Named object: \"" << safe_object_name(object.name, ordinal) << "\"";
    line.end_line();
    line << "Tri-mesh, Vertices: " << object.vertex_count()
         << "     Faces: " << object.face_count();
    line.end_line();
    line << "Vertex list:";
    line.end_line();
    for (std::size_t i = 0; i < object.vertex_count(); ++i) {
        const float* p = &object.positions[i * 3];
        line << "Vertex " << i << ":  X:" << coordinate_text(p[0])
             << "     Y:" << coordinate_text(p[1]) << "     Z:" << coordinate_text(p[2]);
        line.end_line();
    }
    line << "Face list:";
    line.end_line();
    for (std::size_t f = 0; f < object.face_count(); ++f) {
        const std::uint32_t* v = &object.indices[f * 3];
        line << "Face " << f << ":    A:" << std::size_t{v[0]} << " B:" << std::size_t{v[1]}
             << " C:" << std::size_t{v[2]} << " AB:1 BC:1 CA:1";
        line.end_line();
    }
    line.end_line();
}

}  // namespace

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

bool write_asc(std::FILE* out, const ConvertedModel& model) {
    LineWriter line(out);
    for (std::size_t k = 0; k < model.objects.size(); ++k)
        write_object(line, model.objects[k], k + 1);
    return std::ferror(out) == 0;
}
