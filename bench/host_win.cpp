// The benchmark on Windows (and Wine): a scratch folder under %TEMP%, a
// service of its own that points at no program, and QueryServiceStatus
// counted by replacing its entry in this program's import table.
#include "host.h"

#include <string>

namespace {

std::string g_strScratch;
volatile LONG g_lQueries = 0;
decltype(&QueryServiceStatus) g_pfnQuery = nullptr;

BOOL WINAPI CountingQuery(SC_HANDLE hService, LPSERVICE_STATUS pStatus) {
    InterlockedIncrement(&g_lQueries);
    return g_pfnQuery(hService, pStatus);
}

// Points this program's import of pszFunction at pReplacement; the old
// target goes to *ppOriginal.
bool ReplaceImport(const char* pszDll, const char* pszFunction, void* pReplacement, void** ppOriginal) {
    BYTE* pBase = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    HMODULE hDll = GetModuleHandleA(pszDll);
    if (!pBase || !hDll) return false;
    const FARPROC pTarget = GetProcAddress(hDll, pszFunction);
    auto* pDos = reinterpret_cast<IMAGE_DOS_HEADER*>(pBase);
    auto* pNt = reinterpret_cast<IMAGE_NT_HEADERS*>(pBase + pDos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* pImport = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(pBase + dir.VirtualAddress); pImport->Name;
         ++pImport) {
        for (auto* pThunk = reinterpret_cast<IMAGE_THUNK_DATA*>(pBase + pImport->FirstThunk); pThunk->u1.Function;
             ++pThunk) {
            if (reinterpret_cast<FARPROC>(pThunk->u1.Function) != pTarget) continue;
            DWORD dwOld = 0;
            if (!VirtualProtect(&pThunk->u1.Function, sizeof(pThunk->u1.Function), PAGE_READWRITE, &dwOld)) return false;
            *ppOriginal = reinterpret_cast<void*>(pThunk->u1.Function);
            pThunk->u1.Function = reinterpret_cast<ULONG_PTR>(pReplacement);
            (void)VirtualProtect(&pThunk->u1.Function, sizeof(pThunk->u1.Function), dwOld, &dwOld);
            return true;
        }
    }
    return false;
}

bool RemoveTree(const std::string& strPath) {
    WIN32_FIND_DATAA fd;
    HANDLE hFind = FindFirstFileA((strPath + "\\*").c_str(), &fd);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            const std::string strName = fd.cFileName;
            if (strName == "." || strName == "..") continue;
            const std::string strChild = strPath + "\\" + strName;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(strChild);
            else (void)DeleteFileA(strChild.c_str());
        } while (FindNextFileA(hFind, &fd));
        FindClose(hFind);
    }
    return RemoveDirectoryA(strPath.c_str()) != FALSE;
}

}  // namespace

const char* HostName() { return "Windows/Wine"; }

std::string HostScratchFolder() {
    char szTemp[MAX_PATH];
    const DWORD cch = GetTempPathA(MAX_PATH, szTemp);
    std::string strTemp(szTemp, cch);
    if (!strTemp.empty() && strTemp.back() == '\\') strTemp.pop_back();
    g_strScratch = strTemp + "\\ca_bench_" + std::to_string(GetCurrentProcessId());
    (void)CreateDirectoryA(g_strScratch.c_str(), nullptr);
    return g_strScratch;
}

void HostRemoveScratch() {
    if (!g_strScratch.empty()) (void)RemoveTree(g_strScratch);
}

void HostWriteFile(const std::string& strPath, const std::vector<BYTE>& bytes) {
    // Every missing folder on the way, from the top down.
    for (size_t nSlash = strPath.find('\\', 3); nSlash != std::string::npos; nSlash = strPath.find('\\', nSlash + 1))
        (void)CreateDirectoryA(strPath.substr(0, nSlash).c_str(), nullptr);
    HANDLE h = CreateFileA(strPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD cbWritten = 0;
    (void)WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &cbWritten, nullptr);
    CloseHandle(h);
}

void HostBetweenCandidates() {}

int HostSearchRounds() { return 9; }

double HostCpuSeconds() {
    FILETIME ftCreate, ftExit, ftKernel, ftUser;
    if (!GetProcessTimes(GetCurrentProcess(), &ftCreate, &ftExit, &ftKernel, &ftUser)) return 0;
    auto Seconds = [](const FILETIME& ft) {
        return static_cast<double>((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) / 1e7;
    };
    return Seconds(ftKernel) + Seconds(ftUser);
}

bool HostAddUnstartableService(const char* pszName) {
    if (!g_pfnQuery &&
        !ReplaceImport("advapi32.dll", "QueryServiceStatus", reinterpret_cast<void*>(&CountingQuery),
                       reinterpret_cast<void**>(&g_pfnQuery)))
        return false;
    SC_HANDLE hManager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!hManager) return false;
    SC_HANDLE hService = CreateServiceA(hManager, pszName, pszName, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                        SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                        "C:\\ca_bench_missing\\missing.exe", nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
    const bool bMade = hService != nullptr || GetLastError() == ERROR_SERVICE_EXISTS;
    if (hService) CloseServiceHandle(hService);
    CloseServiceHandle(hManager);
    return bMade;
}

void HostRemoveService(const char* pszName) {
    SC_HANDLE hManager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!hManager) return;
    if (SC_HANDLE hService = OpenServiceA(hManager, pszName, DELETE)) {
        (void)DeleteService(hService);
        CloseServiceHandle(hService);
    }
    CloseServiceHandle(hManager);
}

unsigned long HostQueryCount() { return static_cast<unsigned long>(g_lQueries); }
