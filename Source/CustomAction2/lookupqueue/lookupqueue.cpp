// The installer query library. UTF-16 throughout, fixed 260-character
// buffers, no state between calls; it only reads and sets one property.
// CheckPD traces each of its steps on the debugger's channel and writes its
// decision to the installation's log, so that a verbose log (msiexec /l*v)
// shows why PDACCEPTED has the value it has.
#include "lookupqueue.h"

#include <algorithm>
#include <iterator>

#include "platform/traceline.h"
#include "platform/unique_handle.h"

namespace {

constexpr DWORD kBufferChars = 260;
// The longest name a registry key may have, in characters.
constexpr DWORD kKeyNameChars = 255;
static_assert(kBufferChars > kKeyNameChars, "a subkey's name and its terminating zero fit the name buffer");
const WCHAR kConnectionsKey[] = CA_W("Software\\Orvanta\\Lumacrest\\PrinterConnections");
const WCHAR kCompanionKey[] = CA_W("Software\\Orvanta\\Tessaline");

// The three questions CheckPD can ask, and one test: a question with its
// argument (none for the companion product).
enum class Question { DriverInUse, ConnectionOfModel, CompanionKey };
struct Test {
    Question question;
    const WCHAR* argument;
};

const Test kFamilyTests[] = {
    {Question::DriverInUse, CA_W("Kestra QLX420 Cutter (QLX424)")},
    {Question::DriverInUse, CA_W("Kestra QLX420 TearBar (QLX421)")},
    {Question::ConnectionOfModel, CA_W("QLX424")},
    {Question::ConnectionOfModel, CA_W("QLX421")},
};
const Test kProductTests[] = {
    {Question::DriverInUse, CA_W("Kestra QLX200 Cutter (QLX243)")},
    {Question::DriverInUse, CA_W("Kestra QLX200 Tear Bar (QLX213)")},
    {Question::DriverInUse, CA_W("Kestra QLX243MX Cutter")},
    {Question::DriverInUse, CA_W("Kestra QLX213MX Tear Bar")},
    {Question::DriverInUse, CA_W("Kestra QLX243NET Cutter")},
    {Question::DriverInUse, CA_W("Kestra QLX213NET Tear Bar")},
    {Question::DriverInUse, CA_W("Kestra QLX243VW Cutter")},
    {Question::DriverInUse, CA_W("Kestra QLX243VNET Cutter")},
    {Question::DriverInUse, CA_W("Kestra QLX243VBT Cutter")},
    {Question::CompanionKey, nullptr},
};

// A branch: the start of PD_NAME that takes it, and its tests in order.
struct Branch {
    const WCHAR* prefix;
    const Test* tests;
    size_t nTests;
};
const Branch kBranches[] = {
    {CA_W("QLX420"), kFamilyTests, sizeof kFamilyTests / sizeof kFamilyTests[0]},
    {CA_W("velmoreTLX"), kProductTests, sizeof kProductTests / sizeof kProductTests[0]},
};

// The trace names the library; each CheckPD line names the action.
constexpr char kTraceName[] = "lookupqueue";
constexpr char kActionPrefix[] = "CheckPD: ";

WCHAR FoldAscii(WCHAR c) { return (c >= 'A' && c <= 'Z') ? static_cast<WCHAR>(c + ('a' - 'A')) : c; }

// Whole-string equality with only A..Z folded.
bool EqualFoldAscii(const WCHAR* a, const WCHAR* b) {
    for (;; ++a, ++b) {
        if (FoldAscii(*a) != FoldAscii(*b)) return false;
        if (!*a) return true;
    }
}

// The value begins with the prefix (A..Z folded); a shorter value never does.
bool StartsWithFoldAscii(const WCHAR* value, const WCHAR* prefix) {
    for (; *prefix; ++value, ++prefix)
        if (!*value || FoldAscii(*value) != FoldAscii(*prefix)) return false;
    return true;
}

}  // namespace

