// Reading a model of any format Assimp imports into named objects.
#pragma once

#include <string>

#include "converted_model.h"

// Fills the empty `model` from the file at `path`: triangles only (polygons
// triangulated; points, lines and degenerate faces dropped), vertices at
// one position joined, one object per mesh instance of the node tree with
// the node transforms applied. False with the reason (one line) when the
// file cannot be read or holds no triangle.
bool import_model(const std::string& path, ConvertedModel& model, std::string& reason);
