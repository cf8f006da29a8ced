// Shared by the simulated calls: journal entry, fault check and result
// recording in one object, plus argument formatting.
#pragma once

#include <string>

#include "sim/machine.h"
#include "sim/names.h"

namespace sim {

class ApiCall {
public:
    ApiCall(const char* name, std::vector<std::string> args);

    // The test asked this call to fail; Fault() is the error it fails with.
    bool Faulted() const { return faulted_; }
    DWORD Fault() const { return fault_; }

    // Registry style: the result is the error code itself.
    LONG Status(LONG code);
    // BOOL style: FALSE sets the last error.
    BOOL Bool(BOOL ok, DWORD error = 0);
    // A handle or pointer result; null/invalid sets the last error.
    template <typename T>
    T Handle(T h, bool ok, DWORD error = 0) {
        if (!ok) SetError(error);
        Record(ok ? "ok" : "failed");
        return h;
    }
    // Anything else: record the text, return the value.
    template <typename T>
    T Value(T v, const std::string& text) {
        Record(text);
        return v;
    }
    Machine& M() { return m_; }

private:
    void Record(const std::string& text);
    void SetError(DWORD e);
    Machine& m_;
    size_t index_;
    bool faulted_ = false;
    DWORD fault_ = 0;
};

std::string Arg(const char* s);             // "text" or NULL
std::string Arg(const char16_t* s);         // "text" (UTF-8) or NULL
std::string Hex(uint64_t v);
std::string Num(int64_t v);
std::string ArgKey(HKEY h);                 // HKLM, HKCU or the handle number
std::string ArgPtr(const void* p);          // NULL or ptr

// Whether the spooler answers calls: its service is running.
bool SpoolerAnswers(const Machine& m);
// Whether the spooler's process is there (its service not stopped, a stop
// whose pending time is over counting as stopped).
bool SpoolerProcessAlive(const Machine& m);
// Whether the running spooler holds the driver of this name (native
// environment) loaded: a queue of it exists, or one was deleted since the
// spooler last started.
bool SpoolerHoldsDriver(const Machine& m, const std::u16string& driver);
// The files of every driver the spooler holds, as Win32 paths (UTF-8).
std::vector<std::string> SpoolerHeldFiles(const Machine& m);

// String helpers for the A forms.
std::u16string FromAnsi(const char* s);     // via the machine's ANSI code page
std::string ToAnsi(const std::u16string& s);

}  // namespace sim

// setupapi's SetupWriteTextLog (sim/src/setuplog.cpp), which GetProcAddress
// hands out where the machine's setupapi exports it.
extern "C" void SimSetupWriteTextLog(SP_LOG_TOKEN token, DWORD category, DWORD flags, PCSTR format, ...);
