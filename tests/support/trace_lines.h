// The trace a run left on the simulated machine: the strings its
// OutputDebugStringA calls handed to the debugger, read from the journal
// as DebugView would show them.
#pragma once

#include <string>
#include <vector>

#include "sim/machine.h"

namespace trace_lines {

#ifdef CA_PROJECT_VERSION   // a suite that links the product
// "<program> <version>: ", the start of every line of that program.
inline std::string Prefix(const std::string& strProgram) { return strProgram + " " CA_PROJECT_VERSION ": "; }
#endif

// Every line the debugger received, in order. A call that failed (the test
// made it fail) delivered nothing and is not among them.
inline std::vector<std::string> Lines(const sim::Machine& m) {
    std::vector<std::string> lines;
    for (const auto& c : m.journal) {
        if (c.name != "OutputDebugStringA" || c.faultInjected || c.args.empty()) continue;
        const std::string& arg = c.args[0];   // the string in double quotes
        lines.push_back(arg.size() >= 2 ? arg.substr(1, arg.size() - 2) : arg);
    }
    return lines;
}

// The lines of one program with its prefix taken off; a line of any other
// source is kept whole, so that it shows in a comparison.
#ifdef CA_PROJECT_VERSION
inline std::vector<std::string> Stages(const sim::Machine& m, const std::string& strProgram) {
    const std::string strPrefix = Prefix(strProgram);
    std::vector<std::string> stages;
    for (const auto& line : Lines(m))
        stages.push_back(line.rfind(strPrefix, 0) == 0 ? line.substr(strPrefix.size()) : line);
    return stages;
}
#endif

// The names of the journal's calls other than the trace's output.
inline std::vector<std::string> CallsBesideTrace(const sim::Machine& m) {
    std::vector<std::string> names;
    for (const auto& c : m.journal)
        if (c.name != "OutputDebugStringA") names.push_back(c.name);
    return names;
}

// A saved journal ("Name(args) = result" per call) without the trace's
// output, and the trace lines it holds.
inline std::vector<std::string> SavedCallsBesideTrace(const std::vector<std::string>& journal) {
    std::vector<std::string> calls;
    for (const auto& call : journal)
        if (call.rfind("OutputDebugStringA(", 0) != 0) calls.push_back(call);
    return calls;
}

// The lines one per row, for a failure message.
inline std::string Text(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& line : lines) s += "\n  " + line;
    return s;
}

}  // namespace trace_lines
