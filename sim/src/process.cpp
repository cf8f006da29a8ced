// Processes: CreateProcessA records what the program asked for, finds the
// file the system would run for it and starts a scripted child; a wait lets
// the child run to its end or runs out of time on the virtual clock (never
// in real time); TerminateProcess ends a child; the WOW64 file-system
// redirection switch.
//
// Which file runs: an application name is the file itself (a relative one
// completed with the current folder, never searched for, no extension
// added); without one, the command line's first name (quoted, or up to the
// first blank) is searched for, with ".exe" added when it has no extension,
// in the folder of the running program, the current folder, the system
// folder, the 16-bit system folder ("System"), the Windows folder and the
// folders of PATH, in that order; a name with a path is not searched for.
// A 32-bit program's names pass the WOW64 redirector. Not modelled: the
// guesses at an unquoted name with blanks ("C:\Program Files\a b" tried as
// "C:\Program.exe" first), "." and ".." in the names, and
// NoDefaultCurrentDirectoryInExePath.
//
// Windows' own programs are there without a test seeding their files:
// cmd.exe, pnputil.exe and rundll32.exe in System32, and on 64-bit Windows
// the 32-bit cmd.exe and rundll32.exe in SysWOW64 (no 32-bit pnputil: no
// x86 program of the product starts it). Any other program must be a file
// on the drive.
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>

#include "api.h"
#include "persist.h"
#include "wow64fs.h"

namespace sim {

std::vector<const ProcessLaunch*> ProcessState::Started() const {
    std::vector<const ProcessLaunch*> out;
    for (const auto& l : launches)
        if (l.started) out.push_back(&l);
    return out;
}

bool ProcessState::FsRedirectionDisabled() const {
    auto it = fsRedirectionDisabled_.find(std::this_thread::get_id());
    return it != fsRedirectionDisabled_.end() && it->second;
}

void ProcessState::SetFsRedirectionDisabled(bool disabled) {
    fsRedirectionDisabled_[std::this_thread::get_id()] = disabled;
}

namespace {

// The object behind a process or thread handle: the launch it belongs to.
struct ProcessObject {
    size_t launch = 0;
    ChildScript script;
    ULONGLONG startedAtMs = 0;   // the machine's uptime at the start
};

bool AllZeroExceptShowFields(const STARTUPINFOA& si) {
    return !si.lpReserved && !si.lpDesktop && !si.lpTitle && !si.dwX && !si.dwY && !si.dwXSize && !si.dwYSize &&
           !si.dwXCountChars && !si.dwYCountChars && !si.dwFillAttribute && !si.cbReserved2 && !si.lpReserved2 &&
           !si.hStdInput && !si.hStdOutput && !si.hStdError;
}

void Finish(ProcessObject& obj) {
    const ProcessLaunch l = Current().process.launches[obj.launch];   // a copy: the effect may start children
    if (l.finished) return;
    if (obj.script.effect && !obj.script.effectAtStart) obj.script.effect(l);
    // The effect may have started further children; look the launch up again.
    ProcessLaunch& after = Current().process.launches[obj.launch];
    after.finished = true;
    after.exitCode = obj.script.exitCode;
}

bool SameName(const std::string& a, const std::string& b) { return EqualNoCase(Utf8ToWide(a), Utf8ToWide(b)); }

// One of the programs Windows brings in its system folders (full path, UTF-8).
bool IsWindowsProgram(const std::string& path) {
    const SystemState& sys = Current().system;
    for (const char* name : {"cmd.exe", "pnputil.exe", "rundll32.exe"})
        if (SameName(path, sys.windowsDirectory + "\\System32\\" + name)) return true;
    if (!sys.windows64Bit) return false;
    for (const char* name : {"cmd.exe", "rundll32.exe"})
        if (SameName(path, sys.windowsDirectory + "\\SysWOW64\\" + name)) return true;
    return false;
}

// A file (no folder) on the drive, or one of Windows' own programs.
bool ProgramExists(const std::string& path) {
    if (IsWindowsProgram(path)) return true;
    const FilesState& files = Current().files;
    try {
        return files.Exists(path) && !files.IsFolder(path);
    } catch (const std::exception&) {   // a name the drive cannot hold names no file
        return false;
    }
}

// `name` completed with the current folder: a name that starts with one
// backslash takes the current folder's drive, one without a drive or a
// leading backslash is put below the current folder.
std::string FullName(const std::string& name) {
    const std::string cwd = Current().files.currentDirectory;
    if ((name.size() >= 2 && name[1] == ':') || name.rfind("\\\\", 0) == 0) return name;
    if (!name.empty() && name[0] == '\\') return cwd.substr(0, 2) + name;
    return cwd + (!cwd.empty() && cwd.back() == '\\' ? "" : "\\") + name;
}

// The full name as the calling program's file calls see it (the WOW64 redirector).
std::string Redirected(const std::string& full) {
    if (full.size() < 3 || (full[0] != 'C' && full[0] != 'c') || full[1] != ':' || full[2] != '\\') return full;
    std::vector<std::u16string> parts;
    std::u16string cur;
    const std::u16string rest = Utf8ToWide(full.substr(3));
    for (size_t i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || rest[i] == u'\\') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(rest[i]);
        }
    }
    RedirectSystemFolder(parts);
    std::u16string out = u"C:";
    for (const auto& part : parts) out += u"\\" + part;
    return WideToUtf8(out);
}

