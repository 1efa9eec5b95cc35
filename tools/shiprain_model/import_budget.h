// The memory and time a model file's import may spend, from what the file
// can hold: a small file gets a small budget, so a hostile one is stopped
// as soon as it spends more than any file of its size needs, and a large
// model still gets what it needs, up to a ceiling the options may raise.
// A container (a zip package such as 3MF or zipped COLLADA, or a gzip file)
// is measured by what it declares it holds, and refused before anything
// is unpacked when that needs more memory than its budget.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "contained_import.h"

// The highest default budgets; --memory-limit and --time-limit go past them.
// A 100 MB binary STL of two million faces gets 6,362 MiB (and may need
// 5,000); a budget is a bound, not what is taken.
constexpr std::size_t MEMORY_CEILING_MIB = 6656;
// A container's (a zip package, a gzip file): what it declares unpacked is
// text that takes more memory than its packed size tells, and a budget as
// high as a mesh's would unpack a bomb of half a gigabyte.
constexpr std::size_t CONTAINER_MEMORY_CEILING_MIB = 3072;
constexpr unsigned SECONDS_CEILING = 120;

// What the command line gives: a figure replaces the budget the file's
// size would give.
struct BudgetRequest {
    std::optional<std::size_t> memory_mib;
    std::optional<unsigned> seconds;
};

// The budgets of the regular file at `path` (its size, and for a container
// what it declares it holds), or false with the reason: a container that
// declares more than its memory budget can take (`too_large` set), or a
// file that cannot be measured.
bool plan_import_budget(const std::string& path, const BudgetRequest& request, ImportLimits& limits,
                        std::string& reason, bool& too_large);
