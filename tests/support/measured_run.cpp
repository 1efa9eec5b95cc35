// fork, exec and wait4: the resource use wait4 gives covers the program and
// every child it waited for.
#include "support/measured_run.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "support/test_files.h"

namespace {

constexpr double KIB_PER_MIB = 1024.0;

}  // namespace

MeasuredRun run_measured(std::vector<std::string> words, const std::string& folder,
                         unsigned cap_seconds) {
    const std::string out_path = folder + "/.stdout", err_path = folder + "/.stderr";
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0 || !std::freopen(out_path.c_str(), "w", stdout) ||
            !std::freopen(err_path.c_str(), "w", stderr))
            _exit(126);
        alarm(cap_seconds);  // kept across exec
        execv(argv[0], argv.data());
        _exit(127);
    }
    MeasuredRun run;
    int status = 0;
    rusage usage{};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
        run.peak_mib = static_cast<double>(usage.ru_maxrss) / KIB_PER_MIB;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.output = read_file(out_path) + read_file(err_path);
    return run;
}
