// Prints, as ratios measured in this one run, what the product's searches
// and waits cost against the simple ways of doing the same:
//  (a) the published-INF search (common/PublishedInf) against the naive search
//      (every candidate compared byte by byte, the package opened again for
//      each) and against a floor (the folder listed, each candidate of the
//      package's size read once and compared in memory);
//  (b) one spooler wait that runs out (CSpoolerCtrl): its polls and processor
//      time, against the same wait polling without a pause.
// Figures only: the exit code is 0 whatever they are.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/CSpoolerCtrl.h"
#include "host.h"
#include "common/PublishedInf.h"

namespace {

constexpr int kPublished = 500;     // oem<n>.inf in the folder
constexpr int kDecoyEvery = 5;      // every fifth one has the package's size
constexpr size_t kPackageSize = 6000;
constexpr int kNaiveRounds = 3;     // the naive search, slow as it is, takes part in the first rounds only
const int kRounds = HostSearchRounds();   // rounds of the search and the floor; the best of each counts

// Goals the figures are reported against.
constexpr double kGoalNaiveRatio = 15.0;   // search at least this much faster than the naive way
constexpr double kGoalFloorRatio = 1.6;    // and at most this much slower than the floor
constexpr unsigned long kGoalPolls = 80;   // polls of one 3-second wait

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// An INF's text: a header every INF shares, then lines of its own.
std::vector<BYTE> InfBytes(unsigned seed, size_t cb) {
    std::string s = "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Printer\r\n"
                    "ClassGuid={4D36E979-E325-11CE-BFC1-08002BE10318}\r\n";
    unsigned x = seed * 2654435761u + 12345u;
    while (s.size() < cb) {
        x = x * 1103515245u + 12345u;
        s += static_cast<char>('a' + (x >> 16) % 26);
        if ((x >> 8) % 61 == 0) s += "\r\n";
    }
    s.resize(cb);
    return std::vector<BYTE>(s.begin(), s.end());
}

struct SearchSetup {
    std::string strRoot;      // the "system root" whose inf folder is searched
    std::string strPackage;   // the package INF
    std::string strExpected;  // the published copy
};

SearchSetup MakeSearchFolder() {
    SearchSetup s;
    s.strRoot = HostScratchFolder() + "\\root";
    const std::vector<BYTE> package = InfBytes(7, kPackageSize);
    s.strPackage = HostScratchFolder() + "\\package\\zephyr.inf";
    HostWriteFile(s.strPackage, package);
    for (int i = 1; i <= kPublished; ++i) {
        std::vector<BYTE> bytes;
        if (i == kPublished) {
            bytes = package;   // the published copy comes last of all
        } else if (i % kDecoyEvery == 0) {
            bytes = package;   // same size, differs only near the end
            bytes[kPackageSize - 40 + static_cast<size_t>(i % 32)] ^= 0x20;
        } else {
            bytes = InfBytes(static_cast<unsigned>(i) + 100, 2000 + static_cast<size_t>(i * 37 % 9000));
            if (bytes.size() == kPackageSize) bytes.push_back('\n');
        }
        const std::string strPath = s.strRoot + "\\inf\\oem" + std::to_string(i) + ".inf";
        HostWriteFile(strPath, bytes);
        if (i == kPublished) s.strExpected = strPath;
    }
    return s;
}

// The naive way: every candidate, the package opened again for each, one
// byte at a time from both until they differ or one ends.
std::string NaiveSearch(const SearchSetup& s) {
    const std::string strFolder = s.strRoot + "\\inf\\";
    WIN32_FIND_DATAA fd;
    HANDLE hFind = FindFirstFileA((strFolder + "oem*.inf").c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE) return std::string();
    std::string strMatch;
    do {
        const std::string strCandidate = strFolder + fd.cFileName;
        HANDLE hPackage = CreateFileA(s.strPackage.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        HANDLE hCandidate = CreateFileA(strCandidate.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        bool bSame = hPackage != INVALID_HANDLE_VALUE && hCandidate != INVALID_HANDLE_VALUE;
        while (bSame) {
            BYTE a = 0, b = 0;
            DWORD cbA = 0, cbB = 0;
            if (!ReadFile(hPackage, &a, 1, &cbA, nullptr) || !ReadFile(hCandidate, &b, 1, &cbB, nullptr)) bSame = false;
            else if (cbA != cbB || a != b) bSame = false;
            else if (cbA == 0) break;
        }
        if (hPackage != INVALID_HANDLE_VALUE) CloseHandle(hPackage);
        if (hCandidate != INVALID_HANDLE_VALUE) CloseHandle(hCandidate);
        HostBetweenCandidates();
        if (bSame) strMatch = strCandidate;
    } while (strMatch.empty() && FindNextFileA(hFind, &fd));
    FindClose(hFind);
    return strMatch;
}

bool ReadWhole(const std::string& strPath, std::vector<BYTE>& bytes, size_t cb) {
    HANDLE h = CreateFileA(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bytes.resize(cb);
    DWORD cbRead = 0;
    const BOOL bRead = ReadFile(h, bytes.data(), static_cast<DWORD>(cb), &cbRead, nullptr);
    CloseHandle(h);
    return bRead && cbRead == cb;
}

// The floor: the package read once; the folder listed; each candidate of
// the package's size read once, in one call, and compared in memory.
std::string FloorSearch(const SearchSetup& s) {
    std::vector<BYTE> package, candidate;
    if (!ReadWhole(s.strPackage, package, kPackageSize)) return std::string();
    const std::string strFolder = s.strRoot + "\\inf\\";
    WIN32_FIND_DATAA fd;
    HANDLE hFind = FindFirstFileA((strFolder + "oem*.inf").c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE) return std::string();
    std::string strMatch;
    do {
        if (fd.nFileSizeHigh != 0 || fd.nFileSizeLow != kPackageSize) continue;
        const std::string strCandidate = strFolder + fd.cFileName;
        if (ReadWhole(strCandidate, candidate, kPackageSize) && candidate == package) strMatch = strCandidate;
    } while (strMatch.empty() && FindNextFileA(hFind, &fd));
    FindClose(hFind);
    return strMatch;
}

std::string ProductSearch(const SearchSetup& s) {
    std::string strMatch;
    (void)FindPublishedInf(s.strRoot.c_str(), s.strPackage.c_str(), strMatch);
    HostBetweenCandidates();
    return strMatch;
}

// One timing of a search; bFound stays true only while every round finds
// the published copy.
template <typename Fn>
double TimeSearch(const SearchSetup& s, Fn fn, bool& bFound) {
    const double dStart = Now();
    const std::string strMatch = fn(s);
    const double dTime = Now() - dStart;
    bFound = bFound && strMatch == s.strExpected;
    return dTime;
}

const char* Verdict(bool bMet) { return bMet ? "met" : "MISSED"; }

void SearchTable() {
    const SearchSetup s = MakeSearchFolder();
    // The three take turns in every round, so that neither the order nor a
    // busy moment of the machine favours one; the best round of each counts.
    bool bProduct = true, bNaive = true, bFloor = true;
    double dProduct = 1e30, dNaive = 1e30, dFloor = 1e30;
    for (int i = 0; i < kRounds; ++i) {
        dFloor = std::min(dFloor, TimeSearch(s, FloorSearch, bFloor));
        dProduct = std::min(dProduct, TimeSearch(s, ProductSearch, bProduct));
        if (i < kNaiveRounds) dNaive = std::min(dNaive, TimeSearch(s, NaiveSearch, bNaive));
    }
    const double dNaiveRatio = dNaive / dProduct, dFloorRatio = dProduct / dFloor;
    std::printf("(a) published-INF search, %d INFs (1 in %d of the package's size), %s, best of %d (naive %d)\n",
                kPublished, kDecoyEvery, HostName(), kRounds, kNaiveRounds);
    std::printf("    %-10s %10s %10s %10s\n", "", "ms", "found", "");
    std::printf("    %-10s %10.2f %10s\n", "search", dProduct * 1e3, bProduct ? "yes" : "NO");
    std::printf("    %-10s %10.2f %10s\n", "naive", dNaive * 1e3, bNaive ? "yes" : "NO");
    std::printf("    %-10s %10.2f %10s\n", "floor", dFloor * 1e3, bFloor ? "yes" : "NO");
    std::printf("    naive/search %.1fx (goal >= %.0fx: %s); search/floor %.2fx (goal <= %.1fx: %s)\n", dNaiveRatio,
                kGoalNaiveRatio, Verdict(dNaiveRatio >= kGoalNaiveRatio), dFloorRatio, kGoalFloorRatio,
                Verdict(dFloorRatio <= kGoalFloorRatio));
    HostRemoveScratch();
}

// The wait without its pause: the loop the tools once had, polling the
// service as fast as the manager answers until the seconds deadline passes.
void UnpacedWait(const char* pszService, int nTimeout) {
    SYSTEMTIME st = {};
    GetLocalTime(&st);
    const int nStart = st.wSecond;
    int nDeadline = nStart + nTimeout;
    const bool bWraps = nDeadline >= 60;
    nDeadline %= 60;
    const int nGuard = nStart - 1;
    if (SC_HANDLE hManager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {
        if (SC_HANDLE hService = OpenServiceA(hManager, pszService, SERVICE_START)) {
            (void)StartServiceA(hService, 0, nullptr);
            CloseServiceHandle(hService);
        }
        CloseServiceHandle(hManager);
    }
    for (;;) {
        SC_HANDLE hManager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        if (!hManager) return;
        SERVICE_STATUS status = {};
        if (SC_HANDLE hService = OpenServiceA(hManager, pszService, SERVICE_QUERY_STATUS)) {
            (void)QueryServiceStatus(hService, &status);
            CloseServiceHandle(hService);
        }
        CloseServiceHandle(hManager);
        if (status.dwCurrentState == SERVICE_RUNNING) return;
        GetLocalTime(&st);
        const int nNow = st.wSecond;
        if (bWraps ? (nNow > nDeadline && nNow < nGuard) : (nNow > nDeadline || nNow < nGuard)) return;
    }
}

struct WaitFigures {
    unsigned long ulPolls = 0;
    double dCpu = 0, dWall = 0;
};

template <typename Fn>
WaitFigures MeasureWait(Fn fn) {
    WaitFigures w;
    HostBetweenCandidates();
    const unsigned long ulBefore = HostQueryCount();
    const double dCpu = HostCpuSeconds(), dWall = Now();
    fn();
    w.dWall = Now() - dWall;
    w.dCpu = HostCpuSeconds() - dCpu;
    w.ulPolls = HostQueryCount() - ulBefore;
    return w;
}

void WaitTable() {
    const char kService[] = "CaBenchWait";
    if (!HostAddUnstartableService(kService)) {
        std::printf("(b) spooler wait: the bench service could not be made (error %lu)\n",
                    static_cast<unsigned long>(GetLastError()));
        return;
    }
    CSpoolerCtrl spooler;
    spooler.m_strServiceName = kService;
    const WaitFigures paced = MeasureWait([&] { (void)spooler.SpoolerStart(); });
    const WaitFigures unpaced = MeasureWait([&] { UnpacedWait(kService, spooler.m_wTimeout); });
    HostRemoveService(kService);
    std::printf("(b) one spooler wait that runs out (%u s), %s\n", static_cast<unsigned>(spooler.m_wTimeout),
                HostName());
    std::printf("    %-10s %10s %12s %10s\n", "", "polls", "process CPU", "wall s");
    std::printf("    %-10s %10lu %10.3f s %10.2f\n", "paced", paced.ulPolls, paced.dCpu, paced.dWall);
    std::printf("    %-10s %10lu %10.3f s %10.2f\n", "unpaced", unpaced.ulPolls, unpaced.dCpu, unpaced.dWall);
    std::printf("    unpaced/paced: polls %.1fx, CPU %.1fx; paced polls %lu (goal <= %lu: %s)\n",
                paced.ulPolls ? static_cast<double>(unpaced.ulPolls) / static_cast<double>(paced.ulPolls) : 0.0,
                paced.dCpu > 0 ? unpaced.dCpu / paced.dCpu : 0.0, paced.ulPolls, kGoalPolls,
                Verdict(paced.ulPolls <= kGoalPolls));
}

}  // namespace

int main(int argc, char** argv) {
    const bool bAll = argc < 2;
    for (int i = 1; i < argc || bAll; ++i) {
        const char* psz = bAll ? "all" : argv[i];
        if (!std::strcmp(psz, "search") || bAll) SearchTable();
        if (!std::strcmp(psz, "wait") || bAll) WaitTable();
        if (bAll) break;
    }
    std::fflush(stdout);
    return 0;
}
