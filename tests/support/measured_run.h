// A program run as a whole and measured from outside, as the converter's
// tests and benchmarks run it: its exit, what it printed, the wall time,
// and the largest resident size of its processes (the children it waited
// for among them, so the converter's import too).
#pragma once

#include <functional>
#include <string>
#include <vector>

struct MeasuredRun {
    int status = -1;  // the exit status, or -1000 - the signal that ended it
    std::string out, err;
    double seconds = 0;
    long peak_kib = 0;
};

// What the child does before it starts the program, given where its
// standard output and error are to go: false ends it with status 126.
using ChildSetup = std::function<bool(const std::string& out_path, const std::string& err_path)>;

// Both streams into their files.
bool capture_streams(const std::string& out_path, const std::string& err_path);

// Runs `words` (the program found as a shell would) in `folder`, after
// `setup`; its streams go through files in a folder of its own, removed
// afterwards.
MeasuredRun run_measured(std::vector<std::string> words, const std::string& folder,
                         const ChildSetup& setup = capture_streams);