// The first name of a command line: between quotes, or up to the first blank.
std::string FirstName(const std::string& command) {
    if (!command.empty() && command[0] == '"') {
        const size_t end = command.find('"', 1);
        return command.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
    return command.substr(0, command.find_first_of(" \t"));
}

// The file that runs for an application name, or for the command line's
// first name when there is none (UTF-8); empty when there is none.
std::string FindImage(const std::string& application, bool hasApplication, const std::string& command) {
    if (hasApplication) {
        const std::string image = Redirected(FullName(application));
        return ProgramExists(image) ? image : "";
    }
    std::string name = FirstName(command);
    if (name.empty()) return "";
    if (name.find_first_of("\\:") != std::string::npos) {
        const std::string image = Redirected(FullName(name));
        return ProgramExists(image) ? image : "";
    }
    if (name.find('.') == std::string::npos) name += ".exe";
    const Machine& m = Current();
    std::vector<std::string> folders{m.process.programFolder, m.files.currentDirectory,
                                     m.system.windowsDirectory + "\\system32", m.system.windowsDirectory + "\\System",
                                     m.system.windowsDirectory};
    const std::string path = WideToUtf8(FromAnsi(m.system.GetEnv("PATH").c_str()));   // the program's ANSI text
    for (size_t start = 0; start <= path.size();) {
        const size_t end = std::min(path.find(';', start), path.size());
        if (end > start) folders.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    for (const auto& folder : folders) {
        const std::string image = Redirected(FullName(folder + (folder.back() == '\\' ? "" : "\\") + name));
        if (ProgramExists(image)) return image;
    }
    return "";
}

std::string StartupText(const STARTUPINFOA* si) {
    if (!si) return "NULL";
    return "{cb=" + Num(si->cb) + " flags=" + Hex(si->dwFlags) + " show=" + Num(si->wShowWindow) + "}";
}

}  // namespace

void SaveProcess(const ProcessState& s, Json& j) {
    j = Json::object();
    Json ls = Json::array();
    for (const auto& l : s.launches) {
        Json jl;
        jl["applicationName"] = l.hasApplicationName ? Json(l.applicationName) : Json(nullptr);
        jl["commandLine"] = l.hasCommandLine ? Json(l.commandLine) : Json(nullptr);
        jl["inheritHandles"] = l.inheritHandles != FALSE;
        jl["creationFlags"] = l.creationFlags;
        jl["environmentGiven"] = l.environmentGiven;
        jl["currentDirectory"] = l.hasCurrentDirectory ? Json(l.currentDirectory) : Json(nullptr);
        jl["startupCb"] = l.startupCb;
        jl["startupFlags"] = l.startupFlags;
        jl["showWindow"] = l.showWindow;
        jl["startupOtherFieldsZero"] = l.startupOtherFieldsZero;
        if (l.started) jl["image"] = l.image;
        jl["started"] = l.started;
        if (!l.started) jl["startError"] = l.startError;
        jl["finished"] = l.finished;
        if (l.terminated) jl["terminated"] = true;
        jl["waitedFor"] = l.waitedFor;
        if (l.finished) jl["exitCode"] = l.exitCode;
        ls.push_back(jl);
    }
    j["launches"] = ls;
    j["fsRedirectionDisabled"] = s.FsRedirectionDisabled();   // the thread that saves: the program's one thread
}

// A described machine can script its children's exit codes, failed starts
// and running times; their effects need a test.
void LoadProcess(ProcessState& s, const Json& j) {
    // Earlier runs' launches stay on record, so that a machine file run
    // several times keeps them all.
    if (j.contains("launches"))
        for (const auto& jl : j["launches"]) {
            ProcessLaunch l;
            auto text = [&](const char* key, bool& has, std::string& value) {
                has = jl.contains(key) && jl[key].is_string();
                if (has) value = jl[key].get<std::string>();
            };
            text("applicationName", l.hasApplicationName, l.applicationName);
            text("commandLine", l.hasCommandLine, l.commandLine);
            text("currentDirectory", l.hasCurrentDirectory, l.currentDirectory);
            l.image = jl.value("image", "");
            l.inheritHandles = jl.value("inheritHandles", false) ? TRUE : FALSE;
            l.creationFlags = jl.value("creationFlags", 0u);
            l.environmentGiven = jl.value("environmentGiven", false);
            l.startupCb = jl.value("startupCb", 0u);
            l.startupFlags = jl.value("startupFlags", 0u);
            l.showWindow = jl.value("showWindow", static_cast<WORD>(0));
            l.startupOtherFieldsZero = jl.value("startupOtherFieldsZero", true);
            l.started = jl.value("started", false);
            l.startError = jl.value("startError", 0u);
            l.finished = jl.value("finished", false);
            l.terminated = jl.value("terminated", false);
            l.waitedFor = jl.value("waitedFor", false);
            l.exitCode = jl.value("exitCode", 0u);
            s.launches.push_back(l);
        }
    if (j.contains("children"))
        for (const auto& jc : j["children"]) {
            ChildScript c;
            c.exitCode = jc.value("exitCode", 0u);
            c.startError = jc.value("startError", 0u);
            // How long the child runs (virtual milliseconds); "neverEnds": a
            // child only TerminateProcess ends.
            c.runsForMs = jc.value("neverEnds", false) ? INFINITE : jc.value("runsForMs", 0u);
            s.Script(c);
        }
    s.SetFsRedirectionDisabled(j.value("fsRedirectionDisabled", false));
}

}  // namespace sim

