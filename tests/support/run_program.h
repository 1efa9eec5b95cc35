// Running one of our programs from a measuring program or a test, as a
// user runs it.
#pragma once

#include <string>
#include <vector>

// Runs `words[0]` with the other words as its arguments, its output going
// where ours goes, and waits for it; true when it exited with status 0.
bool run_program(std::vector<std::string> words);
