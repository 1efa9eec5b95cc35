// fork, exec and wait4: the resource use wait4 gives covers the program and
// every child it waited for.
#include "support/measured_run.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "support/test_files.h"

// Reopens the child's own stdout and stderr onto the two files, and is true only when both reopen.
bool capture_streams(const std::string& out_path, const std::string& err_path) {
    return std::freopen(out_path.c_str(), "w", stdout) &&
           std::freopen(err_path.c_str(), "w", stderr);
}

MeasuredRun run_measured(std::vector<std::string> words, const std::string& folder,
                         const ChildSetup& setup) {
    TempDir capture;
    const std::string out_path = capture.file("out"), err_path = capture.file("err");
    std::vector<char*> argv;
    // argv points into `words`, which is held by value, so the pointers stay valid through execvp.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // Flushing every stream before fork keeps buffered output from being written twice, once by
    // each process.
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0 || !setup(out_path, err_path))
            _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    MeasuredRun run;
    int status = 0;
    rusage usage{};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        // A death by signal becomes -1000 minus the signal, so SIGKILL (9) gives -1009.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
        run.peak_kib = usage.ru_maxrss;
    }
    // The time is taken even when fork or wait4 fails, and status then stays at -1.
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    return run;
}
