/* winetool: seeds and inspects the Wine machine for the end-to-end suite.
 *
 * Printers, drivers, ports, monitors and services are only reachable through
 * API calls, so the suite's bash side asks this tool. One job per verb; each
 * prints plain lines that the suite compares, and exits 0 on success or 1
 * with "winetool: <verb> failed, error N" on standard error.
 *
 * Deliberately built without a manifest: "version" then shows what a
 * program that does not declare Windows 10 sees.
 */
#include <windows.h>
#include <winspool.h>
#include <setupapi.h>
#include <cfgmgr32.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>

static int Fail(const char* pszVerb, DWORD dwError)
{
    fprintf(stderr, "winetool: %s failed, error %lu\n", pszVerb, dwError);
    return 1;
}

static int Usage(void)
{
    fprintf(stderr,
        "usage: winetool add-port <file-port-path>\n"
        "       winetool add-driver <name> <environment> <driver> <data> <config> [monitor]\n"
        "       winetool add-printer <name> <driver> <port> | del-printer <name>\n"
        "       winetool list-printers | list-drivers <environment> | list-monitors\n"
        "       winetool add-monitor <name> <environment> <dll>\n"
        "       winetool service-state <name> | service-start <name> | service-stop <name>\n"
        "       winetool list-devices\n"
        "       winetool reg-dump <HKLM|HKCU> <path> <32|64> [<HKLM|HKCU> <path> <32|64>]...\n"
        "       winetool version | lcid\n"
        "       winetool hold <path> <stop-file>\n");
    return 2;
}

/* ---- spooler ----------------------------------------------------------- */

static int AddFilePort(const char* pszPort)
{
    WCHAR wszPort[MAX_PATH];
    PRINTER_DEFAULTSW defaults = { NULL, NULL, SERVER_ACCESS_ADMINISTER };
    HANDLE hXcv = NULL;
    DWORD cbNeeded = 0, dwStatus = 0;

    MultiByteToWideChar(CP_ACP, 0, pszPort, -1, wszPort, MAX_PATH);
    if (!OpenPrinterW((LPWSTR)L",XcvMonitor Local Port", &hXcv, &defaults))
        return Fail("OpenPrinterW(XcvMonitor)", GetLastError());
    /* AddPortA crashes under Wine; the port monitor's own "AddPort" does not. */
    if (!XcvDataW(hXcv, L"AddPort", (BYTE*)wszPort, (DWORD)(wcslen(wszPort) + 1) * sizeof(WCHAR),
                  NULL, 0, &cbNeeded, &dwStatus)) {
        DWORD dwError = GetLastError();
        ClosePrinter(hXcv);
        return Fail("XcvDataW(AddPort)", dwError);
    }
    ClosePrinter(hXcv);
    if (dwStatus != ERROR_SUCCESS && dwStatus != ERROR_ALREADY_EXISTS)
        return Fail("AddPort status", dwStatus);
    return 0;
}

static int AddDriver(int argc, char** argv)
{
    DRIVER_INFO_3A info;
    if (argc < 7)
        return Usage();
    ZeroMemory(&info, sizeof(info));
    info.cVersion = 3;
    info.pName = argv[2];
    info.pEnvironment = argv[3];
    info.pDriverPath = argv[4];
    info.pDataFile = argv[5];
    info.pConfigFile = argv[6];
    info.pMonitorName = argc > 7 ? argv[7] : NULL;
    info.pDefaultDataType = (LPSTR)"RAW";
    if (!AddPrinterDriverExA(NULL, 3, (LPBYTE)&info, APD_COPY_NEW_FILES))
        return Fail("AddPrinterDriverExA", GetLastError());
    return 0;
}

static int AddPrinterQueue(int argc, char** argv)
{
    PRINTER_INFO_2A info;
    HANDLE hPrinter;
    if (argc < 5)
        return Usage();
    ZeroMemory(&info, sizeof(info));
    info.pPrinterName = argv[2];
    info.pDriverName = argv[3];
    info.pPortName = argv[4];
    info.pPrintProcessor = (LPSTR)"winprint";
    info.pDatatype = (LPSTR)"RAW";
    info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    hPrinter = AddPrinterA(NULL, 2, (LPBYTE)&info);
    if (!hPrinter)
        return Fail("AddPrinterA", GetLastError());
    ClosePrinter(hPrinter);
    return 0;
}

/* Calls an Enum* function twice: once for the size, once for the records. */
typedef BOOL (WINAPI *EnumFn)(void* ctx, LPBYTE buffer, DWORD cb, LPDWORD needed, LPDWORD count);

