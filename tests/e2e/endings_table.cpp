// Repeats every way of ending the demo N times at random moments and prints
// a table of what happened, because the faults this guards against struck
// in some runs only. Exit status 0 only if every run ended as expected.
//   endings_table [runs [way...]]    (default 20 runs of every way)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "e2e/endings.h"

namespace {

// Runs of each way when no count is given.
constexpr int DEFAULT_RUNS = 20;
// atoi gives 0 for a count that is not a number, which the lower bound of 1 rejects along with
// this upper one.
constexpr int MAX_RUNS = 10000;
// Details printed per way; the counts hold the rest.
constexpr int DETAILS_PER_WAY = 5;

// One table row per way: outcome counts over all its runs and the first DETAILS_PER_WAY failure
// texts.
struct Row {
    const e2e::Ending* ending;
    std::map<e2e::Outcome, int> counts;
    std::vector<std::string> details;
};

// Prints a table with one column per outcome in ALL_OUTCOMES order, then each kept detail prefixed
// by its way's name.
void print_table(const std::vector<Row>& rows, int runs) {
    std::printf("| way | runs | expected |");
    for (e2e::Outcome outcome : e2e::ALL_OUTCOMES)
        std::printf(" %s |", e2e::outcome_name(outcome));
    std::printf("\n|---|---|---|");
    for (std::size_t i = 0; i < std::size(e2e::ALL_OUTCOMES); ++i)
        std::printf("---|");
    std::printf("\n");
    for (const Row& row : rows) {
        std::printf("| %s | %d | %s |", row.ending->description, runs,
                    e2e::expected_end(*row.ending).c_str());
        for (e2e::Outcome outcome : e2e::ALL_OUTCOMES) {
            // An outcome that never happened has no map entry and prints 0.
            auto found = row.counts.find(outcome);
            std::printf(" %d |", found == row.counts.end() ? 0 : found->second);
        }
        std::printf("\n");
    }
    for (const Row& row : rows) {
        for (const std::string& detail : row.details)
            std::printf("\n%s: %s", row.ending->name, detail.c_str());
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : DEFAULT_RUNS;
    // Names are argv[2] onward; std::min keeps the start at argv+1 when argc is 1, so the range is
    // empty.
    const std::vector<std::string> names(argv + std::min(argc, 2), argv + argc);
    std::vector<const e2e::Ending*> chosen;
    // Chosen ways keep the table's order, not the order they were given in.
    for (const e2e::Ending& ending : e2e::all_endings()) {
        if (names.empty() || std::find(names.begin(), names.end(), ending.name) != names.end())
            chosen.push_back(&ending);
    }
    // An unknown name or a name given twice leaves chosen shorter than names, so either prints the
    // usage and returns 2.
    if (runs < 1 || runs > MAX_RUNS || (!names.empty() && chosen.size() != names.size())) {
        std::fprintf(stderr, "usage: %s [runs, 1 to %d [way...]]\nways:", argv[0], MAX_RUNS);
        for (const e2e::Ending& ending : e2e::all_endings())
            std::fprintf(stderr, " %s", ending.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    // One generator seeded once serves every run, so each run draws its own delays.
    std::mt19937 random{std::random_device{}()};
    std::vector<Row> rows;
    bool all_as_expected = true;
    for (const e2e::Ending* chosen_ending : chosen) {
        const e2e::Ending& ending = *chosen_ending;
        Row row{&ending, {}, {}};
        std::fprintf(stderr, "%-32s ", ending.name);
        for (int run = 0; run < runs; ++run) {
            const e2e::RunResult result = e2e::run_ending(ending, random);
            ++row.counts[result.outcome];
            const bool expected = result.outcome == e2e::Outcome::as_expected;
            // A dot or an x per run on stderr shows progress while the table goes to stdout.
            std::fputc(expected ? '.' : 'x', stderr);
            if (!expected) {
                all_as_expected = false;
                // Only the first five failures of a way keep their text; the counts still include
                // every run.
                if (static_cast<int>(row.details.size()) < DETAILS_PER_WAY) {
                    row.details.push_back(std::string(e2e::outcome_name(result.outcome)) + ": " +
                                          result.detail);
                }
            }
        }
        std::fputc('\n', stderr);
        rows.push_back(std::move(row));
    }
    print_table(rows, runs);
    return all_as_expected ? EXIT_SUCCESS : EXIT_FAILURE;
}
