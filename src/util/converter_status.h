// The exit statuses of shiprain-model, which the front ends read to tell
// a model the converter refuses (the same file fails the same way again,
// so a front end remembers it) from a conversion that failed for what was
// around it (a full or read-only disk, a folder it may not write, a time
// budget spent on a busy machine), which the next start tries again.
#pragma once

constexpr int CONVERTER_CONVERTED = 0;
// The model itself: no format the importer reads, no surface, damaged,
// made to break the importer, more than its memory budget holds.
constexpr int CONVERTER_REFUSED_MODEL = 1;
// The command line: an unknown option, a value out of range, no input.
constexpr int CONVERTER_MISUSED = 2;
// Not the model: its file could not be read, the output not written, the
// import not started or out of time, the converter out of memory.
constexpr int CONVERTER_FAILED_HERE = 3;