static BYTE* EnumAll(EnumFn fn, void* ctx, DWORD* pCount, const char* pszVerb)
{
    DWORD cbNeeded = 0, nCount = 0;
    BYTE* pBuffer;
    fn(ctx, NULL, 0, &cbNeeded, &nCount);
    pBuffer = (BYTE*)calloc(1, cbNeeded + 16);
    if (!pBuffer)
        return NULL;
    if (!fn(ctx, pBuffer, cbNeeded, &cbNeeded, &nCount)) {
        if (cbNeeded != 0) {
            Fail(pszVerb, GetLastError());
            free(pBuffer);
            return NULL;
        }
        nCount = 0;
    }
    *pCount = nCount;
    return pBuffer;
}

static BOOL WINAPI EnumPrintersLevel2(void* ctx, LPBYTE b, DWORD cb, LPDWORD n, LPDWORD c)
{
    (void)ctx;
    return EnumPrintersA(PRINTER_ENUM_LOCAL, NULL, 2, b, cb, n, c);
}

static BOOL WINAPI EnumDriversLevel1(void* ctx, LPBYTE b, DWORD cb, LPDWORD n, LPDWORD c)
{
    return EnumPrinterDriversA(NULL, (LPSTR)ctx, 1, b, cb, n, c);
}

static BOOL WINAPI EnumMonitorsLevel2(void* ctx, LPBYTE b, DWORD cb, LPDWORD n, LPDWORD c)
{
    (void)ctx;
    return EnumMonitorsA(NULL, 2, b, cb, n, c);
}

static int ListPrinters(void)
{
    DWORD i, nCount = 0;
    PRINTER_INFO_2A* pInfo = (PRINTER_INFO_2A*)EnumAll(EnumPrintersLevel2, NULL, &nCount, "EnumPrintersA");
    if (!pInfo)
        return 1;
    for (i = 0; i < nCount; ++i)
        printf("%s|%s|%s\n", pInfo[i].pPrinterName, pInfo[i].pDriverName, pInfo[i].pPortName);
    free(pInfo);
    return 0;
}

static int ListDrivers(const char* pszEnvironment)
{
    DWORD i, nCount = 0;
    DRIVER_INFO_1A* pInfo = (DRIVER_INFO_1A*)EnumAll(EnumDriversLevel1, (void*)pszEnvironment, &nCount,
                                                     "EnumPrinterDriversA");
    if (!pInfo)
        return 1;
    for (i = 0; i < nCount; ++i)
        printf("%s\n", pInfo[i].pName);
    free(pInfo);
    return 0;
}

static int ListMonitors(void)
{
    DWORD i, nCount = 0;
    MONITOR_INFO_2A* pInfo = (MONITOR_INFO_2A*)EnumAll(EnumMonitorsLevel2, NULL, &nCount, "EnumMonitorsA");
    if (!pInfo)
        return 1;
    for (i = 0; i < nCount; ++i)
        printf("%s|%s|%s\n", pInfo[i].pName, pInfo[i].pEnvironment ? pInfo[i].pEnvironment : "",
               pInfo[i].pDLLName ? pInfo[i].pDLLName : "");
    free(pInfo);
    return 0;
}

static int DeletePrinterQueue(const char* pszName)
{
    PRINTER_DEFAULTSA defaults = { NULL, NULL, PRINTER_ALL_ACCESS };
    HANDLE hPrinter = NULL;
    BOOL bOk;
    DWORD dwError = 0;
    if (!OpenPrinterA((LPSTR)pszName, &hPrinter, &defaults))
        return Fail("OpenPrinterA", GetLastError());
    bOk = DeletePrinter(hPrinter);
    if (!bOk)
        dwError = GetLastError();
    ClosePrinter(hPrinter);
    return bOk ? 0 : Fail("DeletePrinter", dwError);
}

static int AddMonitorEntry(int argc, char** argv)
{
    MONITOR_INFO_2A info;
    if (argc < 5)
        return Usage();
    info.pName = argv[2];
    info.pEnvironment = argv[3];
    info.pDLLName = argv[4];
    if (!AddMonitorA(NULL, 2, (LPBYTE)&info))
        return Fail("AddMonitorA", GetLastError());
    return 0;
}

/* ---- services ---------------------------------------------------------- */

static const char* StateName(DWORD dwState)
{
    switch (dwState) {
    case SERVICE_STOPPED: return "stopped";
    case SERVICE_START_PENDING: return "start-pending";
    case SERVICE_STOP_PENDING: return "stop-pending";
    case SERVICE_RUNNING: return "running";
    case SERVICE_CONTINUE_PENDING: return "continue-pending";
    case SERVICE_PAUSE_PENDING: return "pause-pending";
    case SERVICE_PAUSED: return "paused";
    default: return "unknown";
    }
}

