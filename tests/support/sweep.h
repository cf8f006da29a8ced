// Fault sweep: run a program once on a seeded machine to learn every
// platform call it makes, then once more per call with that call failing
// (level 1); then once more per call that only a failure reached (a retry,
// a message text, a later pass), with the failure that reached it and that
// call failing too (level 2, bounded per scenario).
//
// Each run must end without a crash or exception, with no handle or heap
// block left open, with an exit code its program allows, with every
// injected fault answered by the call it named, with the answer its
// scenario states (or, under a fault, the answer of "found nothing"), and
// with the whole machine outside the program's own, described changes as
// it was before.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/programentry.h"
#include "run_program.h"
#include "sim/machine.h"
#include "snapshot.h"

namespace sweep {

struct Scenario {
    Scenario(std::string name_, std::function<void(sim::Machine&)> seed_, std::string answer_ = {})
        : name(std::move(name_)), seed(std::move(seed_)), answer(std::move(answer_)) {}
    std::string name;
    std::function<void(sim::Machine&)> seed;
    // What a program that answers besides its exit code (Program::answer)
    // answers on this machine.
    std::string answer;
};

// A program's scenarios are one test each (TEST_P on ScenarioSweep), so that
// ctest runs them as entries of their own, spread over the cores; gtest
// names each after its scenario.
class ScenarioSweep : public ::testing::TestWithParam<Scenario> {};

inline void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// The scenario's name with every character a test name cannot hold as '_'.
inline std::string ScenarioName(const ::testing::TestParamInfo<Scenario>& info) {
    std::string out;
    for (const char c : info.param.name) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

// What a run's program may take the machine for. The scenario's machine
// says which Windows it is; a program tells Windows 10 (build 14393 and
// later) from older Windows by its version test, and (an x86 program) 64-bit from 32-bit Windows by
// asking whether it runs under WOW64. Where a fault kept that test from
// giving the machine's answer, the program takes the machine for the other
// one, and may then use the other one's commands.
struct RunFacts {
    const sim::SystemState& system;
    const std::vector<sim::CallRecord>& journal;   // empty for the machine before the run

    // The scenario's Windows as the program sees it: Windows 10 from build
    // 14393 on, where pnputil has its newer syntax, and older Windows (the
    // first two builds of Windows 10 among them).
    bool Windows10() const {
        return system.osMajorVersion >= 10 && system.osBuildNumber >= 14393 && system.manifestDeclaresWindows10;
    }
    bool Windows64() const { return system.windows64Bit; }

    // Whether, in this run, the program may take the machine for Windows 10
    // and later, for older Windows, for 64-bit and for 32-bit Windows.
    bool MayTakeForWindows10() const { return Windows10(); }
    bool MayTakeForOlderWindows() const { return !Windows10() || !Answered("VerifyVersionInfoW", "TRUE"); }
    bool MayTakeFor64Bit() const { return Windows64(); }
    bool MayTakeFor32Bit() const {
        return !Windows64() || (system.process32Bit && !Answered("IsWow64Process", "TRUE wow64"));
    }

private:
    bool Answered(const std::string& call, const std::string& result) const {
        for (const auto& c : journal)
            if (c.name == call && c.result == result) return true;
        return false;
    }
};

// When a tool's start is the program's own change: always, or only in a run
// where the program may take the machine for that Windows (RunFacts).
enum class When { Always, Windows10, OlderWindows, Windows64, Windows32 };

inline bool Holds(When when, const RunFacts& run) {
    switch (when) {
    case When::Always: return true;
    case When::Windows10: return run.MayTakeForWindows10();
    case When::OlderWindows: return run.MayTakeForOlderWindows();
    case When::Windows64: return run.MayTakeFor64Bit();
    case When::Windows32: return run.MayTakeFor32Bit();
    }
    return false;
}

// A start of a tool the program may make (snapshot::DropLaunches).
struct Launch {
    std::string image;         // the file that runs
    std::string commandLine;
    When when = When::Always;
};

// What a program may change on the machine, as data: the sweep takes each
// of these out of the saved machine, before the run and after it, and
// compares the rest. Everything not named here, the Spooler's state
// included, must be as it was.
struct Changes {
    std::vector<std::string> registryKeys = {};       // each with its values and subtree ("HKLM\\SOFTWARE\\X")
    std::vector<std::string> files = {};              // files and folders, each with all below it
    std::vector<std::string> folderEntries = {};      // folders' own entries alone (what is below them stays compared)
    std::vector<std::string> pendingDeletions = {};   // deletions at the next restart of these and of all below them
    std::vector<std::string> printersOfDrivers = {};  // the spooler's queues of these drivers
    std::vector<std::string> jobsOfDrivers = {};      // the jobs of the queues of these drivers
    std::vector<std::string> drivers = {};            // drivers, and what the spooler keeps of them deleted until it restarts
    std::vector<std::string> monitors = {};
    std::vector<std::string> queueDevices = {};       // the print-queue devices of these queues, present or removed
    std::vector<std::string> pointers = {};           // anything else, as JSON pointers (an installer property)
    std::vector<Launch> launches = {};
};

// Takes the changes out of a saved machine; the starts as the run's facts
// allow them.
inline void DropChanges(snapshot::Json& j, const Changes& c, const RunFacts& run) {
    for (const auto& key : c.registryKeys) snapshot::DropPointer(j, snapshot::RegistryPointer(key));
    for (const auto& file : c.files) snapshot::DropFiles(j, file);
    if (!c.folderEntries.empty()) snapshot::DropWhere(j["files"]["entries"], "path", c.folderEntries);
    if (!c.pendingDeletions.empty()) snapshot::DropPendingDeletions(j, c.pendingDeletions);
    if (!c.printersOfDrivers.empty()) snapshot::DropWhere(j["spooler"]["printers"], "driver", c.printersOfDrivers);
    if (!c.jobsOfDrivers.empty())
        for (auto& printer : j["spooler"]["printers"])
            for (const auto& driver : c.jobsOfDrivers)
                if (printer.value("driver", "") == driver) printer.erase("jobs");
    if (!c.drivers.empty()) {
        snapshot::DropWhere(j["spooler"]["drivers"], "name", c.drivers);
        if (j["spooler"].contains("deletedSinceStart")) {
            auto& held = j["spooler"]["deletedSinceStart"];
            for (size_t i = held.size(); i-- > 0;)
                for (const auto& driver : c.drivers)
                    if (held[i] == driver) {
                        held.erase(i);
                        break;
                    }
            if (held.empty()) j["spooler"].erase("deletedSinceStart");
        }
    }
    if (!c.monitors.empty()) snapshot::DropWhere(j["spooler"]["monitors"], "name", c.monitors);
    if (!c.queueDevices.empty()) snapshot::DropQueueDevices(j, c.queueDevices);
    for (const auto& pointer : c.pointers) snapshot::DropPointer(j, pointer);
    std::map<std::string, std::vector<std::string>> commands;   // by image
    for (const auto& launch : c.launches)
        if (Holds(launch.when, run)) commands[launch.image].push_back(launch.commandLine);
    for (const auto& [image, lines] : commands) snapshot::DropLaunches(j, image, lines);
}

// A program under the sweep, filled by name:
//
//     const sweep::Program kTool{.name = "tool", .run = ..., .allowedExitCodes = {0},
//                                .changes = {.files = {"C:\\X"}}};
struct Program {
    using Answer = std::function<std::string(const sim::Machine&)>;
    std::string name;
    // Runs the program on the current machine and returns its exit code.
    std::function<int(sim::Machine&)> run;
    std::set<int> allowedExitCodes;
    // What it may change (everything else is compared).
    Changes changes;
    // The program answers with the error of the failing call (prefsweep).
    bool injectedErrorAllowed = false;
    // A program that answers besides its exit code (CheckPD: the PDACCEPTED
    // property) reads its answer here, "" when it gave none. The clean run
    // gives the scenario's answer; a run under faults gives that one or
    // `answerUnderFault` (what finding nothing answers: a failed lookup
    // found nothing, never something), or none when a fault landed on
    // `answerCall`, the call that gives the answer.
    Answer answer = {};
    std::string answerUnderFault = {};
    std::string answerCall = {};
};

// Calls that cannot fail as the platform defines them, and so are never
// failed: Sleep and GetLocalTime return nothing; GetTickCount64,
// VerSetConditionMask and GetUserDefaultLCID have no failure value; HeapFree
// can fail only for a block the program does not own, and FreeLibrary only
// for a module it does not hold: a failing free would show here as a leak
// that no program can avoid.
inline bool CannotFail(const std::string& call) {
    static const std::set<std::string> kNames = {"Sleep", "GetLocalTime", "GetTickCount64", "VerSetConditionMask",
                                                 "GetUserDefaultLCID", "HeapFree", "FreeLibrary"};
    return kNames.count(call) != 0;
}

// Runs of level 2 per scenario at most; more would take the native suite
// beyond a few minutes. A scenario that reaches the bound fails: its calls
// beyond it would go unswept, so the bound is raised or the scenario split.
// The system's pnputil on the sweep machines (64-bit Windows, C:\Windows).
inline constexpr char kPnputil[] = "C:\\Windows\\system32\\pnputil.exe";

constexpr int kSecondLevelPerScenario = 500;

struct Fault {
    std::string call;
    int occurrence = 0;   // 1-based, counted in the run that injects it
    DWORD error = 0;
    std::string Text() const { return call + " #" + std::to_string(occurrence); }
};

struct LevelTotals {
    int runs = 0;
    int faultsLanded = 0;
};

struct Totals {
    int cleanRuns = 0;
    LevelTotals level[2];
    int secondLevelLeft = 0;   // newly reached calls beyond the bound, not run (their scenario fails)
    // Each scenario's level-2 runs as the bound counts them ("program / scenario", newly reached calls).
    std::vector<std::pair<std::string, int>> secondLevelNeeded;
    std::vector<std::string> findings;
};

// A plausible error for a failing call, by the kind of call.
inline DWORD PlausibleError(const std::string& call) {
    if (call == "HeapAlloc") return ERROR_NOT_ENOUGH_MEMORY;
    if (call.rfind("CM_", 0) == 0) return CR_NO_SUCH_DEVNODE;   // the configuration manager answers CR_ codes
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

struct RunResult {
    std::vector<std::string> findings;
    std::vector<std::string> calls;   // the journal's call names, in order
    snapshot::State seeded;           // the machine outside the program's job, before it ran
};

// One run on a fresh machine with the given faults. A scenario seeds the
// same machine every time, so the state before the run can be passed in
// from an earlier run of the scenario (`seeded`) instead of taken again.
inline RunResult RunOnce(const Program& p, const Scenario& s, const std::vector<Fault>& faults,
                         const snapshot::State* seeded = nullptr) {
    RunResult r;
    sim::Machine m;
    sim::Use use(m);
    s.seed(m);
    const std::vector<sim::CallRecord> noCalls;
    const RunFacts seededFacts{m.system, noCalls};
    auto drop = [&](const RunFacts& facts) {
        return [&p, facts](snapshot::Json& j) {
            DropChanges(j, p.changes, facts);
        };
    };
    if (seeded) r.seeded = *seeded;
    else r.seeded = snapshot::Outside(m, {}, drop(seededFacts));
    const snapshot::State& before = r.seeded;
    for (const auto& f : faults) m.Fail(f.call, f.error, f.occurrence);
    std::string where = p.name + " / " + s.name + " /";
    if (faults.empty()) where += " clean run";
    for (const auto& f : faults) where += " " + f.Text();
    int code = -1;
    // The trace a program prints is not this check's business.
    ::testing::internal::CaptureStdout();
    try {
        code = p.run(m);
    } catch (const std::exception& e) {
        r.findings.push_back(where + ": exception " + e.what());
    } catch (...) {
        r.findings.push_back(where + ": unknown exception");
    }
    (void)::testing::internal::GetCapturedStdout();

    bool allowed = p.allowedExitCodes.count(code) != 0;
    for (const auto& f : faults)
        if (p.injectedErrorAllowed && code == static_cast<int>(f.error)) allowed = true;
    if (!allowed) r.findings.push_back(where + ": got exit code " + std::to_string(code) + ", not one it may give");
    for (const auto& leak : m.Leaks()) r.findings.push_back(where + ": left open " + leak);
    for (const auto& misuse : m.Misuses()) r.findings.push_back(where + ": " + misuse);

    // Each fault must have hit the call it named and been its answer.
    for (const auto& f : faults) {
        int seen = 0;
        const sim::CallRecord* hit = nullptr;
        for (const auto& c : m.journal)
            if (c.name == f.call && ++seen == f.occurrence) hit = &c;
        if (!hit)
            r.findings.push_back(where + ": " + f.Text() + " never reached (" + std::to_string(seen) + " calls)");
        else if (!hit->faultInjected || !hit->faultReturned)
            r.findings.push_back(where + ": " + f.Text() + " took the fault but answered " + hit->result);
    }

    if (p.answer) {
        const std::string got = p.answer(m);
        bool answerCallFailed = false;
        for (const auto& c : m.journal)
            if (c.name == p.answerCall && c.faultInjected) answerCallFailed = true;
        if (s.answer.empty())
            r.findings.push_back(where + ": the scenario states no answer to compare with");
        else if (faults.empty() ? got != s.answer
                                : got != s.answer && got != p.answerUnderFault && !(answerCallFailed && got.empty()))
            r.findings.push_back(where + ": answered '" + got + "', expected '" + s.answer + "'" +
                                 (faults.empty() || p.answerUnderFault == s.answer ? std::string()
                                                                                   : " or '" + p.answerUnderFault + "'"));
    }

    const snapshot::State after = snapshot::Outside(m, {}, drop(RunFacts{m.system, m.journal}));
    if (after != before)
        r.findings.push_back(where + ": changed something outside its job:\n" + snapshot::Difference(before, after));
    for (const auto& c : m.journal) r.calls.push_back(c.name);
    return r;
}

// Every call of a journal as (name, occurrence) in order, the calls that
// cannot fail left out.
inline std::vector<std::pair<std::string, int>> Occurrences(const std::vector<std::string>& calls) {
    std::vector<std::pair<std::string, int>> out;
    std::map<std::string, int> seen;
    for (const auto& c : calls) {
        const int n = ++seen[c];
        if (!CannotFail(c)) out.emplace_back(c, n);
    }
    return out;
}

// The whole sweep of one program over its scenarios; adds to the totals and
// fails the current test with every finding.
inline void Sweep(const Program& p, const std::vector<Scenario>& scenarios) {
    Totals& t = GlobalTotals();
    for (const auto& s : scenarios) {
        RunResult clean = RunOnce(p, s, {});
        ++t.cleanRuns;
        std::vector<std::string> findings = clean.findings;
        const auto cleanCalls = Occurrences(clean.calls);
        std::set<std::pair<std::string, int>> reached(cleanCalls.begin(), cleanCalls.end());

        // Level 1: each call of the clean run fails once. A call a failure
        // newly reaches is kept with the first failure that reached it.
        std::vector<std::pair<Fault, Fault>> second;
        for (const auto& [name, n] : cleanCalls) {
            const Fault first{name, n, PlausibleError(name)};
            RunResult r = RunOnce(p, s, {first}, &clean.seeded);
            ++t.level[0].runs;
            ++t.level[0].faultsLanded;
            findings.insert(findings.end(), r.findings.begin(), r.findings.end());
            for (const auto& [name2, n2] : Occurrences(r.calls)) {
                if (!reached.insert({name2, n2}).second) continue;
                // Counted in the run that injects `first`, which takes the same path up to there.
                second.emplace_back(first, Fault{name2, n2, PlausibleError(name2)});
            }
        }

        // Level 2: the failure that reached the call, and the call failing.
        const int needed = static_cast<int>(second.size());
        t.secondLevelNeeded.emplace_back(p.name + " / " + s.name, needed);
        if (needed >= kSecondLevelPerScenario)
            findings.push_back(p.name + " / " + s.name + ": level 2 needs " + std::to_string(needed) +
                               " runs, which reaches its bound of " + std::to_string(kSecondLevelPerScenario) +
                               " a scenario (raise the bound or split the scenario)");
        int done = 0;
        for (const auto& [first, then] : second) {
            if (done == kSecondLevelPerScenario) {
                ++t.secondLevelLeft;
                continue;
            }
            ++done;
            RunResult r = RunOnce(p, s, {first, then}, &clean.seeded);
            ++t.level[1].runs;
            t.level[1].faultsLanded += 2;
            findings.insert(findings.end(), r.findings.begin(), r.findings.end());
        }
        for (const auto& f : findings) ADD_FAILURE() << f;
        t.findings.insert(t.findings.end(), findings.begin(), findings.end());
    }
}

// Prints the totals of the sweeps this run of the executable made, once they
// have all run, and records them as properties of the run, which its JSON
// report carries: ctest runs one test per process, and scripts/count_tests.py
// adds the reports up per label. The printed line names the tests it counts
// (the filter).
class TotalsPrinter : public ::testing::Environment {
public:
    explicit TotalsPrinter(std::string label) : label_(std::move(label)) {}
    void TearDown() override {
        const Totals& t = GlobalTotals();
        if (t.cleanRuns == 0) return;   // no sweep in this run (hostile input only)
        const std::string filter = GTEST_FLAG_GET(filter);
        std::printf("fault sweep (%s) [%s]: %d clean runs; level 1: %d runs, %d faults landed; level 2: %d runs, "
                    "%d faults landed, %d newly reached calls beyond the bound; %zu findings\n",
                    label_.c_str(), filter.c_str(), t.cleanRuns, t.level[0].runs, t.level[0].faultsLanded,
                    t.level[1].runs, t.level[1].faultsLanded, t.secondLevelLeft, t.findings.size());
        // One line a scenario, its count first: a scenario's name may hold figures.
        for (const auto& [scenario, needed] : t.secondLevelNeeded)
            std::printf("fault sweep level 2 (%s): %d of %d runs, %s\n", label_.c_str(), needed,
                        kSecondLevelPerScenario, scenario.c_str());
        auto record = [](const std::string& key, int value) { ::testing::Test::RecordProperty(key, value); };
        ::testing::Test::RecordProperty("fault_sweep", label_);
        record("fault_sweep.clean_runs", t.cleanRuns);
        record("fault_sweep.level1_runs", t.level[0].runs);
        record("fault_sweep.level1_faults_landed", t.level[0].faultsLanded);
        record("fault_sweep.level2_runs", t.level[1].runs);
        record("fault_sweep.level2_faults_landed", t.level[1].faultsLanded);
        record("fault_sweep.level2_beyond_bound", t.secondLevelLeft);
        record("fault_sweep.findings", static_cast<int>(t.findings.size()));
        record("fault_sweep.level2_bound", kSecondLevelPerScenario);
        for (const auto& [scenario, needed] : t.secondLevelNeeded) record("fault_sweep.level2_needed " + scenario, needed);
    }

private:
    std::string label_;
};

// Runs a program with the given arguments as its entry does: through the
// start every program makes (platform/programentry.h), then its logic.
inline int RunArgs(int (*fn)(int, char**), const std::vector<std::string>& args) {
    return ::RunProgram([fn](int argc, char** argv) { return RunProgramEntry(fn, argc, argv); }, args);
}

}  // namespace sweep
