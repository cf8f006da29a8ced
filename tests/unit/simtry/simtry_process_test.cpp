// simtry as a user runs it: the built program with its output read back,
// on the example machines, whose files it must never change; and the
// example machines themselves, so that they and their README cannot rot.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine_diff.h"
#include "run_process.h"
#include "sim/machine.h"

namespace {

const std::string kSource = CA_SOURCE_DIR;
const std::string kSimtry = std::string(CA_BIN_DIR) + "/simtry";
const std::vector<std::string> kExamples = {"clean.json", "pos-before-upgrade.json", "pos-after-upgrade.json",
                                            "pos-with-driver.json", "pos-japan.json"};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Result {
    int exitCode = -1;
    std::string out;   // standard output and standard error, as they came
};

// Runs simtry with exactly `args` from the checkout's top folder (where the
// example paths start).
Result Simtry(const std::vector<std::string>& args) {
    Result r;
    r.exitCode = RunProcess(kSimtry, args, {}, &r.out, &r.out, kSource.c_str());
    return r;
}

const char kLogSection[] = "setupapi.app.log, as the run added to it:";

// The lines of one section of simtry run's output: "changes:" up to the
// application log or the calls, or the application log up to the calls;
// each without its indent.
std::vector<std::string> Section(const std::string& out, const std::string& header) {
    std::vector<std::string> lines;
    std::stringstream ss(out);
    std::string line;
    bool in = false;
    while (std::getline(ss, line)) {
        if (line == header) in = true;
        else if (line == "changes:" || line == kLogSection || line.rfind("calls (", 0) == 0 ||
                 line.rfind("trace (", 0) == 0)
            in = false;
        else if (in) lines.push_back(line.empty() ? line : line.substr(line.find_first_not_of(' ')));
    }
    return lines;
}
std::vector<std::string> Changes(const std::string& out) { return Section(out, "changes:"); }
std::vector<std::string> Logged(const std::string& out) { return Section(out, kLogSection); }

// The changes besides SetupAPI's application log, which every run writes.
std::vector<std::string> ChangesBesideTheLog(const std::string& out) {
    std::vector<std::string> lines;
    for (const auto& line : Changes(out))
        if (line.find(" C:\\Windows\\INF\\setupapi.app.log ") == std::string::npos) lines.push_back(line);
    return lines;
}

bool IsUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        const size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(SimtryRun, LeavesTheMachineFileAsItIsAndShowsWhatChanged) {
    const std::string file = "examples/pos-with-driver.json";
    const std::string bytes = ReadFile(kSource + "/" + file);
    const Result r = Simtry({"run", file, "sentrypurge", "zephmon3.dll", "Kestra Language Monitor"});
    EXPECT_EQ(0, r.exitCode) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("sentrypurge exit code 0\n")) << r.out;
    const auto changes = Changes(r.out);
    for (const char* expected :
         {"monitor removed: \"Kestra Language Monitor\" (Windows x64, zephmon3.dll)",
          "file removed: C:\\Windows\\System32\\zephmon3.dll (\"MZ zephmon3 1.0.0\")",
          "service Spooler: RUNNING -> STOPPED -> RUNNING -> STOPPED -> RUNNING"})
        EXPECT_TRUE(Has(changes, expected)) << "no line: " << expected << "\nin:\n" << r.out;
    EXPECT_EQ(3u, ChangesBesideTheLog(r.out).size()) << r.out;
    ASSERT_EQ(4u, changes.size()) << "and SetupAPI's application log:\n" << r.out;
    EXPECT_EQ(0u, changes[1].rfind("file added: C:\\Windows\\INF\\setupapi.app.log (", 0)) << r.out;
    // The log as the run made it: its header, then the run's lines from
    // its start to its exit code, each a vendor's entry with a time stamp.
    const auto logged = Logged(r.out);
    ASSERT_GT(logged.size(), 10u) << r.out;
    EXPECT_EQ("[Device Install Log]", logged.front()) << r.out;
    EXPECT_TRUE(Has(logged, "[BeginLog]")) << r.out;
    EXPECT_TRUE(Has(logged, "2026/03/14 09:00:00.000: ...: sentrypurge 1.0.0: start: \"zephmon3.dll\" \"Kestra Language "
                            "Monitor\"")) << r.out;
    // Four pauses of a second in the run, and the service calls' own time.
    EXPECT_EQ("2026/03/14 09:00:04.080: ...: sentrypurge 1.0.0: exit code 0", logged.back()) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("  DeleteMonitorA(NULL, \"Windows x64\", \"kestra language monitor\") = TRUE\n"))
        << "the run's calls are listed:\n" << r.out;
    EXPECT_EQ(bytes, ReadFile(kSource + "/" + file)) << file << " was changed";
}

