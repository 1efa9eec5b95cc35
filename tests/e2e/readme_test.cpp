// The README's shell blocks, run as a newcomer runs them: in the order
// written, on a fresh clone of the repository, with a home folder of their
// own, so that no command in them can go stale. A block is run when the
// line before its opening fence is
//
//   <!-- readme-test -->        run it; it must end with status 0
//   <!-- readme-test: demo -->  its last command starts the demo: the test
//                               accepts the mode dialog in its own Xvfb,
//                               looks for a model in the picture and ends
//                               the demo with Escape; status 0
//
// The blocks come from this source tree's README, the clone from its last
// commit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "support/test_files.h"

namespace {

using namespace std::chrono_literals;

const std::string SOURCE_DIR = SHIPRAIN_SOURCE_DIR;
constexpr char RUN_MARKER[] = "<!-- readme-test -->";
constexpr char DEMO_MARKER[] = "<!-- readme-test: demo -->";
constexpr char SHELL_FENCE[] = "```sh";
constexpr char CLOSING_FENCE[] = "```";
// A block may build the demo and the converter from nothing.
constexpr auto BLOCK_TIME_LIMIT = std::chrono::minutes(15);

// Screenshots looked at for the model's shading.
constexpr int PICTURES = 5;

struct Block {
    int line;  // of the opening fence, counted from 1
    bool shows_demo;
    std::string commands;
};

std::vector<Block> marked_blocks(const std::string& readme) {
    std::vector<Block> blocks;
    std::istringstream lines(readme);
    std::string line, previous;
    for (int number = 1; std::getline(lines, line); ++number) {
        const bool marked = previous == RUN_MARKER || previous == DEMO_MARKER;
        if (marked && line == SHELL_FENCE) {
            Block block{number, previous == DEMO_MARKER, {}};
            while (std::getline(lines, line) && line != CLOSING_FENCE) {
                ++number;
                block.commands += line + "\n";
            }
            ++number;
            blocks.push_back(block);
        } else if (marked) {
            ADD_FAILURE() << "README line " << number << ": a marker must stand right before "
                          << SHELL_FENCE;
        }
        previous = line;
    }
    return blocks;
}

// The mode dialog once it shows; 0 when the block ends before it does, or
// the time is up.
unsigned long wait_for_dialog_while_running(e2e::ChildProgram& shell, const std::string& display) {
    constexpr auto LOOK_AGAIN = 1s;
    const auto deadline = std::chrono::steady_clock::now() + BLOCK_TIME_LIMIT;
    while (std::chrono::steady_clock::now() < deadline) {
        if (const unsigned long window = e2e::wait_for_mode_dialog(display, LOOK_AGAIN))
            return window;
        if (shell.wait_for_exit(0ms))
            return 0;
    }
    return 0;
}

TEST(Readme, MarkedBlocksRunOnAFreshClone) {
    if (!std::filesystem::exists(SOURCE_DIR + "/.git"))
        GTEST_SKIP() << "the source tree is no git repository to clone";
    const std::vector<Block> blocks = marked_blocks(read_file(SOURCE_DIR + "/README.md"));
    ASSERT_FALSE(blocks.empty()) << "no block of the README is marked " << RUN_MARKER;

    TempDir work;
    ASSERT_FALSE(work.path().empty());
    const std::string clone = work.file("shiprain"), home = work.file("home");
    std::filesystem::create_directory(home);
    ASSERT_EQ(std::system(("git clone -q '" + SOURCE_DIR + "' '" + clone + "'").c_str()), 0);

    e2e::XServer xserver;
    ASSERT_TRUE(xserver.running()) << "Xvfb did not start";
    for (const Block& block : blocks) {
        SCOPED_TRACE("README block at line " + std::to_string(block.line));
        // Everything the block prints goes where the harness keeps stderr.
        e2e::ChildProgram shell({"/bin/sh", "-c", "exec >&2\nset -ex\n" + block.commands}, clone,
                                xserver.display(), e2e::Environment{{"HOME", home}});
        if (block.shows_demo) {
            unsigned long window = wait_for_dialog_while_running(shell, xserver.display());
            ASSERT_NE(window, 0u) << "no mode dialog; output:\n" << shell.stderr_text();
            std::string failure;
            window = e2e::accept_preset_mode(xserver.display(), window, failure);
            ASSERT_NE(window, 0u) << failure << "; output:\n" << shell.stderr_text();
            EXPECT_GT(e2e::model_cells(xserver.display(), PICTURES).size(), 0u)
                << "no model in the picture";
            e2e::press_key(xserver.display(), window, "Escape");
        }
        ASSERT_TRUE(shell.wait_for_exit(BLOCK_TIME_LIMIT)) << shell.stderr_text();
        ASSERT_EQ(shell.exit_status(), 0) << shell.stderr_text();
    }
}

}  // namespace