extern "C" int WINAPI LookupQueueDriverName(LPCWSTR pszDriverName) {
    const WCHAR* wanted = pszDriverName ? pszDriverName : CA_W("");
    DWORD cbNeeded = 0, cReturned = 0;
    (void)EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &cbNeeded, &cReturned);
    if (cbNeeded == 0) return 0;
    CHeapBuffer buffer(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, cbNeeded + 8));
    if (!buffer) return 0;
    cReturned = 0;
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, static_cast<LPBYTE>(buffer.Get()), cbNeeded, &cbNeeded,
                       &cReturned))
        cReturned = 0;   // a failed call has laid out no records to walk
    // Never walk more records than the buffer can hold.
    cReturned = std::min<DWORD>(cReturned, cbNeeded / sizeof(PRINTER_INFO_2W));
    const auto* info = static_cast<const PRINTER_INFO_2W*>(buffer.Get());
    for (DWORD i = 0; i < cReturned; ++i) {
        const WCHAR* driver = info[i].pDriverName ? info[i].pDriverName : CA_W("");
        if (EqualFoldAscii(driver, wanted)) return 1;
    }
    return 0;
}

extern "C" int WINAPI QueryConectionInfo(LPCWSTR pszModel) {
    const WCHAR* wanted = pszModel ? pszModel : CA_W("");
    CUniqueKey base;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kConnectionsKey, 0, KEY_READ, base.Put()) != ERROR_SUCCESS) return 0;
    for (DWORD index = 0;; ++index) {
        WCHAR name[kBufferChars] = {};
        DWORD cchName = kBufferChars;
        if (RegEnumKeyExW(base.Get(), index, name, &cchName, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        // Opened below the key already open, so that no full path has to fit
        // a buffer and every connection the registry holds is seen.
        CUniqueKey sub;
        if (RegOpenKeyExW(base.Get(), name, 0, KEY_READ, sub.Put()) != ERROR_SUCCESS) continue;
        // One character more than the 520 bytes offered, so that a value
        // stored without its terminating zero still ends inside the buffer.
        WCHAR model[kBufferChars + 1] = {};
        DWORD cbModel = kBufferChars * sizeof(WCHAR);
        if (RegQueryValueExW(sub.Get(), CA_W("PrinterModel"), nullptr, nullptr, reinterpret_cast<LPBYTE>(model),
                             &cbModel) != ERROR_SUCCESS)
            continue;
        // The terminator's place is bounded by the array itself, whatever
        // the call reports.
        model[std::min<size_t>(cbModel / sizeof(WCHAR), std::size(model) - 1)] = 0;
        if (EqualFoldAscii(model, wanted)) return 1;
    }
    return 0;
}

extern "C" int WINAPI IsInstalledVelmoreTLX(void) {
    CUniqueKey key;
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCompanionKey, 0, KEY_READ, key.Put()) == ERROR_SUCCESS ? 1 : 0;
}

