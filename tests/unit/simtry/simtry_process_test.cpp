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
const std::vector<std::string> kExamples = {"clean.json", "pos-before-upgrade.json", "pos-with-driver.json"};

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
        else if (line == "changes:" || line == kLogSection || line.rfind("calls (", 0) == 0) in = false;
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

TEST(SimtryRun, RefusesAToolItDoesNotKnowAndAMachineItCannotRead) {
    const Result unknown = Simtry({"run", "examples/clean.json", "test_simtry"});
    EXPECT_EQ(2, unknown.exitCode) << unknown.out;
    const Result missing = Simtry({"run", "examples/no-such-machine.json", "prefsweep"});
    EXPECT_EQ(2, missing.exitCode) << missing.out;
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
        // The upgrade changes files only.
        DiffExit{"DifferOutsideTheAreas", {"--areas", "spooler,registry,devices,services,process", "examples/pos-before-upgrade.json", "examples/pos-with-driver.json"}, 0},
        DiffExit{"DifferInTheAreas", {"--areas", "files", "examples/pos-before-upgrade.json", "examples/pos-with-driver.json"}, 1},
        DiffExit{"Unreadable", {"examples/clean.json", "examples/no-such-machine.json"}, 2},
        DiffExit{"NotAMachine", {"examples/clean.json", "examples/README.md"}, 2},
        DiffExit{"UnknownArea", {"--areas", "printers", "examples/clean.json", "examples/clean.json"}, 2},
        DiffExit{"OneFile", {"examples/clean.json"}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimtryDiffOutput, OneSortedLinePerDifference) {
    const Result r = Simtry({"diff", "examples/pos-before-upgrade.json", "examples/pos-with-driver.json"});
    const std::vector<std::string> expected = {
        "file changed: C:\\Program Files\\Orvanta\\Kestra QLX420\\Driver\\kqlx420.inf: other content, 1011 bytes",
        "file changed: C:\\Program Files\\Orvanta\\Kestra QLX420\\Driver\\zephmon3.dll: \"MZ zephmon3 0.9.0\" -> \"MZ zephmon3 1.0.0\"",
        "file changed: C:\\Windows\\INF\\oem42.inf: other content, 1011 bytes",
        "file changed: C:\\Windows\\System32\\spool\\drivers\\x64\\kqlx420\\kqlx420.ini: \"ini 0.9.0\" -> \"ini 1.0.0\"",
        "file changed: C:\\Windows\\System32\\spool\\drivers\\x64\\kqlx420\\kqlx421.gpd: \"gpd 0.9.0\" -> \"gpd 1.0.0\"",
        "file changed: C:\\Windows\\System32\\spool\\drivers\\x64\\kqlx420\\kqlx424.gpd: \"gpd 0.9.0\" -> \"gpd 1.0.0\"",
        "file changed: C:\\Windows\\System32\\zephmon3.dll: \"MZ zephmon3 0.9.0\" -> \"MZ zephmon3 1.0.0\""};
    std::string text;
    for (const auto& l : expected) text += l + "\n";
    EXPECT_EQ(text, r.out);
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
        EXPECT_EQ(0, r.exitCode) << line << "\n" << r.out;
        EXPECT_NE(std::string::npos, r.out.find(args[2] + " exit code " + match[2].str() + "\n")) << line << "\n" << r.out;
        const auto changes = ChangesBesideTheLog(r.out);
        EXPECT_FALSE(changes.empty() || changes[0] == "nothing changed") << line << "\n" << r.out;
    }
    EXPECT_EQ(11, runs) << "runs shown in examples/README.md";
    EXPECT_EQ(4u, machines.size()) << "every example machine is tried";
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
