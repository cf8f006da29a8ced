// The spooler's stop and start passes, read from the journal as steps, so
// that a test can pin the order of its own calls against the restarts.
//
// A stop request is "stop", a start request "start", the pause after a
// stop pass "pause"; on a healthy spooler a restart is therefore
// kRestartSteps: the first stop pass stops it, the second finds it stopped,
// the first start pass starts it, the second finds it running. Calls the
// test names in `marks` appear as their mark; one mark repeated by calls
// that follow each other (a size query and its read) is written once.
#pragma once

#include <map>
#include <string>

#include "sim/machine.h"

namespace spooler_steps {

constexpr char kStopPasses[] = "stop pause pause";
constexpr char kStartPasses[] = "start";
constexpr char kRestartSteps[] = "stop pause pause start";

inline std::string Steps(const sim::Machine& m, const std::map<std::string, std::string>& marks = {}) {
    std::string out, lastMark;
    auto add = [&](const std::string& step) { out += (out.empty() ? "" : " ") + step; };
    for (const auto& c : m.journal) {
        if (c.name == "ControlService" && !c.args.empty() && c.args.size() > 1 && c.args[1] == "1") {
            add("stop");
        } else if (c.name == "StartServiceA") {
            add("start");
        } else if (c.name == "Sleep" && !c.args.empty() && c.args[0] == "1000") {
            add("pause");
        } else {
            auto it = marks.find(c.name);
            if (it == marks.end()) continue;
            if (it->second != lastMark) add(it->second);
            lastMark = it->second;
            continue;
        }
        lastMark.clear();
    }
    return out;
}

}  // namespace spooler_steps
