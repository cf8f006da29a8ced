// simtry: a tool tried on a described machine without changing it, and two
// machine files compared.
//
//   simtry run [--keep <file>] [--trace] <machine.json> <tool> [args...]
//   simtry diff [--areas <area>,...] <a.json> <b.json>
#include "simtry.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine_diff.h"
#include "sim/machine.h"
#include "sim/setup_logs.h"

namespace simtry {

namespace {

// diff's own failures, as diff(1) gives them; run's, apart from every exit
// code a tool gives (prefsweep's 2 is a Win32 error), as env(1) gives them.
constexpr int kUsageOrError = 2;
constexpr int kRunFailed = 125;

void Usage() {
    std::fprintf(stderr,
                 "usage: simtry run [--keep <file>] [--trace] <machine.json> <tool> [args...]\n"
                 "       simtry diff [--areas <area>,...] <a.json> <b.json>\n"
                 "tools: %s\n"
                 "areas: spooler, devices, registry, files, services, process, msi, system\n"
                 "run ends with the tool's exit code (125: the tool could not be tried); diff with 0 when the\n"
                 "machines are alike, 1 when they differ, 2 when one cannot be read\n"
                 "the machine file's format: examples/machine.schema.json\n",
                 SIMTRY_TOOLS);
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream ss(text);
    std::string part;
    while (std::getline(ss, part, separator))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

std::string ReadAll(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw std::runtime_error("cannot read " + path + ": a folder, not a machine file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        throw std::runtime_error("cannot write " + path);
}

// The folder simtry itself was started from: the native build's bin folder.
std::string OwnFolder() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) throw std::runtime_error("cannot find simtry's own folder");
    std::string path(buf, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/'));
}

// The program in the bin folder that runs `tool`: the eight programs by
// their names, and CheckPD of the installer DLL through its host.
std::string ProgramOf(const std::string& tool) {
    for (const auto& name : Split(SIMTRY_TOOLS, ','))
        if (name == tool) return tool == "lookupqueue" ? "checkpd" : tool;
    throw std::invalid_argument("unknown tool \"" + tool + "\"; the tools are " SIMTRY_TOOLS);
}

// A private copy of the machine that the tool may change.
class CTempMachine {
public:
    explicit CTempMachine(const std::string& bytes) {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/simtry-XXXXXX.json";
        const int fd = mkstemps(pattern.data(), 5);
        if (fd < 0) throw std::runtime_error("cannot make a temporary file: " + std::string(std::strerror(errno)));
        close(fd);
        m_strPath = pattern;
        WriteAll(m_strPath, bytes);
    }
    ~CTempMachine() { std::remove(m_strPath.c_str()); }
    CTempMachine(const CTempMachine&) = delete;
    CTempMachine& operator=(const CTempMachine&) = delete;
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
};

struct ToolRun {
    bool ended = false;        // by itself, with an exit code
    std::string why;           // when not
    unsigned exitCode = 0;     // the whole 32-bit code, as Windows gives it
    int status = 0;            // the code as a process status carries it
    std::string output;        // what it wrote, standard output and error as they came
};

// Runs the program with its arguments (its name as the user typed it
// first, so that a usage line names that) and CA_SIM_MACHINE naming the
// copy; its output is collected to be shown apart.
ToolRun RunTool(const std::string& program, const std::string& tool, const std::vector<std::string>& args,
                const std::string& machine, const std::string& exitCodeFile) {
    std::vector<std::string> store{tool};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("cannot make a pipe: " + std::string(std::strerror(errno)));
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("cannot start " + program);
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        close(pipeFds[0]);
        close(pipeFds[1]);
        setenv("CA_SIM_MACHINE", machine.c_str(), 1);
        setenv("CA_SIM_EXIT_CODE_FILE", exitCodeFile.c_str(), 1);
        execv(program.c_str(), argv.data());
        std::fprintf(stderr, "simtry: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
        _exit(127);
    }
    close(pipeFds[1]);
    ToolRun run;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(pipeFds[0], buf, sizeof buf);
        if (n > 0) run.output.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("lost " + program);
    if (!WIFEXITED(status)) {
        run.why = WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status)) : "did not end";
        return run;
    }
    run.ended = true;
    run.status = WEXITSTATUS(status);
    run.exitCode = static_cast<unsigned>(run.status);
    std::ifstream in(exitCodeFile);
    unsigned whole = 0;
    if (in >> whole && (whole & 0xFF) == static_cast<unsigned>(run.status)) run.exitCode = whole;
    return run;
}

// The machine's ANSI code page, for what passes between the user's text
// (UTF-8) and a narrow program: its arguments, as Windows converts a command
// line for a program's narrow argv (best fit, '?' where nothing fits), and
// what it writes, as a console of that code page shows it. checkpd takes
// and writes the installer's text (UTF-8) as it is.
class CMachineCodePage {
public:
    explicit CMachineCodePage(const std::string& machineBytes) : m_use(m_machine) { m_machine.LoadJson(machineBytes); }

