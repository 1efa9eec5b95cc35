// The program's name and its version text.
#include "util/program.h"

#include <errno.h>  // program_invocation_short_name

#include "program_info.h"

namespace {

// Read by signal handlers and by Xlib's handlers on any thread: a plain
// pointer to a string that never goes away, set once before any of them
// can run.
const char* current_name = nullptr;

}  // namespace

const char* program_name() {
    return current_name != nullptr ? current_name : program_invocation_short_name;
}

void set_program_name(const char* name) {
    current_name = name;
}

std::string version_text(const char* program) {
    return std::string(program) + " " + SHIPRAIN_VERSION + "\n" + SHIPRAIN_COPYRIGHT + "\n" +
           SHIPRAIN_LICENCE + "\n";
}
