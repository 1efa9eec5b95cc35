// The terminal front end's command line: the look every front end shares,
// its pace, and what only a terminal needs: which characters show the
// glyphs, how many colours to use and how tall a character cell is.
#pragma once

#include <string>

#include "frontend_driver.h"
#include "frontend_options.h"
#include "term_modes.h"

constexpr const char* TERM_PROGRAM = "shiprain-term";

// A character cell's height over its width; most terminal fonts are about
// twice as tall as wide.
constexpr double DEFAULT_CELL_ASPECT = 2.0;
constexpr double MIN_CELL_ASPECT = 0.25;
constexpr double MAX_CELL_ASPECT = 8.0;

struct TermOptions {
    TermOptions() { look.cell_aspect = DEFAULT_CELL_ASPECT; }
    LookOptions look;  // look.model: the operand or --model; empty: the bundled ship
    Pace pace;
    ColorMode colors = ColorMode::automatic;
};

// Reads argv into `options`; on usage_error `error` says what was wrong in
// one printable line.
ParseOutcome parse_term_options(int argc, const char* const* argv, TermOptions& options,
                                std::string& error);

// The help text, also printed after a usage error.
std::string term_usage();
