// States no caller can reach (counts that promise arrays a Mesh does not
// hold, nothing to draw into): the code asserts on them rather than guess,
// and these checks prove that it does.
#pragma once

#include <gtest/gtest.h>

#include <vector>

struct ImpossibleState {
    const char* name;
    void (*run)();          // builds the state and calls into it
    const char* assertion;  // a pattern of the assertion's message
};

// Each state must stop the program with its assertion. Marks the test
// skipped in a build whose assertions are compiled out.
inline void expect_each_stops_the_program(const std::vector<ImpossibleState>& states) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out of this build";
#endif
    for (const ImpossibleState& state : states) {
        SCOPED_TRACE(state.name);
        EXPECT_DEATH(state.run(), state.assertion);
    }
}