    std::string ToAnsi(const std::string& text) {
        const std::u16string wide = sim::Utf8ToWide(text);
        const int cch = static_cast<int>(wide.size());
        const int cb = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), cch, nullptr, 0, nullptr, nullptr);
        std::string narrow(static_cast<size_t>(cb > 0 ? cb : 0), '\0');
        if (cb > 0 && WideCharToMultiByte(CP_ACP, 0, wide.c_str(), cch, narrow.data(), cb, nullptr, nullptr) != cb)
            throw std::runtime_error("cannot convert " + text + " to the machine's code page");
        return narrow;
    }

    std::string FromAnsi(const std::string& bytes) {
        const int cb = static_cast<int>(bytes.size());
        const int cch = MultiByteToWideChar(CP_ACP, 0, bytes.data(), cb, nullptr, 0);
        std::u16string wide(static_cast<size_t>(cch > 0 ? cch : 0), u'\0');
        if (cch > 0 && MultiByteToWideChar(CP_ACP, 0, bytes.data(), cb, wide.data(), cch) != cch) return bytes;
        return sim::WideToUtf8(wide);
    }

private:
    sim::Machine m_machine;
    sim::Use m_use;
};

// The strings a run handed to the debugger (OutputDebugStringA), from the
// journal's lines: what DebugView would show, without the calls around them.
std::vector<std::string> TraceLines(const Json& journal) {
    const std::string head = "OutputDebugStringA(\"", tail = "\") = ";
    std::vector<std::string> lines;
    for (const auto& call : journal) {
        if (!call.is_string()) continue;
        const std::string text = call.get<std::string>();
        const size_t end = text.rfind(tail);
        if (text.rfind(head, 0) == 0 && end != std::string::npos && end >= head.size())
            lines.push_back(text.substr(head.size(), end - head.size()));
    }
    return lines;
}

std::string JoinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line)) lines.push_back(line);
    return lines;
}

// The states of each service the tool saw, from the journal: the state
// before, each answer of QueryServiceStatus on a service opened by name,
// and the state after, repeats folded. A service that passed through
// another state and came back would otherwise show no change.
std::map<std::string, std::vector<std::string>> ServiceStates(const Json& before, const Json& after,
                                                              const Json& journal) {
    auto stateOf = [](const Json& machine, const std::string& name) {
        if (machine.contains("services") && machine["services"].contains("services"))
            for (const auto& s : machine["services"]["services"])
                if (s.value("name", "") == name) return s.value("state", "");
        return std::string();
    };
    std::map<std::string, std::vector<std::string>> states;
    auto add = [&](const std::string& service, const std::string& state) {
        auto& seen = states[service];
        if (!state.empty() && (seen.empty() || seen.back() != state)) seen.push_back(state);
    };
    std::string opened;
    for (const auto& line : journal) {
        if (!line.is_string()) continue;
        const std::string call = line.get<std::string>();
        if (call.rfind("OpenServiceA(", 0) == 0) {
            const size_t q1 = call.find('"'), q2 = call.find('"', q1 + 1);
            opened = (q1 != std::string::npos && q2 != std::string::npos) ? call.substr(q1 + 1, q2 - q1 - 1) : "";
            if (!opened.empty() && !states.count(opened)) add(opened, stateOf(before, opened));
        } else if (call.rfind("QueryServiceStatus(", 0) == 0 && !opened.empty()) {
            const std::string answer = " = TRUE ";
            const size_t at = call.rfind(answer);
            if (at != std::string::npos) add(opened, call.substr(at + answer.size()));
        }
    }
    for (auto& [service, seen] : states) add(service, stateOf(after, service));
    return states;
}

