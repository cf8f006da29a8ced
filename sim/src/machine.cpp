// The machine: journal, faults, handle and heap accounting, and the few
// kernel calls every area shares.
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "api.h"

namespace sim {

namespace {
Machine* g_current = nullptr;
}

std::string CallRecord::Text() const {
    std::string s = name + "(";
    for (size_t i = 0; i < args.size(); ++i) s += (i ? ", " : "") + args[i];
    return s + ") = " + result;
}

Machine::Machine() = default;

Machine::~Machine() {
    for (auto& [p, n] : heap_) std::free(p);
    if (g_current == this) g_current = nullptr;
}

std::vector<const CallRecord*> Machine::Calls(const std::string& name) const {
    std::vector<const CallRecord*> out;
    for (const auto& c : journal)
        if (c.name == name) out.push_back(&c);
    return out;
}

std::vector<std::string> Machine::CallNames() const {
    std::vector<std::string> out;
    for (const auto& c : journal) out.push_back(c.name);
    return out;
}

size_t Machine::CountCalls(const std::string& name) const { return Calls(name).size(); }

void Machine::Fail(const std::string& call, DWORD error, int occurrence) {
    faults_.push_back(FaultRule{call, error, occurrence, 0});
}

std::optional<DWORD> Machine::TakeFault(const std::string& call) {
    std::optional<DWORD> hit;
    for (auto& f : faults_) {
        if (f.call != call) continue;
        ++f.seen;
        if (!hit && (f.occurrence == 0 || f.seen == f.occurrence)) hit = f.error;
    }
    return hit;
}

HANDLE Machine::AddHandle(std::string kind, std::string description, std::shared_ptr<void> payload) {
    const uintptr_t value = nextHandle_;
    nextHandle_ += 4;
    handles_[value] = HandleEntry{std::move(kind), std::move(description), std::move(payload)};
    return reinterpret_cast<HANDLE>(value);
}

void Machine::Misuse(const std::string& what) {
    misuses_.push_back((journal.empty() ? std::string("?") : journal.back().name) + ": " + what);
}

HandleEntry* Machine::FindHandle(HANDLE h, const char* kind) {
    const auto value = reinterpret_cast<uintptr_t>(h);
    if (value == kLeftByFailedOpen) {
        Misuse("the value a failed open left in its handle variable (" + Hex(value) + ") used as a handle");
        return nullptr;
    }
    auto it = handles_.find(value);
    if (it == handles_.end()) {
        auto closed = closed_.find(value);
        if (closed != closed_.end()) Misuse(closed->second + " handle " + Hex(value) + " used after it was closed");
        return nullptr;
    }
    if (kind && it->second.kind != kind) {
        Misuse(it->second.kind + " handle " + Hex(value) + " passed where a " + kind + " handle belongs");
        return nullptr;
    }
    return &it->second;
}

const HandleEntry* Machine::PeekHandle(HANDLE h) const {
    auto it = handles_.find(reinterpret_cast<uintptr_t>(h));
    return it == handles_.end() ? nullptr : &it->second;
}

bool Machine::RemoveHandle(HANDLE h, const char* kind) {
    const auto value = reinterpret_cast<uintptr_t>(h);
    auto it = handles_.find(value);
    if (it == handles_.end()) {
        auto closed = closed_.find(value);
        if (closed != closed_.end())
            Misuse(closed->second + " handle " + Hex(value) + " closed a second time");
        else if (h && h != INVALID_HANDLE_VALUE)
            Misuse("handle " + Hex(value) + " closed, which this machine never gave out");
        return false;
    }
    if (kind && it->second.kind != kind) {
        Misuse(it->second.kind + " handle " + Hex(value) + " closed as a " + kind + " handle");
        return false;
    }
    closed_[value] = it->second.kind;
    handles_.erase(it);
    return true;
}

void* Machine::HeapAllocate(size_t bytes, bool zero) {
    void* p = zero ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    if (p) heap_[p] = bytes;
    return p;
}

bool Machine::HeapRelease(void* p) {
    auto it = heap_.find(p);
    if (it == heap_.end()) {
        Misuse("heap block " + ArgPtr(p) + " freed, which is not allocated (freed before, or never allocated)");
        return false;
    }
    std::free(p);
    heap_.erase(it);
    return true;
}

std::vector<std::string> Machine::Leaks() const {
    std::vector<std::string> out;
    for (const auto& [h, e] : handles_) out.push_back(e.kind + " handle " + Hex(h) + " " + e.description);
    for (const auto& [p, n] : heap_) out.push_back("heap block of " + std::to_string(n) + " bytes");
    for (const auto& [name, n] : process.libraryLoads)
        if (n > 0) out.push_back("module " + name + " loaded " + std::to_string(n) + " more times than freed");
    return out;
}

Machine& Current() {
    if (!g_current) {
        // A program run without a machine gets an empty one for its lifetime.
        static Machine fallback;
        g_current = &fallback;
    }
    return *g_current;
}

bool HasCurrent() { return g_current != nullptr; }

Use::Use(Machine& m) : previous_(g_current) { g_current = &m; }
Use::~Use() { g_current = previous_; }

// ---- ApiCall ----

ApiCall::ApiCall(const char* name, std::vector<std::string> args) : m_(Current()) {
    m_.journal.push_back(CallRecord{name, std::move(args), "", 0});
    index_ = m_.journal.size() - 1;
    if (auto f = m_.TakeFault(name)) {
        faulted_ = true;
        fault_ = *f;
        m_.journal[index_].faultInjected = true;
    }
}

void ApiCall::Record(const std::string& text) {
    m_.journal[index_].result = text;
    m_.journal[index_].lastError = m_.lastError;
}

void ApiCall::SetError(DWORD e) {
    m_.lastError = e;
    if (faulted_ && e == fault_) m_.journal[index_].faultReturned = true;
}

LONG ApiCall::Status(LONG code) {
    if (faulted_ && static_cast<DWORD>(code) == fault_) m_.journal[index_].faultReturned = true;
    Record(std::to_string(code));
    return code;
}

BOOL ApiCall::Bool(BOOL ok, DWORD error) {
    if (!ok) SetError(error);
    Record(ok ? "TRUE" : "FALSE");
    return ok;
}

// ---- formatting ----

std::string Arg(const char* s) { return s ? "\"" + std::string(s) + "\"" : "NULL"; }
std::string Arg(const char16_t* s) { return s ? "\"" + WideToUtf8(s) + "\"" : "NULL"; }
std::string Hex(uint64_t v) {
    std::ostringstream o;
    o << "0x" << std::hex << v;
    return o.str();
}
std::string Num(int64_t v) { return std::to_string(v); }
std::string ArgPtr(const void* p) { return p ? "ptr" : "NULL"; }
std::string ArgKey(HKEY h) {
    if (h == HKEY_LOCAL_MACHINE) return "HKLM";
    if (h == HKEY_CURRENT_USER) return "HKCU";
    if (h == HKEY_CLASSES_ROOT) return "HKCR";
    if (h == HKEY_USERS) return "HKU";
    return Hex(reinterpret_cast<uintptr_t>(h));
}

std::u16string FromAnsi(const char* s) { return s ? AnsiToWide(s, Current().system.ansiCodePage) : u""; }
std::string ToAnsi(const std::u16string& s) { return WideToAnsi(s, Current().system.ansiCodePage); }

}  // namespace sim