namespace {

// What a test asks, for the trace: "a printer uses the driver "...""
void AppendQuestion(CTraceLine& line, const Test& test) {
    switch (test.question) {
    case Question::DriverInUse:
        line.Append("a printer uses the driver \"");
        break;
    case Question::ConnectionOfModel:
        line.Append("a printer connection of the model \"");
        break;
    case Question::CompanionKey:
        line.Append("the companion product's key HKLM\\");
        line.AppendWide(kCompanionKey);
        return;
    }
    line.AppendWide(test.argument);
    line.Append("\"");
}

int RunTest(const Test& test) {
    switch (test.question) {
    case Question::DriverInUse: return LookupQueueDriverName(test.argument);
    case Question::ConnectionOfModel: return QueryConectionInfo(test.argument);
    case Question::CompanionKey: return IsInstalledVelmoreTLX();
    }
    return 0;
}

// "CheckPD: <what> "<value>"" with the property call's answer.
void TraceProperty(const char* pszWhat, const WCHAR* value, UINT rc) {
    CTraceLine line(kTraceName);
    line.Append(kActionPrefix);
    line.Append(pszWhat);
    line.Append(" \"");
    line.AppendWide(value);
    line.Append("\"");
    line.AppendResult(rc == ERROR_SUCCESS ? 1 : 0, rc);
    line.Emit();
}

// "CheckPD: test <n> of <count>, <question>: <answer>"
void TraceTest(size_t nTest, const Branch& branch, const Test& test, int nAnswer) {
    CTraceLine line(kTraceName);
    line.Append(kActionPrefix);
    line.Append("test ");
    line.AppendNumber(static_cast<long>(nTest));
    line.Append(" of ");
    line.AppendNumber(static_cast<long>(branch.nTests));
    line.Append(", ");
    AppendQuestion(line, test);
    line.Append(": ");
    line.AppendNumber(nAnswer);
    line.Emit();
}

// The branch PD_NAME takes, or none.
const Branch* BranchOf(const WCHAR* name) {
    for (const Branch& branch : kBranches)
        if (StartsWithFoldAscii(name, branch.prefix)) return &branch;
    return nullptr;
}

// The line, widened, as one INFO message of the installation: a verbose log
// (msiexec /l*v) shows it. The record's template only places the text, so
// that nothing in it (a bracket in PD_NAME) is read as a property. The
// caller's last error is kept, and a failing call only loses the message.
void LogToInstaller(MSIHANDLE hInstall, const CTraceLine& line) {
    const DWORD dwSaved = GetLastError();
    WCHAR text[CTraceLine::kLineBytes];
    const char* psz = line.Text();
    size_t i = 0;
    for (; psz[i] != '\0' && i + 1 < CTraceLine::kLineBytes; ++i) text[i] = static_cast<BYTE>(psz[i]);
    text[i] = 0;
    CUniqueMsiRecord record(MsiCreateRecord(1));
    if (record && MsiRecordSetStringW(record.Get(), 0, CA_W("[1]")) == ERROR_SUCCESS &&
        MsiRecordSetStringW(record.Get(), 1, text) == ERROR_SUCCESS)
        (void)MsiProcessMessage(hInstall, INSTALLMESSAGE_INFO, record.Get());
    record.Reset();
    SetLastError(dwSaved);
}

}  // namespace

extern "C" UINT WINAPI CheckPD(MSIHANDLE hInstall) {
    WCHAR name[kBufferChars] = {};
    DWORD cchName = kBufferChars;
    const UINT rcName = MsiGetPropertyW(hInstall, CA_W("PD_NAME"), name, &cchName);
    name[kBufferChars - 1] = 0;
    TraceProperty("PD_NAME", name, rcName);

    // The decision, which goes to the installer's log as well as the trace.
    CTraceLine decision(kTraceName);
    decision.Append(kActionPrefix);
    decision.Append("PD_NAME \"");
    decision.AppendWide(name);
    decision.Append("\"");

    const Branch* branch = BranchOf(name);
    const Test* found = nullptr;
    if (branch) {
        decision.Append(" takes the ");
        decision.AppendWide(branch->prefix);
        decision.Append(" branch");
        for (size_t i = 0; i < branch->nTests && !found; ++i) {
            const Test& test = branch->tests[i];
            const int nAnswer = RunTest(test);
            TraceTest(i + 1, *branch, test, nAnswer);
            if (nAnswer == 1) found = &test;
        }
        if (found) {
            decision.Append("; found: ");
            AppendQuestion(decision, *found);
        } else {
            decision.Append("; none of its ");
            decision.AppendNumber(static_cast<long>(branch->nTests));
            decision.Append(" tests found one");
        }
    } else {
        decision.Append(" begins with neither");
        for (const Branch& other : kBranches) {
            decision.Append(&other == kBranches ? " \"" : " nor \"");
            decision.AppendWide(other.prefix);
            decision.Append("\"");
        }
        decision.Append(": no tests");
    }

    const WCHAR* accepted = found ? CA_W("0") : CA_W("1");
    const UINT rcSet = MsiSetPropertyW(hInstall, CA_W("PDACCEPTED"), accepted);
    TraceProperty("set PDACCEPTED", accepted, rcSet);
    decision.Append("; PDACCEPTED = \"");
    decision.AppendWide(accepted);
    decision.Append("\"");
    decision.Emit();
    LogToInstaller(hInstall, decision);
    return ERROR_SUCCESS;
}