TEST(SimtryRun, KeepWritesTheEndStateAndNothingChangedIsSaid) {
    const std::string kept = ::testing::TempDir() + "simtry_keep_" + std::to_string(getpid()) + ".json";
    // Not enough arguments, on a machine whose setupapi cannot write its
    // log (Wine 8's): prefsweep changes nothing.
    const std::string bare = ::testing::TempDir() + "simtry_nolog_" + std::to_string(getpid()) + ".json";
    {
        std::ofstream out(bare);
        out << "{\"system\": {\"hasSetupWriteTextLog\": false}}\n";
    }
    const Result idle = Simtry({"run", bare, "prefsweep"});
    std::remove(bare.c_str());
    EXPECT_EQ(0, idle.exitCode) << idle.out;
    EXPECT_EQ(std::vector<std::string>{"nothing changed"}, Changes(idle.out)) << idle.out;
    EXPECT_TRUE(Logged(idle.out).empty()) << idle.out;

    const Result r = Simtry({"run", "--keep", kept, "examples/pos-with-driver.json", "prefsweep", "HKCU", "Software\\Orvanta"});
    EXPECT_EQ(0, r.exitCode) << r.out;
    sim::Machine end;
    ASSERT_NO_THROW(end.LoadFile(kept)) << "no end state in " << kept;
    EXPECT_FALSE(end.registry.HasKey("HKCU\\Software\\Orvanta\\Lumacrest")) << "the kept state is not the run's end";
    EXPECT_TRUE(end.registry.HasKey("HKCU\\Software\\Orvanta"));
    std::remove(kept.c_str());
}

// simtry's own refusals end with 125, which no tool gives (prefsweep's 2 is
// a Win32 error), and say what was wrong.
TEST(SimtryRun, RefusesAToolItDoesNotKnowAndAMachineItCannotRead) {
    const Result unknown = Simtry({"run", "examples/clean.json", "test_simtry"});
    EXPECT_EQ(125, unknown.exitCode) << unknown.out;
    const Result missing = Simtry({"run", "examples/no-such-machine.json", "prefsweep"});
    EXPECT_EQ(125, missing.exitCode) << missing.out;
    const Result folder = Simtry({"run", "examples", "prefsweep"});
    EXPECT_EQ(125, folder.exitCode) << folder.out;
    EXPECT_NE(std::string::npos, folder.out.find("examples: a folder, not a machine file")) << folder.out;
    const std::string typo = ::testing::TempDir() + "simtry_typo_" + std::to_string(getpid()) + ".json";
    {
        std::ofstream out(typo);
        out << R"({"spooler":{"printers":[{"nam":"X"}]}})" << "\n";
    }
    const Result misspelled = Simtry({"run", typo, "prefsweep"});
    std::remove(typo.c_str());
    EXPECT_EQ(125, misspelled.exitCode) << misspelled.out;
    EXPECT_NE(std::string::npos, misspelled.out.find(typo + ": bad machine description: /spooler/printers/0/nam: unknown key"))
        << misspelled.out;
}

