// A model exactly at the reader's limits (100000 vertices, 100000 faces),
// written to a temporary file, for the programs that time loading it.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "loader/asc_reader.h"

// A ribbon wound into a helix: vertex i lies on rail i % 2 at step i / 2,
// and face k joins vertices k, k + 1 and k + 2 (wrapping round at the end),
// wound alternately so that all face one way. Every vertex belongs to
// three faces, and the normals turn with the helix.
constexpr int LIMIT_VERTICES = SCRATCH_ENTRIES;
constexpr int LIMIT_FACES = SCRATCH_ENTRIES;
constexpr int STEPS_PER_TURN = 500;
constexpr double HELIX_RADIUS = 40.0;
constexpr double RISE_PER_STEP = 0.02;
constexpr double RIBBON_WIDTH = 1.5;
constexpr double TWO_PI = 6.283185307179586;

inline std::string at_limits_text() {
    std::string text = "Ambient light color: Red=0.3 Green=0.3 Blue=0.3\n\n";
    text += "Named object: \"Ribbon\"\n";
    text += "Tri-mesh, Vertices: " + std::to_string(LIMIT_VERTICES) +
            "     Faces: " + std::to_string(LIMIT_FACES) + "\n";
    text += "Vertex list:\n";
    char line[128];
    for (int i = 0; i < LIMIT_VERTICES; ++i) {
        const int step = i / 2;
        const double angle = TWO_PI * step / STEPS_PER_TURN;
        const double height = step * RISE_PER_STEP + (i % 2) * RIBBON_WIDTH;
        std::snprintf(line, sizeof line, "Vertex %d:  X:%f     Y:%f     Z:%f\n", i,
                      HELIX_RADIUS * std::cos(angle), HELIX_RADIUS * std::sin(angle), height);
        text += line;
    }
    text += "Face list:\n";
    for (int k = 0; k < LIMIT_FACES; ++k) {
        const int a = k;
        const int b = (k + 1) % LIMIT_VERTICES;
        const int c = (k + 2) % LIMIT_VERTICES;
        std::snprintf(line, sizeof line, "Face %d:    A:%d B:%d C:%d AB:1 BC:1 CA:1\n", k, a,
                      k % 2 == 0 ? b : c, k % 2 == 0 ? c : b);
        text += line;
        text += "Smoothing:  1\n";
    }
    return text;
}

// Written on first use, removed when the program ends; empty if it could
// not be written.
class AtLimitsFile {
  public:
    AtLimitsFile() {
        const std::string text = at_limits_text();
        char name[] = "/tmp/shiprain_loader_bench_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            return;
        const bool written =
            write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        if (written)
            path_ = name;
        else
            std::remove(name);
    }
    ~AtLimitsFile() {
        if (!path_.empty())
            std::remove(path_.c_str());
    }
    AtLimitsFile(const AtLimitsFile&) = delete;
    AtLimitsFile& operator=(const AtLimitsFile&) = delete;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};
