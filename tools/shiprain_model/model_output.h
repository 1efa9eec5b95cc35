// Writing a converted model in the 3D Studio ASCII layout the demo reads.
#pragma once

#include <cstdio>

#include "converted_model.h"

// Writes every object: its name (made safe), vertices and faces, each
// face's corners counted from its own object's first vertex, coordinates
// in their shortest exact form. False when the stream reports an error.
bool write_asc(std::FILE* out, const ConvertedModel& model);
