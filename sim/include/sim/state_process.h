// Process state: every program the product started, what it passed to
// CreateProcessA, which file the system ran for it, and the children a test
// scripted in advance; plus what the running program set for its own
// process: the file-system redirection switch of the 32-bit emulation and
// its DLL search.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "sim/win32_base.h"

namespace sim {

// One CreateProcessA call that reached the system (argument checks passed).
struct ProcessLaunch {
    bool hasApplicationName = false;
    std::string applicationName;   // as passed; empty with hasApplicationName false means "search for it"
    bool hasCommandLine = false;
    std::string commandLine;
    bool processAttributes = false;   // a SECURITY_ATTRIBUTES record was passed
    bool threadAttributes = false;
    BOOL inheritHandles = FALSE;
    DWORD creationFlags = 0;
    bool environmentGiven = false;   // an environment block instead of the caller's own
    bool hasCurrentDirectory = false;
    std::string currentDirectory;
    // The STARTUPINFOA fields a hidden start depends on.
    DWORD startupCb = 0;
    DWORD startupFlags = 0;
    WORD showWindow = 0;
    bool startupOtherFieldsZero = true;   // every other field of the record was zero
    // The program file the system ran: the application name made a full
    // path (and, for a 32-bit program on 64-bit Windows, passed through the
    // redirector), or, without one, what the search for the command line's
    // first name found. Empty when the start failed.
    std::string image;

    bool started = false;    // the process was created (false: CreateProcessA failed)
    DWORD startError = 0;    // the last error of a failed start
    bool finished = false;   // the child has run to its end, or was ended
    bool terminated = false; // TerminateProcess ended it (its effect never ran)
    bool waitedFor = false;  // a wait on its process or thread handle saw it end
    DWORD exitCode = 0;
    DWORD processId = 0;
};

// What the next started child does. The effect runs when a wait sees the
// child end (it has then run to its end), or at once when `effectAtStart`.
// A child nobody waits for never finishes within the run.
//
// `runsForMs` is the virtual time from its start to its end. A wait that
// reaches that end advances the clock to it; a shorter one advances the
// clock by its whole time-out and answers WAIT_TIMEOUT, with the child still
// running (no test waits in real time). INFINITE: the child never ends by
// itself, only TerminateProcess ends it.
struct ChildScript {
    std::function<void(const ProcessLaunch&)> effect;
    DWORD exitCode = 0;
    DWORD startError = 0;   // non-zero: CreateProcessA fails with this error and nothing runs
    bool effectAtStart = false;
    DWORD runsForMs = 0;
};

struct ProcessState {
    std::vector<ProcessLaunch> launches;
    std::deque<ChildScript> scripts;   // consumed one per CreateProcessA call, in order
    ChildScript anyChild;              // used once `scripts` is empty

    void Script(ChildScript s) { scripts.push_back(std::move(s)); }
    // The folder the running program's own file is in: the first place a
    // search for a program to start looks (custom actions run from the
    // installer's folder).
    std::string programFolder = "C:\\Windows\\Installer";
    // The DLL search SetDefaultDllDirectories set for the running program's
    // process (LOAD_LIBRARY_SEARCH_* flags); 0 while it was never set, when
    // the standard search, the current folder among its places, applies.
    // Neither this nor the folder above is saved with the machine: each run
    // of a program is a process of its own.
    DWORD defaultDllDirectories = 0;
    // The loader's count of each DLL the program loaded with LoadLibraryA
    // and has not freed (by its lower-case file name). A count left above 0
    // at the end of a run is reported with the open handles (Leaks).
    std::map<std::string, int> libraryLoads;
    // Started processes only, in start order.
    std::vector<const ProcessLaunch*> Started() const;

    // Wow64DisableWow64FsRedirection in effect for the calling thread: the
    // switch belongs to the thread that made it, as on Windows, so another
    // thread of the program still sees the system folder redirected.
    bool FsRedirectionDisabled() const;
    void SetFsRedirectionDisabled(bool disabled);

private:
    std::map<std::thread::id, bool> fsRedirectionDisabled_;
};

}  // namespace sim