using sim::Current;

extern "C" {

DWORD WINAPI GetLastError(void) { return Current().lastError; }
void WINAPI SetLastError(DWORD e) { Current().lastError = e; }

HANDLE WINAPI GetProcessHeap(void) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0xC0DE0000)); }

LPVOID WINAPI HeapAlloc(HANDLE, DWORD flags, SIZE_T bytes) {
    sim::ApiCall call("HeapAlloc", {sim::Num(static_cast<int64_t>(bytes))});
    if (call.Faulted()) return call.Handle<LPVOID>(nullptr, false, call.Fault());
    void* p = Current().HeapAllocate(bytes, (flags & HEAP_ZERO_MEMORY) != 0);
    return call.Handle<LPVOID>(p, p != nullptr, ERROR_NOT_ENOUGH_MEMORY);
}

BOOL WINAPI HeapFree(HANDLE, DWORD, LPVOID p) {
    sim::ApiCall call("HeapFree", {sim::ArgPtr(p)});
    if (!p) return call.Bool(TRUE);
    return call.Bool(Current().HeapRelease(p), ERROR_INVALID_PARAMETER);
}

// Kernel objects only; keys, printers, service and search handles have
// their own close calls and are refused here.
BOOL WINAPI CloseHandle(HANDLE h) {
    sim::ApiCall call("CloseHandle", {sim::Hex(reinterpret_cast<uintptr_t>(h))});
    const sim::HandleEntry* e = Current().PeekHandle(h);
    static const char* kOwnClose[] = {"key", "printer", "scm", "service", "find", "devinfo"};
    for (const char* k : kOwnClose)
        if (e && e->kind == k) {
            Current().Misuse(e->kind + " handle " + sim::Hex(reinterpret_cast<uintptr_t>(h)) +
                             " closed with CloseHandle");
            return call.Bool(FALSE, ERROR_INVALID_HANDLE);
        }
    if (!Current().RemoveHandle(h)) return call.Bool(FALSE, ERROR_INVALID_HANDLE);
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    return call.Bool(TRUE);
}

}  // extern "C"