// What the run added to SetupAPI's application log, one line each: the end
// of setupapi.app.log as a support engineer finds it after the run (the
// whole file, its header first, when the run made it).
std::vector<std::string> AddedToApplicationLog(const std::string& beforeBytes, const std::string& afterBytes) {
    sim::Machine before, after;
    before.LoadJson(beforeBytes);
    after.LoadJson(afterBytes);
    const std::string path = sim::ApplicationLogPath(after.system);
    const std::string old = before.files.ReadText(path), now = after.files.ReadText(path);
    const std::string added =
        now.size() >= old.size() && now.compare(0, old.size(), old) == 0 ? now.substr(old.size()) : now;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < added.size()) {
        size_t end = added.find('\n', start);
        if (end == std::string::npos) end = added.size();
        std::string line = added.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

int Run(const std::vector<std::string>& args) {
    std::string keep;
    bool traceOnly = false;
    size_t i = 0;
    for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
        if (args[i] == "--trace") {
            traceOnly = true;
        } else if (args[i] == "--keep" && i + 1 < args.size()) {
            keep = args[++i];
        } else {
            Usage();
            return kRunFailed;
        }
    }
    if (args.size() < i + 2) return Usage(), kRunFailed;
    const std::string machineFile = args[i];
    const std::string tool = args[i + 1];
    const std::vector<std::string> toolArgs(args.begin() + static_cast<long>(i) + 2, args.end());

    const std::string program = OwnFolder() + "/" + ProgramOf(tool);
    const std::string bytes = ReadAll(machineFile);
    Json before;
    try {
        before = MachineFromText(bytes);
    } catch (const std::exception& e) {
        throw std::runtime_error(machineFile + ": " + e.what());
    }
    CTempMachine copy(bytes);
    CTempMachine exitCodeFile("");

    const bool narrow = tool != "lookupqueue";
    CMachineCodePage codePage(bytes);
    std::vector<std::string> programArgs = toolArgs;
    if (narrow)
        for (auto& arg : programArgs) arg = codePage.ToAnsi(arg);
    ToolRun run = RunTool(program, tool, programArgs, copy.Path(), exitCodeFile.Path());
    if (!run.ended) {
        std::fprintf(stderr, "simtry: %s %s\n", tool.c_str(), run.why.c_str());
        return kRunFailed;
    }
    const std::string endBytes = ReadAll(copy.Path());
    const Json after = MachineFromText(endBytes);
    const Json raw = Json::parse(endBytes);
    const Json journal = raw.contains("journal") ? raw["journal"] : Json::array();

    std::vector<Difference> diffs = DiffMachines(before, after);
    // A service's path through its states says more than its two ends.
    for (const auto& [service, seen] : ServiceStates(before, after, journal)) {
        if (seen.size() < 2) continue;
        const std::string prefix = "service " + service + ": ";
        diffs.erase(std::remove_if(diffs.begin(), diffs.end(),
                                   [&](const Difference& d) { return d.text.rfind(prefix, 0) == 0; }),
                    diffs.end());
        std::string chain;
        for (const auto& state : seen) chain += (chain.empty() ? "" : " -> ") + state;
        diffs.push_back({"services", service, prefix + chain});
    }

    // What the tool itself wrote (queuepurge's device lines, CheckPD's
    // installer log), apart from what simtry says about the run.
    if (narrow) run.output = codePage.FromAnsi(run.output);
    if (!run.output.empty()) {
        std::printf("%s wrote:\n", tool.c_str());
        for (const auto& line : Lines(run.output)) std::printf("  %s\n", line.c_str());
    }
    std::printf("%s exit code %u\n", tool.c_str(), run.exitCode);
    const std::vector<std::string> lines = OrderedLines(diffs);
    std::printf("changes:\n");
    if (lines.empty()) std::printf("  nothing changed\n");
    for (const auto& line : lines) std::printf("  %s\n", line.c_str());
    // SetupAPI writes its log in the machine's code page.
    const std::vector<std::string> logged = Lines(codePage.FromAnsi(JoinedLines(AddedToApplicationLog(bytes, endBytes))));
    if (!logged.empty()) {
        std::printf("setupapi.app.log, as the run added to it:\n");
        for (const auto& line : logged) std::printf(line.empty() ? "\n" : "  %s\n", line.c_str());
    }
    if (traceOnly) {
        const std::vector<std::string> trace = TraceLines(journal);
        std::printf("trace (%zu lines):\n", trace.size());
        for (const auto& line : trace) std::printf("  %s\n", line.c_str());
    } else {
        std::printf("calls (%zu):\n", journal.size());
        for (const auto& call : journal)
            std::printf("  %s\n", call.is_string() ? call.get<std::string>().c_str() : call.dump().c_str());
    }
    if (!keep.empty()) {
        WriteAll(keep, endBytes);
        std::printf("end state written to %s\n", keep.c_str());
    }
    std::fflush(stdout);
    return run.status;
}

int Diff(const std::vector<std::string>& args) {
    std::set<std::string> areas;
    size_t i = 0;
    if (i < args.size() && args[i] == "--areas") {
        if (i + 1 >= args.size()) return Usage(), kUsageOrError;
        // Areas are words, not keys to type exactly: "Spooler" is the spooler.
        for (const auto& area : Split(args[i + 1], ',')) areas.insert(Lower(area));
        i += 2;
    }
    if (args.size() != i + 2) return Usage(), kUsageOrError;
    const Json a = ReadMachine(args[i]);
    const Json b = ReadMachine(args[i + 1]);
    const std::vector<std::string> lines = OrderedLines(DiffMachines(a, b, areas));
    for (const auto& line : lines) std::printf("%s\n", line.c_str());
    return lines.empty() ? 0 : 1;
}

}  // namespace

int RunSimTry(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.empty()) return Usage(), kUsageOrError;
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    try {
        if (args[0] == "run") return Run(rest);
        if (args[0] == "diff") return Diff(rest);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "simtry: %s\n", e.what());
        return args[0] == "run" ? kRunFailed : kUsageOrError;
    }
    Usage();
    return kUsageOrError;
}

}  // namespace simtry
