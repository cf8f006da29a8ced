// Test base on the simulated machine: a fresh machine per test, and at the
// end every handle and heap block the product opened must be closed, each
// once, and no call may have been given a closed or foreign handle.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "sim/machine.h"

class SimTest : public ::testing::Test {
protected:
    sim::Machine m;
    sim::Use use{m};

    void TearDown() override {
        const auto leaks = m.Leaks();
        std::string text;
        for (const auto& l : leaks) text += "\n  " + l;
        EXPECT_TRUE(leaks.empty()) << "left open:" << text;
        std::string misuses;
        for (const auto& u : m.Misuses()) misuses += "\n  " + u;
        EXPECT_TRUE(m.Misuses().empty()) << "handles or heap blocks misused:" << misuses;
    }

    // The calls named by the misuses recorded so far, which are then
    // forgotten: for the tests of the machine's own answers to a misuse.
    std::vector<std::string> TakeMisusedCalls() {
        std::vector<std::string> calls;
        for (const auto& u : m.Misuses()) calls.push_back(u.substr(0, u.find(':')));
        m.ClearMisuses();
        return calls;
    }

    // The whole journal, one call a line, for failure messages.
    std::string Journal() const {
        std::string s;
        for (const auto& c : m.journal) s += "\n  " + c.Text();
        return s;
    }

    // Index of the first call named `name` at or after `from`; -1 if none.
    int IndexOf(const std::string& name, int from = 0) const {
        for (size_t i = static_cast<size_t>(from); i < m.journal.size(); ++i)
            if (m.journal[i].name == name) return static_cast<int>(i);
        return -1;
    }

    // Runs a program's logic with the given arguments (argv[0] added).
    template <typename Fn>
    int RunProgram(Fn fn, const std::vector<std::string>& args, const char* name = "program.exe") {
        return ::RunProgram(fn, args, name);
    }
};
