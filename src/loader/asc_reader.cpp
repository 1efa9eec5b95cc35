// Reading a 3D Studio ASCII export into the scratch columns: vertex and
// face lines, named-object boundaries and the bounding box. Knows nothing
// of the Mesh; every search and conversion stays inside its line piece.
//
// A piece is read where fgets left it, as a C string: a NUL byte inside it
// ends it there, and every scan below stops at the terminator. Keywords and field letters
// are matched in any case; what the reader makes of a piece is what it
// would make of the same piece with every ASCII letter in upper case.
#include <locale.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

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

// Whether `c` is a digit, and if so its value, in one comparison.
bool digit_value(char c, unsigned& value) {
    value = static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
    return value < static_cast<unsigned>(DECIMAL_BASE);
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
// strtof rather than sscanf: sscanf's behaviour on a value that overflows
// float is undefined. inf, nan and overflow are refused like text that is
// not a number, so no vertex is ever non-finite.
//
// strtof is correctly rounded but slow (it works in multiple precision and
// consults the locale), and a model is mostly coordinates. The form an
// exporter writes, [+-]digits[.digits] with few digits, is therefore
// converted here first, and strtof reads everything else. Both give the
// same float for every text (see read_plain_decimal).

// With at most this many digits the mantissa fits in 64 bits.
constexpr int PLAIN_DECIMAL_MAX_DIGITS = 19;
// Integers up to 2^53, and 10^0 .. 10^22, are exact in a double.
constexpr std::uint64_t DOUBLE_EXACT_INTEGER_LIMIT = std::uint64_t{1} << 53;
constexpr double EXACT_POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// So every count of fraction digits that is read has its power of ten.
static_assert(PLAIN_DECIMAL_MAX_DIGITS <
                  static_cast<int>(sizeof EXACT_POWERS_OF_TEN / sizeof EXACT_POWERS_OF_TEN[0]),
              "a plain decimal's fraction digits must stay within the table");
// A double has 29 more significand bits than a float. A double whose bits
// below float precision are exactly these lies halfway between two floats.
constexpr std::uint64_t BELOW_FLOAT_PRECISION_MASK = (std::uint64_t{1} << 29) - 1;
constexpr std::uint64_t HALFWAY_BETWEEN_FLOATS = std::uint64_t{1} << 28;

bool halfway_between_floats(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & BELOW_FLOAT_PRECISION_MASK) == HALFWAY_BETWEEN_FLOATS;
}

// Converts text of the form [+-]digits[.digits] (a digit on at least one
// side of the point) and sets `end` past it. False, leaving the text to
// strtof, for anything else and for what this cannot convert exactly as
// strtof does; strtof always reads in the "C" locale, whose decimal point
// is '.' as here (see read_with_strtof).
//
// Why the float is strtof's: the text's value is M / 10^k with M and 10^k
// both exact in a double, so their double quotient is that value correctly
// rounded to double. Rounding this on to float gives the value correctly
// rounded to float, except when the quotient lands exactly halfway between
// two floats: every float and every such halfway point is itself a double,
// so a quotient strictly between two of them rounds to the same float as
// the exact value. The halfway case is left to strtof. (The sign goes into
// the division, so this holds in any rounding mode.) The value is at most
// 2^53 and, unless 0, at least 10^-19: a finite normal float, so nothing
// here overflows or underflows.
//
// A plain decimal followed by e, E, x or X is left to strtof too: an
// exponent or a hexadecimal number may go on there.
bool read_plain_decimal(const char* text, float& value, const char*& end) {
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    // Past 19 digits the mantissa wraps round, but is refused anyway.
    std::uint64_t mantissa = 0;
    const char* const integer_start = p;
    for (unsigned digit = 0; digit_value(*p, digit); ++p)
        mantissa = mantissa * DECIMAL_BASE + digit;
    std::ptrdiff_t digits = p - integer_start;
    std::ptrdiff_t fraction_digits = 0;
    if (*p == '.') {
        ++p;
        const char* const fraction_start = p;
        for (unsigned digit = 0; digit_value(*p, digit); ++p)
            mantissa = mantissa * DECIMAL_BASE + digit;
        fraction_digits = p - fraction_start;
        digits += fraction_digits;
    }
    const char next = upper_case(*p);
    if (digits == 0 || digits > PLAIN_DECIMAL_MAX_DIGITS || next == 'E' || next == 'X')
        return false;
    if (mantissa > DOUBLE_EXACT_INTEGER_LIMIT)
        return false;
    const double signed_mantissa =
        negative ? -static_cast<double>(mantissa) : static_cast<double>(mantissa);
    const double quotient = signed_mantissa / EXACT_POWERS_OF_TEN[fraction_digits];
    if (halfway_between_floats(quotient))
        return false;
    value = static_cast<float>(quotient);
    end = p;
    return true;
}

