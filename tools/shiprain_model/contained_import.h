// The import, run in a child process under limits, so that nothing a model
// file makes the import library do (crash, overflow its stack, assert,
// hang, exhaust memory) reaches the converter: it ends the child, and the
// converter reports it in one line.
#pragma once

#include <cstddef>
#include <string>

#include "scene_transfer.h"

struct ImportLimits {
    std::size_t memory_mib;  // memory the import may take beyond the converter's own
    unsigned seconds;        // wall-clock time, and processor time, of the import
};

// Imports `path` (model_import.h) in a child process and reads its answer.
// A child that ends by a signal or an unexpected exit, takes longer than
// the limit or answers nonsense gives an answer whose failure says so
// (CRASHED with `signal`, OUT_OF_TIME, OUT_OF_MEMORY, GARBLED_ANSWER).
struct ContainedAnswer {
    ImportAnswer answer;
    int signal = 0;       // what ended the child when it CRASHED; 0 for an exit
    int exit_status = 0;  // how it exited when it CRASHED without a signal
};
ContainedAnswer import_contained(const std::string& path, const ImportLimits& limits);