static int ServiceJob(const char* pszVerb, const char* pszName)
{
    SC_HANDLE hManager, hService;
    SERVICE_STATUS status;
    DWORD dwError = 0;
    BOOL bOk;

    hManager = OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT);
    if (!hManager)
        return Fail("OpenSCManagerA", GetLastError());
    hService = OpenServiceA(hManager, pszName, SERVICE_QUERY_STATUS | SERVICE_START | SERVICE_STOP);
    if (!hService) {
        dwError = GetLastError();
        CloseServiceHandle(hManager);
        return Fail("OpenServiceA", dwError);
    }
    if (strcmp(pszVerb, "service-start") == 0)
        bOk = StartServiceA(hService, 0, NULL);
    else if (strcmp(pszVerb, "service-stop") == 0)
        bOk = ControlService(hService, SERVICE_CONTROL_STOP, &status);
    else
        bOk = QueryServiceStatus(hService, &status);
    if (!bOk)
        dwError = GetLastError();
    else if (strcmp(pszVerb, "service-state") == 0)
        printf("%s\n", StateName(status.dwCurrentState));
    CloseServiceHandle(hService);
    CloseServiceHandle(hManager);
    return bOk ? 0 : Fail(pszVerb, dwError);
}

/* ---- devices ----------------------------------------------------------- */

static const GUID kPrintQueueClass =
    { 0x1ed2bbf9, 0x11f0, 0x4084, { 0xb2, 0x1f, 0xad, 0x83, 0xa8, 0xe6, 0xdc, 0xdc } };

static void ReadProperty(HDEVINFO hList, SP_DEVINFO_DATA* pData, DWORD dwProperty, char* pszOut, DWORD cb)
{
    pszOut[0] = '\0';
    if (!SetupDiGetDeviceRegistryPropertyA(hList, pData, dwProperty, NULL, (BYTE*)pszOut, cb, NULL))
        strcpy(pszOut, "<none>");
}

/* One line per device of the print-queue class: instance id|friendly name|description. */
static int ListDevices(void)
{
    HDEVINFO hList = SetupDiGetClassDevsA(&kPrintQueueClass, NULL, NULL, 0);
    SP_DEVINFO_DATA data;
    DWORD i;
    if (hList == INVALID_HANDLE_VALUE)
        return Fail("SetupDiGetClassDevsA", GetLastError());
    for (i = 0;; ++i) {
        char szId[512], szName[1024], szDesc[1024];
        data.cbSize = sizeof(data);
        if (!SetupDiEnumDeviceInfo(hList, i, &data))
            break;
        ReadProperty(hList, &data, SPDRP_FRIENDLYNAME, szName, sizeof(szName));
        ReadProperty(hList, &data, SPDRP_DEVICEDESC, szDesc, sizeof(szDesc));
        if (CM_Get_Device_IDA(data.DevInst, szId, sizeof(szId), 0) != CR_SUCCESS)
            strcpy(szId, "<none>");
        printf("%s|%s|%s\n", szId, szName, szDesc);
    }
    SetupDiDestroyDeviceInfoList(hList);
    return 0;
}

/* ---- registry ---------------------------------------------------------- */

static void PrintData(DWORD dwType, const BYTE* pData, DWORD cb)
{
    DWORD i;
    switch (dwType) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        printf("%s:%.*s\n", dwType == REG_SZ ? "sz" : "expand", (int)(cb && !pData[cb - 1] ? cb - 1 : cb),
               (const char*)pData);
        return;
    case REG_DWORD:
        if (cb == 4) {
            printf("dword:%lu\n", *(const DWORD*)pData);
            return;
        }
        break;
    case REG_MULTI_SZ:
        /* Each string in brackets, the empty ones too (a deletion at the
         * next restart is a path and an empty string); the list's closing
         * zero not shown. */
        if (cb && !pData[cb - 1]) {
            const char* p = (const char*)pData;
            const char* end = p + cb - 1;
            printf("multi:");
            while (p < end) {
                size_t n = strnlen(p, (size_t)(end - p));
                printf("[%.*s]", (int)n, p);
                p += n + 1;
            }
            printf("\n");
            return;
        }
        break;
    default:
        break;
    }
    printf("type%lu:", dwType);
    for (i = 0; i < cb; ++i)
        printf("%02x", pData[i]);
    printf("\n");
}

/* Prints "key <path>" for the key and every key below it, and
 * "val <path>|<name>=<type>:<data>" for each value ("@" is the default). */
