// shiprain-term over a real SSH connection to this machine: an sshd of the
// test's own (its host key, the user's key and its configuration made in a
// temporary folder, listening on a port of its own on the loopback), the
// ssh client in a terminal of tmux's, the program at the other end. The
// frame must arrive, 'q' must end it and give the terminal back, and the
// bytes a second that cross the connection are reported. Skipped where
// sshd is not installed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/tmux_session.h"
#include "support/test_files.h"

namespace {

using std::chrono::milliseconds;

constexpr const char* SSHD = "/usr/sbin/sshd";
// Seconds of frames whose bytes are counted.
constexpr int MEASURED_SECONDS = 3;

// A free port on the loopback, as the kernel hands one out.
int free_port() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(probe);
    return port;
}

bool accepts(int port) {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    return connected;
}

// An sshd in the foreground, ended with the test.
class Sshd {
  public:
    Sshd(const TempDir& folder, int port) {
        const std::string config = folder.file("sshd_config");
        write_file(config, "Port " + std::to_string(port) + "\nListenAddress 127.0.0.1\nHostKey " +
                               folder.file("host_key") + "\nAuthorizedKeysFile " +
                               folder.file("authorized_keys") +
                               "\nPidFile none\nUsePAM no\nStrictModes no\n"
                               "PasswordAuthentication no\nPermitRootLogin prohibit-password\n"
                               "AcceptEnv TERM COLORTERM LANG LC_*\n");
        pid_ = fork();
        if (pid_ == 0) {
            execl(SSHD, SSHD, "-D", "-e", "-f", config.c_str(),
                  ("-E" + folder.file("sshd.log")).c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Sshd() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Sshd(const Sshd&) = delete;
    Sshd& operator=(const Sshd&) = delete;

  private:
    pid_t pid_ = -1;
};

long long io_field(pid_t pid, const std::string& field) {
    const std::string io = read_file("/proc/" + std::to_string(pid) + "/io");
    const std::size_t at = io.find(field + ": ");
    return at == std::string::npos ? -1 : std::stoll(io.substr(at + field.size() + 2));
}

TEST(TerminalOverSsh, DrawsEndsAndReportsTheBytesThatCross) {
    if (access(SSHD, X_OK) != 0)
        GTEST_SKIP() << "sshd is not installed (openssh-server)";
    // sshd wants its privilege separation folder.
    mkdir("/run/sshd", 0755);
    TempDir folder;
    ASSERT_EQ(
        std::system(("ssh-keygen -q -t ed25519 -N '' -f " + folder.file("host_key") +
                     " && ssh-keygen -q -t ed25519 -N '' -f " + folder.file("user_key") +
                     " && cp " + folder.file("user_key.pub") + " " + folder.file("authorized_keys"))
                        .c_str()),
        0);
    const int port = free_port();
    ASSERT_GT(port, 0);
    const Sshd sshd(folder, port);
    ASSERT_TRUE(wait_until([&] { return accepts(port); }, milliseconds(5000)))
        << read_file(folder.file("sshd.log"));

    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    const std::string remote = "TERM=tmux-256color " + quoted(SHIPRAIN_TERM_EXE) + " --colors 256";
    const std::string ssh = "ssh -tt -p " + std::to_string(port) + " -i " +
                            quoted(folder.file("user_key")) +
                            " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null"
                            " -o BatchMode=yes -o LogLevel=ERROR " +
                            std::string(user->pw_name) + "@127.0.0.1 " + quoted(remote);
    TmuxSession terminal(80, 24, "env -u DISPLAY " + ssh + "; echo \"stat\"\"us=$?\"; sleep 60");
    // The frame arrives: the rain fills the screen.
    ASSERT_TRUE(wait_until(
        [&] {
            const std::string text = terminal.text();
            return std::count_if(text.begin(), text.end(),
                                 [](char c) { return c != ' ' && c != '\n'; }) > 100;
        },
        milliseconds(15000)))
        << terminal.text() << read_file(folder.file("sshd.log"));
    const pid_t client = std::stoi(shell_output(
        "pgrep -n -P " + terminal.pane_format("#{pane_pid}") + " ssh || pgrep -n -x ssh"));
    // What the client reads: the connection's bytes (and the few keys).
    const long long before = io_field(client, "rchar");
    std::this_thread::sleep_for(std::chrono::seconds(MEASURED_SECONDS));
    const long long after = io_field(client, "rchar");
    ASSERT_GT(after, before);
    const long long per_second = (after - before) / MEASURED_SECONDS;
    std::printf("shiprain-term over SSH, 80 x 24, 256 colours: %lld bytes a second cross\n",
                per_second);
    RecordProperty("bytes_per_second", std::to_string(per_second));

    terminal.send_keys("q");
    EXPECT_TRUE(wait_until([&] { return terminal.text().find("status=0") != std::string::npos; },
                           milliseconds(5000)))
        << terminal.text();
    EXPECT_EQ(terminal.pane_format("#{alternate_on}"), "0");
}

}  // namespace
