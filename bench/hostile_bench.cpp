// shiprain-model, the real program, at its default budgets on files made
// to spend an importer's time and memory (tests/support/hostile_models.h),
// then on mutants of its seed files: the worst wall time and the largest
// resident size of the converter's processes (the import's own among them)
// for each, and every run that did not end in one printable line with
// status 0, 1 (the model refused) or 3 (out of time). Prints two tables
// in the layout of bench/README.md.
//
//   hostile_bench [--converter PATH] [--runs N] [--case NAME] [--mutants N] [--seed N]
//                 [--cap SECONDS] [--keep FOLDER]
//
// --converter measures another build (an earlier commit's, say); --case
// runs one file of the table alone; --keep saves the slowest and the
// largest mutant of each seed there.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/hostile_models.h"
#include "support/measured_run.h"
#include "support/test_files.h"

namespace {

constexpr double KIB_PER_MIB = 1024.0;
// A run still going after this is killed (SIGALRM) and counted as such:
// longer than any budget the converter gives by default. --cap shortens
// it, for an earlier build that waits out a minute on each stall.
constexpr unsigned RUN_SECONDS_CAP = 90;
constexpr std::size_t SHOWN_LINE_CHARS = 90;
// The targets a file under a megabyte is held to.
constexpr double TARGET_SECONDS = 5;
constexpr double TARGET_MIB = 512;

struct Settings {
    std::string converter = SHIPRAIN_MODEL_EXE;
    int runs = 3;
    int mutants = 600;
    unsigned seed = 1;
    std::string only_case;
    unsigned cap_seconds = RUN_SECONDS_CAP;
    std::string keep;
};

struct Run {
    int status = -1;  // the exit status, or -1000 - the signal, or -1 when killed
    std::string line;
    double seconds = 0;
    double peak_mib = 0;
    bool one_printable_line = false;
};

bool is_one_printable_line(const std::string& text) {
    if (text.empty() || text.back() != '\n')
        return false;
    return std::none_of(text.begin(), text.end() - 1,
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Runs the converter on `input` in its folder, writing `out.asc` there.
Run convert(const Settings& settings, const std::string& folder, const std::string& input) {
    const MeasuredRun measured =
        run_measured({settings.converter, "-f", "-o", "out.asc", input}, folder,
                     [&settings](const std::string& out, const std::string& err) {
                         alarm(settings.cap_seconds);  // kept across exec: SIGALRM ends it
                         return capture_streams(out, err);
                     });
    const std::string text = measured.out + measured.err;
    Run run;
    run.status = measured.status;
    run.seconds = measured.seconds;
    run.peak_mib = static_cast<double>(measured.peak_kib) / KIB_PER_MIB;
    run.one_printable_line = is_one_printable_line(text);
    run.line = text.substr(0, text.find('\n'));
    return run;
}

std::string shown(const std::string& line) {
    std::string cut =
        line.size() > SHOWN_LINE_CHARS ? line.substr(0, SHOWN_LINE_CHARS) + "..." : line;
    std::replace(cut.begin(), cut.end(), '|', '/');
    return cut;
}

void measure_files(const Settings& settings) {
    std::printf("| case | size | status | the line | worst time | largest memory |\n");
    std::printf("|---|---:|---:|---|---:|---:|\n");
    for (const MadeFile& file : exhausting_files()) {
        if (!settings.only_case.empty() && settings.only_case != file.name)
            continue;
        TempDir dir;
        const std::string contents = file.contents();
        write_file(dir.file(file.file_name), contents);
        Run worst;
        std::string line;
        int status = 0;
        bool printable = true;
        for (int i = 0; i < settings.runs; ++i) {
            const Run run = convert(settings, dir.path(), file.file_name);
            worst.seconds = std::max(worst.seconds, run.seconds);
            worst.peak_mib = std::max(worst.peak_mib, run.peak_mib);
            line = run.line;
            status = run.status;
            printable = printable && run.one_printable_line;
        }
        std::printf("| %s | %zu bytes | %d | %s`%s` | %.2f s | %.0f MiB |\n", file.name,
                    contents.size(), status, printable ? "" : "NOT ONE LINE: ", shown(line).c_str(),
                    worst.seconds, worst.peak_mib);
        std::fflush(stdout);
    }
}

// One change of a few bytes: a byte replaced (by chance, or by a value
// that parsers treat specially), bytes cut out or put in, a piece copied
// elsewhere, or the end cut off.
void mutate_once(std::string& bytes, std::mt19937& random) {
    static const std::string SPECIAL = std::string("\0\xff\x7f\x80 \n{}<>\"0129-.e", 18);
    if (bytes.empty()) {
        bytes.push_back('x');
        return;
    }
    const auto pick = [&random](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    const std::size_t at = pick(bytes.size());
    switch (pick(6)) {
        case 0:
            bytes[at] = static_cast<char>(pick(256));
            break;
        case 1:
            bytes[at] = SPECIAL[pick(SPECIAL.size())];
            break;
        case 2:
            bytes.erase(at, 1 + pick(8));
            break;
        case 3:
            for (std::size_t n = 1 + pick(4); n > 0; --n)
                bytes.insert(bytes.begin() + static_cast<long>(at), static_cast<char>(pick(256)));
            break;
        case 4:
            bytes.insert(at, bytes.substr(pick(bytes.size()), 1 + pick(32)));
            break;
        default:
            bytes.resize(at);
            break;
    }
}

struct SeedRecord {
    std::string name;
    int runs = 0;
    int failed = 0;  // status 1 or 3
    Run slowest, largest;
    std::string slowest_bytes, largest_bytes;
};

void measure_mutants(const Settings& settings) {
    std::mt19937 random(settings.seed);
    const std::vector<MadeFile> seeds = converter_seed_files();
    const int per_seed = std::max(1, settings.mutants / static_cast<int>(seeds.size()));
    std::vector<SeedRecord> records;
    int total = 0, unusual = 0, over_time = 0, over_memory = 0;
    std::vector<std::string> notes;
    for (const MadeFile& seed : seeds) {
        const std::string original = seed.contents();
        SeedRecord record;
        record.name = seed.file_name;
        TempDir dir;
        for (int i = 0; i < per_seed; ++i) {
            std::string bytes = original;
            for (std::size_t changes = 1 + random() % 4; changes > 0; --changes)
                mutate_once(bytes, random);
            write_file(dir.file(seed.file_name), bytes);
            const Run run = convert(settings, dir.path(), seed.file_name);
            ++record.runs;
            ++total;
            record.failed += run.status == 1 || run.status == 3;
            if (run.seconds > record.slowest.seconds) {
                record.slowest = run;
                record.slowest_bytes = bytes;
            }
            if (run.peak_mib > record.largest.peak_mib) {
                record.largest = run;
                record.largest_bytes = bytes;
            }
            over_time += run.seconds > TARGET_SECONDS;
            over_memory += run.peak_mib > TARGET_MIB;
            if ((run.status != 0 && run.status != 1 && run.status != 3) ||
                !run.one_printable_line) {
                ++unusual;
                notes.push_back(seed.file_name + ": status " + std::to_string(run.status) + ": " +
                                shown(run.line));
            }
        }
        if (!settings.keep.empty()) {
            std::filesystem::create_directories(settings.keep);
            write_file(settings.keep + "/slowest-" + seed.file_name, record.slowest_bytes);
            write_file(settings.keep + "/largest-" + seed.file_name, record.largest_bytes);
        }
        records.push_back(record);
    }
    std::printf("\n| seed | mutants | refused | slowest | its line | largest memory |\n");
    std::printf("|---|---:|---:|---:|---|---:|\n");
    for (const SeedRecord& r : records) {
        std::printf("| %s | %d | %d | %.2f s | `%s` | %.0f MiB |\n", r.name.c_str(), r.runs,
                    r.failed, r.slowest.seconds, shown(r.slowest.line).c_str(), r.largest.peak_mib);
    }
    std::printf(
        "\n%d mutants (seed %u): %d over %.0f s, %d over %.0f MiB, %d not one printable line "
        "with status 0, 1 or 3\n",
        total, settings.seed, over_time, TARGET_SECONDS, over_memory, TARGET_MIB, unusual);
    for (const std::string& note : notes)
        std::printf("  %s\n", note.c_str());
}

bool parse(int argc, char** argv, Settings& settings) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return false;
        const char* value = argv[++i];
        if (option == "--converter")
            settings.converter = value;
        else if (option == "--runs")
            settings.runs = std::atoi(value);
        else if (option == "--mutants")
            settings.mutants = std::atoi(value);
        else if (option == "--seed")
            settings.seed = static_cast<unsigned>(std::atoi(value));
        else if (option == "--cap")
            settings.cap_seconds = static_cast<unsigned>(std::atoi(value));
        else if (option == "--case")
            settings.only_case = value;
        else if (option == "--keep")
            settings.keep = value;
        else
            return false;
    }
    return settings.runs >= 0 && settings.mutants >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!parse(argc, argv, settings)) {
        std::fprintf(stderr,
                     "usage: %s [--converter PATH] [--runs N] [--case NAME] [--mutants N] "
                     "[--seed N] [--cap SECONDS] [--keep FOLDER]\n",
                     argv[0]);
        return 2;
    }
    std::printf("converter: %s\n\n", settings.converter.c_str());
    if (settings.runs > 0)
        measure_files(settings);
    if (settings.mutants > 0)
        measure_mutants(settings);
    return 0;
}
