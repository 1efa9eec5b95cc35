// The model loader: the ASC reader on small files written by each test,
// the normalisation and assembly of the Mesh, and its behaviour on input
// no exporter would write. Expected values are worked out by hand from
// the fixture text (each case says how), or taken from sscanf's "%f",
// whose reading of a number the reader keeps.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "loader/asc_loader.h"
#include "loader/asc_reader.h"
#include "support/mesh_expectations.h"
#include "support/mesh_promises.h"
#include "support/unit_test_support.h"
#include "util/program.h"

namespace {

using namespace std::string_literals;

// --- Fixtures -------------------------------------------------------------

std::string vertex_line(int number, float x, float y, float z) {
    char line[128];
    std::snprintf(line, sizeof line, "Vertex %d:  X:%.9g     Y:%.9g     Z:%.9g\n", number, x, y, z);
    return line;
}

std::string face_line(int number, int a, int b, int c) {
    char line[128];
    std::snprintf(line, sizeof line, "Face %d:    A:%d B:%d C:%d AB:1 BC:1 CA:0\n", number, a, b,
                  c);
    return line;
}

std::string object_header(const char* name, int vertices, int faces) {
    return std::string("Named object: \"") + name +
           "\"\nTri-mesh, Vertices: " + std::to_string(vertices) +
           "     Faces: " + std::to_string(faces) + "\n";
}

// Corner i of the cube lies at ((i & 1), (i >> 1) & 1, (i >> 2) & 1) * size.
// Every face is wound so that (B - A) x (C - A) points out of the cube
// (checked corner by corner on paper: face 0, corners 0 2 1, has edges
// (0,1,0) and (1,0,0), whose product is (0,0,-1)).
constexpr int CUBE_VERTICES = 8;
constexpr int CUBE_FACES = 12;
constexpr int CUBE_CORNERS[CUBE_FACES][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6},
                                             {0, 1, 4}, {1, 5, 4}, {2, 6, 3}, {3, 6, 7},
                                             {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};

std::string cube_object(const char* name, float size) {
    std::string text = object_header(name, CUBE_VERTICES, CUBE_FACES) + "Vertex list:\n";
    for (int i = 0; i < CUBE_VERTICES; ++i) {
        text += vertex_line(i, (i & 1) * size, ((i >> 1) & 1) * size, ((i >> 2) & 1) * size);
    }
    text += "Face list:\n";
    for (int f = 0; f < CUBE_FACES; ++f) {
        text += face_line(f, CUBE_CORNERS[f][0], CUBE_CORNERS[f][1], CUBE_CORNERS[f][2]);
        text += "Smoothing:  1\n";
    }
    return text;
}

// A small fixed generator, so generated input is the same on every run.
struct Garbage {
    std::uint32_t state;
    std::uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// What the reader alone leaves behind, copied out of the scratch columns.
struct ReadResult {
    AscTally model;
    std::vector<float> x, y, z;
    std::vector<int> a, b, c;
};

ReadResult read_text(const std::string& contents) {
    ReadResult result;
    const std::string path = write_temp_file("model.asc", contents);
    ScratchColumns scratch;
    if (!obtain_scratch(scratch, heap_memory())) {
        ADD_FAILURE() << "no scratch space";
        return result;
    }
    std::FILE* file = std::fopen(path.c_str(), "rt");
    if (file == nullptr) {
        ADD_FAILURE() << "cannot open " << path;
    } else {
        read_asc(file, scratch, result.model);
        std::fclose(file);
    }
    const int vertices = result.model.vertex_count;
    const int faces = result.model.face_count;
    result.x.assign(scratch.x, scratch.x + vertices);
    result.y.assign(scratch.y, scratch.y + vertices);
    result.z.assign(scratch.z, scratch.z + vertices);
    result.a.assign(scratch.a, scratch.a + faces);
    result.b.assign(scratch.b, scratch.b + faces);
    result.c.assign(scratch.c, scratch.c + faces);
    give_back_scratch(scratch, heap_memory());
    return result;
}

void load_text(Mesh& mesh, const std::string& contents) {
    load_model(mesh, write_temp_file("model.asc", contents).c_str());
}

// A Mesh as main holds it before loading.
struct EmptyMesh : Mesh {
    EmptyMesh() { reset(); }
};

void expect_vertex(const Vec3f& v, float x, float y, float z, const std::string& what,
                   float tolerance = 1e-4f) {
    EXPECT_NEAR(v.x, x, tolerance) << what;
    EXPECT_NEAR(v.y, y, tolerance) << what;
    EXPECT_NEAR(v.z, z, tolerance) << what;
}

// What the loader promises for any file whatsoever.
void expect_mesh_sound(const Mesh& mesh) {
    const std::optional<BrokenPromise> broken = first_broken_promise(mesh);
    EXPECT_FALSE(broken.has_value()) << (broken ? describe(*broken) : "");
}

// Table rows name their own tests, and failure messages show them by
// that name (PrintTo beside each row type).
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// --- The reader: the format -----------------------------------------------

TEST(AscReader, KeywordsAreRecognisedInAnyCase) {
    const ReadResult r = read_text(
        "named OBJECT: \"a\"\nvertex 0: x:1 y:2 z:3\nVeRtEx 1: X:4 y:5 Z:6\n"
        "VERTEX 2: X:7 Y:8 Z:9\nface 0: a:0 b:1 c:2\nFaCe 1: A:2 b:1 C:0\n");
    EXPECT_EQ(r.model.object_count, 1);
    ASSERT_EQ(r.model.vertex_count, 3);
    EXPECT_EQ(r.x, (std::vector<float>{1, 4, 7}));
    EXPECT_EQ(r.y, (std::vector<float>{2, 5, 8}));
    EXPECT_EQ(r.z, (std::vector<float>{3, 6, 9}));
    ASSERT_EQ(r.model.face_count, 2);
    EXPECT_EQ(r.a, (std::vector<int>{0, 2}));
    EXPECT_EQ(r.b, (std::vector<int>{1, 1}));
    EXPECT_EQ(r.c, (std::vector<int>{2, 0}));
}

TEST(AscReader, ListHeadersAndOtherLinesAreIgnored) {
    const ReadResult r = read_text(
        "Ambient light color: Red=0.3 Green=0.3 Blue=0.3\nTri-mesh, Vertices: 1 Faces: 1\n"
        "Vertex list:\nvertex LIST:\nVERTEX LIST\nFace list:\nface list\n"
        "Smoothing:  1\n  Vertex 0: X:1 Y:1 Z:1\nMaterial:\"r\"\n");
    EXPECT_EQ(r.model.vertex_count, 0);  // the indented line does not begin with the word
    EXPECT_EQ(r.model.face_count, 0);
    EXPECT_EQ(r.model.object_count, 0);
}

TEST(AscReader, SingleObjectStartsAtTheFirstFace) {
    const ReadResult r = read_text(cube_object("box", 10));
    EXPECT_EQ(r.model.object_count, 1);
    EXPECT_EQ(r.model.object_starts[0], 0);
    EXPECT_EQ(r.model.vertex_base, 0);
    EXPECT_EQ(r.model.vertex_count, CUBE_VERTICES);
    EXPECT_EQ(r.model.face_count, CUBE_FACES);
}

TEST(AscReader, SecondObjectsFacesCountFromItsOwnFirstVertex) {
    const ReadResult r = read_text(cube_object("one", 1) + cube_object("two", 2));
    ASSERT_EQ(r.model.face_count, 2 * CUBE_FACES);
    EXPECT_EQ(r.model.object_count, 2);
    EXPECT_EQ(r.model.object_starts[0], 0);
    EXPECT_EQ(r.model.object_starts[1], CUBE_FACES);
    EXPECT_EQ(r.model.vertex_base, CUBE_VERTICES);
    for (int f = 0; f < CUBE_FACES; ++f) {
        SCOPED_TRACE("face " + std::to_string(f) + " of each object");
        EXPECT_EQ(r.a[f], CUBE_CORNERS[f][0]);
        EXPECT_EQ(r.a[CUBE_FACES + f], CUBE_CORNERS[f][0] + CUBE_VERTICES);
        EXPECT_EQ(r.b[CUBE_FACES + f], CUBE_CORNERS[f][1] + CUBE_VERTICES);
        EXPECT_EQ(r.c[CUBE_FACES + f], CUBE_CORNERS[f][2] + CUBE_VERTICES);
    }
}

TEST(AscReader, FacesBeforeAnyNamedObjectCountFromZero) {
    const ReadResult r = read_text(vertex_line(0, 0, 0, 0) + vertex_line(1, 1, 0, 0) +
                                   vertex_line(2, 0, 1, 0) + face_line(0, 2, 1, 0));
    EXPECT_EQ(r.model.object_count, 0);
    EXPECT_EQ(r.a, std::vector<int>{2});
    EXPECT_EQ(r.b, std::vector<int>{1});
    EXPECT_EQ(r.c, std::vector<int>{0});
}

TEST(AscReader, BoundingBoxTakesEveryVertex) {
    // x: 5, 5, 5 gives min = max = 5; y: -1, 4, 2; z: 0.5, -3, 7.
    const ReadResult r =
        read_text(vertex_line(0, 5, -1, 0.5f) + vertex_line(1, 5, 4, -3) + vertex_line(2, 5, 2, 7));
    EXPECT_EQ(r.model.x_min, 5.0f);
    EXPECT_EQ(r.model.x_max, 5.0f);
    EXPECT_EQ(r.model.y_min, -1.0f);
    EXPECT_EQ(r.model.y_max, 4.0f);
    EXPECT_EQ(r.model.z_min, -3.0f);
    EXPECT_EQ(r.model.z_max, 7.0f);
}

TEST(AscReader, BoundingBoxStartsAt16777215NotAtTheLargestFloat) {
    // Every x is beyond the start value, so x_min never moves from it.
    const ReadResult r = read_text(vertex_line(0, 2e7f, 0, 0) + vertex_line(1, 3e7f, 0, 0));
    EXPECT_EQ(r.model.x_min, 16777215.0f);
    EXPECT_EQ(r.model.x_max, 3e7f);
}

TEST(AscReader, EmptyFileLeavesTheStartingValues) {
    const ReadResult r = read_text("");
    EXPECT_EQ(r.model.vertex_count, 0);
    EXPECT_EQ(r.model.face_count, 0);
    EXPECT_EQ(r.model.object_count, 0);
    EXPECT_EQ(r.model.vertex_base, 0);
    EXPECT_EQ(r.model.x_min, 16777215.0f);
    EXPECT_EQ(r.model.y_min, 16777215.0f);
    EXPECT_EQ(r.model.z_min, 16777215.0f);
    EXPECT_EQ(r.model.x_max, -16777215.0f);
    EXPECT_EQ(r.model.y_max, -16777215.0f);
    EXPECT_EQ(r.model.z_max, -16777215.0f);
}

TEST(AscReader, CrLfLineEndsReadLikeLf) {
    const std::string lf = cube_object("one", 3) + cube_object("two", 5);
    std::string crlf;
    for (char c : lf) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    const ReadResult a = read_text(lf);
    const ReadResult b = read_text(crlf);
    EXPECT_EQ(b.model.vertex_count, a.model.vertex_count);
    EXPECT_EQ(b.model.face_count, a.model.face_count);
    EXPECT_EQ(b.model.object_count, a.model.object_count);
    EXPECT_EQ(b.model.object_starts[1], a.model.object_starts[1]);
    EXPECT_EQ(b.x, a.x);
    EXPECT_EQ(b.y, a.y);
    EXPECT_EQ(b.z, a.z);
    EXPECT_EQ(b.a, a.a);
    EXPECT_EQ(b.b, a.b);
    EXPECT_EQ(b.c, a.c);
    EXPECT_EQ(b.model.x_max, a.model.x_max);
}

// --- The reader: vertex lines ---------------------------------------------

struct VertexLineCase {
    const char* name;
    const char* line;  // read after "Vertex 0: X:10 Y:20 Z:30"
    float x, y, z;
};

void PrintTo(const VertexLineCase& row, std::ostream* os) {
    *os << row.name;
}

// A field that is missing or not a finite number keeps the previous
// vertex's value on its axis; each search starts at the previous field's
// value, or where the previous search started when that letter was absent.
const std::vector<VertexLineCase> VERTEX_LINE_CASES = {
    {"Plain", "Vertex 1: X:1.5 Y:-2 Z:0.25", 1.5f, -2, 0.25f},
    {"SpacesAfterAColon", "Vertex 1: X: 1.5 Y:-2 Z:0.25", 1.5f, -2, 0.25f},
    {"SpacesEverywhere", "Vertex 1:  X:  7  Y:   8 Z:      9", 7, 8, 9},
    {"TextureFieldsIgnored", "Vertex 1: X:1 Y:2 Z:3 U:0.5 V:0.25", 1, 2, 3},
    {"CarriageReturnAtTheEnd", "Vertex 1: X:1 Y:2 Z:3\r", 1, 2, 3},
    {"ExponentsAndALeadingPoint", "Vertex 1: X:1E2 Y:-2.5e-1 Z:.5", 100, -0.25f, 0.5f},
    {"Hexadecimal", "Vertex 1: X:-0x10 Y:2 Z:3", -16, 2, 3},
    {"NoNumber", "Vertex 1: X:abc Y:2 Z:3", 10, 2, 3},
    {"SignPointOrExponentAlone", "Vertex 1: X:- Y:. Z:e5", 10, 20, 30},
    {"BareHexPrefix", "Vertex 1: X:0x Y:-0x Z:0xg", 10, 20, 30},
    {"NotFiniteOrBeyondFloat", "Vertex 1: X:inf Y:nan Z:1e39", 10, 20, 30},
    {"UnderflowIsZero", "Vertex 1: X:1 Y:1e-50 Z:3", 1, 0, 3},
    // The Y of INFINITY is taken for the Y field, whose value "Y:1E-50"
    // then is no number.
    {"YOfInfinityTakenForTheYField", "Vertex 1: X:-INFINITY Y:1e-50 Z:3", 10, 20, 3},
    {"XMissing", "Vertex 1: Y:2 Z:3", 10, 2, 3},
    {"YMissing", "Vertex 1: X:1 Z:3", 1, 20, 3},
    {"ZMissing", "Vertex 1: X:1 Y:2", 1, 2, 30},
    {"NoFields", "Vertex 1:", 10, 20, 30},
    {"KeywordAlone", "Vertex", 10, 20, 30},
    {"NothingAfterTheColon", "Vertex 1: X:", 10, 20, 30},
    // X is found at the very end; Y and Z are searched for only after it.
    {"XLast", "Vertex 1: Y:2 Z:3 X", 10, 20, 30},
    // The word's own X is skipped: the first field X is the one after it.
    {"KeywordsOwnXSkipped", "VertexX:5 Y:6 Z:7", 5, 6, 7},
    // A value may run into the next field: each search starts inside the
    // previous field's text.
    {"ValuesRunIntoTheNextField", "Vertex 1: X:1.5Y:-2Z:.25", 1.5f, -2, 0.25f},
    {"LowerCaseRunTogether", "vertex 1: x:3e1y:4z:5", 30, 4, 5},
};

class VertexLine : public testing::TestWithParam<VertexLineCase> {};

TEST_P(VertexLine, ReadsItsFields) {
    const VertexLineCase& c = GetParam();
    const ReadResult r = read_text(std::string("Vertex 0: X:10 Y:20 Z:30\n") + c.line + "\n");
    ASSERT_EQ(r.model.vertex_count, 2);
    EXPECT_EQ(r.x[1], c.x);
    EXPECT_EQ(r.y[1], c.y);
    EXPECT_EQ(r.z[1], c.z);
}

INSTANTIATE_TEST_SUITE_P(AscReader, VertexLine, testing::ValuesIn(VERTEX_LINE_CASES),
                         case_name<VertexLineCase>);

// --- The reader: coordinates -----------------------------------------------

std::uint32_t bits_of(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Each text is read as X on a line after one whose X is SENTINEL; its Y
// and Z fields must still be found after it. No text holds a Y or a Z.
constexpr float SENTINEL = -12345.5f;

float read_as_x(const std::string& text) {
    const std::string line = "Vertex: X:" + text + "     Y:7     Z:8\n";
    EXPECT_LE(line.size(), 99u) << "must fit in one line piece";
    const ReadResult r = read_text("Vertex: X:-12345.5 Y:0 Z:0\n" + line);
    if (r.model.vertex_count != 2) {
        ADD_FAILURE() << "read " << r.model.vertex_count << " vertices";
        return SENTINEL;
    }
    EXPECT_EQ(r.y[1], 7.0f);
    EXPECT_EQ(r.z[1], 8.0f);
    return r.x[1];
}

// What sscanf's "%f" makes of `text`; where it converts nothing, or
// something that is not finite, the reader keeps the previous value.
float sscanf_or(const std::string& text, float previous) {
    float value = 0.0f;
    return std::sscanf(text.c_str(), "%f", &value) == 1 && std::isfinite(value) ? value : previous;
}

struct CoordinateCase {
    const char* name;
    std::string text;
};

void PrintTo(const CoordinateCase& row, std::ostream* os) {
    *os << row.name;
}

// Texts whose reading sscanf defines; its answer in the "C" locale is the
// expected one.
const std::vector<CoordinateCase> SSCANF_CASES = {
    // What exporters write, and the plainest forms.
    {"ExporterDecimal", "93.043981"},
    {"NegativeDecimal", "-0.640646"},
    {"PlusSign", "+4.174798"},
    {"Zero", "0.000000"},
    {"NegativeZero", "-0.000000"},
    {"Integer", "7"},
    {"TrailingPoint", "5."},
    {"LeadingPoint", ".5"},
    {"SignThenPoint", "-.5"},
    {"PlusThenPoint", "+.5"},
    {"LeadingZeros", "007.250"},
    {"LargestFloat", "3.4028235e38"},
    {"SmallestNormalFloat", "1.17549435e-38"},
    {"TieGoesToEven", "16777217"},
    {"LongTieGoesToEven", "1.000000059604644775390625"},
    {"ManyDigits", "0.12345678901234567890123"},
    // Exponents; without digits an exponent is no part of the number.
    {"Exponent", "1e5"},
    {"UpperCaseExponent", "1E5"},
    {"NegativeExponent", "2.5e-3"},
    {"ExponentAfterAPoint", "-7.e2"},
    {"SignedExponent", ".5E+1"},
    {"ExponentWithoutDigits", "1e"},
    {"ExponentSignWithoutDigits", "1e+"},
    {"ExponentMinusWithoutDigits", "1e-"},
    {"ExponentThenLetter", "1ex"},
    {"ZeroThenExponentMark", "0e"},
    // Hexadecimal after 0x.
    {"Hex", "0x10"},
    {"UpperCaseHex", "0X1P-2"},
    {"HexFraction", "-0X1.8p1"},
    {"HexPointFirst", "0x.8"},
    {"HexDigitsAboveNine", "0xaBc.dEf"},
    {"HexWithPlusSign", "+0x1"},
    {"HexExponentWithoutDigits", "0x1p"},
    {"HexExponentSignWithoutDigits", "0x1p+"},
    {"HexThenLetter", "0x1g"},
    {"HexPointWithoutDigits", "0x."},
    {"HexPointThenLetter", "0x.g"},
    {"NegativeHexPointWithoutDigits", "-0x."},
    // 0x followed by neither a hexadecimal digit nor a point: sscanf
    // converts nothing (strtof would read the 0).
    {"BareHexPrefix", "0x"},
    {"NegativeBareHexPrefix", "-0x"},
    {"UpperCaseBareHexPrefix", "0X"},
    {"HexPrefixThenLetter", "0xg"},
    {"HexPrefixThenColon", "0x:"},
    {"HexPrefixThenExponent", "0xp1"},
    {"HexPrefixThenPlus", "0x+1"},
    {"HexPrefixThenMinus", "0x-1"},
    {"HexPrefixTwice", "0xx1"},
    // An x that is not a prefix ends the number.
    {"TwoZerosBeforeX", "00x1"},
    {"DigitBeforeX", "1x5"},
    // Not finite, or no number at all.
    {"Infinity", "inf"},
    {"NegativeInfinity", "-INF"},
    {"NotANumber", "nan"},
    {"NotANumberWithPayload", "NaN(1)"},
    {"Infinite", "infinite"},
    {"MinusAlone", "-"},
    {"PlusAlone", "+"},
    {"PointAlone", "."},
    {"MinusThenPointAlone", "-."},
    {"PlusThenPointAlone", "+."},
    {"PlusThenMinus", "+-1"},
    {"TwoMinuses", "--1"},
    {"SignThenSpace", "- 1"},
    {"Letters", "abc"},
    {"ExponentAlone", "e5"},
    {"CommaFirst", ",5"},
    // White space before the number (the field's spaces are skipped
    // before), and what ends it.
    {"SpacesBeforePlus", "  +1.5"},
    {"TabBefore", "\t1.25"},
    {"VerticalTabBefore", "\v-2"},
    {"FormFeedBefore", "\f3"},
    {"CarriageReturnBefore", "\r4"},
    {"MixedWhiteSpaceBeforePlus", "\t \t+1.5"},
    {"TwoPoints", "1.5.5"},
    {"CommaAfterDigits", "2,5"},
    {"LettersAfterDigits", "3.25abc"},
    {"PointAfterPoint", "1..2"},
};

class CoordinateText : public testing::TestWithParam<CoordinateCase> {};

TEST_P(CoordinateText, ReadsAsSscanfReadsIt) {
    ASSERT_STREQ(std::localeconv()->decimal_point, ".") << "sscanf must read in the C locale";
    const std::string& text = GetParam().text;
    const float expected = sscanf_or(text, SENTINEL);
    const float x = read_as_x(text);
    EXPECT_EQ(bits_of(x), bits_of(expected)) << x << " where sscanf gives " << expected;
}

INSTANTIATE_TEST_SUITE_P(AscReader, CoordinateText, testing::ValuesIn(SSCANF_CASES),
                         case_name<CoordinateCase>);

struct CoordinateRangeCase {
    const char* name;
    std::string text;
    float x;  // SENTINEL: refused, the previous value kept
};

void PrintTo(const CoordinateRangeCase& row, std::ostream* os) {
    *os << row.name;
}

const float SMALLEST_FLOAT = std::ldexp(1.0f, -149);

// At and beyond the ends of float's range, where sscanf's result is left
// undefined, worked out by hand: a value too large is refused, one too
// small is a zero of its sign, a subnormal is rounded to the nearest
// multiple of 2^-149. The texts reach beyond double's range too, with and
// without an exponent.
const std::vector<CoordinateRangeCase> RANGE_CASES = {
    {"Overflow", "1e39", SENTINEL},
    {"NegativeOverflow", "-1e39", SENTINEL},
    // Beyond the largest float plus half its last unit (3.4028235678e38).
    {"RoundsUpToInfinity", "3.40282357e38", SENTINEL},
    {"OverflowWithoutExponent", "1" + std::string(39, '0'), SENTINEL},
    {"DigitsOutweighANegativeExponent", "1" + std::string(50, '0') + "e-10", SENTINEL},
    {"OverflowBeyondDouble", "1e400", SENTINEL},
    {"HexOverflow", "0x1p128", SENTINEL},
    {"HexOverflowBeyondDouble", "0x1p2000", SENTINEL},
    {"Underflow", "1e-50", 0.0f},
    {"NegativeUnderflow", "-1e-50", -0.0f},
    {"UnderflowWithoutExponent", "0." + std::string(49, '0') + "1", 0.0f},
    {"ANegativeExponentOutweighsTheDigits", "1" + std::string(40, '0') + "e-90", 0.0f},
    {"UnderflowBeyondDouble", "1e-400", 0.0f},
    {"NegativeUnderflowBeyondDouble", "-1e-400", -0.0f},
    {"HexUnderflowBeyondDouble", "-0x1p-2000", -0.0f},
    // 2^-150 lies halfway between 0 and 2^-149: the tie goes to the even 0.
    {"HalfTheSmallestFloat", "0x1p-150", 0.0f},
    // 7e-46 is 0.4995 units of 2^-149, 8e-46 is 0.5709 units.
    {"JustBelowHalfTheSmallestFloat", "7e-46", 0.0f},
    {"JustAboveHalfTheSmallestFloat", "8e-46", SMALLEST_FLOAT},
    // 71362.38 units.
    {"Subnormal", "1e-40", 71362 * SMALLEST_FLOAT},
    // 0x13d2ea5 / 8 = 2598356.625 units, nearest 2598357 (glibc 2.36's
    // sscanf gives 2598356).
    {"HexSubnormal", "0x13d2ea5p-152", 2598357 * SMALLEST_FLOAT},
};

class CoordinateRange : public testing::TestWithParam<CoordinateRangeCase> {};

TEST_P(CoordinateRange, ReadsAsWorkedOut) {
    const CoordinateRangeCase& c = GetParam();
    const float x = read_as_x(c.text);
    EXPECT_EQ(bits_of(x), bits_of(c.x)) << x << " where " << c.x << " is expected";
}

INSTANTIATE_TEST_SUITE_P(AscReader, CoordinateRange, testing::ValuesIn(RANGE_CASES),
                         case_name<CoordinateRangeCase>);

// Switches the process to a locale that writes 1,5 for 1.5, built for the
// test with localedef, as a user's desktop may set it; back to "C" after.
class CommaDecimalLocale {
  public:
    CommaDecimalLocale() {
        const std::string dir = temp_folder();
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return;
        setenv("LOCPATH", dir.c_str(), 1);
        active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~CommaDecimalLocale() {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
    }
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    bool active() const { return active_; }

  private:
    bool active_ = false;
};

TEST(AscReaderCoordinates, AUserLocaleWithADecimalCommaChangesNothing) {
    // The library's keyboard driver sets the user's locale before the
    // model is read. Every form must read as sscanf reads it in the "C"
    // locale, where "2,5" is 2.
    const std::vector<std::string> texts = {"93.043981", "-0.5e1", "1.25E-2",
                                            "0x1.8p1",   "\t7.75", "2,5"};
    std::string file;
    for (const std::string& text : texts)
        file += "Vertex: X:" + text + " Y:0 Z:0\n";
    ReadResult r;
    {
        CommaDecimalLocale locale;
        if (!locale.active())
            GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 (Debian package locales)";
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
        r = read_text(file);
    }
    ASSERT_STREQ(std::localeconv()->decimal_point, ".");
    ASSERT_EQ(r.model.vertex_count, static_cast<int>(texts.size()));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(bits_of(r.x[i]), bits_of(sscanf_or(texts[i], SENTINEL))) << r.x[i];
    }
    EXPECT_EQ(r.x[0], 93.043981f);
    EXPECT_EQ(r.x[1], -5.0f);
    EXPECT_EQ(r.x[3], 3.0f);
    EXPECT_EQ(r.x[5], 2.0f);
}

TEST(AscReader, FirstVertexWithoutNumbersReadsZeroAndKeptValuesEnterTheBox) {
    // Vertex 0 has no readable x: 0. Vertex 1 keeps vertex 0's y (-4) and
    // z (9), and those kept values are what the box sees.
    const ReadResult r =
        read_text("Vertex 0: X:oops Y:-4 Z:9\nVertex 1: X:6 Y:? Z:\nVertex 2: X:2 Y:1 Z:10\n");
    ASSERT_EQ(r.model.vertex_count, 3);
    EXPECT_EQ(r.x, (std::vector<float>{0, 6, 2}));
    EXPECT_EQ(r.y, (std::vector<float>{-4, -4, 1}));
    EXPECT_EQ(r.z, (std::vector<float>{9, 9, 10}));
    EXPECT_EQ(r.model.x_min, 0.0f);
    EXPECT_EQ(r.model.x_max, 6.0f);
}

// --- The reader: face lines -----------------------------------------------

struct FaceLineCase {
    const char* name;
    std::string line;  // read as a face of the second object, vertex_base 3
    int a, b, c;
};

void PrintTo(const FaceLineCase& row, std::ostream* os) {
    *os << row.name;
}

const std::string EIGHTY_ONE_NINES(81, '9');
const std::string LONG_TWO = std::string(80, '0') + "2";  // 81 characters, value 2

// Absolute index = token as atoi reads it + 3; NO_VERTEX_INDEX (-1) where
// the field is missing or the token or the sum does not fit in an int.
// The range check against the vertex count comes later, at assembly.
const std::vector<FaceLineCase> FACE_LINE_CASES = {
    {"Plain", "Face 0: A:0 B:1 C:2 AB:1 BC:1 CA:1", 3, 4, 5},
    {"SpacesAfterColons", "FACE 0: A: 1 B:  2 C:0", 4, 5, 3},
    // No digit: 0, so the index is vertex_base.
    {"NoDigitReadsZero", "face 0: a:x b:-0 c:+2", 3, 3, 5},
    {"DigitsUpToTheFirstOtherCharacter", "Face 0: A:1x B:2.9 C:-", 4, 5, 3},
    {"NegativeYetInsideTheModel", "Face 0: A:-1 B:0 C:1", 2, 3, 4},
    {"NegativeCaughtAtAssembly", "Face 0: A:-7 B:0 C:1", -4, 3, 4},
    {"BeyondInt", "Face 0: A:99999999999 B:1 C:2", -1, 4, 5},
    {"SumsAtTheEndsOfInt", "Face 0: A:2147483647 B:2147483644 C:-2147483648", -1, 2147483647,
     -2147483645},
    {"JustBeyondTheEndsOfInt", "Face 0: A:2147483648 B:-2147483649 C:0", -1, -1, 3},
    {"LongTokenReadWhole", "Face 0: A:0 B:1 C:" + LONG_TWO, 3, 4, 5},
    {"LongTokenBeyondInt", "Face 0: A:0 B:1 C:" + EIGHTY_ONE_NINES, 3, 4, -1},
    {"BMissing", "Face 0: A:0 C:2", 3, -1, 5},
    {"AMissing", "Face 0: B:1 C:2", -1, 4, 5},
    {"NoFields", "Face 0:", -1, -1, -1},
    {"KeywordAlone", "Face", -1, -1, -1},
    // A is found at the very end with an empty token (0); B and C are
    // searched for only after it.
    {"ALast", "Face 0: B:1 C:2 A", 3, -1, -1},
    // atoi skips the tab; the CR ends C.
    {"TabSkippedCarriageReturnEnds", "Face 0: A:\t1 B:2 C:0\r", 4, 5, 3},
    {"TokenIsATabAlone", "Face 0: A:\t 5 B:1 C:2", 3, 4, 5},
    {"BAndCFoundInsideAsToken", "Face 0: A:1B:2C:0", 4, 5, 3},
};

class FaceLine : public testing::TestWithParam<FaceLineCase> {};

TEST_P(FaceLine, ReadsItsIndices) {
    const FaceLineCase& c = GetParam();
    ASSERT_LE(c.line.size(), 99u) << "must fit in one line piece";
    const ReadResult r =
        read_text("Named object: \"one\"\n" + vertex_line(0, 0, 0, 0) + vertex_line(1, 1, 0, 0) +
                  vertex_line(2, 0, 1, 0) + "Named object: \"two\"\n" + c.line + "\n");
    ASSERT_EQ(r.model.vertex_base, 3);
    ASSERT_EQ(r.model.face_count, 1);
    EXPECT_EQ(r.a[0], c.a);
    EXPECT_EQ(r.b[0], c.b);
    EXPECT_EQ(r.c[0], c.c);
}

INSTANTIATE_TEST_SUITE_P(AscReader, FaceLine, testing::ValuesIn(FACE_LINE_CASES),
                         case_name<FaceLineCase>);

// --- The reader: line pieces and bytes ------------------------------------

TEST(AscReader, LongLinesArriveAsPiecesOfNinetyNineCharacters) {
    // 99 filler characters fill the first piece; the rest of the physical
    // line is a piece of its own and is read as a vertex line.
    const ReadResult split = read_text(std::string(99, '#') + "Vertex 0: X:7 Y:8 Z:9\n");
    ASSERT_EQ(split.model.vertex_count, 1);
    EXPECT_EQ(split.x[0], 7.0f);
    EXPECT_EQ(split.z[0], 9.0f);

    // Z lies beyond the first piece: the search stops at the piece's end,
    // z reads 0 (the first vertex), and the piece " Z:3" is ignored.
    std::string line = "Vertex 0: X:1 Y:2";
    line += std::string(99 - line.size(), ' ') + " Z:3\n";
    const ReadResult cut = read_text(line);
    ASSERT_EQ(cut.model.vertex_count, 1);
    EXPECT_EQ(cut.x[0], 1.0f);
    EXPECT_EQ(cut.y[0], 2.0f);
    EXPECT_EQ(cut.z[0], 0.0f);

    const ReadResult garbage = read_text(std::string(1000, 'q') + "\n");
    EXPECT_EQ(garbage.model.vertex_count, 0);
}

TEST(AscReader, ANulByteEndsItsLinePiece) {
    const std::string text =
        "Vertex 0: X:1\0 Y:2 Z:3\n"s + "\0Vertex 1: X:4 Y:5 Z:6\n"s + "Vertex 2: X:7 Y:8 Z:9\n";
    const ReadResult r = read_text(text);
    // Vertex 0 loses Y and Z (0 on the first vertex); the line that begins
    // with a NUL is empty; vertex 2 reads normally.
    ASSERT_EQ(r.model.vertex_count, 2);
    EXPECT_EQ(r.x, (std::vector<float>{1, 7}));
    EXPECT_EQ(r.y, (std::vector<float>{0, 8}));
    EXPECT_EQ(r.z, (std::vector<float>{0, 9}));
}

// --- The reader: limits ---------------------------------------------------

TEST(AscReaderLimits, VerticesBeyondTheColumnsAreDroppedAndReadingGoesOn) {
    // Vertex i has x = i; the last one kept is 99999, the one after is not
    // stored and does not widen the box. The face and the named object
    // after it are still read.
    std::string text;
    for (int i = 0; i <= SCRATCH_ENTRIES; ++i)
        text += "Vertex: X:" + std::to_string(i) + "\n";
    text += "Face 0: A:0 B:1 C:2\nNamed object: \"late\"\n";
    const ReadResult r = read_text(text);
    EXPECT_EQ(r.model.vertex_count, SCRATCH_ENTRIES);
    EXPECT_EQ(r.model.dropped_vertices, 1);
    EXPECT_EQ(r.x.back(), 99999.0f);
    EXPECT_EQ(r.model.x_max, 99999.0f);
    EXPECT_EQ(r.model.face_count, 1);
    EXPECT_EQ(r.model.object_count, 1);
    EXPECT_EQ(r.model.vertex_base, SCRATCH_ENTRIES);
}

TEST(AscReaderLimits, FacesBeyondTheColumnsAreDroppedAndReadingGoesOn) {
    std::string text;
    for (int i = 0; i < SCRATCH_ENTRIES + 2; ++i)
        text += "Face: A:" + std::to_string(i) + "\n";
    text += "Vertex 0: X:1 Y:2 Z:3\n";
    const ReadResult r = read_text(text);
    EXPECT_EQ(r.model.face_count, SCRATCH_ENTRIES);
    EXPECT_EQ(r.model.dropped_faces, 2);
    EXPECT_EQ(r.a.back(), 99999);
    EXPECT_EQ(r.model.vertex_count, 1);
}

TEST(AscReaderLimits, ObjectsBeyondTheTableStillMoveTheVertexBase) {
    // Object k holds vertex k and face k, whose index 0 means vertex k.
    constexpr int OBJECTS = OBJECT_STARTS_CAPACITY + 2;
    std::string text;
    for (int k = 0; k < OBJECTS; ++k) {
        text += "Named object: \"o\"\n" + vertex_line(0, static_cast<float>(k), 0, 0) +
                face_line(0, 0, 0, 0);
    }
    const ReadResult r = read_text(text);
    EXPECT_EQ(r.model.object_count, OBJECT_STARTS_CAPACITY);
    EXPECT_EQ(r.model.unrecorded_objects, 2);
    EXPECT_EQ(r.model.object_starts[OBJECT_STARTS_CAPACITY - 1], OBJECT_STARTS_CAPACITY - 1);
    EXPECT_EQ(r.model.vertex_base, OBJECTS - 1);
    ASSERT_EQ(r.model.face_count, OBJECTS);
    for (int k = 0; k < OBJECTS; ++k)
        EXPECT_EQ(r.a[k], k) << "face " << k;
}

// --- Assembly: normalisation ----------------------------------------------

TEST(MeshAssembly, SegmentIsCentredAndScaledToDiagonal500) {
    // x from -1 to 3: cx = (3 + -1) * -0.5 = -1, diagonal 4, s = 500 / 4 =
    // 125; x = (-1 + -1) * 125 = -250 and (-1 + 3) * 125 = 250.
    EmptyMesh mesh;
    load_text(mesh, vertex_line(0, -1, 0, 0) + vertex_line(1, 3, 0, 0));
    ASSERT_EQ(mesh.vertex_count, 2);
    expect_vertex(mesh.vertices[0], -250, 0, 0, "first", 0);
    expect_vertex(mesh.vertices[1], 250, 0, 0, "second", 0);
}

TEST(MeshAssembly, CubeIsCentredWithHalfSize500OverTwoRootThree) {
    // A cube of side a has diagonal a sqrt(3); scaled to 500 its half side
    // is 500 / (2 sqrt(3)) = 144.3375673.
    EmptyMesh mesh;
    load_text(mesh, cube_object("box", 10));
    ASSERT_EQ(mesh.vertex_count, CUBE_VERTICES);
    ASSERT_EQ(mesh.face_count, CUBE_FACES);
    const float h = 144.3375673f;
    for (int i = 0; i < CUBE_VERTICES; ++i) {
        expect_vertex(mesh.vertices[i], (i & 1) ? h : -h, ((i >> 1) & 1) ? h : -h,
                      ((i >> 2) & 1) ? h : -h, "corner " + std::to_string(i));
    }
    // The fixture is wound outwards: faces 0 and 1 lie in z = 0, faces 4
    // and 5 in y = 0, faces 10 and 11 in x = 1.
    expect_vertex(mesh.faces[0].normal, 0, 0, -1, "face 0", 0);
    expect_vertex(mesh.faces[5].normal, 0, -1, 0, "face 5", 0);
    expect_vertex(mesh.faces[11].normal, 1, 0, 0, "face 11", 0);
    // Corner 0 is used by one face of each of its three sides: the sum
    // (-1,-1,-1) normalised; corner 7 likewise, outwards.
    const float r = 0.57735027f;  // 1 / sqrt(3)
    expect_vertex(mesh.vertex_normals[0], -r, -r, -r, "corner 0", 1e-6f);
    expect_vertex(mesh.vertex_normals[7], r, r, r, "corner 7", 1e-6f);
}

TEST(MeshAssembly, ZeroDiagonalPutsEveryVertexAtTheOrigin) {
    // One vertex, or all equal: the box has no extent, every vertex is its
    // centre and lands on (0, 0, 0); the face is degenerate.
    const std::map<std::string, std::string> files = {
        {"one vertex", vertex_line(0, 5, 5, 5)},
        {"three equal vertices", vertex_line(0, 1, -2, 3) + vertex_line(1, 1, -2, 3) +
                                     vertex_line(2, 1, -2, 3) + face_line(0, 0, 1, 2)},
    };
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        EmptyMesh mesh;
        load_text(mesh, file);
        expect_mesh_sound(mesh);
        for (int i = 0; i < mesh.vertex_count; ++i) {
            expect_vertex(mesh.vertices[i], 0, 0, 0, "vertex " + std::to_string(i), 0);
            expect_vertex(mesh.vertex_normals[i], 0, 0, 0, "normal " + std::to_string(i), 0);
        }
        for (int k = 0; k < mesh.face_count; ++k)
            expect_vertex(mesh.faces[k].normal, 0, 0, 0, "face " + std::to_string(k), 0);
    }
}

TEST(MeshAssembly, DiagonalBeyondFloatStillScalesTo500) {
    // A cube from -3e38 to 3e38: its side overflows float, yet the result
    // is the same centred cube of half side 144.3375673 as any other.
    EmptyMesh mesh;
    load_text(mesh, "Vertex 0: X:-3e38 Y:-3e38 Z:-3e38\nVertex 1: X:3e38 Y:3e38 Z:3e38\n");
    ASSERT_EQ(mesh.vertex_count, 2);
    expect_vertex(mesh.vertices[0], -144.3375673f, -144.3375673f, -144.3375673f, "low");
    expect_vertex(mesh.vertices[1], 144.3375673f, 144.3375673f, 144.3375673f, "high");
}

TEST(MeshAssembly, DiagonalWhoseFloatSquareVanishesStillScalesTo500) {
    // 1e-40 is a subnormal float (71362 units of 2^-149) whose square is 0
    // in float. The centre is then exactly 35681 units, so the two ends sit
    // at -250 and 250.
    EmptyMesh mesh;
    load_text(mesh, "Vertex 0: X:0 Y:0 Z:0\nVertex 1: X:1e-40 Y:0 Z:0\n");
    ASSERT_EQ(mesh.vertex_count, 2);
    expect_vertex(mesh.vertices[0], -250, 0, 0, "low", 1e-3f);
    expect_vertex(mesh.vertices[1], 250, 0, 0, "high", 1e-3f);
}

TEST(MeshAssembly, FileWithoutVerticesHasNothingToScale) {
    EmptyMesh mesh;
    load_text(mesh, "Named object: \"x\"\nFace 0: A:0 B:1 C:2\n");
    expect_mesh_sound(mesh);
    EXPECT_EQ(mesh.vertex_count, 0);
    EXPECT_EQ(mesh.vertices, nullptr);
    ASSERT_EQ(mesh.face_count, 1);
    EXPECT_FALSE(face_is_usable(mesh.faces[0], mesh.vertex_count));
    expect_vertex(mesh.faces[0].normal, 0, 0, 0, "face", 0);
}

TEST(MeshAssembly, EmptyFileGivesAnEmptyMeshWithoutMaterials) {
    EmptyMesh mesh;
    load_text(mesh, "");
    expect_no_geometry(mesh);
    EXPECT_EQ(mesh.material_count, 0);
}

// --- Assembly: objects and materials --------------------------------------

TEST(MeshAssembly, EachObjectGetsTheDefaultMaterialAndItsFacesItsIndex) {
    EmptyMesh mesh;
    for (int i = 1; i < 3; ++i)
        mesh.materials[i] = MeshMaterial{42, 42, 42, 42};
    const MeshMaterial defaults = mesh.materials[0];
    load_text(mesh, cube_object("one", 1) + cube_object("two", 1));
    EXPECT_EQ(mesh.material_count, 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("material " + std::to_string(i));
        EXPECT_EQ(mesh.materials[i].color, defaults.color);
        EXPECT_EQ(mesh.materials[i].texture, defaults.texture);
        EXPECT_EQ(mesh.materials[i].opacity, defaults.opacity);
        EXPECT_EQ(mesh.materials[i].flags, defaults.flags);
    }
    EXPECT_EQ(mesh.materials[2].color, 42);  // beyond the objects: untouched
    for (int k = 0; k < 2 * CUBE_FACES; ++k) {
        EXPECT_EQ(mesh.faces[k].material, k < CUBE_FACES ? 0 : 1) << "face " << k;
    }
}

TEST(MeshAssembly, ObjectsWithoutFacesAreStepPastOneFacePerFace) {
    // Objects: "tri" (face 0), then "light", "camera" and "body" all begin
    // at face 1, so object_starts = (0, 1, 1, 1). j moves one step per face
    // at most: face 1 gets 1, face 2 gets 2, faces 3 and 4 get 3.
    std::string text = object_header("tri", 3, 1) + vertex_line(0, 0, 0, 0) +
                       vertex_line(1, 1, 0, 0) + vertex_line(2, 0, 1, 0) + face_line(0, 0, 1, 2);
    text += "Named object: \"light\"\nDirect light\nNamed object: \"camera\"\nCamera\n";
    text += object_header("body", 3, 4) + vertex_line(0, 0, 0, 1) + vertex_line(1, 1, 0, 1) +
            vertex_line(2, 0, 1, 1);
    for (int f = 0; f < 4; ++f)
        text += face_line(f, 0, 1, 2);
    EmptyMesh mesh;
    load_text(mesh, text);
    EXPECT_EQ(mesh.material_count, 4);
    ASSERT_EQ(mesh.face_count, 5);
    const int expected[5] = {0, 1, 2, 3, 3};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(mesh.faces[k].material, expected[k]) << "face " << k;
    EXPECT_EQ(mesh.faces[4].v[0], 3);  // "body" counts from its own first vertex
}

TEST(MeshAssembly, NoNamedObjectGivesNoMaterialsAndMaterialZero) {
    EmptyMesh mesh;
    load_text(mesh, vertex_line(0, 0, 0, 0) + vertex_line(1, 1, 0, 0) + vertex_line(2, 0, 1, 0) +
                        face_line(0, 0, 1, 2) + face_line(1, 2, 1, 0));
    EXPECT_EQ(mesh.material_count, 0);
    ASSERT_EQ(mesh.face_count, 2);
    EXPECT_EQ(mesh.faces[0].material, 0);
    EXPECT_EQ(mesh.faces[1].material, 0);
}

TEST(MeshAssembly, FacesOfUnrecordedObjectsStayWithTheLastRecordedOne) {
    // 257 objects of one triangle each: the first 255 get materials 0 ..
    // 254, the last two objects' faces 254 as well; all faces stay usable
    // because the vertex base kept moving.
    constexpr int OBJECTS = OBJECT_STARTS_CAPACITY + 2;
    std::string text;
    for (int k = 0; k < OBJECTS; ++k) {
        text += "Named object: \"o\"\n" + vertex_line(0, static_cast<float>(k), 0, 0) +
                vertex_line(1, static_cast<float>(k) + 1, 0, 0) +
                vertex_line(2, static_cast<float>(k), 1, 0) + face_line(0, 0, 1, 2);
    }
    EmptyMesh mesh;
    // Signed by the program the loader runs in, whichever front end it is.
    set_program_name("front-end");
    testing::internal::CaptureStderr();
    load_text(mesh, text);
    const std::string message = testing::internal::GetCapturedStderr();
    set_program_name(nullptr);
    EXPECT_EQ(message.rfind("front-end: model cut to", 0), 0U) << message;
    expect_mesh_sound(mesh);
    EXPECT_EQ(mesh.material_count, OBJECT_STARTS_CAPACITY);
    ASSERT_EQ(mesh.face_count, OBJECTS);
    for (int k = 0; k < OBJECTS; ++k) {
        EXPECT_EQ(mesh.faces[k].material, k < OBJECT_STARTS_CAPACITY ? k : 254) << "face " << k;
        EXPECT_EQ(mesh.faces[k].v[0], 3 * k) << "face " << k;
        EXPECT_TRUE(face_is_usable(mesh.faces[k], mesh.vertex_count)) << "face " << k;
    }
}

// --- Assembly: faces that name no vertex ----------------------------------

struct BadFaceCase {
    const char* name;
    const char* fields;  // of face 1, in the second object (vertex_base 3)
    int a, b, c;         // what the face keeps
};

void PrintTo(const BadFaceCase& row, std::ostream* os) {
    *os << row.name;
}

// Vertices 0 .. 5 exist. A stored index outside 0 .. 5 becomes -1.
const std::vector<BadFaceCase> BAD_FACE_CASES = {
    // 3 + 3 = 6, one too far.
    {"OneBeyondTheLastVertex", "A:0 B:1 C:3", 3, 4, NO_VERTEX_INDEX},
    {"WellBeyondTheLastVertex", "A:0 B:1 C:99997", 3, 4, NO_VERTEX_INDEX},
    // -4 + 3 < 0.
    {"BeforeTheFirstVertex", "A:-4 B:1 C:2", NO_VERTEX_INDEX, 4, 5},
    {"BeyondInt", "A:0 B:1 C:99999999999", 3, 4, NO_VERTEX_INDEX},
    {"SumBeyondInt", "A:0 B:2147483647 C:2", 3, NO_VERTEX_INDEX, 5},
    {"CMissing", "A:0 B:1", 3, 4, NO_VERTEX_INDEX},
    {"AllMissing", "", NO_VERTEX_INDEX, NO_VERTEX_INDEX, NO_VERTEX_INDEX},
};

class FaceNamingNoVertex : public testing::TestWithParam<BadFaceCase> {};

TEST_P(FaceNamingNoVertex, IsNeverUsedAndTheOthersLoad) {
    const BadFaceCase& c = GetParam();
    // Object one: a triangle in z = 0, face 0 normal (0,0,1). Object two: a
    // triangle in z = 1 with face 1 (bad) and face 2 (good, normal (0,0,1)).
    const std::string text =
        object_header("one", 3, 1) + vertex_line(0, 0, 0, 0) + vertex_line(1, 1, 0, 0) +
        vertex_line(2, 0, 1, 0) + face_line(0, 0, 1, 2) + object_header("two", 3, 2) +
        vertex_line(0, 0, 0, 1) + vertex_line(1, 1, 0, 1) + vertex_line(2, 0, 1, 1) +
        "Face 1: " + c.fields + "\n" + face_line(2, 0, 1, 2);
    EmptyMesh mesh;
    load_text(mesh, text);
    expect_mesh_sound(mesh);
    ASSERT_EQ(mesh.face_count, 3);
    const MeshFace& bad = mesh.faces[1];
    EXPECT_EQ(bad.v[0], c.a);
    EXPECT_EQ(bad.v[1], c.b);
    EXPECT_EQ(bad.v[2], c.c);
    EXPECT_FALSE(face_is_usable(bad, mesh.vertex_count));
    EXPECT_EQ(bad.material, 1);
    expect_vertex(bad.normal, 0, 0, 0, "bad face", 0);
    EXPECT_EQ(mesh.faces[2].material, 1);
    expect_vertex(mesh.faces[0].normal, 0, 0, 1, "face 0", 0);
    expect_vertex(mesh.faces[2].normal, 0, 0, 1, "face 2", 0);
    // Were the bad face counted, its zero normal would still not change
    // these; a wrong index would have read or written out of bounds.
    for (int i = 0; i < 6; ++i)
        expect_vertex(mesh.vertex_normals[i], 0, 0, 1, "vertex " + std::to_string(i), 0);
}

INSTANTIATE_TEST_SUITE_P(MeshAssembly, FaceNamingNoVertex, testing::ValuesIn(BAD_FACE_CASES),
                         case_name<BadFaceCase>);

TEST(MeshAssembly, FacesPointingAtDroppedVerticesAreNeverUsed) {
    // 100001 vertices: vertex 100000 is dropped, so face 1, which names
    // it, is unusable; face 0 names kept ones.
    std::string text;
    for (int i = 0; i <= SCRATCH_ENTRIES; ++i) {
        text += "Vertex: X:" + std::to_string(i % 2) + " Y:" + std::to_string(i % 3) + " Z:0\n";
    }
    text += face_line(0, 0, 1, 2) + face_line(1, 99998, 99999, 100000);
    EmptyMesh mesh;
    testing::internal::CaptureStderr();
    load_text(mesh, text);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("model cut to"), std::string::npos) << message;
    EXPECT_EQ(mesh.vertex_count, SCRATCH_ENTRIES);
    ASSERT_EQ(mesh.face_count, 2);
    EXPECT_TRUE(face_is_usable(mesh.faces[0], mesh.vertex_count));
    EXPECT_FALSE(face_is_usable(mesh.faces[1], mesh.vertex_count));
    EXPECT_EQ(mesh.faces[1].v[2], NO_VERTEX_INDEX);
    EXPECT_EQ(mesh.faces[1].v[1], 99999);
}

// --- Any bytes at all -----------------------------------------------------

std::string random_bytes(std::uint32_t seed, std::size_t size) {
    Garbage g{seed};
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(g.next() & 0xFF);
    return bytes;
}

// The format's own words and awkward values in random order: every branch
// of the reader in combinations no exporter writes.
std::string random_words(std::uint32_t seed, int count) {
    const std::vector<std::string> words = {"Vertex ",
                                            "Face ",
                                            "Named object: ",
                                            "Vertex list:",
                                            "Face list:",
                                            "X:",
                                            "Y:",
                                            "Z:",
                                            "A:",
                                            "B:",
                                            "C:",
                                            "-",
                                            "+",
                                            "1",
                                            "7",
                                            "0.5",
                                            "99999999999",
                                            "-2147483648",
                                            "1e39",
                                            "1e-40",
                                            "1e-400",
                                            "0x",
                                            "-0x1.8p3",
                                            "nan",
                                            "inf",
                                            " ",
                                            " ",
                                            "\n",
                                            "\n",
                                            "\r\n",
                                            "\t",
                                            "\0"s,
                                            "vertex 3: x:"};
    Garbage g{seed};
    std::string text;
    for (int i = 0; i < count; ++i)
        text += words[g.next() % words.size()];
    return text;
}

TEST(AnyInput, GarbageLoadsIntoASoundMesh) {
    std::string all_bytes;
    for (int b = 0; b < 256; ++b)
        all_bytes += static_cast<char>(b);
    const std::map<std::string, std::string> inputs = {
        {"random bytes", random_bytes(1, 65536)},
        {"random words, seed 2", random_words(2, 20000)},
        {"random words, seed 3", random_words(3, 20000)},
        {"NUL bytes", std::string(5000, '\0')},
        {"every byte value, twice", all_bytes + "\n" + all_bytes},
    };
    for (const auto& [name, input] : inputs) {
        SCOPED_TRACE(name);
        EmptyMesh mesh;
        testing::internal::CaptureStderr();
        load_text(mesh, input);
        testing::internal::GetCapturedStderr();
        expect_mesh_sound(mesh);
    }
}

// --- Memory ---------------------------------------------------------------

// A LoaderMemory that fails one chosen request and records the order in
// which blocks come and go (block ids are request numbers).
struct AllocationLog {
    int fail_at = -1;
    int requests = 0;
    std::map<void*, int> held;
    std::vector<int> given_back;
};
AllocationLog allocation_log;

void* logged_obtain(std::size_t bytes) {
    const int id = allocation_log.requests++;
    if (id == allocation_log.fail_at)
        return nullptr;
    void* block = std::malloc(bytes);
    allocation_log.held[block] = id;
    return block;
}

void logged_give_back(void* block) {
    auto it = allocation_log.held.find(block);
    if (it == allocation_log.held.end()) {
        ADD_FAILURE() << "gave back a block it never obtained";
        return;
    }
    allocation_log.given_back.push_back(it->second);
    allocation_log.held.erase(it);
    std::free(block);
}

const LoaderMemory LOGGED_MEMORY{logged_obtain, logged_give_back};

void start_log(int fail_at) {
    allocation_log = AllocationLog{fail_at, 0, {}, {}};
}

const std::string TRIANGLE = "Named object: \"t\"\n" + vertex_line(0, 0, 0, 0) +
                             vertex_line(1, 1, 0, 0) + vertex_line(2, 0, 1, 0) +
                             face_line(0, 0, 1, 2);

TEST(LoaderAllocation, ScratchIsGivenBackInOrderAndTheMeshKeepsItsArrays) {
    start_log(-1);
    EmptyMesh mesh;
    load_model(mesh, write_temp_file("t.asc", TRIANGLE).c_str(), LOGGED_MEMORY);
    // Requests 0 .. 5 are the columns x, y, z, a, b, c; 6 .. 8 the vertices,
    // vertex normals and faces, which now belong to the Mesh.
    EXPECT_EQ(allocation_log.requests, 9);
    EXPECT_EQ(allocation_log.given_back, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(allocation_log.held.size(), 3u);
    EXPECT_EQ(mesh.vertex_count, 3);
    EXPECT_EQ(allocation_log.held.count(mesh.vertices), 1u);
    EXPECT_EQ(allocation_log.held.count(mesh.faces), 1u);
}

TEST(LoaderAllocation, MissingScratchLeavesTheMeshEmptyAndTheFileUnopened) {
    for (int fail_at = 0; fail_at < 6; ++fail_at) {
        SCOPED_TRACE("request " + std::to_string(fail_at) + " fails");
        start_log(fail_at);
        EmptyMesh mesh;
        // The path does not exist: opening it would end this process.
        load_model(mesh, "/nonexistent/shiprain/model.asc", LOGGED_MEMORY);
        // All six were requested; the five obtained went back in order.
        EXPECT_EQ(allocation_log.requests, 6);
        std::vector<int> expected;
        for (int id = 0; id < 6; ++id) {
            if (id != fail_at)
                expected.push_back(id);
        }
        EXPECT_EQ(allocation_log.given_back, expected);
        EXPECT_TRUE(allocation_log.held.empty());
        expect_no_geometry(mesh);
        EXPECT_EQ(mesh.material_count, 1);
    }
}

TEST(LoaderAllocation, MissingMeshArrayLeavesTheMeshEmptyAndSaysSo) {
    for (int fail_at = 6; fail_at < 9; ++fail_at) {
        SCOPED_TRACE("request " + std::to_string(fail_at) + " fails");
        start_log(fail_at);
        EmptyMesh mesh;
        testing::internal::CaptureStderr();
        load_model(mesh, write_temp_file("t.asc", TRIANGLE).c_str(), LOGGED_MEMORY);
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_NE(message.find("cannot allocate the model's mesh arrays"), std::string::npos)
            << message;
        // Nothing kept, nothing lost.
        EXPECT_TRUE(allocation_log.held.empty());
        EXPECT_EQ(allocation_log.given_back.size(), 8u);
        expect_no_geometry(mesh);
    }
}

// --- Entry points ---------------------------------------------------------

TEST(LoadModel, MissingFileEndsTheProcessWithStatusMinusTwo) {
    const std::string expected =
        std::string("^Impossible d'ouvrir le fichier en lecture: ") + std::strerror(ENOENT) + "\n$";
    EXPECT_EXIT(
        {
            EmptyMesh mesh;
            load_model(mesh, "/nonexistent/shiprain/shipB.asc");
        },
        testing::ExitedWithCode(254), expected);
}

// A path that is no regular file is refused as a file that cannot be
// opened; a FIFO must not block while waiting for a writer that never
// comes, so the child gives up by SIGALRM after a few seconds.
struct SpecialModelCase {
    const char* name;
    bool (*make)(const std::string& path);
    int error;
};

bool make_directory(const std::string& path) {
    return mkdir(path.c_str(), 0700) == 0;
}
bool make_fifo(const std::string& path) {
    return mkfifo(path.c_str(), 0600) == 0;
}
bool make_socket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;  // a socket's path has room for 107 bytes only
        return false;
    }
    std::strcpy(address.sun_path, path.c_str());
    const int socket_fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = socket_fd >= 0 &&
                       bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (socket_fd >= 0)
        close(socket_fd);  // the socket file stays behind
    return bound;
}
bool make_device_link(const std::string& path) {
    return symlink("/dev/null", path.c_str()) == 0;
}