// The "C" locale's number format, whatever the process's locale is: the
// library's X keyboard driver switches the process to the user's locale
// (setlocale(LC_ALL, "")) before the model is read, and where that writes
// 1,5 for 1.5, plain strtof would read "93.04" as 93. Made once and kept
// for the life of the process. Null only if the C library cannot make it.
locale_t c_number_locale() {
    static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// strtof, in the "C" locale's number format, on the rest of the piece with
// its ASCII letters in upper case.
bool read_with_strtof(const char* text, float& value) {
    char upper[LINE_BUFFER_SIZE];
    std::size_t length = 0;
    for (; text[length] != '\0'; ++length)
        upper[length] = upper_case(text[length]);
    upper[length] = '\0';
    char* end = nullptr;
    const locale_t locale = c_number_locale();
    const float read = locale != static_cast<locale_t>(0) ? strtof_l(upper, &end, locale)
                                                          : std::strtof(upper, &end);
    if (end == upper || !std::isfinite(read))
        return false;
    value = read;
    return true;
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
    AscModel& model;
};

// A coordinate that is missing or not a finite number keeps the previous
// vertex line's value on its axis (0 on the first), so the vertex still
// counts and the faces' indices stay aligned with the file. When a letter
// is missing, the next search starts where this one did.
void read_vertex_line(const char* piece, Reading& reading) {
    AscModel& model = reading.model;
    if (model.vertex_count >= SCRATCH_ENTRIES) {
        ++model.dropped_vertices;
        return;
    }
    float* const columns[AXES] = {reading.scratch.x, reading.scratch.y, reading.scratch.z};
    float* const lows[AXES] = {&model.x_min, &model.y_min, &model.z_min};
    float* const highs[AXES] = {&model.x_max, &model.y_max, &model.z_max};
    const int entry = model.vertex_count;
    const char* search_from = piece + VERTEX_FIELDS_START;
    for (int axis = 0; axis < AXES; ++axis) {
        float value = entry > 0 ? columns[axis][entry - 1] : 0.0f;
        if (const char* text = find_field(search_from, VERTEX_FIELD_LETTERS[axis])) {
            const char* end = text;
            if (read_plain_decimal(text, value, end)) {
                // Digits, a sign and a point are no field letter: searching
                // on from the number's end finds what a search from its
                // start would.
                search_from = end;
            } else {
                read_with_strtof(text, value);
                search_from = text;
            }
        }
        columns[axis][entry] = value;
        widen_bounds(value, *lows[axis], *highs[axis]);
    }
    ++model.vertex_count;
}

// Indices count from the first vertex of their own object. A missing
// field, a token beyond int, or a sum with vertex_base beyond int gives
// NO_VERTEX_INDEX; the face still counts and is simply never drawn. The
// next search starts where the token's reading stopped: white space, a
// sign and digits are no field letter.
void read_face_line(const char* piece, Reading& reading) {
    AscModel& model = reading.model;
    if (model.face_count >= SCRATCH_ENTRIES) {
        ++model.dropped_faces;
        return;
    }
    int* const columns[CORNERS] = {reading.scratch.a, reading.scratch.b, reading.scratch.c};
    const char* search_from = piece + FACE_FIELDS_START;
    for (int corner = 0; corner < CORNERS; ++corner) {
        int index = NO_VERTEX_INDEX;
        if (const char* token = find_field(search_from, FACE_FIELD_LETTERS[corner])) {
            std::int64_t relative = 0;
            if (read_index_token(token, relative, search_from) &&
                fits_in_int(relative + model.vertex_base)) {
                index = static_cast<int>(relative + model.vertex_base);
            }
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
        begin_named_object(reading.model);
    }
}

}  // namespace

void read_asc(std::FILE* file, const ScratchColumns& scratch, AscModel& model) {
    Reading reading{scratch, model};
    char buffer[LINE_BUFFER_SIZE];
    // A read error ends the file like its end does; neither is reported.
    while (std::fgets(buffer, LINE_BUFFER_SIZE, file) != nullptr)
        read_piece(buffer, reading);
}
