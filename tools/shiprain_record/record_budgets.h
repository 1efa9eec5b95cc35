// What a recording will cost, checked before the first frame is composed:
// the memory an encoder keeps, the disk the files take, the names they
// take, and a standard output that is really there. A recording that
// cannot end well is refused in one line at once, not after minutes of
// encoding.
#pragma once

#include <string>

struct RecordOptions;

// False with the reason (one line) when the recording asked for cannot be
// made: `stdout_was_closed` says the program started without standard
// output (the stream would go to /dev/null).
bool check_budgets(const RecordOptions& options, bool stdout_was_closed, std::string& reason);

// The bytes the recording's files will take at least, and the memory its
// encoder keeps at most; both estimates (see record_budgets.cpp).
double least_output_bytes(const RecordOptions& options);
double kept_memory_bytes(const RecordOptions& options);