// What the tool writes itself stands under its own heading, before its exit
// code; a usage line names the command the user typed; the exit code is
// the tool's.
TEST(SimtryRun, ShowsWhatTheToolWroteAndEndsWithItsExitCode) {
    const Result found = Simtry({"run", "examples/pos-with-driver.json", "lookupqueue"});
    EXPECT_EQ(0, found.exitCode) << found.out;
    EXPECT_EQ(0u, found.out.find("lookupqueue wrote:\n  installer log: lookupqueue 1.0.0: CheckPD: PD_NAME \"QLX420\" "
                                 "takes the QLX420 branch; "))
        << found.out;
    EXPECT_LT(found.out.find("PDACCEPTED = \"0\"\n"), found.out.find("lookupqueue exit code 0\n")) << found.out;

    const Result stray = Simtry({"run", "examples/clean.json", "lookupqueue", "stray"});
    EXPECT_EQ(2, stray.exitCode) << "checkpd's own code for a wrong argument:\n" << stray.out;
    EXPECT_EQ(0u, stray.out.find("lookupqueue wrote:\n  usage: lookupqueue [PROPERTY=VALUE...]\nlookupqueue exit code 2\n"))
        << stray.out;
    EXPECT_EQ(std::string::npos, stray.out.find("checkpd")) << stray.out;
}

// --trace: the lines the tool traced, alone, in place of its calls.
TEST(SimtryRun, TraceShowsTheTraceLinesAlone) {
    const std::vector<std::string> run = {"examples/pos-with-driver.json", "queuepurge", "Kestra QLX420 Cutter (QLX424)",
                                          "KQLX420", "C:\\Program Files\\Orvanta\\Kestra QLX420\\Driver\\kqlx420.inf"};
    std::vector<std::string> args{"run"}, traced{"run", "--trace"};
    args.insert(args.end(), run.begin(), run.end());
    traced.insert(traced.end(), run.begin(), run.end());
    const Result all = Simtry(args), r = Simtry(traced);
    EXPECT_EQ(0, r.exitCode) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("\ncalls (")) << r.out;
    const auto trace = Section(r.out, "trace (18 lines):");
    ASSERT_EQ(18u, trace.size()) << r.out;
    EXPECT_EQ("queuepurge 1.0.0: start: \"Kestra QLX420 Cutter (QLX424)\" \"KQLX420\" \"C:\\Program Files\\Orvanta\\Kestra "
              "QLX420\\Driver\\kqlx420.inf\"",
              trace.front());
    EXPECT_EQ("queuepurge 1.0.0: exit code 0", trace.back());
    size_t shownInCalls = 0;
    for (const auto& line : trace) {
        EXPECT_EQ(0u, line.rfind("queuepurge 1.0.0: ", 0)) << line;
        if (all.out.find("  OutputDebugStringA(\"" + line + "\") = shown\n") != std::string::npos) ++shownInCalls;
    }
    EXPECT_EQ(trace.size(), shownInCalls) << "the same lines as the calls hold:\n" << all.out;
    EXPECT_EQ(Logged(all.out), Logged(r.out)) << "the application log stays";
    EXPECT_FALSE(Logged(r.out).empty()) << r.out;
}

// On the Japanese machine the user types Japanese; the program receives it
// in code page 932, and what it wrote, traced and called reads as Japanese.
TEST(SimtryRun, AJapaneseMachineTakesAndShowsJapanese) {
    const Result r = Simtry({"run", "--trace", "examples/pos-japan.json", "queuepurge", "Kestra QLX420 カッター付き (QLX424)",
                             "KQLX420", "C:\\Program Files\\Orvanta\\Kestra QLX420\\Driver\\kqlx420.inf"});
    EXPECT_EQ(0, r.exitCode) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\n  [1]: FriendlyName=Kestra QLX420 店頭レジ\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\n  queuepurge 1.0.0: delete queue \"Kestra QLX420 厨房伝票表\": result 1, error 0\n"))
        << r.out;
    EXPECT_TRUE(Has(Changes(r.out), "printer driver removed: \"Kestra QLX420 カッター付き (QLX424)\" (Windows x64)")) << r.out;
    const Result calls = Simtry({"run", "examples/pos-japan.json", "treesweep", "C:\\ProgramData\\Orvanta\\KQLX420記録表"});
    EXPECT_EQ(1, calls.exitCode) << calls.out;
    EXPECT_NE(std::string::npos,
              calls.out.find("  MultiByteToWideChar(0, 0x8, \"C:\\ProgramData\\Orvanta\\KQLX420記録表\", 36, 0) = 33\n"))
        << calls.out;
    EXPECT_TRUE(Has(Logged(calls.out), "2026/03/14 09:00:00.000: ...: treesweep 1.0.0: remove folder "
                                        "\"C:\\ProgramData\\Orvanta\\KQLX420記録表\": result 1, error 0"))
        << "SetupAPI's log, in code page 932, read as such:\n" << calls.out;
    for (const Result* one : {&r, &calls}) {
        EXPECT_EQ(std::string::npos, one->out.find("\xEF\xBF\xBD")) << "a replacement character:\n" << one->out;
        EXPECT_TRUE(IsUtf8(one->out)) << "bytes of code page 932 shown as they are:\n" << one->out;
    }
}

