// Reading a model of any format Assimp imports, in the process a contained
// import runs it in: whatever the library does on a hostile file (crash,
// hang, run out of memory) ends that process, not the converter.
#pragma once

#include <string>

// Imports the file at `path` and writes the answer (scene_transfer.h) to
// `answer_fd`: triangles only (polygons triangulated; points, lines and
// degenerate faces dropped), vertices at one position joined, each mesh
// once with the node tree that places it. Files besides the model are read
// only from its folder or below. Returns normally even when the import
// fails; the answer then says why. What the library holds is left for the
// process's end: the caller ends the process next.
void import_and_answer(const std::string& path, int answer_fd);
