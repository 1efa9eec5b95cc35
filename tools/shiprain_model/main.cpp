// shiprain-model: converts a model of any format Assimp reads into the
// 3D Studio ASCII file the shiprain demo reads, within the demo's limits.
// The command line, the summary and the one-line errors live here.
#include <getopt.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "asc_writer.h"
#include "converted_model.h"
#include "model_import.h"
#include "model_limits.h"
#include "pending_output.h"

namespace {

constexpr const char* PROGRAM = "shiprain-model";
constexpr int STATUS_OK = 0;
constexpr int STATUS_FAILED = 1;
constexpr int STATUS_USAGE = 2;
// The faces a model keeps unless --faces says otherwise: what the demo's
// cell view can show. Fewer change the picture; more cost frame time and
// show nothing new (bench/README.md, "Face budget").
constexpr std::size_t DEFAULT_FACES = 4000;

struct Options {
    std::string input;
    std::string output;
    std::size_t faces = 0;
    bool force = false;
    bool quiet = false;
};

void print_help(const ModelLimits& limits) {
    std::printf(
        "Usage: %s [OPTION]... INPUT\n"
        "Convert a 3D model (OBJ, STL, PLY, glTF/GLB, FBX, DAE, 3DS and every other\n"
        "format Assimp reads) into the 3D Studio ASCII file the shiprain demo shows.\n"
        "\n"
        "  -o, --output FILE  write FILE (default: %s in the current folder)\n"
        "  -f, --force        replace FILE if it exists\n"
        "      --faces N      keep at most N faces (1 to %zu; default %zu)\n"
        "  -q, --quiet        print no summary\n"
        "  -h, --help         show this help and exit\n"
        "      --version      show the version and exit\n"
        "\n"
        "Each mesh of the file becomes one named object, placed as the file's nodes\n"
        "place it. A model over the demo's limits (%zu vertices, %zu faces, %zu\n"
        "objects) is simplified to fit, and objects past the last are merged into it.\n",
        PROGRAM, demo_model_file_name(), limits.faces, DEFAULT_FACES, limits.vertices, limits.faces,
        limits.objects);
}

int usage_error(const std::string& message) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", PROGRAM, message.c_str(), PROGRAM);
    return STATUS_USAGE;
}

int failure(const std::string& file, const std::string& reason) {
    std::fprintf(stderr, "%s: %s: %s\n", PROGRAM, file.c_str(), reason.c_str());
    return STATUS_FAILED;
}

bool parse_count(const char* text, std::size_t low, std::size_t high, std::size_t& value) {
    const char* end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, value);
    return result.ec == std::errc() && result.ptr == end && value >= low && value <= high;
}

// The options, or the status to exit with at once (help, version, misuse).
std::optional<int> parse_options(int argc, char** argv, const ModelLimits& limits,
                                 Options& options) {
    enum { FACES_OPTION = 1000, VERSION_OPTION };
    const option long_options[] = {{"output", required_argument, nullptr, 'o'},
                                   {"force", no_argument, nullptr, 'f'},
                                   {"faces", required_argument, nullptr, FACES_OPTION},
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
            case 'h':
                print_help(limits);
                return STATUS_OK;
            case VERSION_OPTION:
                std::printf("%s %s\n", PROGRAM, SHIPRAIN_VERSION);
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

// One line: what was written, what was read, the extent, and what was done
// to fit the demo's limits.
void print_summary(const Options& options, const ModelCounts& read, const ConvertedModel& model,
                   const FitReport& report, const ModelLimits& limits) {
    const BoundingBox box = bounding_box(model);
    std::string line = "wrote " + options.output + ": " + counts_text(count_model(model)) +
                       " (read " + counts_text(read) + "), bounding box " + point_text(box.low) +
                       " to " + point_text(box.high);
    if (report.merged_objects > 0) {
        line += "; the last " + std::to_string(report.merged_objects) +
                " objects merged into object " + std::to_string(limits.objects);
    }
    if (report.simplified) {
        line += "; simplified to fit " + std::to_string(options.faces) + " faces and " +
                std::to_string(limits.vertices) + " vertices";
    }
    std::printf("%s\n", line.c_str());
}

int convert(const Options& options, const ModelLimits& limits) {
    std::error_code ignored;
    if (!options.force && std::filesystem::exists(options.output, ignored))
        return failure(options.output, OUTPUT_EXISTS_REASON);
    ConvertedModel model;
    std::string reason;
    if (!import_model(options.input, model, reason))
        return failure(options.input, reason);
    const ModelCounts read = count_model(model);
    const FitReport report = fit_to_limits(model, limits, options.faces);
    if (model.objects.empty()) {
        return failure(options.input,
                       "nothing of the model is left at --faces " + std::to_string(options.faces));
    }
    PendingOutput output;
    if (!output.open(options.output, reason))
        return failure(options.output, reason);
    if (!write_asc(output.stream(), model) || !output.commit(options.force, reason))
        return failure(options.output, reason.empty() ? std::strerror(errno) : reason);
    if (!options.quiet)
        print_summary(options, read, model, report, limits);
    return STATUS_OK;
}

}  // namespace

int main(int argc, char** argv) {
    const ModelLimits limits = demo_limits();
    Options options;
    if (const std::optional<int> status = parse_options(argc, argv, limits, options))
        return *status;
    return convert(options, limits);
}
