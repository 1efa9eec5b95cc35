// The recorder's budgets. The estimates are per format and per pixel of
// each frame, from recordings of the default look (bench/README.md,
// "Recording"): a disk is called too small only when even the smallest
// file measured would not fit, and memory too short when the encoder's
// usual share would not.
#include "record_budgets.h"

#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "pending_files.h"
#include "record_options.h"

namespace {

// The fewest bytes a pixel of a frame has taken in each format; a
// YUV4MPEG2 frame is exact (4:2:0 is 1.5 bytes a pixel, plus its mark).
constexpr double Y4M_BYTES_PER_PIXEL = 1.5;
constexpr double Y4M_FRAME_MARK_BYTES = 6;
constexpr double LEAST_LOSSLESS_BYTES_PER_PIXEL = 0.01;  // GIF, PNG, lossless WebP
constexpr double LEAST_LOSSY_BYTES_PER_PIXEL = 0.001;    // MP4, WebM, lossy WebP
// libwebp's animation encoder keeps every encoded frame until the end
// (about 0.19 bytes a pixel lossless and 0.05 lossy at 25 fps), beside a
// few whole ARGB canvases of 4 bytes a pixel.
constexpr double WEBP_LOSSLESS_KEPT_BYTES_PER_PIXEL = 0.19;
constexpr double WEBP_LOSSY_KEPT_BYTES_PER_PIXEL = 0.05;
constexpr double WEBP_CANVASES = 4;
constexpr double ARGB_BYTES = 4;
// Of the machine's memory, the share one recording may take.
constexpr double MEMORY_SHARE = 0.5;
constexpr double BYTES_PER_MIB = 1024.0 * 1024.0;

double picture_pixels(const RecordOptions& options) {
    return static_cast<double>(options.frame_width) * options.cell_scale * options.frame_height *
           options.cell_scale;
}

std::string mib_text(double bytes) {
    char text[48];
    std::snprintf(text, sizeof text, "%.0f MiB", std::ceil(bytes / BYTES_PER_MIB));
    return text;
}

// The memory this process may take: the machine's, shared, and an address
// space limit (ulimit -v) when there is one.
double memory_limit() {
    const double pages = static_cast<double>(sysconf(_SC_PHYS_PAGES));
    const double page_size = static_cast<double>(sysconf(_SC_PAGESIZE));
    double limit = pages > 0 && page_size > 0 ? pages * page_size * MEMORY_SHARE : HUGE_VAL;
    rlimit address_space{};
    if (getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY)
        limit = std::min(limit, static_cast<double>(address_space.rlim_cur));
    return limit;
}

// Every final name the recording will take.
bool check_names(const RecordOptions& options, std::string& reason) {
    const OutputName& name = options.output;
    if (name.format != OutputFormat::png_sequence)
        return check_final_name(name.path, reason);
    for (long index = 0; index < options.frames; ++index) {
        if (!check_final_name(sequence_file_name(name, index), reason))
            return false;
    }
    return true;
}

}  // namespace

double least_output_bytes(const RecordOptions& options) {
    const double pixels = picture_pixels(options) * static_cast<double>(options.frames);
    switch (options.output.format) {
        case OutputFormat::y4m:
            return pixels * Y4M_BYTES_PER_PIXEL +
                   Y4M_FRAME_MARK_BYTES * static_cast<double>(options.frames);
        case OutputFormat::gif:
        case OutputFormat::png:
        case OutputFormat::png_sequence:
            return pixels * LEAST_LOSSLESS_BYTES_PER_PIXEL;
        case OutputFormat::webp:
            return pixels * (options.webp_quality < 0 ? LEAST_LOSSLESS_BYTES_PER_PIXEL
                                                      : LEAST_LOSSY_BYTES_PER_PIXEL);
        case OutputFormat::mp4:
        case OutputFormat::webm:
            break;
    }
    return pixels * LEAST_LOSSY_BYTES_PER_PIXEL;
}

double kept_memory_bytes(const RecordOptions& options) {
    if (options.output.format != OutputFormat::webp)
        return 0;
    const double per_pixel = options.webp_quality < 0 ? WEBP_LOSSLESS_KEPT_BYTES_PER_PIXEL
                                                      : WEBP_LOSSY_KEPT_BYTES_PER_PIXEL;
    const double pixels = picture_pixels(options);
    return pixels * (per_pixel * static_cast<double>(options.frames) + WEBP_CANVASES * ARGB_BYTES);
}

bool check_budgets(const RecordOptions& options, bool stdout_was_closed, std::string& reason) {
    const OutputName& name = options.output;
    if (name.to_stdout) {
        if (stdout_was_closed) {
            reason = "standard output is closed: send the stream to a program or a file";
            return false;
        }
        return true;
    }
    if (!check_names(options, reason))
        return false;

    const double memory = kept_memory_bytes(options);
    const double limit = memory_limit();
    if (memory > limit) {
        reason = "a " + std::string(options.webp_quality < 0 ? "lossless " : "") + "WebP of " +
                 std::to_string(options.frames) +
                 " frames is kept in memory until it is written, about " + mib_text(memory) +
                 " here, and " + mib_text(limit) +
                 " can be had: record fewer frames or a smaller size, or a .mp4";
        return false;
    }

    struct statvfs disk {};
    if (statvfs(name.folder.c_str(), &disk) == 0) {
        // Root may fill the blocks kept back for it.
        const double blocks = static_cast<double>(geteuid() == 0 ? disk.f_bfree : disk.f_bavail);
        const double free_bytes = blocks * static_cast<double>(disk.f_frsize);
        const double needed = least_output_bytes(options);
        if (needed > free_bytes) {
            reason = "not enough room in " + name.folder + ": the " + format_name(name.format) +
                     " will take at least " + mib_text(needed) + ", and " + mib_text(free_bytes) +
                     " are free";
            return false;
        }
    }
    return true;
}