using namespace sim;

extern "C" {

BOOL WINAPI CreateProcessA(LPCSTR app, LPSTR cmd, LPSECURITY_ATTRIBUTES pa, LPSECURITY_ATTRIBUTES ta, BOOL inherit,
                           DWORD flags, LPVOID env, LPCSTR dir, LPSTARTUPINFOA si, LPPROCESS_INFORMATION pi) {
    ApiCall call("CreateProcessA", {Arg(app), Arg(cmd), ArgPtr(pa), ArgPtr(ta), Num(inherit), Hex(flags),
                                    ArgPtr(env), Arg(dir), StartupText(si), ArgPtr(pi)});
    if (!si || !pi || (!app && !cmd)) return call.Bool(FALSE, ERROR_INVALID_PARAMETER);

    Machine& m = Current();
    ProcessLaunch l;
    l.hasApplicationName = app != nullptr;
    l.applicationName = app ? app : "";
    l.hasCommandLine = cmd != nullptr;
    l.commandLine = cmd ? cmd : "";
    l.processAttributes = pa != nullptr;
    l.threadAttributes = ta != nullptr;
    l.inheritHandles = inherit;
    l.creationFlags = flags;
    l.environmentGiven = env != nullptr;
    l.hasCurrentDirectory = dir != nullptr;
    l.currentDirectory = dir ? dir : "";
    l.startupCb = si->cb;
    l.startupFlags = si->dwFlags;
    l.showWindow = si->wShowWindow;
    l.startupOtherFieldsZero = AllZeroExceptShowFields(*si);

    ChildScript script = m.process.anyChild;
    if (!m.process.scripts.empty()) {
        script = std::move(m.process.scripts.front());
        m.process.scripts.pop_front();
    }
    // Names are the program's ANSI text; the drive keeps UTF-8.
    const std::string image = FindImage(WideToUtf8(FromAnsi(l.applicationName.c_str())), l.hasApplicationName,
                                        WideToUtf8(FromAnsi(l.commandLine.c_str())));
    DWORD error = 0;
    if (call.Faulted()) error = call.Fault();
    else if (image.empty()) error = ERROR_FILE_NOT_FOUND;
    else if (script.startError) error = script.startError;
    if (error) {
        l.startError = error;
        m.process.launches.push_back(l);
        return call.Bool(FALSE, error);
    }

    l.started = true;
    l.image = ToAnsi(Utf8ToWide(image));
    l.processId = static_cast<DWORD>(0x1F00 + 8 * m.process.launches.size());
    m.process.launches.push_back(l);
    auto obj = std::make_shared<ProcessObject>();
    obj->launch = m.process.launches.size() - 1;
    obj->script = script;
    obj->startedAtMs = m.system.uptimeMs;
    const std::string what = l.hasApplicationName ? l.applicationName : l.commandLine;
    pi->hProcess = m.AddHandle("process", what, obj);
    pi->hThread = m.AddHandle("thread", what, obj);
    pi->dwProcessId = l.processId;
    pi->dwThreadId = l.processId + 2;
    if (script.effectAtStart && script.effect) script.effect(ProcessLaunch(m.process.launches[obj->launch]));
    return call.Bool(TRUE);
}

DWORD WINAPI WaitForSingleObject(HANDLE h, DWORD ms) {
    ApiCall call("WaitForSingleObject", {Hex(reinterpret_cast<uintptr_t>(h)), ms == INFINITE ? "INFINITE" : Num(ms)});
    if (call.Faulted()) return call.Handle<DWORD>(WAIT_FAILED, false, call.Fault());
    Machine& m = Current();
    HandleEntry* e = m.FindHandle(h);
    if (!e || (e->kind != "process" && e->kind != "thread"))
        return call.Handle<DWORD>(WAIT_FAILED, false, ERROR_INVALID_HANDLE);
    auto obj = std::static_pointer_cast<ProcessObject>(e->payload);
    if (!m.process.launches[obj->launch].finished) {
        // The child's time runs on the virtual clock, never in real time.
        const DWORD runsFor = obj->script.runsForMs;
        const ULONGLONG ran = m.system.uptimeMs - obj->startedAtMs;
        const bool endsInTime = runsFor != INFINITE && (ms == INFINITE || ran + ms >= runsFor);
        if (!endsInTime) {
            if (ms == INFINITE)
                throw std::logic_error("WaitForSingleObject(INFINITE) on a child that never ends: the run would "
                                       "never end (" + m.process.launches[obj->launch].commandLine + ")");
            m.system.AdvanceClock(ms);
            return call.Value<DWORD>(WAIT_TIMEOUT, "WAIT_TIMEOUT");
        }
        if (ran < runsFor) m.system.AdvanceClock(runsFor - ran);
        Finish(*obj);
    }
    m.process.launches[obj->launch].waitedFor = true;
    return call.Value<DWORD>(WAIT_OBJECT_0, "WAIT_OBJECT_0");
}

BOOL WINAPI GetExitCodeProcess(HANDLE h, LPDWORD code) {
    ApiCall call("GetExitCodeProcess", {Hex(reinterpret_cast<uintptr_t>(h))});
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    HandleEntry* e = Current().FindHandle(h, "process");
    if (!e) return call.Bool(FALSE, ERROR_INVALID_HANDLE);
    if (!code) return call.Bool(FALSE, ERROR_INVALID_PARAMETER);
    const ProcessLaunch& l = Current().process.launches[std::static_pointer_cast<ProcessObject>(e->payload)->launch];
    // A child still running answers STILL_ACTIVE (259), which a child may
    // also end with: only a wait tells the two apart.
    *code = l.finished ? l.exitCode : STILL_ACTIVE;
    return call.Value(TRUE, "TRUE " + Num(*code));
}

// Ends a running child with the given exit code; its effect never runs. A
// child that has already ended cannot be ended again: ERROR_ACCESS_DENIED,
// as Windows answers for a process that has exited. The current process
// (its pseudo handle) ends the host process at once, unjournalled: the
// journal ends with it.
BOOL WINAPI TerminateProcess(HANDLE h, UINT exitCode) {
    if (h == GetCurrentProcess()) std::_Exit(static_cast<int>(exitCode));
    ApiCall call("TerminateProcess", {Hex(reinterpret_cast<uintptr_t>(h)), Num(exitCode)});
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    HandleEntry* e = Current().FindHandle(h, "process");
    if (!e) return call.Bool(FALSE, ERROR_INVALID_HANDLE);
    ProcessLaunch& l = Current().process.launches[std::static_pointer_cast<ProcessObject>(e->payload)->launch];
    if (l.finished) return call.Bool(FALSE, ERROR_ACCESS_DENIED);
    l.finished = true;
    l.terminated = true;
    l.exitCode = exitCode;
    return call.Bool(TRUE);
}

BOOL WINAPI Wow64DisableWow64FsRedirection(PVOID* old) {
    ApiCall call("Wow64DisableWow64FsRedirection", {ArgPtr(old)});
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    const SystemState& sys = Current().system;
    if (!(sys.process32Bit && sys.windows64Bit)) return call.Bool(FALSE, ERROR_INVALID_FUNCTION);
    if (!old) return call.Bool(FALSE, ERROR_INVALID_PARAMETER);
    // The value handed back is the thread's state before the call; reverting
    // to it undoes exactly this call, so pairs nest.
    ProcessState& p = Current().process;
    *old = reinterpret_cast<PVOID>(static_cast<uintptr_t>(p.FsRedirectionDisabled() ? 1 : 0));
    p.SetFsRedirectionDisabled(true);
    return call.Bool(TRUE);
}

BOOL WINAPI Wow64RevertWow64FsRedirection(PVOID old) {
    ApiCall call("Wow64RevertWow64FsRedirection", {Hex(reinterpret_cast<uintptr_t>(old))});
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    const SystemState& sys = Current().system;
    if (!(sys.process32Bit && sys.windows64Bit)) return call.Bool(FALSE, ERROR_INVALID_FUNCTION);
    Current().process.SetFsRedirectionDisabled(old != nullptr);
    return call.Bool(TRUE);
}

}  // extern "C"
