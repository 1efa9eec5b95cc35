// The one fatal path: a single line on stderr, then exit status 1. The
// library registered allegro_exit with atexit at start-up, so the display
// is restored on the way out.
#include <cstdio>
#include <cstdlib>

#include "app/app.h"

namespace {
constexpr int FATAL_EXIT_STATUS = 1;
}

void fatal_error(const char* what, const char* detail) {
    if (detail != nullptr && detail[0] != '\0') {
        std::fprintf(stderr, "shiprain: %s: %s\n", what, detail);
    } else {
        std::fprintf(stderr, "shiprain: %s\n", what);
    }
    std::exit(FATAL_EXIT_STATUS);
}
