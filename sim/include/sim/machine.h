// One simulated Windows machine: its state by area, the journal of every
// call the product made, the faults a test asked for, and the accounting of
// every handle and heap block the product holds.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/state_devices.h"
#include "sim/state_files.h"
#include "sim/state_msi.h"
#include "sim/state_process.h"
#include "sim/state_registry.h"
#include "sim/state_services.h"
#include "sim/state_spooler.h"
#include "sim/state_system.h"
#include "sim/win32.h"

namespace sim {

struct CallRecord {
    std::string name;
    std::vector<std::string> args;
    std::string result;
    DWORD lastError = 0;
    // A fault the test asked for hit this call, and whether the call
    // answered with it (a call that cannot fail takes it and goes on).
    bool faultInjected = false;
    bool faultReturned = false;
    std::string Text() const;   // name(arg, arg) = result
};

struct FaultRule {
    std::string call;
    DWORD error = 0;
    int occurrence = 0;   // 0: every call; n: only the n-th call (1-based)
    int seen = 0;
};

// What a failed OpenPrinterA leaves in the caller's handle variable: the
// call does not promise to leave it alone, so a program must never close
// or use what it holds. Used as a handle, it is a misuse.
constexpr uintptr_t kLeftByFailedOpen = 0xBADF00D0;

// An open handle of any kind. `payload` is the area's own object.
struct HandleEntry {
    std::string kind;         // "key", "printer", "scm", "service", "find", "file", "process", "thread", "devinfo", ...
    std::string description;  // for leak reports
    std::shared_ptr<void> payload;
};

class Machine {
public:
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // ---- state, one member per area ----
    RegistryState registry;
    SpoolerState spooler;
    MsiState msi;
    ServicesState services;
    FilesState files;
    DevicesState devices;
    ProcessState process;
    SystemState system;

    // ---- journal ----
    std::vector<CallRecord> journal;
    std::vector<const CallRecord*> Calls(const std::string& name) const;
    std::vector<std::string> CallNames() const;
    size_t CountCalls(const std::string& name) const;
    void ClearJournal() { journal.clear(); }

    // ---- faults ----
    // The named call fails with `error` (every time, or only its n-th time).
    void Fail(const std::string& call, DWORD error, int occurrence = 0);
    void ClearFaults() { faults_.clear(); }
    std::optional<DWORD> TakeFault(const std::string& call);

    // ---- handles and heap ----
    HANDLE AddHandle(std::string kind, std::string description, std::shared_ptr<void> payload = nullptr);
    HandleEntry* FindHandle(HANDLE h, const char* kind = nullptr);
    // The open handle's entry or null, recording nothing.
    const HandleEntry* PeekHandle(HANDLE h) const;
    bool RemoveHandle(HANDLE h, const char* kind = nullptr);
    void* HeapAllocate(size_t bytes, bool zero);
    bool HeapRelease(void* p);
    // Every handle and heap block still open; empty after a clean run.
    std::vector<std::string> Leaks() const;
    // What Windows would not forgive, each naming the call: a block freed a
    // second time (or never allocated), a handle closed a second time, a
    // call on a closed handle or on one of another kind. Empty after a
    // clean run.
    const std::vector<std::string>& Misuses() const { return misuses_; }
    void ClearMisuses() { misuses_.clear(); }
    // Records one, naming the call under way (the journal's last).
    void Misuse(const std::string& what);
    size_t OpenHandleCount() const { return handles_.size(); }

    // ---- persistence ----
    std::string SaveJson() const;
    void LoadJson(const std::string& text);   // throws std::runtime_error on bad input
    void SaveFile(const std::string& path) const;
    void LoadFile(const std::string& path);

    DWORD lastError = 0;

private:
    std::vector<FaultRule> faults_;
    std::map<uintptr_t, HandleEntry> handles_;
    std::map<uintptr_t, std::string> closed_;   // kind of every handle closed so far (values are never reused)
    std::vector<std::string> misuses_;
    std::map<void*, size_t> heap_;
    uintptr_t nextHandle_ = 0x1000;
};

// The machine the platform calls act on.
Machine& Current();
bool HasCurrent();

// Makes `m` the current machine for its lifetime.
class Use {
public:
    explicit Use(Machine& m);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
private:
    Machine* previous_;
};

}  // namespace sim