static LONG DumpKey(HKEY hRoot, const char* pszPath, REGSAM samView)
{
    HKEY hKey;
    DWORD i;
    LONG lResult = RegOpenKeyExA(hRoot, pszPath, 0, KEY_READ | samView, &hKey);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    printf("key %s\n", pszPath);
    for (i = 0;; ++i) {
        char szName[16384];
        static BYTE data[65536];
        DWORD cchName = sizeof(szName), cbData = sizeof(data), dwType = 0;
        if (RegEnumValueA(hKey, i, szName, &cchName, NULL, &dwType, data, &cbData) != ERROR_SUCCESS)
            break;
        printf("val %s|%s=", pszPath, szName[0] ? szName : "@");
        PrintData(dwType, data, cbData);
    }
    for (i = 0;; ++i) {
        char szName[256], szChild[4096];
        DWORD cchName = sizeof(szName);
        if (RegEnumKeyExA(hKey, i, szName, &cchName, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
            break;
        snprintf(szChild, sizeof(szChild), "%s\\%s", pszPath, szName);
        DumpKey(hRoot, szChild, samView);
    }
    RegCloseKey(hKey);
    return ERROR_SUCCESS;
}

/* reg-dump <root> <path> <view> [<root> <path> <view>]...: with more than
 * one key, each key's lines follow a header "@@dump <root> <path> <view>". */
static int RegDump(int argc, char** argv)
{
    int i;
    if (argc < 5 || (argc - 2) % 3 != 0)
        return Usage();
    for (i = 2; i + 2 < argc; i += 3) {
        HKEY hRoot;
        REGSAM samView;
        LONG lResult;
        if (_stricmp(argv[i], "HKCU") == 0)
            hRoot = HKEY_CURRENT_USER;
        else if (_stricmp(argv[i], "HKLM") == 0)
            hRoot = HKEY_LOCAL_MACHINE;
        else
            return Usage();
        samView = strcmp(argv[i + 2], "32") == 0 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
        if (argc > 5)
            printf("@@dump %s %s %s\n", argv[i], argv[i + 1], argv[i + 2]);
        lResult = DumpKey(hRoot, argv[i + 1], samView);
        if (lResult == ERROR_FILE_NOT_FOUND)
            printf("missing %s\n", argv[i + 1]);
        else if (lResult != ERROR_SUCCESS)
            return Fail("RegOpenKeyExA", (DWORD)lResult);
    }
    return 0;
}

/* ---- system ------------------------------------------------------------ */

static int Version(void)
{
    OSVERSIONINFOEXW request;
    OSVERSIONINFOA seen;
    DWORDLONG mask = 0;
    ZeroMemory(&request, sizeof(request));
    request.dwOSVersionInfoSize = sizeof(request);
    request.dwMajorVersion = 10;
    mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    ZeroMemory(&seen, sizeof(seen));
    seen.dwOSVersionInfoSize = sizeof(seen);
    GetVersionExA(&seen);
    printf("seen=%lu.%lu win10=%d\n", seen.dwMajorVersion, seen.dwMinorVersion,
           VerifyVersionInfoW(&request, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask) ? 1 : 0);
    return 0;
}

/* ---- files ------------------------------------------------------------- */

/* Holds the file open for reading without sharing its deletion, as another
 * program's reader may, until the stop file exists (60 s at most); prints
 * "held" once it holds it. */
static int HoldFile(const char* pszPath, const char* pszStop)
{
    HANDLE h = CreateFileA(pszPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    int i;
    if (h == INVALID_HANDLE_VALUE) return Fail("CreateFileA", GetLastError());
    printf("held\n");
    fflush(stdout);
    for (i = 0; i < 1200 && GetFileAttributesA(pszStop) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
    CloseHandle(h);
    return 0;
}

int main(int argc, char** argv)
{
    const char* pszVerb = argc > 1 ? argv[1] : "";
    if (strcmp(pszVerb, "add-port") == 0 && argc > 2)
        return AddFilePort(argv[2]);
    if (strcmp(pszVerb, "add-driver") == 0)
        return AddDriver(argc, argv);
    if (strcmp(pszVerb, "add-printer") == 0)
        return AddPrinterQueue(argc, argv);
    if (strcmp(pszVerb, "del-printer") == 0 && argc > 2)
        return DeletePrinterQueue(argv[2]);
    if (strcmp(pszVerb, "list-printers") == 0)
        return ListPrinters();
    if (strcmp(pszVerb, "list-drivers") == 0 && argc > 2)
        return ListDrivers(argv[2]);
    if (strcmp(pszVerb, "list-monitors") == 0)
        return ListMonitors();
    if (strcmp(pszVerb, "add-monitor") == 0)
        return AddMonitorEntry(argc, argv);
    if (strncmp(pszVerb, "service-", 8) == 0 && argc > 2)
        return ServiceJob(pszVerb, argv[2]);
    if (strcmp(pszVerb, "list-devices") == 0)
        return ListDevices();
    if (strcmp(pszVerb, "reg-dump") == 0)
        return RegDump(argc, argv);
    if (strcmp(pszVerb, "version") == 0)
        return Version();
    if (strcmp(pszVerb, "hold") == 0 && argc > 3)
        return HoldFile(argv[2], argv[3]);
    if (strcmp(pszVerb, "lcid") == 0) {
        printf("0x%04lx\n", (unsigned long)GetUserDefaultLCID());
        return 0;
    }
    return Usage();
}
