// One line, one status, for failures a program cannot run past.
#include "util/fatal_error.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/program.h"

namespace {

constexpr int FATAL_EXIT_STATUS = 1;
constexpr char LOST_DISPLAY_TEXT[] = ": lost the connection to the display\n";

std::atomic_flag lost_display_reported = ATOMIC_FLAG_INIT;

// Room for the longest name we give a program and the text.
constexpr std::size_t LOST_DISPLAY_LINE_SIZE = 256;

void (*fatal_error_tidy)() = nullptr;

}  // namespace

void set_fatal_error_tidy(void (*tidy)()) {
    fatal_error_tidy = tidy;
}

void fatal_error(const char* what, const char* detail) {
    if (void (*tidy)() = fatal_error_tidy; tidy != nullptr) {
        fatal_error_tidy = nullptr;
        tidy();
    }
    if (detail != nullptr && detail[0] != '\0') {
        std::fprintf(stderr, "%s: %s: %s\n", program_name(), what, detail);
    } else {
        std::fprintf(stderr, "%s: %s\n", program_name(), what);
    }
    std::exit(FATAL_EXIT_STATUS);
}

void end_on_lost_display() {
    if (!lost_display_reported.test_and_set()) {
        // Put together by hand: snprintf is not safe in a handler. One
        // write, so the line arrives whole.
        char line[LOST_DISPLAY_LINE_SIZE];
        const char* name = program_name();
        const std::size_t name_length =
            std::min(std::strlen(name), sizeof line - sizeof LOST_DISPLAY_TEXT);
        std::memcpy(line, name, name_length);
        std::memcpy(line + name_length, LOST_DISPLAY_TEXT, sizeof LOST_DISPLAY_TEXT - 1);
        const ssize_t written =
            write(STDERR_FILENO, line, name_length + sizeof LOST_DISPLAY_TEXT - 1);
        (void)written;  // nothing better to do if stderr is gone too
    }
    _exit(LOST_DISPLAY_STATUS);
}
