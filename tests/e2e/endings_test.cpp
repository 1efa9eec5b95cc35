// Every way of ending the demo besides Escape, once each at a random
// moment: the signal, close button, lost display or unreadable model must
// end it with the stated status or signal and stderr, with no core dump,
// within three seconds. scripts/endings.sh repeats them many times.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>

#include "e2e/endings.h"

namespace e2e {
void PrintTo(const Ending& ending, std::ostream* out) {
    *out << ending.name;
}
}  // namespace e2e

namespace {

class Ending : public ::testing::TestWithParam<e2e::Ending> {};

TEST_P(Ending, EndsAsStatedWithoutCoreOrDelay) {
    std::mt19937 random{std::random_device{}()};
    const e2e::RunResult result = e2e::run_ending(GetParam(), random);
    EXPECT_EQ(result.outcome, e2e::Outcome::as_expected)
        << e2e::outcome_name(result.outcome) << ": " << result.detail << "; expected "
        << e2e::expected_end(GetParam()) << " " << GetParam().expected_stderr;
}

INSTANTIATE_TEST_SUITE_P(Demo, Ending, ::testing::ValuesIn(e2e::all_endings()),
                         [](const ::testing::TestParamInfo<e2e::Ending>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