void PrintTo(const SpecialModelCase& model, std::ostream* out) {
    *out << model.name;
}

class SpecialModelFile : public ::testing::TestWithParam<SpecialModelCase> {};

// Status -2 and the perror line, as for a missing file.
TEST_P(SpecialModelFile, IsRefusedWithoutBlocking) {
    constexpr unsigned BLOCKED_SECONDS = 5;
    const std::string path = temp_folder() + "/shipB.asc";
    ASSERT_TRUE(GetParam().make(path)) << path << ": " << std::strerror(errno);
    const std::string expected = std::string("^Impossible d'ouvrir le fichier en lecture: ") +
                                 std::strerror(GetParam().error) + "\n$";
    EXPECT_EXIT(
        {
            alarm(BLOCKED_SECONDS);
            EmptyMesh mesh;
            load_model(mesh, path.c_str());
        },
        testing::ExitedWithCode(254), expected);
}

INSTANTIATE_TEST_SUITE_P(LoadModel, SpecialModelFile,
                         ::testing::Values(SpecialModelCase{"directory", make_directory, EISDIR},
                                           SpecialModelCase{"fifo", make_fifo, ENXIO},
                                           SpecialModelCase{"socket", make_socket, ENXIO},
                                           SpecialModelCase{"device", make_device_link, ENXIO}),
                         [](const ::testing::TestParamInfo<SpecialModelCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(LoadModel, AStreamLoadsLikeAFile) {
    const std::string text = cube_object("one", 2) + cube_object("two", 3);
    EmptyMesh from_file;
    load_text(from_file, text);
    EmptyMesh from_stream;
    std::FILE* stream = std::fopen(write_temp_file("s.asc", text).c_str(), "rt");
    ASSERT_NE(stream, nullptr);
    load_model_from_stream(from_stream, stream);
    std::fclose(stream);
    ASSERT_EQ(from_stream.vertex_count, from_file.vertex_count);
    ASSERT_EQ(from_stream.face_count, from_file.face_count);
    EXPECT_EQ(from_stream.material_count, 2);
    for (int i = 0; i < from_file.vertex_count; ++i) {
        SCOPED_TRACE("vertex " + std::to_string(i));
        EXPECT_EQ(from_stream.vertices[i].x, from_file.vertices[i].x);
        EXPECT_EQ(from_stream.vertices[i].y, from_file.vertices[i].y);
        EXPECT_EQ(from_stream.vertices[i].z, from_file.vertices[i].z);
    }
    for (int k = 0; k < from_file.face_count; ++k) {
        SCOPED_TRACE("face " + std::to_string(k));
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(from_stream.faces[k].v[j], from_file.faces[k].v[j]);
        EXPECT_EQ(from_stream.faces[k].material, from_file.faces[k].material);
        EXPECT_EQ(from_stream.faces[k].normal.z, from_file.faces[k].normal.z);
    }
}

}  // namespace
