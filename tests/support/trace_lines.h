// The trace a run left on the simulated machine: the strings its
// OutputDebugStringA calls handed to the debugger, read from the journal
// as DebugView would show them; the entries SetupAPI's application log got
// from the same lines; and which calls of a journal are the trace's.
#pragma once

#include <string>
#include <vector>

#include "sim/machine.h"
#include "sim/setup_logs.h"

namespace trace_lines {

// Whether the i-th call of the journal is the trace's own: a line's output
// (OutputDebugStringA, SetupWriteTextLog), or the opening and closing of
// SetupAPI's application log: the system folder read before the run's
// first line (every program opens the log before anything else), setupapi
// loaded and freed (no program loads another library) and its
// SetupWriteTextLog looked up. FormatMessageA is not among them: a program
// reads a text of its own with it too.
inline bool IsTraceCall(const std::vector<sim::CallRecord>& journal, size_t i) {
    const sim::CallRecord& c = journal[i];
    if (c.name == "OutputDebugStringA" || c.name == "SetupWriteTextLog" || c.name == "LoadLibraryA" ||
        c.name == "FreeLibrary")
        return true;
    if (c.name == "GetProcAddress") return c.args.size() == 2 && c.args[1] == "\"SetupWriteTextLog\"";
    if (c.name != "GetSystemDirectoryA") return false;
    for (size_t j = 0; j < i; ++j)
        if (journal[j].name == "OutputDebugStringA") return false;
    return true;
}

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

// The lines after a tool's start (the line that begins "run \""), each
// without its program prefix (everything up to the first ": ").
inline std::vector<std::string> AfterToolStart(const sim::Machine& m) {
    std::vector<std::string> out;
    bool started = false;
    for (const auto& line : Lines(m)) {
        const std::string stage = line.substr(line.find(": ") + 2);
        if (started) out.push_back(stage);
        if (stage.rfind("run \"", 0) == 0) started = true;
    }
    return out;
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

// The entries of SetupAPI's application log on the machine, in order.
inline std::vector<std::string> AppLogEntries(const sim::Machine& m) {
    return sim::LogEntries(m.files, sim::ApplicationLogPath(m.system));
}

// The names of the journal's calls other than the trace's (IsTraceCall).
inline std::vector<std::string> CallsBesideTrace(const sim::Machine& m) {
    std::vector<std::string> names;
    for (size_t i = 0; i < m.journal.size(); ++i)
        if (!IsTraceCall(m.journal, i)) names.push_back(m.journal[i].name);
    return names;
}

// A saved journal ("Name(args) = result" per call) without the trace's
// calls, as IsTraceCall tells them by their text.
inline std::vector<std::string> SavedCallsBesideTrace(const std::vector<std::string>& journal) {
    std::vector<std::string> calls;
    bool bLineSeen = false;
    for (const auto& call : journal) {
        const bool bLine = call.rfind("OutputDebugStringA(", 0) == 0 || call.rfind("SetupWriteTextLog(", 0) == 0;
        const bool bLog = call.rfind("LoadLibraryA(", 0) == 0 || call.rfind("FreeLibrary(", 0) == 0 ||
                          (call.rfind("GetProcAddress(", 0) == 0 &&
                           call.find(", \"SetupWriteTextLog\")") != std::string::npos) ||
                          (call.rfind("GetSystemDirectoryA(", 0) == 0 && !bLineSeen);
        bLineSeen = bLineSeen || call.rfind("OutputDebugStringA(", 0) == 0;
        if (!bLine && !bLog) calls.push_back(call);
    }
    return calls;
}

// How many of the lines end in `end`: the part of a line after its
// program's prefix, for code that any program may run (the prefix is the
// program whose run started last in the process).
inline size_t CountEndingIn(const sim::Machine& m, const std::string& end) {
    size_t n = 0;
    for (const auto& line : Lines(m))
        n += line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
    return n;
}

// The lines one per row, for a failure message.
inline std::string Text(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& line : lines) s += "\n  " + line;
    return s;
}

}  // namespace trace_lines
