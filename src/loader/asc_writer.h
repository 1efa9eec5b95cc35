// Writing the 3D Studio ASCII layout the demo reads, in the spacing of a
// 3D Studio export: the one writer of the format, for the bundled ship's
// generator, the converter and the models the tests and benchmarks make.
// Standard library only; every line it writes arrives whole in one of the
// reader's pieces.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// How coordinates are written.
enum class CoordinateDigits {
    six_decimals,  // printf's %.6f, as 3D Studio writes them
    shortest,      // the shortest text that reads back as the same float
};

class AscWriter {
  public:
    AscWriter(std::FILE* out, CoordinateDigits digits);

    // The light line an export opens with, and a blank line.
    void ambient_light();
    // "Named object:" with safe_object_name of `name`, the counts and the
    // vertex list's header.
    void begin_object(const std::string& name, std::size_t vertex_count, std::size_t face_count);
    // Vertex `index` of the object. With shortest digits the values are
    // floats in double's clothing.
    void vertex(std::size_t index, double x, double y, double z);
    // The face list's header.
    void begin_faces();
    // Face `index` of the object, its corners counted from the object's
    // first vertex, every edge visible.
    void face(std::size_t index, long long a, long long b, long long c);
    // The smoothing group line 3D Studio writes after each face.
    void smoothing_group();
    // The blank line after an object.
    void end_object();

    // False once the stream reports an error.
    bool ok() const;

  private:
    void end_line();

    std::FILE* out_;
    CoordinateDigits digits_;
    std::size_t objects_ = 0;
    std::string line_;
};

// The name as written between the quotes of a "Named object:" line:
// printable ASCII without the quote, at most 40 characters; each other
// byte or UTF-8 sequence becomes one '_'. An empty name becomes "Object n"
// with `ordinal` (counted from 1) as n.
std::string safe_object_name(const std::string& name, std::size_t ordinal);

// The shortest decimal text that reads back as exactly `value`; values
// below the smallest normal float are written as 0. `value` is finite.
std::string coordinate_text(float value);
