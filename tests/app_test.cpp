// The demo's shell: how signals end it before and while its frame loop
// runs.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "app/endings.h"
#include "support/unit_test_support.h"

namespace {

// --- Signals -----------------------------------------------------------
// Each case runs in a child process (a death test): the signal handlers
// are the process's own, and the cases end it by a signal.

struct StopSignalCase {
    const char* name;
    int signal_number;
};

void PrintTo(const StopSignalCase& stop_signal, std::ostream* out) {
    *out << stop_signal.name;
}

class StopSignal : public ::testing::TestWithParam<StopSignalCase> {};

TEST_P(StopSignal, BeforeTheFrameLoopEndsTheProcessAtOnce) {
    const int signal_number = GetParam().signal_number;
    EXPECT_EXIT(
        {
            catch_signals_and_close_button();
            raise(signal_number);
            std::fputs("survived the signal", stderr);
            std::exit(0);
        },
        ::testing::KilledBySignal(signal_number), "^$");
}

// The signal only asks the loop to stop: the process goes on through
// main's shutdown, whose last step then ends it by the same signal.
TEST_P(StopSignal, WhileTheFrameLoopRunsStopsItThenEndsByTheSignalAfterShutdown) {
    const int signal_number = GetParam().signal_number;
    EXPECT_EXIT(
        {
            catch_signals_and_close_button();
            let_signals_stop_the_frame_loop();
            if (stop_requested())
                std::_Exit(3);
            raise(signal_number);
            if (!stop_requested())
                std::_Exit(4);
            std::fputs("frame finished, shut down", stderr);
            end_by_stop_signal();
            std::exit(0);
        },
        ::testing::KilledBySignal(signal_number), "^frame finished, shut down$");
}

INSTANTIATE_TEST_SUITE_P(Endings, StopSignal,
                         ::testing::Values(StopSignalCase{"sigint", SIGINT},
                                           StopSignalCase{"sigterm", SIGTERM},
                                           StopSignalCase{"sighup", SIGHUP}),
                         [](const ::testing::TestParamInfo<StopSignalCase>& info) {
                             return std::string(info.param.name);
                         });

// A loop that does not come round to its test (a hung display) can still
// be interrupted.
TEST(Endings, ASecondSignalWhileTheLoopFinishesEndsTheProcessAtOnce) {
    EXPECT_EXIT(
        {
            catch_signals_and_close_button();
            let_signals_stop_the_frame_loop();
            raise(SIGINT);
            raise(SIGTERM);
            std::fputs("survived the second signal", stderr);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "^$");
}

TEST(Endings, SigquitKeepsItsDefaultAction) {
    EXPECT_EXIT(
        {
            // What the library installs during its start-up under X11.
            signal(SIGQUIT, [](int) { std::_Exit(5); });
            catch_signals_and_close_button();
            struct sigaction action {};
            sigaction(SIGQUIT, nullptr, &action);
            std::_Exit(action.sa_handler == SIG_DFL ? 0 : 6);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
