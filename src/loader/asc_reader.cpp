// Reading a 3D Studio ASCII export into the scratch columns: vertex and
// face lines, named-object boundaries and the bounding box. Knows nothing
// of the Mesh; every search and conversion stays inside its line piece.
//
// A piece is read where fgets left it, as a C string: a NUL byte inside it
// ends it there, and every scan below stops at the terminator. Keywords and field letters
// are matched in any case; what the reader makes of a piece is what it
// would make of the same piece with every ASCII letter in upper case.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#include "loader/asc_reader.h"

namespace {

constexpr char VERTEX_KEYWORD[] = "VERTEX";
constexpr char FACE_KEYWORD[] = "FACE";
constexpr char NAMED_OBJECT_KEYWORD[] = "NAMED OBJECT";
// What follows VERTEX or FACE in the list headers, VERTEX LIST and FACE LIST.
constexpr char LIST_HEADER_TAIL[] = " LIST";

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

// ASCII letters only: a byte above 127 is not a letter of any locale here.
char upper_case(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether `c` is the upper-case letter `letter` in either case. A letter's
// two cases differ in bit 5 alone, so clearing that bit in `c` folds them;
// no other byte folds onto a letter.
bool is_letter(char c, char letter) {
    constexpr unsigned CASE_BIT = 'a' - 'A';
    return (static_cast<unsigned char>(c) & ~CASE_BIT) ==
           static_cast<unsigned>(static_cast<unsigned char>(letter));
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// `keyword` is in upper case, the piece in any. A shorter piece differs at
// its terminator, so nothing past that is read.
template <std::size_t N>
bool begins_with(const char* piece, const char (&keyword)[N]) {
    for (std::size_t i = 0; i < N - 1; ++i) {
        if (upper_case(piece[i]) != keyword[i])
            return false;
    }
    return true;
}

// Finds the first `letter` from `from` on, skips it, its colon and the
// spaces after them, and returns where its value starts; null if the rest
// of the piece holds no such letter.
const char* find_field(const char* from, char letter) {
    const char* p = from;
    while (*p != '\0' && !is_letter(*p, letter))
        ++p;
    if (*p == '\0')
        return nullptr;
    // The letter may be the last character: never step past the terminator.
    p += p[1] == '\0' ? 1 : FIELD_LABEL_LENGTH;
    while (*p == ' ')
        ++p;
    return p;
}

// --- Coordinates -------------------------------------------------------------
//
// A coordinate reads as sscanf's "%f" reads it in the "C" locale: white
// space, a sign, then a decimal number or, after 0x, a hexadecimal one,
// either with an optional exponent. from_chars converts it (correctly
// rounded, and blind to the process's locale: the library's X keyboard
// driver switches the process to the user's, which may write 1,5 for 1.5);
// it takes neither white space, a '+' nor the 0x prefix, so those are read
// here. inf, nan and values beyond float are refused like text that is no
// number, so no vertex is ever non-finite; a value too small for float is
// a zero of its sign, as sscanf gives it. (Where the two differ, glibc
// 2.36's sscanf misrounds a hexadecimal value below the smallest normal
// float; from_chars rounds it to the nearest.)

constexpr std::size_t HEX_PREFIX_LENGTH = 2;

bool is_hex_digit(char c) {
    const char upper = upper_case(c);
    return is_digit(c) || (upper >= 'A' && upper <= 'F');
}

bool has_hex_prefix(const char* p) {
    return p[0] == '0' && upper_case(p[1]) == 'X';
}

// from_chars reports a value beyond the largest float and one so small
// that it rounds to zero alike. Within double's range the double tells
// them apart. Beyond it the exponent's sign does: the digits of a line
// piece alone (fewer than 99) stay within 10^-99 .. 10^99, so such a text
// needs an exponent of some hundreds.
bool rounds_to_zero(const char* first, const char* last, std::chars_format format) {
    double wide = 0.0;
    const std::from_chars_result read = std::from_chars(first, last, wide, format);
    if (read.ec == std::errc{})
        return std::fabs(wide) < 1.0;
    // Hexadecimal digits include E, so its exponent is marked by P.
    const char mark = format == std::chars_format::hex ? 'P' : 'E';
    const char* exponent =
        std::find_if(first, read.ptr, [mark](char c) { return upper_case(c) == mark; });
    return exponent != read.ptr && exponent[1] == '-';
}

// Reads the number at `text` (its piece ends at `last`) into `value` and
// returns where the number ends; null, leaving `value`, where sscanf would
// convert nothing, and for inf, nan and values beyond float.
const char* read_coordinate(const char* text, const char* last, float& value) {
    const char* p = text;
    while (is_c_space(*p))
        ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    std::chars_format format = std::chars_format::general;
    if (has_hex_prefix(p)) {
        p += HEX_PREFIX_LENGTH;
        // sscanf converts nothing where 0x is followed by neither a digit
        // nor a point (strtof would read the 0).
        if (!is_hex_digit(*p) && *p != '.')
            return nullptr;
        format = std::chars_format::hex;
    } else if (!is_digit(*p) && *p != '.') {
        // inf and nan, and a second sign, which from_chars would take.
        return nullptr;
    }
    float magnitude = 0.0f;
    const std::from_chars_result read = std::from_chars(p, last, magnitude, format);
    if (read.ec == std::errc::result_out_of_range) {
        if (!rounds_to_zero(p, last, format))
            return nullptr;
        magnitude = 0.0f;
    } else if (read.ec != std::errc{}) {
        // A point without digits: no number, except after 0x, where sscanf
        // reads 0x. as 0.
        if (format != std::chars_format::hex)
            return nullptr;
        magnitude = 0.0f;
    }
    value = negative ? -magnitude : magnitude;
    return read.ptr;
}

// --- Face indices ------------------------------------------------------------

bool fits_in_int(std::int64_t value) {
    return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}

// The token runs from `start` to the next space and is converted as atoi
// does (leading white space, optional sign, decimal digits up to the first
// other character), but in place and without overflow: the digits are read
// only while the value still fits, however long the token. False when it
// does not fit in an int. Sets `end` where the reading stopped.
//
// As a space ends the token, the white space skipped at its start is any
// but the space itself.
bool read_index_token(const char* start, std::int64_t& value, const char*& end) {
    const char* p = start;
    while (*p != ' ' && is_c_space(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // One beyond INT_MAX, so INT_MIN itself still reads.
    const std::int64_t limit = static_cast<std::int64_t>(std::numeric_limits<int>::max()) + 1;
    std::int64_t magnitude = 0;
    for (; is_digit(*p); ++p) {
        magnitude = magnitude * DECIMAL_BASE + (*p - '0');
        if (magnitude > limit) {
            end = p;
            return false;
        }
    }
    end = p;
    value = negative ? -magnitude : magnitude;
    return fits_in_int(value);
}

// --- Lines -------------------------------------------------------------------

void widen_bounds(float value, float& low, float& high) {
    if (value < low)
        low = value;
    if (value > high)
        high = value;
}

// One read_asc call: where its lines go.
struct Reading {
    const ScratchColumns& scratch;
    AscTally& tally;
};

// A coordinate that is missing or not a finite number keeps the previous
// vertex line's value on its axis (0 on the first), so the vertex still
// counts and the faces' indices stay aligned with the file. When a letter
// is missing, the next search starts where this one did.
void read_vertex_line(const char* piece, Reading& reading) {
    AscTally& tally = reading.tally;
    if (tally.vertex_count >= SCRATCH_ENTRIES) {
        ++tally.dropped_vertices;
        return;
    }
    float* const columns[AXES] = {reading.scratch.x, reading.scratch.y, reading.scratch.z};
    float* const lows[AXES] = {&tally.x_min, &tally.y_min, &tally.z_min};
    float* const highs[AXES] = {&tally.x_max, &tally.y_max, &tally.z_max};
    const int entry = tally.vertex_count;
    const char* const piece_end = piece + std::strlen(piece);
    const char* search_from = piece + VERTEX_FIELDS_START;
    for (int axis = 0; axis < AXES; ++axis) {
        float value = entry > 0 ? columns[axis][entry - 1] : 0.0f;
        if (const char* text = find_field(search_from, VERTEX_FIELD_LETTERS[axis])) {
            // A number holds no Y or Z, so the next search may start past
            // it; where no number was read it starts at the text, and the
            // Y of INFINITY is taken for the Y field.
            const char* const end = read_coordinate(text, piece_end, value);
            search_from = end != nullptr ? end : text;
        }
        columns[axis][entry] = value;
        widen_bounds(value, *lows[axis], *highs[axis]);
    }
    ++tally.vertex_count;
}

// Indices count from the first vertex of their own object. A missing
// field, a token beyond int, or a sum with vertex_base beyond int gives
// NO_VERTEX_INDEX; the face still counts and is simply never drawn. The
// next search starts where the token's reading stopped: white space, a
// sign and digits are no field letter.
void read_face_line(const char* piece, Reading& reading) {
    AscTally& tally = reading.tally;
    if (tally.face_count >= SCRATCH_ENTRIES) {
        ++tally.dropped_faces;
        return;
    }
    int* const columns[CORNERS] = {reading.scratch.a, reading.scratch.b, reading.scratch.c};
    const char* search_from = piece + FACE_FIELDS_START;
    for (int corner = 0; corner < CORNERS; ++corner) {
        int index = NO_VERTEX_INDEX;
        if (const char* token = find_field(search_from, FACE_FIELD_LETTERS[corner])) {
            std::int64_t relative = 0;
            if (read_index_token(token, relative, search_from) &&
                fits_in_int(relative + tally.vertex_base)) {
                index = static_cast<int>(relative + tally.vertex_base);
            }
        }
        columns[corner][tally.face_count] = index;
    }
    ++tally.face_count;
}

// Past the last recorded start the object is still counted for vertex
// numbering, so the faces that follow keep pointing at their own vertices.
void begin_named_object(AscTally& tally) {
    if (tally.object_count < OBJECT_STARTS_CAPACITY) {
        tally.object_starts[tally.object_count] = tally.face_count;
        ++tally.object_count;
    } else {
        ++tally.unrecorded_objects;
    }
    tally.vertex_base = tally.vertex_count;
}

// A list header is told from a vertex or face line by what follows the
// keyword, which has been matched already.
void read_piece(const char* piece, Reading& reading) {
    if (begins_with(piece, VERTEX_KEYWORD)) {
        if (!begins_with(piece + keyword_length(VERTEX_KEYWORD), LIST_HEADER_TAIL))
            read_vertex_line(piece, reading);
    } else if (begins_with(piece, FACE_KEYWORD)) {
        if (!begins_with(piece + keyword_length(FACE_KEYWORD), LIST_HEADER_TAIL))
            read_face_line(piece, reading);
    } else if (begins_with(piece, NAMED_OBJECT_KEYWORD)) {
        begin_named_object(reading.tally);
    }
}

}  // namespace

void read_asc(std::FILE* file, const ScratchColumns& scratch, AscTally& tally) {
    Reading reading{scratch, tally};
    char buffer[LINE_BUFFER_SIZE];
    // A read error ends the file like its end does; neither is reported.
    while (std::fgets(buffer, LINE_BUFFER_SIZE, file) != nullptr)
        read_piece(buffer, reading);
}
