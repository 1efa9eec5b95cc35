// The converter's steps and the words for each way they can fail.
#include "conversion.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "util/regular_file.h"

namespace {

constexpr const char* NO_SURFACE_REASON =
    "no triangle or polygon in the file (points and lines are not kept)";
constexpr const char* UNKNOWN_FORMAT_REASON =
    "is in no model format the converter reads (shiprain-model --help lists them)";
constexpr std::size_t LISTED_REFUSALS = 3;
// Faces (and vertices) that placing copies of meshes may make. A placed
// face takes up to 200 bytes until the model is fitted to the demo's
// limits (4,000,000 took 650 MB at the peak), so copies make no more than
// the import's memory budget holds, and never more than a few hundred
// megabytes; a file that holds more than this without copies is bounded
// by the import's memory budget.
constexpr std::uint64_t PLACED_FACES_LIMIT = 4'000'000;
constexpr std::uint64_t PLACED_FACE_BYTES = 200;
constexpr std::uint64_t BYTES_PER_MIB = 1024 * 1024;

// The input itself, checked before the import starts: opened without
// blocking (a FIFO would wait for a writer) and read only as a regular
// file. A file that cannot be opened is no fault of what it holds.
bool check_input(const std::string& path, Conversion& result) {
    struct stat status {};
    const int fd = open_regular_file(path.c_str(), status);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    result.failure = not_regular_file_reason(status.st_mode, errno);
    result.model_refused = status.st_mode != 0 && !S_ISREG(status.st_mode);
    return false;
}

std::string signal_name(int signal_number) {
    const char* abbreviation = sigabbrev_np(signal_number);
    return abbreviation != nullptr ? std::string("SIG") + abbreviation
                                   : "signal " + std::to_string(signal_number);
}

// An import ended by what is sent to stop a process (a user, the
// system out of memory, a shutdown), not by what the model made it do.
bool ended_from_outside(const ContainedAnswer& contained) {
    return contained.answer.failure == ImportFailure::CRASHED &&
           (contained.signal == SIGKILL || contained.signal == SIGTERM ||
            contained.signal == SIGINT || contained.signal == SIGHUP);
}

std::string with_library_text(const std::string& words, const std::string& library_text) {
    return library_text.empty() ? words : words + ": " + library_text;
}

std::string import_failure_text(const ContainedAnswer& contained, const ImportLimits& limits) {
    const ImportAnswer& answer = contained.answer;
    switch (answer.failure) {
        case ImportFailure::NOT_STARTED:
            return with_library_text("the import could not be started", answer.library_text);
        case ImportFailure::UNKNOWN_FORMAT:
            // The library's own words only say it again, longer.
            return UNKNOWN_FORMAT_REASON;
        case ImportFailure::OLD_GLTF:
            return with_library_text(
                "is glTF older than 2.0, which the importer could not read; convert it to glTF "
                "2.0 first (gltf-pipeline does)",
                answer.library_text);
        case ImportFailure::LIBRARY_ERROR:
            return with_library_text(
                answer.refused.empty()
                    ? "the importer failed on it (the file is damaged, or uses what the importer "
                      "does not support)"
                    : "the importer failed on it without the files it was not let read",
                answer.library_text);
        case ImportFailure::NO_SURFACE:
            return NO_SURFACE_REASON;
        case ImportFailure::OUT_OF_MEMORY:
            return "the import used its " + std::to_string(limits.memory_mib) +
                   " MiB memory budget (raise it with --memory-limit MIB)";
        case ImportFailure::OUT_OF_TIME:
            return "the import used its " + std::to_string(limits.seconds) +
                   " s time budget (raise it with --time-limit S)";
        case ImportFailure::CRASHED:
            return "the importer crashed (" +
                   (contained.signal != 0
                        ? signal_name(contained.signal)
                        : "exit status " + std::to_string(contained.exit_status)) +
                   "); the file is damaged or made to break it";
        case ImportFailure::GARBLED_ANSWER:
            return "the importer's answer made no sense; the file is damaged or made to break it";
        case ImportFailure::NONE:
            break;
    }
    return std::string();
}

std::string refusals_of_kind(const std::vector<RefusedFile>& refused, RefusedFile::Why why,
                             const char* what) {
    std::size_t count = 0;
    std::string names;
    for (const RefusedFile& file : refused) {
        if (file.why != why)
            continue;
        if (count < LISTED_REFUSALS)
            names += (count == 0 ? "" : ", ") + file.path;
        ++count;
    }
    if (count == 0)
        return std::string();
    if (count > LISTED_REFUSALS)
        names += " and " + std::to_string(count - LISTED_REFUSALS) + " more";
    return "ignored " + std::to_string(count) + (count == 1 ? " reference " : " references ") +
           what + ": " + names;
}

}  // namespace

std::string refused_files_text(const std::vector<RefusedFile>& refused) {
    const std::string outside =
        refusals_of_kind(refused, RefusedFile::Why::OUTSIDE_FOLDER, "outside the model's folder");
    const std::string irregular =
        refusals_of_kind(refused, RefusedFile::Why::NOT_REGULAR, "to what is not a regular file");
    if (outside.empty() || irregular.empty())
        return outside + irregular;
    return outside + "; " + irregular;
}

namespace {

void convert(const std::string& input, const ConversionSettings& settings, Conversion& result) {
    if (!check_input(input, result))
        return;
    ImportLimits budget{};
    bool too_large = false;
    if (!plan_import_budget(input, settings.budget, budget, result.failure, too_large)) {
        result.model_refused = too_large;
        return;
    }
    ContainedAnswer contained = import_contained(input, budget);
    ImportAnswer& answer = contained.answer;
    if (answer.failure != ImportFailure::NONE) {
        result.failure = import_failure_text(contained, budget);
        // Out of time on a busy machine, not started, or stopped from
        // outside: the same file may well convert next time.
        result.model_refused = answer.failure != ImportFailure::NOT_STARTED &&
                               answer.failure != ImportFailure::OUT_OF_TIME &&
                               !ended_from_outside(contained);
    }
    result.refused = std::move(answer.refused);
    if (answer.failure != ImportFailure::NONE)
        return;
    result.animations_ignored = answer.animations_ignored;
    if (answer.animations_ignored)
        result.animation_complaint = answer.library_text;
    const std::uint64_t placed_faces =
        std::min(PLACED_FACES_LIMIT, budget.memory_mib * BYTES_PER_MIB / PLACED_FACE_BYTES);
    if (!place_meshes(answer.scene, {settings.face_target, placed_faces}, result.model,
                      result.placement, result.failure))
        return;
    answer.scene = ImportedScene();  // what is placed is all that is needed now
    if (result.model.objects.empty()) {
        result.failure = NO_SURFACE_REASON;
        return;
    }
    result.read = count_model(result.model);
    result.fit = fit_to_limits(result.model, settings.limits, settings.face_target);
    if (result.model.objects.empty()) {
        result.failure =
            "nothing of the model is left at --faces " + std::to_string(settings.face_target);
    }
}

}  // namespace

Conversion convert_model(const std::string& input, const ConversionSettings& settings) {
    Conversion result;
    convert(input, settings, result);
    // A file left out may be why the model could not be read.
    const std::string refusals = refused_files_text(result.refused);
    if (!result.failure.empty() && !refusals.empty())
        result.failure += "; " + refusals;
    return result;
}
