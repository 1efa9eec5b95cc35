// The progress line: drawn with a carriage return and padded over what was
// there, so it needs nothing of the terminal but that.
#include "progress_bar.h"

#include <cmath>

#include "util/monotonic_clock.h"

namespace {

constexpr int BAR_CELLS = 30;
constexpr std::int64_t NANOSECONDS_PER_SECOND = 1000000000;
// 125 ms, so the line is redrawn at most eight times a second.
constexpr std::int64_t REDRAW_NANOSECONDS = NANOSECONDS_PER_SECOND / 8;
constexpr double SECONDS_PER_MINUTE = 60.0;

std::string seconds_text(double seconds) {
    char text[32];
    // Seconds are rounded up: 0.2 s left shows "1 s", and 125.3 s becomes 126, "2 min 06 s".
    if (seconds < SECONDS_PER_MINUTE) {
        std::snprintf(text, sizeof text, "%.0f s", std::ceil(seconds));
    } else {
        const long whole = std::lround(std::ceil(seconds));
        std::snprintf(text, sizeof text, "%ld min %02ld s", whole / 60, whole % 60);
    }
    return text;
}

}  // namespace

std::string progress_line(long done, long total, double seconds) {
    // Cells are truncated: 50 of 200 frames gives 50 * 30 / 200 = 7.5, so 7 cells. A total of 0
    // shows a full bar.
    const int filled =
        total > 0 ? static_cast<int>(static_cast<double>(done) * BAR_CELLS / total) : BAR_CELLS;
    std::string line = "[" + std::string(filled, '#') + std::string(BAR_CELLS - filled, '.') +
                       "] " + std::to_string(done) + "/" + std::to_string(total) + " frames";
    // The rate and the time left are shown only once a frame is done and time has passed, which
    // avoids dividing by zero.
    if (done > 0 && seconds > 0.0) {
        const double rate = done / seconds;
        char text[64];
        std::snprintf(text, sizeof text, ", %.1f frames/s, ", rate);
        line += text + seconds_text((total - done) / rate) + " left";
    }
    return line;
}

ProgressBar::ProgressBar(std::FILE* stream, bool shown, long total)
    : stream_(stream), shown_(shown), total_(total), start_nanoseconds_(monotonic_nanoseconds()) {}

void ProgressBar::update(long done) {
    if (!shown_)
        return;
    const std::int64_t now = monotonic_nanoseconds();
    // A redraw is skipped within 125 ms of the last one, except for the first draw (nothing drawn
    // yet) and the last frame, so the finished count is always shown.
    if (done < total_ && drawn_length_ > 0 && now - last_draw_nanoseconds_ < REDRAW_NANOSECONDS)
        return;
    draw(done, now);
}

void ProgressBar::draw(long done, std::int64_t now) {
    last_draw_nanoseconds_ = now;
    const double seconds =
        static_cast<double>(now - start_nanoseconds_) / static_cast<double>(NANOSECONDS_PER_SECOND);
    std::string line = progress_line(done, total_, seconds);
    const std::size_t length = line.size();
    // Spaces cover the tail of a longer earlier line, for example when "2 min 06 s" shrinks to "59
    // s".
    if (length < drawn_length_)
        line.append(drawn_length_ - length, ' ');
    std::fprintf(stream_, "\r%s", line.c_str());
    std::fflush(stream_);
    drawn_length_ = length;
}

void ProgressBar::clear() {
    if (!shown_ || drawn_length_ == 0)
        return;
    // Resetting the length makes the next update draw at once.
    std::fprintf(stream_, "\r%s\r", std::string(drawn_length_, ' ').c_str());
    std::fflush(stream_);
    drawn_length_ = 0;
}
