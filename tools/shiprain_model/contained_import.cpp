// Running the import in a child process: fork, limits on the child's
// memory, processor time and core files, its answer read through a pipe
// against a wall-clock deadline, and its end told apart.
//
// Memory is limited with RLIMIT_DATA above what the process already has
// mapped, not with RLIMIT_AS: a build with AddressSanitizer reserves
// terabytes of address space up front, and the data limit counts what a
// heap actually maps in either build.
#include "contained_import.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string_view>

#include "model_import.h"
#include "util/signal_ending.h"

// A sanitiser calls its death callback when it ends a process, and a fuzzer
// sets one that saves the input as a crash of its own. Declared weak: it is
// there only in a sanitised build.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t BYTES_PER_MIB = 1024 * 1024;
constexpr std::size_t BYTES_PER_KIB = 1024;
constexpr std::size_t READ_CHUNK_BYTES = 64 * 1024;
// The child's own exits: a complete answer, an allocation that failed even
// for the answer, and an exception no one expected.
constexpr int CHILD_ANSWERED = 0;
constexpr int CHILD_OUT_OF_MEMORY = 3;
constexpr int CHILD_UNEXPECTED_EXCEPTION = 4;
// Signals whose handlers (a sanitizer's, a fuzzer's) the child must not
// run: in the child they mean a crash of the library, ended by the kernel.
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS,  SIGFPE, SIGILL,
                                 SIGABRT, SIGTRAP, SIGSYS, SIGXCPU};
// One more second of processor time than of wall-clock time: the deadline
// comes first, the processor limit only if the converter itself is stopped.
constexpr rlim_t EXTRA_PROCESSOR_SECONDS = 1;
constexpr const char* STATUS_FILE = "/proc/self/status";
constexpr std::string_view DATA_SIZE_FIELD = "VmData:";

// What the process has mapped as data now, in bytes (0 when unknown).
rlim_t mapped_data_bytes() {
    std::ifstream status(STATUS_FILE);
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, DATA_SIZE_FIELD.size(), DATA_SIZE_FIELD) == 0)
            return std::strtoull(line.c_str() + DATA_SIZE_FIELD.size(), nullptr, 10) *
                   BYTES_PER_KIB;
    }
    return 0;
}

void set_limit(int resource, rlim_t soft, rlim_t hard) {
    const rlimit limit{soft, hard};
    setrlimit(resource, &limit);
}

[[noreturn]] void run_child(const std::string& path, const ImportLimits& limits, int answer_fd,
                            pid_t converter) {
    // The child goes when the converter does, whatever ends it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != converter)
        _exit(EXIT_FAILURE);
    for (const int signal_number : CRASH_SIGNALS)
        restore_default_action(signal_number);
    if (__sanitizer_set_death_callback != nullptr)
        __sanitizer_set_death_callback(nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    set_limit(RLIMIT_CORE, 0, 0);
    const rlim_t seconds = limits.seconds + EXTRA_PROCESSOR_SECONDS;
    set_limit(RLIMIT_CPU, seconds, seconds + EXTRA_PROCESSOR_SECONDS);
    const rlim_t data = mapped_data_bytes() + limits.memory_mib * BYTES_PER_MIB;
    set_limit(RLIMIT_DATA, data, data);
    // The library writes to the standard streams when it asserts or logs;
    // the converter's own messages are one line each.
    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd >= 0) {
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
    }
    try {
        import_and_answer(path, answer_fd);
    } catch (const std::bad_alloc&) {
        _exit(CHILD_OUT_OF_MEMORY);
    } catch (...) {
        _exit(CHILD_UNEXPECTED_EXCEPTION);
    }
    // _exit: no exit handlers, no leak check, no flushing of the parent's
    // buffers copied into the child.
    _exit(CHILD_ANSWERED);
}

// Waits until `fd` is ready or the deadline passes; false at the deadline.
bool wait_for(int fd, Clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd ready_fd{fd, POLLIN, 0};
        const int ready = poll(&ready_fd, 1, static_cast<int>(left.count()));
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true;
    }
}

// Reads the child's answer until it closes the pipe (or the pipe fails),
// the deadline passes or the answer grows past `max_bytes`; false unless
// the reading ended with the pipe.
bool read_until_closed(int fd, Clock::time_point deadline, std::size_t max_bytes,
                       std::string& bytes, bool& too_large) {
    char chunk[READ_CHUNK_BYTES];
    while (wait_for(fd, deadline)) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return true;
        if (bytes.size() + static_cast<std::size_t>(got) > max_bytes) {
            too_large = true;
            return false;
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return false;
}

// Waits for the child until the deadline; false if it is still running.
bool wait_until(pid_t child, Clock::time_point deadline, int& status) {
    // The system call itself: glibc 2.36 declares pidfd_open without C linkage.
    const int pid_fd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    if (pid_fd >= 0) {
        const bool ended = wait_for(pid_fd, deadline);
        close(pid_fd);
        if (!ended)
            return false;
    }
    // Without process descriptors (before Linux 5.3) the child that closed
    // its end of the pipe is taken to be ending.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

void kill_and_reap(pid_t child) {
    kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

ContainedAnswer import_contained(const std::string& path, const ImportLimits& limits) {
    ContainedAnswer result;
    ImportAnswer& answer = result.answer;
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        answer.failure = ImportFailure::NOT_STARTED;
        answer.library_text = std::strerror(errno);
        return result;
    }
    std::fflush(nullptr);
    const pid_t converter = getpid();
    const pid_t child = fork();
    const int fork_error = errno;
    if (child == 0) {
        close(pipe_fds[0]);
        run_child(path, limits, pipe_fds[1], converter);
    }
    close(pipe_fds[1]);
    if (child < 0) {
        answer.failure = ImportFailure::NOT_STARTED;
        answer.library_text = std::strerror(fork_error);
        close(pipe_fds[0]);
        return result;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limits.seconds);
    // The answer is smaller than the scene the child held in memory.
    const std::size_t max_bytes = limits.memory_mib * BYTES_PER_MIB;
    std::string bytes;
    bool too_large = false;
    const bool closed = read_until_closed(pipe_fds[0], deadline, max_bytes, bytes, too_large);
    close(pipe_fds[0]);
    int status = 0;
    if (!closed || !wait_until(child, deadline, status)) {
        kill_and_reap(child);
        answer.failure = too_large ? ImportFailure::OUT_OF_MEMORY : ImportFailure::OUT_OF_TIME;
        return result;
    }
    if (WIFSIGNALED(status)) {
        const int signal_number = WTERMSIG(status);
        answer.failure =
            signal_number == SIGXCPU ? ImportFailure::OUT_OF_TIME : ImportFailure::CRASHED;
        result.signal = signal_number;
        return result;
    }
    const int exit_status = WEXITSTATUS(status);
    if (exit_status == CHILD_OUT_OF_MEMORY) {
        answer.failure = ImportFailure::OUT_OF_MEMORY;
    } else if (exit_status != CHILD_ANSWERED) {
        answer.failure = ImportFailure::CRASHED;
        result.exit_status = exit_status;
    } else if (!read_answer(bytes, answer)) {
        answer = ImportAnswer();
        answer.failure = ImportFailure::GARBLED_ANSWER;
    }
    return result;
}
