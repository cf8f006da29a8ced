// Fault sweep: run a program once on a seeded machine to learn every
// platform call it makes, then once more per call with that call failing.
// Each run must end without a crash or exception, with no handle or heap
// block left open, with an exit code its program allows, and without
// changing anything outside the program's job.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/machine.h"

namespace sweep {

struct Scenario {
    std::string name;
    std::function<void(sim::Machine&)> seed;
};

struct Program {
    std::string name;
    // Runs the program on the current machine and returns its exit code.
    std::function<int(sim::Machine&)> run;
    std::set<int> allowedExitCodes;
    // Everything the program must leave alone, as text compared before and after.
    std::function<std::string(const sim::Machine&)> outside;
};

struct Totals {
    int runs = 0;
    int callsFailed = 0;
    std::vector<std::string> findings;
};

// A plausible error for a failing call, by the kind of call.
inline DWORD PlausibleError(const std::string& call) {
    if (call == "HeapAlloc") return ERROR_NOT_ENOUGH_MEMORY;
    if (call.find("Find") == 0 || call.find("GetFileAttributes") == 0 || call == "CreateProcessA" ||
        call == "GetEnvironmentVariableA")
        return ERROR_FILE_NOT_FOUND;
    if (call.find("Close") != std::string::npos || call.find("Destroy") != std::string::npos)
        return ERROR_INVALID_HANDLE;
    if (call.find("Service") != std::string::npos || call == "StartServiceA") return ERROR_BUSY;
    return ERROR_ACCESS_DENIED;
}

inline Totals& GlobalTotals() {
    static Totals t;
    return t;
}

// One run on a fresh machine; returns the findings of that run.
inline std::vector<std::string> RunOnce(const Program& p, const Scenario& s, const std::string& failCall,
                                        int occurrence, std::vector<std::string>* calls) {
    std::vector<std::string> findings;
    sim::Machine m;
    sim::Use use(m);
    s.seed(m);
    const std::string before = p.outside(m);
    if (!failCall.empty()) m.Fail(failCall, PlausibleError(failCall), occurrence);
    const std::string where = p.name + " / " + s.name + (failCall.empty() ? std::string(" / clean run")
                                                                          : " / " + failCall + " #" +
                                                                                std::to_string(occurrence));
    int code = -1;
    // The trace a program prints is not this check's business.
    ::testing::internal::CaptureStdout();
    try {
        code = p.run(m);
    } catch (const std::exception& e) {
        findings.push_back(where + ": exception " + e.what());
    } catch (...) {
        findings.push_back(where + ": unknown exception");
    }
    (void)::testing::internal::GetCapturedStdout();
    if (!p.allowedExitCodes.empty() && !p.allowedExitCodes.count(code))
        findings.push_back(where + ": exit code " + std::to_string(code) + " not allowed");
    for (const auto& leak : m.Leaks()) findings.push_back(where + ": left open " + leak);
    const std::string after = p.outside(m);
    if (after != before) findings.push_back(where + ": changed something outside its job");
    if (calls)
        for (const auto& c : m.journal) calls->push_back(c.name);
    return findings;
}

// The whole sweep of one program over its scenarios; adds to the totals and
// fails the current test with every finding.
inline void Sweep(const Program& p, const std::vector<Scenario>& scenarios) {
    Totals& t = GlobalTotals();
    for (const auto& s : scenarios) {
        std::vector<std::string> calls;
        auto findings = RunOnce(p, s, "", 0, &calls);
        ++t.runs;
        std::map<std::string, int> seen;
        for (const auto& call : calls) {
            const int occurrence = ++seen[call];
            auto f = RunOnce(p, s, call, occurrence, nullptr);
            ++t.runs;
            ++t.callsFailed;
            findings.insert(findings.end(), f.begin(), f.end());
        }
        for (const auto& f : findings) ADD_FAILURE() << f;
        t.findings.insert(t.findings.end(), findings.begin(), findings.end());
    }
}

// Prints the totals once all sweeps of the executable have run.
class TotalsPrinter : public ::testing::Environment {
public:
    explicit TotalsPrinter(std::string label) : label_(std::move(label)) {}
    void TearDown() override {
        const Totals& t = GlobalTotals();
        std::printf("fault sweep (%s): %d runs, %d calls failed, %zu findings\n", label_.c_str(), t.runs,
                    t.callsFailed, t.findings.size());
    }

private:
    std::string label_;
};

// Runs a program entry with the given arguments.
template <typename Fn>
int RunArgs(Fn fn, const std::vector<std::string>& args) {
    std::vector<std::string> store{"program.exe"};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    return fn(static_cast<int>(store.size()), argv.data());
}

}  // namespace sweep
