// Reading a 3D Studio ASCII export into the scratch columns: vertex and
// face lines, named-object boundaries and the bounding box. Knows nothing
// of the Mesh; every search and conversion stays inside its line piece.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "loader/asc_reader.h"

namespace {

// fgets with this size: a piece holds at most 99 characters, and a longer
// physical line arrives as several pieces, each read as a line of its own.
constexpr int LINE_BUFFER_SIZE = 100;

constexpr char VERTEX_KEYWORD[] = "VERTEX";
constexpr char VERTEX_LIST_KEYWORD[] = "VERTEX LIST";
constexpr char FACE_KEYWORD[] = "FACE";
constexpr char FACE_LIST_KEYWORD[] = "FACE LIST";
constexpr char NAMED_OBJECT_KEYWORD[] = "NAMED OBJECT";

template <std::size_t N>
constexpr std::size_t keyword_length(const char (&)[N]) {
    return N - 1;
}

// The field searches start just past the keyword, whose own X (in VERTEX)
// or A (in FACE) must not be taken for a field.
constexpr std::size_t VERTEX_FIELDS_START = keyword_length(VERTEX_KEYWORD);
constexpr std::size_t FACE_FIELDS_START = keyword_length(FACE_KEYWORD);

// A field is a letter and a colon, then its value.
constexpr std::size_t FIELD_LABEL_LENGTH = 2;

constexpr int AXES = 3;
constexpr char VERTEX_FIELD_LETTERS[AXES] = {'X', 'Y', 'Z'};
constexpr int CORNERS = 3;
constexpr char FACE_FIELD_LETTERS[CORNERS] = {'A', 'B', 'C'};

constexpr int DECIMAL_BASE = 10;

// One fgets piece; text[length] is its terminating zero. A NUL byte inside
// the piece ends it there, like the string functions would.
struct LinePiece {
    char* text;
    std::size_t length;
};

template <std::size_t N>
bool begins_with(const LinePiece& line, const char (&keyword)[N]) {
    return line.length >= N - 1 && std::memcmp(line.text, keyword, N - 1) == 0;
}

// ASCII letters only: a byte above 127 is not a letter of any locale here.
void upper_case(LinePiece& line) {
    for (std::size_t i = 0; i < line.length; ++i) {
        const char c = line.text[i];
        if (c >= 'a' && c <= 'z')
            line.text[i] = static_cast<char>(c - 'a' + 'A');
    }
}

// Finds the first `letter` at or after `from`, skips it, its colon and the
// spaces after them, and sets `value_start` there. False if the piece holds
// no such letter.
bool find_field(const LinePiece& line, std::size_t from, char letter, std::size_t& value_start) {
    std::size_t i = from;
    while (i < line.length && line.text[i] != letter)
        ++i;
    if (i >= line.length)
        return false;
    // The letter may be the last character: never step past the terminator.
    i = std::min(i + FIELD_LABEL_LENGTH, line.length);
    while (i < line.length && line.text[i] == ' ')
        ++i;
    value_start = i;
    return true;
}

// strtof rather than sscanf: sscanf's behaviour on a value that overflows
// float is undefined. inf, nan and overflow are refused like text that is
// not a number, so no vertex is ever non-finite.
bool read_coordinate(const char* text, float& value) {
    char* end = nullptr;
    const float read = std::strtof(text, &end);
    if (end == text || !std::isfinite(read))
        return false;
    value = read;
    return true;
}

bool fits_in_int(std::int64_t value) {
    return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}

bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The token from `start` to the next space, converted as atoi does
// (leading white space, optional sign, decimal digits up to the first other
// character), but in place and without overflow: the digits are read only
// while the value still fits, however long the token. False when it does
// not fit in an int.
bool read_index_token(const LinePiece& line, std::size_t start, std::int64_t& value) {
    std::size_t end = start;
    while (end < line.length && line.text[end] != ' ')
        ++end;
    std::size_t i = start;
    while (i < end && is_c_space(line.text[i]))
        ++i;
    bool negative = false;
    if (i < end && (line.text[i] == '+' || line.text[i] == '-')) {
        negative = line.text[i] == '-';
        ++i;
    }
    // One beyond INT_MAX, so INT_MIN itself still reads.
    const std::int64_t limit = static_cast<std::int64_t>(std::numeric_limits<int>::max()) + 1;
    std::int64_t magnitude = 0;
    for (; i < end && line.text[i] >= '0' && line.text[i] <= '9'; ++i) {
        magnitude = magnitude * DECIMAL_BASE + (line.text[i] - '0');
        if (magnitude > limit)
            return false;
    }
    value = negative ? -magnitude : magnitude;
    return fits_in_int(value);
}

void widen_bounds(float value, float& low, float& high) {
    if (value < low)
        low = value;
    if (value > high)
        high = value;
}

// A coordinate that is missing or not a finite number keeps the previous
// vertex line's value on its axis (0 on the first), so the vertex still
// counts and the faces' indices stay aligned with the file. When a letter
// is missing, the next search starts where this one did.
void read_vertex_line(const LinePiece& line, const ScratchColumns& scratch, AscModel& model) {
    if (model.vertex_count >= SCRATCH_ENTRIES) {
        ++model.dropped_vertices;
        return;
    }
    float* const columns[AXES] = {scratch.x, scratch.y, scratch.z};
    float* const lows[AXES] = {&model.x_min, &model.y_min, &model.z_min};
    float* const highs[AXES] = {&model.x_max, &model.y_max, &model.z_max};
    const int entry = model.vertex_count;
    std::size_t search_from = VERTEX_FIELDS_START;
    for (int axis = 0; axis < AXES; ++axis) {
        float value = entry > 0 ? columns[axis][entry - 1] : 0.0f;
        std::size_t value_start = 0;
        if (find_field(line, search_from, VERTEX_FIELD_LETTERS[axis], value_start)) {
            read_coordinate(line.text + value_start, value);
            search_from = value_start;
        }
        columns[axis][entry] = value;
        widen_bounds(value, *lows[axis], *highs[axis]);
    }
    ++model.vertex_count;
}

// Indices count from the first vertex of their own object. A missing
// field, a token beyond int, or a sum with vertex_base beyond int gives
// NO_VERTEX_INDEX; the face still counts and is simply never drawn.
void read_face_line(const LinePiece& line, const ScratchColumns& scratch, AscModel& model) {
    if (model.face_count >= SCRATCH_ENTRIES) {
        ++model.dropped_faces;
        return;
    }
    int* const columns[CORNERS] = {scratch.a, scratch.b, scratch.c};
    std::size_t search_from = FACE_FIELDS_START;
    for (int corner = 0; corner < CORNERS; ++corner) {
        int index = NO_VERTEX_INDEX;
        std::size_t token_start = 0;
        if (find_field(line, search_from, FACE_FIELD_LETTERS[corner], token_start)) {
            std::int64_t relative = 0;
            if (read_index_token(line, token_start, relative) &&
                fits_in_int(relative + model.vertex_base)) {
                index = static_cast<int>(relative + model.vertex_base);
            }
            search_from = token_start;
        }
        columns[corner][model.face_count] = index;
    }
    ++model.face_count;
}

// Past the last recorded start the object is still counted for vertex
// numbering, so the faces that follow keep pointing at their own vertices.
void begin_named_object(AscModel& model) {
    if (model.object_count < OBJECT_STARTS_CAPACITY) {
        model.object_starts[model.object_count] = model.face_count;
        ++model.object_count;
    } else {
        ++model.unrecorded_objects;
    }
    model.vertex_base = model.vertex_count;
}

void read_line(LinePiece line, const ScratchColumns& scratch, AscModel& model) {
    upper_case(line);
    if (begins_with(line, VERTEX_KEYWORD)) {
        if (!begins_with(line, VERTEX_LIST_KEYWORD))
            read_vertex_line(line, scratch, model);
    } else if (begins_with(line, FACE_KEYWORD)) {
        if (!begins_with(line, FACE_LIST_KEYWORD))
            read_face_line(line, scratch, model);
    } else if (begins_with(line, NAMED_OBJECT_KEYWORD)) {
        begin_named_object(model);
    }
}

}  // namespace

void read_asc(std::FILE* file, const ScratchColumns& scratch, AscModel& model) {
    char buffer[LINE_BUFFER_SIZE];
    // A read error ends the file like its end does; neither is reported.
    while (std::fgets(buffer, LINE_BUFFER_SIZE, file) != nullptr) {
        read_line(LinePiece{buffer, std::strlen(buffer)}, scratch, model);
    }
}
