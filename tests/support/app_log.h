// What SetupAPI's application log got from a run, read back from the
// simulated machine's setupapi.app.log entry by entry, and what a run's
// trace lines make of it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sim/machine.h"
#include "trace_lines.h"

namespace app_log {

// One entry of the log outside any section: its prefix (the level's mark,
// "!!!  " an error, "!    " a warning, five blanks anything else in the
// application log), its time stamp ("yyyy/mm/dd hh:mm:ss.sss"), its
// category field ("...: " for the vendor's) and the message.
struct Entry {
    std::string prefix;
    std::string time;
    std::string category;
    std::string message;
};

// The log's entries, each split into its fields; an entry of another form
// keeps its whole text as the message, so that it shows in a comparison.
inline std::vector<Entry> Entries(const sim::Machine& m) {
    std::vector<Entry> entries;
    for (const auto& line : trace_lines::AppLogEntries(m)) {
        Entry e;
        const bool stamped = line.size() > 35 && line[9] == '/' && line[28] == ':' && line[29] == ' ';
        if (stamped && line.compare(30, 5, "...: ") == 0) {
            e.prefix = line.substr(0, 5);
            e.time = line.substr(5, 23);
            e.category = line.substr(30, 5);
            e.message = line.substr(35);
        } else {
            e.message = line;
        }
        entries.push_back(e);
    }
    return entries;
}

// The log as a program's stages: each entry's level mark ("!!! ", "! ", or
// nothing for a stage) and its message without the program's prefix, the
// way trace_lines::Stages shows the debugger's lines.
inline std::vector<std::string> Filed(const sim::Machine& m, const std::string& strProgram) {
    const std::string strPrefix = trace_lines::Prefix(strProgram);
    std::vector<std::string> filed;
    for (const auto& e : Entries(m)) {
        std::string mark = e.prefix == "!!!  " ? "!!! " : e.prefix == "!    " ? "! " : "";
        const bool own = e.message.rfind(strPrefix, 0) == 0;
        filed.push_back(mark + (own ? e.message.substr(strPrefix.size()) : e.message));
    }
    return filed;
}

// The stages as Filed shows them when each is filed as a stage, except the
// ones at the given indexes, filed with the mark given there.
inline std::vector<std::string> AsFiled(std::vector<std::string> stages,
                                        const std::vector<std::pair<size_t, std::string>>& marked = {}) {
    for (const auto& [index, mark] : marked)
        if (index < stages.size()) stages[index] = mark + stages[index];
    return stages;
}

// A run's whole trace as a table row states it: every line, in order, on
// the debugger's channel, and the same lines in SetupAPI's application log,
// each filed as a stage but the warnings (their indexes, the start line
// counted as 0).
inline void ExpectTraced(const sim::Machine& m, const std::string& strProgram,
                         const std::vector<std::string>& expected, const std::vector<size_t>& warnings) {
    const auto stages = trace_lines::Stages(m, strProgram);
    EXPECT_EQ(expected, stages) << trace_lines::Text(stages);
    std::vector<std::pair<size_t, std::string>> marks;
    for (size_t i : warnings) marks.emplace_back(i, "! ");
    EXPECT_EQ(AsFiled(expected, marks), Filed(m, strProgram));
}

}  // namespace app_log
