// A program of ours run as a whole and measured from outside, as the
// converter's benchmarks do: its exit, what it printed, the wall time, and
// the largest resident size of its processes (the children it waited for
// among them, so the converter's import too).
#pragma once

#include <string>
#include <vector>

struct MeasuredRun {
    int status = -1;     // the exit status, or -1000 - the signal that ended it
    std::string output;  // its standard output, then its standard error
    double seconds = 0;
    double peak_mib = 0;
};

// Runs `words` in `folder`, its standard streams into hidden files there.
// After `cap_seconds` (0: never) it gets SIGALRM, which ends it.
MeasuredRun run_measured(std::vector<std::string> words, const std::string& folder,
                         unsigned cap_seconds = 0);
