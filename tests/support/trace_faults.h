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
#include <string>
#include <utility>
#include <vector>

#include "sim/document.h"
#include "sim/machine.h"
#include "sim/setup_logs.h"
#include "snapshot.h"
#include "trace_lines.h"

namespace trace_faults {

// The calls a program's trace makes that a test fails in turn: the trace's
// own (trace_lines::IsTraceCall: the lines' output to the debugger and to
// SetupAPI's application log, and the opening of that log) and the message
// text of an error. FreeLibrary is left out: it fails only for a module the
// program does not hold, and a failing one would show as a module left
// loaded that no program can avoid. FormatMessageA is failed wherever it is
// called, also where a program reads a text of its own with it (the printer
// listing): that text reaches nothing but the program's own fields either.
// `further` names more calls that are all the trace's (CheckPD's log in the
// installation's log).
inline bool IsFailedTraceCall(const std::vector<sim::CallRecord>& journal, size_t i,
                              const std::vector<std::string>& further) {
    const std::string& name = journal[i].name;
    if (name == "FreeLibrary") return false;
    for (const auto& f : further)
        if (name == f) return true;
    return name == "FormatMessageA" || trace_lines::IsTraceCall(journal, i);
}

struct Outcome {
    int exitCode = -1;
    std::string output;                 // standard output
    snapshot::Json machine;             // the machine without its journal and SetupAPI's application log
    std::vector<std::string> calls;     // every other call: text and last error
    std::vector<std::pair<std::string, int>> traced;   // each trace call failed in turn: name, occurrence of the name
    int lines = 0;                      // OutputDebugStringA calls
    std::vector<std::string> faults;    // an injected fault that did not land, named
};

// One run; `withoutExport` runs it where setupapi has no SetupWriteTextLog.
inline Outcome RunOnce(const std::function<void(sim::Machine&)>& seed, const std::function<int()>& run,
                       const std::vector<std::string>& further, const std::string& faultCall = "",
                       int nOccurrence = 0, bool withoutExport = false) {
    Outcome o;
    sim::Machine m;
    sim::Use use(m);
    seed(m);
    if (withoutExport) m.system.hasSetupWriteTextLog = false;
    if (!faultCall.empty()) m.Fail(faultCall, ERROR_ACCESS_DENIED, nOccurrence);
    ::testing::internal::CaptureStdout();
    o.exitCode = run();
    o.output = ::testing::internal::GetCapturedStdout();
    o.machine = sim::Document(m, false);
    // The application log is the trace's output: what it holds is the
    // business of the tests of the log.
    snapshot::DropFiles(o.machine, sim::ApplicationLogPath(m.system));
    snapshot::DropPointer(o.machine, "/system/hasSetupWriteTextLog");
    std::map<std::string, int> seen;
    for (size_t i = 0; i < m.journal.size(); ++i) {
        const sim::CallRecord& c = m.journal[i];
        const int n = ++seen[c.name];
        if (c.name == "OutputDebugStringA") ++o.lines;
        if (c.name == faultCall && n == nOccurrence && !(c.faultInjected && c.faultReturned))
            o.faults.push_back(faultCall + " #" + std::to_string(nOccurrence) + " took no fault");
        if (IsFailedTraceCall(m.journal, i, further)) {
            o.traced.emplace_back(c.name, n);
            continue;
        }
        if (trace_lines::IsTraceCall(m.journal, i)) continue;
        o.calls.push_back(c.Text() + " [last error " + std::to_string(c.lastError) + "]");
    }
    if (!faultCall.empty() && seen[faultCall] < nOccurrence)
        o.faults.push_back(faultCall + " #" + std::to_string(nOccurrence) + " never reached");
    for (const auto& leak : m.Leaks()) o.faults.push_back("left open " + leak);
    return o;
}

inline void ExpectSameOutcome(const std::string& where, const Outcome& clean, const Outcome& changed) {
    for (const auto& f : changed.faults) ADD_FAILURE() << where << ": " << f;
    EXPECT_EQ(clean.exitCode, changed.exitCode) << where << ": exit code";
    EXPECT_EQ(clean.output, changed.output) << where << ": standard output";
    if (clean.machine != changed.machine)
        ADD_FAILURE() << where << ": the machine afterwards differs:\n"
                      << snapshot::Difference(snapshot::State{clean.machine}, snapshot::State{changed.machine});
    if (clean.calls != changed.calls) {
        size_t i = 0;
        while (i < clean.calls.size() && i < changed.calls.size() && clean.calls[i] == changed.calls[i]) ++i;
        ADD_FAILURE() << where << ": the calls besides the trace differ from call " << i << " on: got \""
                      << (i < changed.calls.size() ? changed.calls[i] : "(none)") << "\", expected \""
                      << (i < clean.calls.size() ? clean.calls[i] : "(none)") << "\"";
    }
    // The lines stay as many (a call of the installer's log that fails may
    // spare the log's later calls).
    EXPECT_EQ(clean.lines, changed.lines) << where << ": the trace's lines";
}

// The whole check for one run of a program; `what` names it in failures.
// Every trace call of the clean run fails in turn, and the run is made once
// more where setupapi has no SetupWriteTextLog (Wine 8). Returns how many
// faulted runs were made, which a caller may require to cover the calls it
// means to.
inline int ExpectNoOutcomeChange(const std::string& what, const std::function<void(sim::Machine&)>& seed,
                                 const std::function<int()>& run, const std::vector<std::string>& further = {}) {
    const Outcome clean = RunOnce(seed, run, further);
    int nRuns = 0;
    for (const auto& [call, n] : clean.traced) {
        const Outcome faulted = RunOnce(seed, run, further, call, n);
        ++nRuns;
        ExpectSameOutcome(what + ", " + call + " #" + std::to_string(n) + " failing", clean, faulted);
    }
    ExpectSameOutcome(what + ", without SetupWriteTextLog", clean, RunOnce(seed, run, further, "", 0, true));
    return nRuns;
}

}  // namespace trace_faults
