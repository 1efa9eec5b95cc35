// shiprain-model: converts a model of any format Assimp reads into the
// 3D Studio ASCII file the shiprain demo reads, within the demo's limits.
// The command line, the summary and the one-line errors live here.
#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "model_output.h"
#include "conversion.h"
#include "loader/asc_writer.h"
#include "converted_model.h"
#include "model_limits.h"
#include "pending_output.h"
#include "util/converter_status.h"
#include "util/printable_text.h"
#include "util/program.h"
#include "util/standard_streams.h"

namespace {

constexpr const char* PROGRAM = "shiprain-model";
constexpr int STATUS_OK = CONVERTER_CONVERTED;
constexpr int STATUS_REFUSED = CONVERTER_REFUSED_MODEL;
constexpr int STATUS_USAGE = CONVERTER_MISUSED;
constexpr int STATUS_FAILED = CONVERTER_FAILED_HERE;
// The faces a model keeps unless --faces says otherwise: what the demo's
// cell view can show. Fewer change the picture; more cost frame time and
// show nothing new (bench/README.md, "Face budget").
constexpr std::size_t DEFAULT_FACES = 4000;

// The least an import needs to read anything, and bounds that keep the
// arithmetic on them in range.
constexpr std::size_t MIN_MEMORY_MIB = 64;
constexpr std::size_t MAX_MEMORY_MIB = 1024 * 1024;
constexpr std::size_t MAX_SECONDS = 24 * 60 * 60;

struct Options {
    std::string input;
    std::string output;
    std::size_t faces = 0;
    BudgetRequest budget;  // the import's budgets where the options give them
    bool force = false;
    bool quiet = false;
};

void print_help(const ModelLimits& limits) {
    std::printf(
        "Usage: %s [OPTION]... INPUT\n"
        "Convert a 3D model (OBJ, STL, PLY, glTF/GLB, FBX, DAE, 3DS and every other\n"
        "format Assimp reads) into the 3D Studio ASCII file the shiprain demo shows.\n"
        "\n"
        "  -o, --output FILE       write FILE (default: %s in the current folder)\n"
        "  -f, --force             replace FILE if it exists\n"
        "      --faces N           keep at most N faces (1 to %zu; default %zu)\n"
        "      --memory-limit MIB  reading the model may use MIB MiB (default: from the\n"
        "                          file's size and format, at most %zu; %zu for a zip\n"
        "                          or gzip file)\n"
        "      --time-limit S      reading the model may take S seconds (default: from the\n"
        "                          file's size, at most %u)\n"
        "  -q, --quiet             print no summary\n"
        "  -h, --help              show this help and exit\n"
        "      --version           show the version and exit\n"
        "\n"
        "Each mesh of the file becomes one named object, placed as the file's nodes\n"
        "place it. A model over the demo's limits (%zu vertices, %zu faces, %zu\n"
        "objects) is simplified to fit, and objects past the last are merged into it.\n"
        "\n"
        "The model is read in a process of its own under the memory and time limits;\n"
        "besides it, only regular files in its folder (or below) are read.\n"
        "\n"
        "Exit status: %d converted; %d the model cannot be converted (it fails the same\n"
        "way again); %d a misused command line; %d the conversion failed for what is\n"
        "around the model (a file that cannot be read or written, a full disk, the\n"
        "time limit on a busy machine), so it may succeed another time.\n",
        PROGRAM, demo_model_file_name(), limits.faces, DEFAULT_FACES, MEMORY_CEILING_MIB,
        CONTAINER_MEMORY_CEILING_MIB, SECONDS_CEILING, limits.vertices, limits.faces,
        limits.objects, STATUS_OK, STATUS_REFUSED, STATUS_USAGE, STATUS_FAILED);
}

// Every line goes out printable: names and messages from the model file and
// the library, and the file names themselves, may hold anything.
void print_line(std::FILE* stream, const std::string& line) {
    std::fprintf(stream, "%s\n", printable(line).c_str());
}

int usage_error(const std::string& message) {
    print_line(stderr, std::string(PROGRAM) + ": " + message + " (see " + PROGRAM + " --help)");
    return STATUS_USAGE;
}

// "<file>: <reason>", with the status that says whose fault it is.
int failure(const std::string& file, const std::string& reason, int status = STATUS_FAILED) {
    print_line(stderr, std::string(PROGRAM) + ": " + file + ": " + reason);
    return status;
}

// The output names the input itself (the same file, whatever the names and
// links): writing it would replace the model while it is read.
bool output_is_input(const Options& options) {
    struct stat input {
    }, output{};
    return stat(options.input.c_str(), &input) == 0 && stat(options.output.c_str(), &output) == 0 &&
           input.st_dev == output.st_dev && input.st_ino == output.st_ino;
}

bool parse_count(const char* text, std::size_t low, std::size_t high, std::size_t& value) {
    const char* end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, value);
    return result.ec == std::errc() && result.ptr == end && value >= low && value <= high;
}