struct DiffExit {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
};

class SimtryDiff : public ::testing::TestWithParam<DiffExit> {};

TEST_P(SimtryDiff, ExitCode) {
    const DiffExit& c = GetParam();
    std::vector<std::string> args{"diff"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Simtry(args);
    EXPECT_EQ(c.exitCode, r.exitCode) << r.out;
    if (c.exitCode == 0) {
        EXPECT_EQ("", r.out);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimtryDiff,
    ::testing::Values(
        DiffExit{"Same", {"examples/clean.json", "examples/clean.json"}, 0},
        DiffExit{"Differ", {"examples/clean.json", "examples/pos-with-driver.json"}, 1},
        // The upgrade changes a file and starts printui, nothing else.
        DiffExit{"DifferOutsideTheAreas", {"--areas", "spooler,registry,devices,services", "examples/pos-before-upgrade.json", "examples/pos-after-upgrade.json"}, 0},
        DiffExit{"DifferInTheAreas", {"--areas", "files", "examples/pos-before-upgrade.json", "examples/pos-after-upgrade.json"}, 1},
        DiffExit{"AreasInAnyCase", {"--areas", "Spooler,DEVICES", "examples/clean.json", "examples/pos-with-driver.json"}, 1},
        DiffExit{"Unreadable", {"examples/clean.json", "examples/no-such-machine.json"}, 2},
        DiffExit{"NotAMachine", {"examples/clean.json", "examples/README.md"}, 2},
        DiffExit{"UnknownArea", {"--areas", "printers", "examples/clean.json", "examples/clean.json"}, 2},
        DiffExit{"OneFile", {"examples/clean.json"}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimtryDiffOutput, OneSortedLinePerDifference) {
    const Result r = Simtry({"diff", "examples/pos-before-upgrade.json", "examples/pos-with-driver.json"});
    const std::vector<std::string> expected = {
        "file changed: C:\\Windows\\INF\\oem42.inf: other content, 1011 bytes",
        "file removed: C:\\Windows\\INF\\oem43.inf (1011 bytes)",
        "file changed: C:\\Windows\\System32\\spool\\drivers\\x64\\kqlx420\\kqlx420.ini: \"ini 0.9.0\" -> \"ini 1.0.0\"",
        "file changed: C:\\Windows\\System32\\spool\\drivers\\x64\\kqlx420\\kqlx421.gpd: \"gpd 0.9.0\" -> \"gpd 1.0.0\"",
        "file changed: C:\\Windows\\System32\\spool\\drivers\\x64\\kqlx420\\kqlx424.gpd: \"gpd 0.9.0\" -> \"gpd 1.0.0\"",
        "file changed: C:\\Windows\\System32\\zephmon3.dll: \"MZ zephmon3 0.9.0\" -> \"MZ zephmon3 1.0.0\""};
    std::string text;
    for (const auto& l : expected) text += l + "\n";
    EXPECT_EQ(text, r.out);
}

// The upgrade example ends where queuerefresh ends: run on the machine the
// upgrade hands it (the new package in its folder and staged as oem43.inf
// beside the older oem42.inf), the x86 queuerefresh reinstalls the driver
// from oem43.inf and copies the monitor DLL to what System32 is to a
// 32-bit program, SysWOW64; the System32 copy the 64-bit spooler loads
// stays the older one. pos-after-upgrade.json is that end state.
TEST(UpgradeExample, EndsWhereQueuerefreshEnds) {
    const std::string kept = ::testing::TempDir() + "simtry_upgrade_" + std::to_string(getpid()) + ".json";
    const Result run = Simtry({"run", "--keep", kept, "examples/pos-before-upgrade.json", "queuerefresh",
                               "Kestra QLX420 Cutter (QLX424)",
                               "C:\\Program Files\\Orvanta\\Kestra QLX420\\Driver\\kqlx420.inf",
                               "C:\\Program Files\\Orvanta\\Kestra QLX420\\Driver\\zephmon3.dll"});
    EXPECT_EQ(1, run.exitCode) << "queuerefresh's own exit code after every run\n" << run.out;
    const auto changes = Changes(run.out);
    EXPECT_TRUE(Has(changes, "file added: C:\\Windows\\SysWOW64\\zephmon3.dll (\"MZ zephmon3 1.0.0\")")) << run.out;
    for (const auto& line : changes)
        EXPECT_EQ(std::string::npos, line.find("System32\\zephmon3.dll")) << "the 64-bit copy changed: " << line;
    const Result same = Simtry({"diff", kept, "examples/pos-after-upgrade.json"});
    EXPECT_EQ(0, same.exitCode) << same.out;
    EXPECT_EQ("", same.out);
    const Result upgrade = Simtry({"diff", "examples/pos-before-upgrade.json", "examples/pos-after-upgrade.json"});
    EXPECT_EQ(
        "file added: C:\\Windows\\INF\\setupapi.app.log (1807 bytes)\n"
        "file added: C:\\Windows\\SysWOW64\\zephmon3.dll (\"MZ zephmon3 1.0.0\")\n"
        "process started: C:\\Windows\\system32\\rundll32.exe: \"C:\\Windows\\system32\\rundll32.exe\" "
        "C:\\Windows\\system32\\printui.dll,PrintUIEntry /ia /K /h \"Windows x64\" /v 3 /m \"Kestra QLX420 Cutter (QLX424)\" "
        "/f \"C:\\Windows\\inf\\oem43.inf\" /q (exit code 0)\n",
        upgrade.out);
    std::remove(kept.c_str());
}

// ---- the example machines ----

class ExampleMachine : public ::testing::TestWithParam<std::string> {};

TEST_P(ExampleMachine, LoadsAndSavesAsItIsWritten) {
    const std::string path = kSource + "/examples/" + GetParam();
    const std::string bytes = ReadFile(path);
    ASSERT_FALSE(bytes.empty()) << "cannot read " << path;
    sim::Machine m;
    sim::Use use(m);
    ASSERT_NO_THROW(m.LoadJson(bytes)) << path;
    EXPECT_EQ(bytes, m.SaveJson() + "\n") << GetParam() << " is not in the form the machine saves";
}

INSTANTIATE_TEST_SUITE_P(Files, ExampleMachine, ::testing::ValuesIn(kExamples), [](const auto& info) {
    std::string name = info.param.substr(0, info.param.find('.'));
    name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
    return name;
});

// The command lines as a shell splits them: single quotes keep everything,
// double quotes keep all but \" and \\, a bare backslash keeps the next
// character.
std::vector<std::string> ShellWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '\'') {
            inWord = true;
            for (++i; i < line.size() && line[i] != '\''; ++i) word += line[i];
        } else if (c == '"') {
            inWord = true;
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) ++i;
                word += line[i];
            }
        } else if (c == '\\' && i + 1 < line.size()) {
            inWord = true;
            word += line[++i];
        } else {
            inWord = true;
            word += c;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

// Every run examples/README.md shows: the tool gives the exit code the line
// ends with, and changes something on the machine.
TEST(ExamplesReadme, EveryRunItShowsDoesWhatItSays) {
    std::stringstream readme(ReadFile(kSource + "/examples/README.md"));
    const std::regex run(R"(^    bash scripts/try\.sh (run .*[^ ]) +# exit code ([0-9]+)$)");
    std::set<std::string> machines, tools;
    std::string line;
    int runs = 0;
    while (std::getline(readme, line)) {
        std::smatch match;
        if (!std::regex_match(line, match, run)) {
            EXPECT_EQ(std::string::npos, line.find("try.sh run")) << "a run line without its exit code: " << line;
            continue;
        }
        ++runs;
        const std::vector<std::string> args = ShellWords(match[1]);
        ASSERT_GE(args.size(), 3u) << line;
        machines.insert(args[1]);
        tools.insert(args[2]);
        const Result r = Simtry(args);
        EXPECT_EQ(std::stoi(match[2].str()) & 0xFF, r.exitCode) << line << "\n" << r.out;
        EXPECT_NE(std::string::npos, r.out.find(args[2] + " exit code " + match[2].str() + "\n")) << line << "\n" << r.out;
        const auto changes = ChangesBesideTheLog(r.out);
        EXPECT_FALSE(changes.empty() || changes[0] == "nothing changed") << line << "\n" << r.out;
    }
    EXPECT_EQ(18, runs) << "runs shown in examples/README.md";
    // Every machine a run starts from; pos-after-upgrade.json is where one ends.
    EXPECT_EQ((std::set<std::string>{"examples/clean.json", "examples/monitor-held.json", "examples/pos-before-upgrade.json",
                                     "examples/pos-japan.json", "examples/pos-with-driver.json"}),
              machines);
    EXPECT_EQ(9u, tools.size()) << "every tool is tried";
}

// Every run the top README shows gives the exit code, the changes, the
// entries of SetupAPI's application log and the number of calls shown
// there (the calls where it shows them).
TEST(TopReadme, TheRunsItShowsGiveWhatTheyShow) {
    std::stringstream readme(ReadFile(kSource + "/README.md"));
    const std::string command = "    bash scripts/try.sh run ";
    struct Shown {
        std::vector<std::string> args;
        std::string output;
    };
    std::vector<Shown> runs;
    std::string line, blanks;
    bool inOutput = false;
    while (std::getline(readme, line)) {
        if (line.rfind(command, 0) == 0) {
            runs.push_back({ShellWords(line.substr(command.size() - 4)), ""});
            inOutput = true;
            blanks.clear();
            continue;
        }
        if (!inOutput) continue;
        // A blank line belongs to the output when an indented one follows.
        if (line.empty()) {
            if (!runs.back().output.empty()) blanks += "\n";
            continue;
        }
        if (line.rfind("    ", 0) != 0) {
            inOutput = false;
            continue;
        }
        runs.back().output += blanks + line.substr(4) + "\n";
        blanks.clear();
    }
    ASSERT_EQ(2u, runs.size()) << "README.md shows a prefsweep run and a held monitor DLL's removal";
    for (const auto& [args, shown] : runs) {
        const Result r = Simtry(args);
        EXPECT_EQ(0, r.exitCode) << r.out;
        EXPECT_EQ(Changes(shown), Changes(r.out)) << "README.md shows:\n" << shown << "a run gives:\n" << r.out;
        EXPECT_EQ(Logged(shown), Logged(r.out)) << "README.md shows:\n" << shown << "a run gives:\n" << r.out;
        EXPECT_FALSE(Logged(shown).empty()) << "README.md shows the application log of every run:\n" << shown;
        const std::string summary = shown.substr(0, shown.find("changes:"));
        EXPECT_EQ(summary, r.out.substr(0, r.out.find("changes:")));
        const std::regex calls(R"(calls \([0-9]+\):\n)");
        std::smatch a, b;
        if (!std::regex_search(shown, a, calls)) continue;
        ASSERT_TRUE(std::regex_search(r.out, b, calls)) << r.out;
        EXPECT_EQ(a.str(), b.str()) << "number of calls";
    }
}

}  // namespace
