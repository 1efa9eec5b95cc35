// Who is speaking: the name every line a program of ours prints starts
// with, and the text --version prints. Library code (the loader, the frame
// core, the display handlers) speaks under the name of the program it runs
// in, so a front end's failures are not signed by the demo.
#pragma once

#include <string>

// The name lines start with ("shiprain-saver: ..."). Until a program sets
// it, the name it was started under.
const char* program_name();

// Called first thing by each program's main. `name` must live as long as
// the process (a string literal): a signal handler may read it.
void set_program_name(const char* name);

// What --version prints: "<program> <version>", the copyright line and the
// licence line, each ending in a line feed.
std::string version_text(const char* program);
