// A trace call that fails changes nothing: a run is made once as it is,
// then once for every call of the trace in it with that one call failing,
// and each such run must end as the first did: the same exit code, the same
// standard output, the same machine afterwards, and the same calls besides
// the trace's, in the same order, with the same arguments, results and last
// errors (so a trace that let a failure's error through would show at the
// next call).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/document.h"
#include "sim/machine.h"
#include "snapshot.h"

namespace trace_faults {

// The calls a program's trace makes: the line's output and the message
// text of an error. FormatMessageA is failed wherever it is called, also
// where a program reads a text of its own with it (the printer listing):
// that text reaches nothing but the program's own fields either.
inline const std::vector<std::string>& ProgramTraceCalls() {
    static const std::vector<std::string> kCalls{"OutputDebugStringA", "FormatMessageA"};
    return kCalls;
}

struct Outcome {
    int exitCode = -1;
    std::string output;                 // standard output
    snapshot::Json machine;             // the machine without its journal
    std::vector<std::string> calls;     // every other call: text and last error
    std::map<std::string, int> traced;  // how often each trace call was made
    std::vector<std::string> faults;    // an injected fault that did not land, named
};

inline Outcome RunOnce(const std::function<void(sim::Machine&)>& seed, const std::function<int()>& run,
                       const std::vector<std::string>& traceCalls, const std::string& faultCall = "",
                       int nOccurrence = 0) {
    Outcome o;
    sim::Machine m;
    sim::Use use(m);
    seed(m);
    if (!faultCall.empty()) m.Fail(faultCall, ERROR_ACCESS_DENIED, nOccurrence);
    ::testing::internal::CaptureStdout();
    o.exitCode = run();
    o.output = ::testing::internal::GetCapturedStdout();
    o.machine = sim::Document(m, false);
    const std::set<std::string> trace(traceCalls.begin(), traceCalls.end());
    int nSeen = 0;
    for (const auto& c : m.journal) {
        if (trace.count(c.name)) {
            ++o.traced[c.name];
            if (c.name == faultCall && ++nSeen == nOccurrence && !(c.faultInjected && c.faultReturned))
                o.faults.push_back(faultCall + " #" + std::to_string(nOccurrence) + " took no fault");
            continue;
        }
        o.calls.push_back(c.Text() + " [last error " + std::to_string(c.lastError) + "]");
    }
    if (!faultCall.empty() && nSeen < nOccurrence)
        o.faults.push_back(faultCall + " #" + std::to_string(nOccurrence) + " never reached");
    for (const auto& leak : m.Leaks()) o.faults.push_back("left open " + leak);
    return o;
}

// The whole check for one run of a program; `what` names it in failures.
// Returns how many faulted runs were made, which a caller may require to
// cover the calls it means to.
inline int ExpectNoOutcomeChange(const std::string& what, const std::function<void(sim::Machine&)>& seed,
                                 const std::function<int()>& run,
                                 const std::vector<std::string>& traceCalls = ProgramTraceCalls()) {
    const Outcome clean = RunOnce(seed, run, traceCalls);
    int nRuns = 0;
    for (const auto& [call, nCalls] : clean.traced) {
        for (int n = 1; n <= nCalls; ++n) {
            const Outcome faulted = RunOnce(seed, run, traceCalls, call, n);
            ++nRuns;
            const std::string where = what + ", " + call + " #" + std::to_string(n) + " failing";
            for (const auto& f : faulted.faults) ADD_FAILURE() << where << ": " << f;
            EXPECT_EQ(clean.exitCode, faulted.exitCode) << where << ": exit code";
            EXPECT_EQ(clean.output, faulted.output) << where << ": standard output";
            if (clean.machine != faulted.machine)
                ADD_FAILURE() << where << ": the machine afterwards differs:\n"
                              << snapshot::Difference(snapshot::State{clean.machine},
                                                      snapshot::State{faulted.machine});
            if (clean.calls != faulted.calls) {
                size_t i = 0;
                while (i < clean.calls.size() && i < faulted.calls.size() && clean.calls[i] == faulted.calls[i]) ++i;
                ADD_FAILURE() << where << ": the calls besides the trace differ from call " << i << " on: got \""
                              << (i < faulted.calls.size() ? faulted.calls[i] : "(none)") << "\", expected \""
                              << (i < clean.calls.size() ? clean.calls[i] : "(none)") << "\"";
            }
            // The lines stay as many (a call of the installer's log that
            // fails may spare the log's later calls).
            auto lines = [](const Outcome& o) {
                const auto it = o.traced.find("OutputDebugStringA");
                return it == o.traced.end() ? 0 : it->second;
            };
            EXPECT_EQ(lines(clean), lines(faulted))
                << where << ": the trace's lines";
        }
    }
    return nRuns;
}

}  // namespace trace_faults
