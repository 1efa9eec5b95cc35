// The progress of a recording on a terminal: one line, redrawn in place,
// with the frames done of the total, the frames a second and the time
// left. Nothing at all when it is not shown.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class ProgressBar {
  public:
    // Shown on `stream` only when `shown`; `total` frames to make.
    ProgressBar(std::FILE* stream, bool shown, long total);

    // `done` frames made: redrawn at most a few times a second.
    void update(long done);

    // Erases the line, leaving the cursor at its start.
    void clear();

  private:
    void draw(long done, std::int64_t now);

    std::FILE* stream_;
    bool shown_;
    long total_;
    std::int64_t start_nanoseconds_;
    std::int64_t last_draw_nanoseconds_ = 0;
    std::size_t drawn_length_ = 0;
};

// The whole line for `done` of `total` frames after `seconds`: the bar,
// the count, the rate and the time left (when a rate is known).
std::string progress_line(long done, long total, double seconds);
