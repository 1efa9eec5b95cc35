// What the preloaded call probe (call_probe.cpp) keeps: the counts in the
// file one variable names, the demo's shown frames in the log another names.
#pragma once

#include <time.h>

#include <cstdint>

#include "util/monotonic_clock.h"

constexpr const char* PROBE_FILE_VARIABLE = "SHIPRAIN_PROBE_FILE";
constexpr const char* FRAME_LOG_VARIABLE = "SHIPRAIN_PROBE_LOG";

// Counted in this order in the file (scripts/saver_cost.sh reads them by
// position).
struct ProbeCounts {
    std::uint64_t completed_puts;  // XShmPutImage asking for completion: frames shown
    std::uint64_t shm_puts;        // every XShmPutImage
    std::uint64_t copy_areas;      // XCopyArea: xmatrix's glyphs
    std::uint64_t vertices;        // glVertex3f
    std::uint64_t texts;           // textout_ex: the saver's glyphs (and readout)
    std::uint64_t begins;          // glBegin
    std::uint64_t element_draws;   // glDrawElements
    std::uint64_t elements;        // indices drawn by glDrawElements
    std::uint64_t swaps;           // eglSwapBuffers: GL frames shown
    std::uint64_t plain_puts;      // XPutImage
    std::uint64_t fills;           // XFillRectangle
};

// The probe notes each frame's moment by monotonic_nanoseconds(); whoever
// reads the log measures against the same clock.
