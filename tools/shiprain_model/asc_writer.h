// Writing a converted model in the 3D Studio ASCII layout the demo reads.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "converted_model.h"

// The name as written between the quotes of a "Named object:" line:
// printable ASCII without the quote, at most 40 characters; each other
// byte or UTF-8 sequence becomes one '_'. An empty name becomes "Object n"
// with `ordinal` (counted from 1) as n.
std::string safe_object_name(const std::string& name, std::size_t ordinal);

// The shortest decimal text that reads back as exactly `value`; values
// below the smallest normal float are written as 0. `value` is finite.
std::string coordinate_text(float value);

// Writes every object: its name, vertices and faces. Every line is short
// enough to arrive whole in one of the reader's pieces. False when the
// stream reports an error.
bool write_asc(std::FILE* out, const ConvertedModel& model);
