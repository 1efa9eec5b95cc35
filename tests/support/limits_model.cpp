// The at-limits ribbon, through the format's own writer.
#include "support/limits_model.h"

#include <cmath>
#include <cstdio>

#include "loader/asc_format.h"
#include "loader/asc_writer.h"

namespace {

// Both counts equal SCRATCH_ENTRIES, so the file sits exactly at the reader's limit and not one
// past it.
constexpr int LIMIT_VERTICES = SCRATCH_ENTRIES;
constexpr int LIMIT_FACES = SCRATCH_ENTRIES;
// Two vertices per step make 1000 vertices per turn, so 100000 vertices wind the ribbon 100 times
// round the helix.
constexpr int STEPS_PER_TURN = 500;
constexpr double HELIX_RADIUS = 40.0;
constexpr double RISE_PER_STEP = 0.02;
constexpr double RIBBON_WIDTH = 1.5;
constexpr double TWO_PI = 6.283185307179586;

void write_ribbon(AscWriter& asc) {
    asc.ambient_light();
    asc.begin_object("Ribbon", LIMIT_VERTICES, LIMIT_FACES);
    for (int i = 0; i < LIMIT_VERTICES; ++i) {
        // Vertices 2s and 2s + 1 share step s and its angle, with heights RIBBON_WIDTH apart: i =
        // 7 is step 3 on the upper rail, at height 0.06 + 1.5.
        const int step = i / 2;
        const double angle = TWO_PI * step / STEPS_PER_TURN;
        const double height = step * RISE_PER_STEP + (i % 2) * RIBBON_WIDTH;
        asc.vertex(i, HELIX_RADIUS * std::cos(angle), HELIX_RADIUS * std::sin(angle), height);
    }
    asc.begin_faces();
    for (int k = 0; k < LIMIT_FACES; ++k) {
        const int a = k;
        // The modulo sends the last two faces back to vertices 0 and 1, so no index reaches the
        // count.
        const int b = (k + 1) % LIMIT_VERTICES;
        const int c = (k + 2) % LIMIT_VERTICES;
        // Swapping b and c on odd k keeps every triangle of the strip wound the same way.
        asc.face(k, a, k % 2 == 0 ? b : c, k % 2 == 0 ? c : b);
        asc.smoothing_group();
    }
    asc.end_object();
}

}  // namespace

AtLimitsFile::AtLimitsFile() {
    // An empty folder path means the temporary folder could not be made; path_ is left empty,
    // which tells callers that nothing was written.
    if (folder_.path().empty())
        return;
    const std::string path = folder_.file("at_limits.asc");
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return;
    AscWriter asc(out, CoordinateDigits::six_decimals);
    write_ribbon(asc);
    // ok() is read before fclose, and path_ is set only when writing and closing both succeed.
    const bool written = asc.ok();
    if (std::fclose(out) == 0 && written)
        path_ = path;
}
