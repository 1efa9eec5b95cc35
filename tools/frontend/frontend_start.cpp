// The front ends' common first steps. Knows the library's start-up and the
// model source, nothing of where frames go.
#include "frontend_start.h"

#include <allegro.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "model_source.h"
#include "util/fatal_error.h"
#include "util/signal_ending.h"

void start_library_without_display() {
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0)
        fatal_error("cannot start the Allegro library", allegro_error);
}

std::string model_file_for(const LookOptions& look) {
    std::error_code ignored;
    const std::string program = std::filesystem::read_symlink("/proc/self/exe", ignored).string();
    ModelFile model;
    std::string error;
    if (!model_to_read(look.model, find_model_places(program), model_cache_dir(), model, error))
        fatal_error(error.c_str());
    // Said here, where the model's own name is known, and printable.
    if (!model_has_faces(model))
        fatal_error(no_faces_line(model).c_str());
    return path_to_open_file(std::move(model));
}

void stop_converter_and_end_by_signal(int signal_number) {
    stop_running_converter();
    end_by_signal(signal_number);
}

void stop_running_converter() {
    const pid_t converter = running_converter();
    if (converter > 0)
        kill(converter, SIGTERM);
}