// The options, or the status to exit with at once (help, version, misuse).
std::optional<int> parse_options(int argc, char** argv, const ModelLimits& limits,
                                 Options& options) {
    enum { FACES_OPTION = 1000, MEMORY_OPTION, TIME_OPTION, VERSION_OPTION };
    const option long_options[] = {{"output", required_argument, nullptr, 'o'},
                                   {"force", no_argument, nullptr, 'f'},
                                   {"faces", required_argument, nullptr, FACES_OPTION},
                                   {"memory-limit", required_argument, nullptr, MEMORY_OPTION},
                                   {"time-limit", required_argument, nullptr, TIME_OPTION},
                                   {"quiet", no_argument, nullptr, 'q'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {"version", no_argument, nullptr, VERSION_OPTION},
                                   {nullptr, 0, nullptr, 0}};
    options.output = demo_model_file_name();
    options.faces = DEFAULT_FACES;
    opterr = 0;  // the messages below instead of getopt's own
    for (int c; (c = getopt_long(argc, argv, ":o:fqh", long_options, nullptr)) != -1;) {
        switch (c) {
            case 'o':
                if (*optarg == '\0')
                    return usage_error("--output takes a file name, not ''");
                options.output = optarg;
                break;
            case 'f':
                options.force = true;
                break;
            case 'q':
                options.quiet = true;
                break;
            case FACES_OPTION:
                if (!parse_count(optarg, 1, limits.faces, options.faces)) {
                    return usage_error("--faces takes a number from 1 to " +
                                       std::to_string(limits.faces) + ", not '" + optarg + "'");
                }
                break;
            case MEMORY_OPTION:
                if (std::size_t mib = 0; parse_count(optarg, MIN_MEMORY_MIB, MAX_MEMORY_MIB, mib)) {
                    options.budget.memory_mib = mib;
                } else {
                    return usage_error("--memory-limit takes a number of MiB from " +
                                       std::to_string(MIN_MEMORY_MIB) + " to " +
                                       std::to_string(MAX_MEMORY_MIB) + ", not '" + optarg + "'");
                }
                break;
            case TIME_OPTION:
                if (std::size_t seconds = 0; parse_count(optarg, 1, MAX_SECONDS, seconds)) {
                    options.budget.seconds = static_cast<unsigned>(seconds);
                } else {
                    return usage_error("--time-limit takes a number of seconds from 1 to " +
                                       std::to_string(MAX_SECONDS) + ", not '" + optarg + "'");
                }
                break;
            case 'h':
                print_help(limits);
                return STATUS_OK;
            case VERSION_OPTION:
                std::fputs(version_text(PROGRAM).c_str(), stdout);
                return STATUS_OK;
            case ':':
                return usage_error(std::string("option '") + argv[optind - 1] + "' needs a value");
            default:
                return usage_error("unknown option '" +
                                   (optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                                                : std::string(argv[optind - 1])) +
                                   "'");
        }
    }
    if (optind != argc - 1)
        return usage_error(optind == argc ? "no input model given" : "one input model at most");
    options.input = argv[optind];
    return std::nullopt;
}

std::string counts_text(const ModelCounts& counts) {
    return std::to_string(counts.objects) + (counts.objects == 1 ? " object, " : " objects, ") +
           std::to_string(counts.vertices) + " vertices, " + std::to_string(counts.faces) +
           " faces";
}

std::string point_text(const float (&point)[3]) {
    return "(" + coordinate_text(point[0]) + ", " + coordinate_text(point[1]) + ", " +
           coordinate_text(point[2]) + ")";
}

// One line: what was written, what was read, the extent, what was done to
// fit the demo's limits, and what of the file was left out.
void print_summary(const Options& options, const Conversion& conversion,
                   const ModelLimits& limits) {
    const BoundingBox box = bounding_box(conversion.model);
    std::string line = "wrote " + options.output + ": " +
                       counts_text(count_model(conversion.model)) + " (read " +
                       counts_text(conversion.read) + "), bounding box " + point_text(box.low) +
                       " to " + point_text(box.high);
    if (conversion.placement.copies_simplified) {
        line += "; the file places " + std::to_string(conversion.placement.placed_faces) +
                " faces: each mesh it places more than once simplified first";
    }
    if (conversion.fit.merged_objects > 0) {
        line += "; the last " + std::to_string(conversion.fit.merged_objects) +
                " objects merged into object " + std::to_string(limits.objects);
    }
    if (conversion.fit.simplified) {
        line += "; simplified to fit " + std::to_string(options.faces) + " faces and " +
                std::to_string(limits.vertices) + " vertices";
    }
    const std::string refusals = refused_files_text(conversion.refused);
    if (!refusals.empty())
        line += "; " + refusals;
    if (conversion.animations_ignored) {
        line +=
            "; animations left out (the demo shows none), as the importer's check failed "
            "on them: " +
            conversion.animation_complaint;
    }
    print_line(stdout, line);
}

// Whatever went to the standard output has reached it; a full disk or a
// closed pipe shows only here.
bool standard_output_written() {
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

int convert(const Options& options, const ModelLimits& limits) {
    if (output_is_input(options))
        return usage_error(options.output +
                           ": is the input model; write the converted one elsewhere");
    std::string reason;
    if (!output_may_be_written(options.output, options.force, reason))
        return failure(options.output, reason);
    const ConversionSettings settings{limits, options.faces, options.budget};
    const Conversion conversion = convert_model(options.input, settings);
    if (!conversion.failure.empty()) {
        return failure(options.input, conversion.failure,
                       conversion.model_refused ? STATUS_REFUSED : STATUS_FAILED);
    }
    PendingOutput output;
    if (!output.open(options.output, reason))
        return failure(options.output, reason);
    if (!write_asc(output.stream(), conversion.model) || !output.commit(options.force, reason))
        return failure(options.output, reason.empty() ? std::strerror(errno) : reason);
    if (!options.quiet)
        print_summary(options, conversion, limits);
    if (!standard_output_written()) {
        return failure(options.output,
                       std::string("written, but not its summary: ") + std::strerror(errno));
    }
    return STATUS_OK;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: a stream started closed would give its
    // number to the next file or pipe, and the import's redirection of its
    // own output would then land on the converter's answer pipe.
    open_missing_standard_streams();
    set_program_name(PROGRAM);
    const ModelLimits limits = demo_limits();
    Options options;
    // Out of memory anywhere in the converter's own work is one line too.
    try {
        if (const std::optional<int> status = parse_options(argc, argv, limits, options)) {
            if (*status == STATUS_OK && !standard_output_written()) {
                print_line(stderr, std::string(PROGRAM) +
                                       ": the standard output could not be "
                                       "written: " +
                                       std::strerror(errno));
                return STATUS_FAILED;
            }
            return *status;
        }
        return convert(options, limits);
    } catch (const std::bad_alloc&) {
        return failure(options.input, "the converter ran out of memory");
    } catch (const std::exception& error) {
        return failure(options.input, std::string("the converter failed: ") + error.what());
    }
}
