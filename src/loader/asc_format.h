// The 3D Studio ASCII file as the demo reads it: the facts its reader and
// every writer of the format share. No dependency at all, so the programs
// that only write the format (the converter, the ship's generator) build
// without the graphics library's headers.
#pragma once

// The model the demo reads from its current folder.
constexpr const char* MODEL_FILE_NAME = "shipB.asc";

// Every scratch column has room for this many entries, so a model keeps at
// most this many vertices and this many faces.
constexpr int SCRATCH_ENTRIES = 100000;

// Named objects whose first face is recorded. Later ones still move the
// vertex numbering on, but their faces stay with the last recorded object.
constexpr int OBJECT_STARTS_CAPACITY = 255;

// The file is opened in this stdio mode and read with fgets into a buffer
// of this size: a piece holds at most 99 characters, and a longer physical
// line arrives as several pieces, each read as a line of its own.
constexpr const char* MODEL_OPEN_MODE = "rt";
constexpr int LINE_BUFFER_SIZE = 100;

// The longest line a writer may write, its line feed not counted: with the
// line feed it still arrives whole in one piece.
constexpr int MAX_LINE_CHARACTERS = LINE_BUFFER_SIZE - 2;
