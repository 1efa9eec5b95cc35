// posix_spawn and waitpid, nothing else.
#include "support/run_program.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

bool run_program(std::vector<std::string> words) {
    // Points into the strings of `words`, taken by value so they outlive the spawn; the null
    // pointer ends the list.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // argv[0] is used as a path as given, not searched for.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
