// simtry: a tool tried on a described machine without changing it, and two
// machine files compared.
//
//   simtry run [--keep <file>] <machine.json> <tool> [args...]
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

namespace simtry {

namespace {

constexpr int kUsageOrError = 2;

void Usage() {
    std::fprintf(stderr,
                 "usage: simtry run [--keep <file>] <machine.json> <tool> [args...]\n"
                 "       simtry diff [--areas <area>,...] <a.json> <b.json>\n"
                 "tools: %s\n"
                 "areas: spooler, devices, registry, files, services, process, msi, system (and any other area of the files)\n",
                 SIMTRY_TOOLS);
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

// Runs the program with its arguments and CA_SIM_MACHINE naming the copy;
// its own output goes where simtry's goes. The exit code, or -1 with
// `why` set when it did not end by itself.
int RunTool(const std::string& program, const std::vector<std::string>& args, const std::string& machine,
            std::string& why) {
    std::vector<std::string> store{program};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("cannot start " + program);
    if (pid == 0) {
        setenv("CA_SIM_MACHINE", machine.c_str(), 1);
        execv(program.c_str(), argv.data());
        std::fprintf(stderr, "simtry: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("lost " + program);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    why = WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status)) : "did not end";
    return -1;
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

int Run(const std::vector<std::string>& args) {
    std::string keep;
    size_t i = 0;
    if (i < args.size() && args[i] == "--keep") {
        if (i + 1 >= args.size()) return Usage(), kUsageOrError;
        keep = args[i + 1];
        i += 2;
    }
    if (args.size() < i + 2) return Usage(), kUsageOrError;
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

    std::string why;
    const int code = RunTool(program, toolArgs, copy.Path(), why);
    if (code < 0) {
        std::fprintf(stderr, "simtry: %s %s\n", tool.c_str(), why.c_str());
        return kUsageOrError;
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

    std::printf("%s exit code %d\n", tool.c_str(), code);
    const std::vector<std::string> lines = OrderedLines(diffs);
    std::printf("changes:\n");
    if (lines.empty()) std::printf("  nothing changed\n");
    for (const auto& line : lines) std::printf("  %s\n", line.c_str());
    std::printf("calls (%zu):\n", journal.size());
    for (const auto& call : journal)
        std::printf("  %s\n", call.is_string() ? call.get<std::string>().c_str() : call.dump().c_str());
    if (!keep.empty()) {
        WriteAll(keep, endBytes);
        std::printf("end state written to %s\n", keep.c_str());
    }
    return 0;
}

int Diff(const std::vector<std::string>& args) {
    std::set<std::string> areas;
    size_t i = 0;
    if (i < args.size() && args[i] == "--areas") {
        if (i + 1 >= args.size()) return Usage(), kUsageOrError;
        for (const auto& area : Split(args[i + 1], ',')) areas.insert(area);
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
        return kUsageOrError;
    }
    Usage();
    return kUsageOrError;
}

}  // namespace simtry
