/* winetool: seeds and inspects the Wine machine for the end-to-end suite.
 *
 * Printers, drivers, ports, monitors and services are only reachable through
 * API calls, so the suite (winelib.py) asks this tool. One job per verb. A
 * verb that reads the machine answers one JSON document on standard output
 * (json.h: UTF-8, every name and string as the wide calls return it, so
 * nothing is best-fitted to the ANSI code page on the way). Every verb exits
 * 0 on success, or 1 with "winetool: <what> failed, error N" on standard
 * error; a failed reading verb answers nothing on standard output.
 *
 * Deliberately built without a manifest: "version" then shows what a
 * program that does not declare Windows 10 sees.
 */
#include <windows.h>
#include <winspool.h>
#include <setupapi.h>
#include <cfgmgr32.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include "json.h"

static int Fail(const char* pszWhat, DWORD dwError)
{
    fprintf(stderr, "winetool: %s failed, error %lu\n", pszWhat, dwError);
    return 1;
}

/* The answer is whole: out it goes. */
static int Answer(void)
{
    if (!JFlush(stdout))
        return Fail("writing the answer", GetLastError());
    return 0;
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
        "       winetool reg-import <file.json>\n"
        "       winetool version | lcid\n"
        "       winetool hold <path> <stop-file>\n");
    return 2;
}

/* ---- spooler ----------------------------------------------------------- */

static int AddFilePort(const WCHAR* pszPort)
{
    PRINTER_DEFAULTSW defaults = { NULL, NULL, SERVER_ACCESS_ADMINISTER };
    HANDLE hXcv = NULL;
    DWORD cbNeeded = 0, dwStatus = 0;

    if (!OpenPrinterW((LPWSTR)L",XcvMonitor Local Port", &hXcv, &defaults))
        return Fail("OpenPrinterW(XcvMonitor)", GetLastError());
    /* AddPortA crashes under Wine; the port monitor's own "AddPort" does not. */
    if (!XcvDataW(hXcv, L"AddPort", (BYTE*)pszPort, (DWORD)(wcslen(pszPort) + 1) * sizeof(WCHAR),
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

static int AddDriver(int argc, WCHAR** argv)
{
    DRIVER_INFO_3W info;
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
    info.pDefaultDataType = (LPWSTR)L"RAW";
    if (!AddPrinterDriverExW(NULL, 3, (LPBYTE)&info, APD_COPY_NEW_FILES))
        return Fail("AddPrinterDriverExW", GetLastError());
    return 0;
}

static int AddPrinterQueue(int argc, WCHAR** argv)
{
    PRINTER_INFO_2W info;
    HANDLE hPrinter;
    if (argc < 5)
        return Usage();
    ZeroMemory(&info, sizeof(info));
    info.pPrinterName = argv[2];
    info.pDriverName = argv[3];
    info.pPortName = argv[4];
    info.pPrintProcessor = (LPWSTR)L"winprint";
    info.pDatatype = (LPWSTR)L"RAW";
    info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    hPrinter = AddPrinterW(NULL, 2, (LPBYTE)&info);
    if (!hPrinter)
        return Fail("AddPrinterW", GetLastError());
    ClosePrinter(hPrinter);
    return 0;
}

/* Calls an Enum* function twice: once for the size, once for the records. */
typedef BOOL (WINAPI *EnumFn)(void* ctx, LPBYTE buffer, DWORD cb, LPDWORD needed, LPDWORD count);

static BYTE* EnumAll(EnumFn fn, void* ctx, DWORD* pCount, const char* pszWhat)
{
    DWORD cbNeeded = 0, nCount = 0;
    BYTE* pBuffer;
    fn(ctx, NULL, 0, &cbNeeded, &nCount);
    pBuffer = (BYTE*)calloc(1, cbNeeded + 16);
    if (!pBuffer)
        return NULL;
    if (!fn(ctx, pBuffer, cbNeeded, &cbNeeded, &nCount)) {
        if (cbNeeded != 0) {
            Fail(pszWhat, GetLastError());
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
    return EnumPrintersW(PRINTER_ENUM_LOCAL, NULL, 2, b, cb, n, c);
}

static BOOL WINAPI EnumDriversLevel1(void* ctx, LPBYTE b, DWORD cb, LPDWORD n, LPDWORD c)
{
    return EnumPrinterDriversW(NULL, (LPWSTR)ctx, 1, b, cb, n, c);
}

static BOOL WINAPI EnumMonitorsLevel2(void* ctx, LPBYTE b, DWORD cb, LPDWORD n, LPDWORD c)
{
    (void)ctx;
    return EnumMonitorsW(NULL, 2, b, cb, n, c);
}

/* {"printers": [{"name": ..., "driver": ..., "port": ...}, ...]} */
static int ListPrinters(void)
{
    DWORD i, nCount = 0;
    PRINTER_INFO_2W* pInfo = (PRINTER_INFO_2W*)EnumAll(EnumPrintersLevel2, NULL, &nCount, "EnumPrintersW");
    if (!pInfo)
        return 1;
    JPutS("{\"printers\": [");
    for (i = 0; i < nCount; ++i) {
        JPutS(i ? ", {\"name\": " : "{\"name\": ");
        JPutWide(pInfo[i].pPrinterName);
        JPutS(", \"driver\": ");
        JPutWide(pInfo[i].pDriverName);
        JPutS(", \"port\": ");
        JPutWide(pInfo[i].pPortName);
        JPutS("}");
    }
    JPutS("]}");
    free(pInfo);
    return Answer();
}

/* {"environment": ..., "drivers": [<name>, ...]} */
static int ListDrivers(const WCHAR* pszEnvironment)
{
    DWORD i, nCount = 0;
    DRIVER_INFO_1W* pInfo = (DRIVER_INFO_1W*)EnumAll(EnumDriversLevel1, (void*)pszEnvironment, &nCount,
                                                     "EnumPrinterDriversW");
    if (!pInfo)
        return 1;
    JPutS("{\"environment\": ");
    JPutWide(pszEnvironment);
    JPutS(", \"drivers\": [");
    for (i = 0; i < nCount; ++i) {
        if (i)
            JPutS(", ");
        JPutWide(pInfo[i].pName);
    }
    JPutS("]}");
    free(pInfo);
    return Answer();
}

/* {"monitors": [{"name": ..., "environment": ..., "dll": ...}, ...]}; an
 * environment or DLL the spooler does not name is null. */
static int ListMonitors(void)
{
    DWORD i, nCount = 0;
    MONITOR_INFO_2W* pInfo = (MONITOR_INFO_2W*)EnumAll(EnumMonitorsLevel2, NULL, &nCount, "EnumMonitorsW");
    if (!pInfo)
        return 1;
    JPutS("{\"monitors\": [");
    for (i = 0; i < nCount; ++i) {
        JPutS(i ? ", {\"name\": " : "{\"name\": ");
        JPutWide(pInfo[i].pName);
        JPutS(", \"environment\": ");
        JPutWide(pInfo[i].pEnvironment);
        JPutS(", \"dll\": ");
        JPutWide(pInfo[i].pDLLName);
        JPutS("}");
    }
    JPutS("]}");
    free(pInfo);
    return Answer();
}

static int DeletePrinterQueue(const WCHAR* pszName)
{
    PRINTER_DEFAULTSW defaults = { NULL, NULL, PRINTER_ALL_ACCESS };
    HANDLE hPrinter = NULL;
    BOOL bOk;
    DWORD dwError = 0;
    if (!OpenPrinterW((LPWSTR)pszName, &hPrinter, &defaults))
        return Fail("OpenPrinterW", GetLastError());
    bOk = DeletePrinter(hPrinter);
    if (!bOk)
        dwError = GetLastError();
    ClosePrinter(hPrinter);
    return bOk ? 0 : Fail("DeletePrinter", dwError);
}

static int AddMonitorEntry(int argc, WCHAR** argv)
{
    MONITOR_INFO_2W info;
    if (argc < 5)
        return Usage();
    info.pName = argv[2];
    info.pEnvironment = argv[3];
    info.pDLLName = argv[4];
    if (!AddMonitorW(NULL, 2, (LPBYTE)&info))
        return Fail("AddMonitorW", GetLastError());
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

/* service-state answers {"service": <name>, "state": "running"|"stopped"|...};
 * service-start and service-stop answer nothing. */
static int ServiceJob(const WCHAR* pszVerb, const WCHAR* pszName)
{
    SC_HANDLE hManager, hService;
    SERVICE_STATUS status;
    DWORD dwError = 0;
    BOOL bOk;

    hManager = OpenSCManagerW(NULL, NULL, SC_MANAGER_CONNECT);
    if (!hManager)
        return Fail("OpenSCManagerW", GetLastError());
    hService = OpenServiceW(hManager, pszName, SERVICE_QUERY_STATUS | SERVICE_START | SERVICE_STOP);
    if (!hService) {
        dwError = GetLastError();
        CloseServiceHandle(hManager);
        return Fail("OpenServiceW", dwError);
    }
    if (wcscmp(pszVerb, L"service-start") == 0)
        bOk = StartServiceW(hService, 0, NULL);
    else if (wcscmp(pszVerb, L"service-stop") == 0)
        bOk = ControlService(hService, SERVICE_CONTROL_STOP, &status);
    else
        bOk = QueryServiceStatus(hService, &status);
    if (!bOk)
        dwError = GetLastError();
    CloseServiceHandle(hService);
    CloseServiceHandle(hManager);
    if (!bOk) {
        fprintf(stderr, "winetool: %ls failed, error %lu\n", pszVerb, dwError);
        return 1;
    }
    if (wcscmp(pszVerb, L"service-state") != 0)
        return 0;
    JPutS("{\"service\": ");
    JPutWide(pszName);
    JPutF(", \"state\": \"%s\"}", StateName(status.dwCurrentState));
    return Answer();
}

/* ---- devices ----------------------------------------------------------- */

static const GUID kPrintQueueClass =
    { 0x1ed2bbf9, 0x11f0, 0x4084, { 0xb2, 0x1f, 0xad, 0x83, 0xa8, 0xe6, 0xdc, 0xdc } };

/* A device's string property as JSON; null when the device has none. */
static void PutProperty(HDEVINFO hList, SP_DEVINFO_DATA* pData, DWORD dwProperty)
{
    static WCHAR wsz[4096];
    DWORD cb = 0;
    ZeroMemory(wsz, sizeof(wsz));
    if (!SetupDiGetDeviceRegistryPropertyW(hList, pData, dwProperty, NULL, (BYTE*)wsz, sizeof(wsz) - sizeof(WCHAR),
                                           &cb)) {
        JPutS("null");
        return;
    }
    JPutWide(wsz);
}

/* {"devices": [{"instanceId": ..., "friendlyName": ..., "description": ...}, ...]}
 * for the devices of the print-queue class; a property a device lacks is null. */
static int ListDevices(void)
{
    HDEVINFO hList = SetupDiGetClassDevsW(&kPrintQueueClass, NULL, NULL, 0);
    SP_DEVINFO_DATA data;
    DWORD i;
    if (hList == INVALID_HANDLE_VALUE)
        return Fail("SetupDiGetClassDevsW", GetLastError());
    JPutS("{\"devices\": [");
    for (i = 0;; ++i) {
        WCHAR wszId[512];
        data.cbSize = sizeof(data);
        if (!SetupDiEnumDeviceInfo(hList, i, &data))
            break;
        JPutS(i ? ", {\"instanceId\": " : "{\"instanceId\": ");
        if (CM_Get_Device_IDW(data.DevInst, wszId, ARRAYSIZE(wszId), 0) == CR_SUCCESS)
            JPutWide(wszId);
        else
            JPutS("null");
        JPutS(", \"friendlyName\": ");
        PutProperty(hList, &data, SPDRP_FRIENDLYNAME);
        JPutS(", \"description\": ");
        PutProperty(hList, &data, SPDRP_DEVICEDESC);
        JPutS("}");
    }
    SetupDiDestroyDeviceInfoList(hList);
    JPutS("]}");
    return Answer();
}

/* ---- registry ---------------------------------------------------------- */

static int RootKey(const WCHAR* pszRoot, HKEY* phRoot)
{
    if (_wcsicmp(pszRoot, L"HKCU") == 0)
        *phRoot = HKEY_CURRENT_USER;
    else if (_wcsicmp(pszRoot, L"HKLM") == 0)
        *phRoot = HKEY_LOCAL_MACHINE;
    else
        return 0;
    return 1;
}

/* A value's data: {"type": "sz"|"expand", "data": <string>} for a string
 * (its one closing zero not shown), {"type": "dword", "data": <number>},
 * {"type": "multi", "data": [<string>, ...]} for a list (each string, the
 * empty ones too: a deletion at the next restart is a path and an empty
 * string; the list's closing zero not shown), and {"type": "type<N>",
 * "hex": <bytes>} for anything else, also a string whose bytes are not
 * whole UTF-16 units. */
static void PutData(DWORD dwType, const BYTE* pData, DWORD cb)
{
    const WCHAR* w = (const WCHAR*)pData;
    size_t n = cb / sizeof(WCHAR);
    switch (dwType) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        if (cb % sizeof(WCHAR) == 0) {
            JPutS(dwType == REG_SZ ? "\"type\": \"sz\", \"data\": " : "\"type\": \"expand\", \"data\": ");
            JPutWideN(w, n && !w[n - 1] ? n - 1 : n);
            return;
        }
        break;
    case REG_DWORD:
        if (cb == 4) {
            DWORD d;
            memcpy(&d, pData, 4);
            JPutF("\"type\": \"dword\", \"data\": %lu", d);
            return;
        }
        break;
    case REG_MULTI_SZ:
        if (cb % sizeof(WCHAR) == 0 && n && !w[n - 1]) {
            size_t at = 0, end = n - 1;
            int first = 1;
            JPutS("\"type\": \"multi\", \"data\": [");
            while (at < end) {
                size_t k = 0;
                while (at + k < end && w[at + k])
                    ++k;
                if (!first)
                    JPutS(", ");
                JPutWideN(w + at, k);
                first = 0;
                at += k + 1;
            }
            JPutS("]");
            return;
        }
        break;
    default:
        break;
    }
    JPutF("\"type\": \"type%lu\", \"hex\": ", dwType);
    JPutHex(pData, cb);
}

/* The key and every key below it, each one {"path": ..., "values": [{"name":
 * <"" for the default>, ...data}, ...]}; a key below it that cannot be read
 * is {"path": ..., "error": N}, so that no key goes missing unsaid. Returns
 * the error opening the key itself (nothing written then), or 0. */
static LONG DumpKey(HKEY hRoot, const WCHAR* pszPath, REGSAM samView, int* pFirst)
{
    HKEY hKey;
    DWORD i, nKeys = 0, cchMaxKey = 0, nValues = 0, cchMaxValue = 0, cbMaxData = 0;
    WCHAR* pszName;
    BYTE* pData;
    LONG lResult = RegOpenKeyExW(hRoot, pszPath, 0, KEY_READ | samView, &hKey);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    lResult = RegQueryInfoKeyW(hKey, NULL, NULL, NULL, &nKeys, &cchMaxKey, NULL, &nValues, &cchMaxValue, &cbMaxData,
                               NULL, NULL);
    if (lResult != ERROR_SUCCESS) {
        RegCloseKey(hKey);
        return lResult;
    }
    pszName = (WCHAR*)JAlloc(((cchMaxKey > cchMaxValue ? cchMaxKey : cchMaxValue) + 2) * sizeof(WCHAR));
    pData = (BYTE*)JAlloc(cbMaxData + 2);
    JPutS(*pFirst ? "{\"path\": " : ", {\"path\": ");
    *pFirst = 0;
    JPutWide(pszPath);
    JPutS(", \"values\": [");
    for (i = 0; i < nValues; ++i) {
        DWORD cchName = cchMaxValue + 1, cbData = cbMaxData, dwType = 0;
        lResult = RegEnumValueW(hKey, i, pszName, &cchName, NULL, &dwType, pData, &cbData);
        if (lResult != ERROR_SUCCESS)
            break;
        JPutS(i ? ", {\"name\": " : "{\"name\": ");
        JPutWideN(pszName, cchName);
        JPutS(", ");
        PutData(dwType, pData, cbData);
        JPutS("}");
    }
    JPutS("]");
    if (lResult != ERROR_SUCCESS && lResult != ERROR_NO_MORE_ITEMS)
        JPutF(", \"error\": %ld", lResult);
    JPutS("}");
    for (i = 0; i < nKeys; ++i) {
        DWORD cchName = cchMaxKey + 1;
        size_t cchPath;
        WCHAR* pszChild;
        LONG lChild;
        if (RegEnumKeyExW(hKey, i, pszName, &cchName, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
            break;
        cchPath = wcslen(pszPath) + 1 + cchName + 1;
        pszChild = (WCHAR*)JAlloc(cchPath * sizeof(WCHAR));
        _snwprintf(pszChild, cchPath, L"%ls\\%ls", pszPath, pszName);
        lChild = DumpKey(hRoot, pszChild, samView, pFirst);
        if (lChild != ERROR_SUCCESS) {
            JPutS(", {\"path\": ");
            JPutWide(pszChild);
            JPutF(", \"error\": %ld}", lChild);
        }
        free(pszChild);
    }
    free(pszName);
    free(pData);
    RegCloseKey(hKey);
    return ERROR_SUCCESS;
}

/* reg-dump <root> <path> <view> [<root> <path> <view>]...: one dump a key,
 * {"dumps": [{"root": ..., "path": ..., "view": 32|64, "missing": false,
 * "keys": [...]}, ...]}; a key that does not exist is "missing": true with
 * no keys. */
static int RegDump(int argc, WCHAR** argv)
{
    int i;
    if (argc < 5 || (argc - 2) % 3 != 0)
        return Usage();
    JPutS("{\"dumps\": [");
    for (i = 2; i + 2 < argc; i += 3) {
        HKEY hRoot;
        REGSAM samView;
        LONG lResult;
        int first = 1, view;
        if (!RootKey(argv[i], &hRoot))
            return Usage();
        if (wcscmp(argv[i + 2], L"32") == 0)
            view = 32, samView = KEY_WOW64_32KEY;
        else if (wcscmp(argv[i + 2], L"64") == 0)
            view = 64, samView = KEY_WOW64_64KEY;
        else
            return Usage();
        JPutS(i > 2 ? ", {\"root\": " : "{\"root\": ");
        JPutWide(argv[i]);
        JPutS(", \"path\": ");
        JPutWide(argv[i + 1]);
        JPutF(", \"view\": %d, \"keys\": [", view);
        lResult = DumpKey(hRoot, argv[i + 1], samView, &first);
        if (lResult != ERROR_SUCCESS && lResult != ERROR_FILE_NOT_FOUND)
            return Fail("RegOpenKeyExW", (DWORD)lResult);
        JPutF("], \"missing\": %s}", lResult == ERROR_FILE_NOT_FOUND ? "true" : "false");
    }
    JPutS("]}");
    return Answer();
}

/* Deletes a key and everything below it in one view. */
static LONG DeleteTree(HKEY hRoot, const WCHAR* pszPath, REGSAM samView)
{
    HKEY hKey;
    WCHAR wszName[256];
    LONG lResult = RegOpenKeyExW(hRoot, pszPath, 0, KEY_READ | samView, &hKey);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    for (;;) {
        DWORD cchName = ARRAYSIZE(wszName);
        size_t cch;
        WCHAR* pszChild;
        /* Always the first: the one before it is gone. */
        lResult = RegEnumKeyExW(hKey, 0, wszName, &cchName, NULL, NULL, NULL, NULL);
        if (lResult == ERROR_NO_MORE_ITEMS)
            break;
        if (lResult != ERROR_SUCCESS) {
            RegCloseKey(hKey);
            return lResult;
        }
        cch = wcslen(pszPath) + 1 + cchName + 1;
        pszChild = (WCHAR*)JAlloc(cch * sizeof(WCHAR));
        _snwprintf(pszChild, cch, L"%ls\\%ls", pszPath, wszName);
        lResult = DeleteTree(hRoot, pszChild, samView);
        free(pszChild);
        if (lResult != ERROR_SUCCESS) {
            RegCloseKey(hKey);
            return lResult;
        }
    }
    RegCloseKey(hKey);
    return RegDeleteKeyExW(hRoot, pszPath, samView, 0);
}

/* Where an operation of reg-import failed: its op, key (and value), error;
 * on standard error as every failure of this tool, and in the answer. */
static int ImportFailed(size_t nDone, const WCHAR* pszOp, const WCHAR* pszRoot, const WCHAR* pszPath,
                        const WCHAR* pszName, DWORD dwError)
{
    fprintf(stderr, "winetool: reg-import %ls %ls\\%ls%ls%ls failed, error %lu\n", pszOp ? pszOp : L"?",
            pszRoot ? pszRoot : L"?", pszPath ? pszPath : L"?", pszName ? L"|" : L"", pszName ? pszName : L"",
            dwError);
    g_jsonLen = 0;
    JPutF("{\"done\": %lu, \"failed\": {\"op\": ", (unsigned long)nDone);
    JPutWide(pszOp);
    JPutS(", \"root\": ");
    JPutWide(pszRoot);
    JPutS(", \"path\": ");
    JPutWide(pszPath);
    JPutS(", \"name\": ");
    JPutWide(pszName);
    JPutF(", \"error\": %lu}}", dwError);
    JFlush(stdout);
    return 1;
}

/* A value's data from its JSON form (the forms reg-dump answers: sz, expand,
 * dword, multi). Returns 0 for a form it does not take. */
static int ValueData(const WCHAR* pszType, const JNode* pData, DWORD* pdwType, BYTE** ppBytes, DWORD* pcb)
{
    if (!pszType || !pData)
        return 0;
    if ((wcscmp(pszType, L"sz") == 0 || wcscmp(pszType, L"expand") == 0) && pData->kind == J_STRING) {
        /* With its closing zero, as a string value is kept. */
        *pdwType = wcscmp(pszType, L"sz") == 0 ? REG_SZ : REG_EXPAND_SZ;
        *ppBytes = (BYTE*)pData->str;
        *pcb = (DWORD)((pData->len + 1) * sizeof(WCHAR));
        return 1;
    }
    if (wcscmp(pszType, L"dword") == 0 && pData->kind == J_NUMBER && pData->number <= 0xFFFFFFFFULL) {
        DWORD* p = (DWORD*)JAlloc(sizeof(DWORD));
        *p = (DWORD)pData->number;
        *pdwType = REG_DWORD;
        *ppBytes = (BYTE*)p;
        *pcb = sizeof(DWORD);
        return 1;
    }
    if (wcscmp(pszType, L"multi") == 0 && pData->kind == J_ARRAY) {
        size_t i, n = 1, at = 0;
        WCHAR* p;
        for (i = 0; i < pData->len; ++i) {
            if (pData->items[i]->kind != J_STRING)
                return 0;
            n += pData->items[i]->len + 1;
        }
        p = (WCHAR*)JAlloc(n * sizeof(WCHAR));
        for (i = 0; i < pData->len; ++i) {
            memcpy(p + at, pData->items[i]->str, pData->items[i]->len * sizeof(WCHAR));
            at += pData->items[i]->len + 1;
        }
        *pdwType = REG_MULTI_SZ;
        *ppBytes = (BYTE*)p;
        *pcb = (DWORD)(n * sizeof(WCHAR));
        return 1;
    }
    return 0;
}

/* reg-import <file.json>: seeds the registry from {"ops": [...]}, each op
 * {"op": "create-key"|"delete-key"|"set-value"|"delete-value", "root":
 * "HKLM"|"HKCU", "path": ..., "view": 32|64} with, for the values, "name"
 * ("" the default) and for set-value "type" and "data" as reg-dump answers
 * them; delete-key and delete-value take "mustExist": true when a missing
 * key or value is a failure (else it is already as asked). Each op in turn;
 * the first that fails ends the import with {"done": <ops made>, "failed":
 * {"op", "root", "path", "name", "error"}} and exit code 1. Answers
 * {"done": <ops made>}. */
static int RegImport(const WCHAR* pszFile)
{
    HANDLE hFile;
    LARGE_INTEGER size;
    BYTE* pText;
    DWORD cbRead = 0;
    const char* pszError = NULL;
    size_t offset = 0, i;
    JNode* pDoc;
    JNode* pOps;

    hFile = CreateFileW(pszFile, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return Fail("reg-import CreateFileW", GetLastError());
    if (!GetFileSizeEx(hFile, &size) || size.QuadPart > 64 * 1024 * 1024) {
        CloseHandle(hFile);
        return Fail("reg-import GetFileSizeEx", GetLastError());
    }
    pText = (BYTE*)JAlloc((size_t)size.QuadPart + 1);
    if (!ReadFile(hFile, pText, (DWORD)size.QuadPart, &cbRead, NULL) || cbRead != (DWORD)size.QuadPart) {
        DWORD dwError = GetLastError();
        CloseHandle(hFile);
        return Fail("reg-import ReadFile", dwError);
    }
    CloseHandle(hFile);
    pDoc = JParse(pText, cbRead, &pszError, &offset);
    pOps = JGet(pDoc, L"ops");
    if (!pDoc || !pOps || pOps->kind != J_ARRAY) {
        fprintf(stderr, "winetool: reg-import: not a document of ops: %s at byte %lu\n",
                pszError ? pszError : "no \"ops\" array", (unsigned long)offset);
        return 1;
    }
    for (i = 0; i < pOps->len; ++i) {
        const JNode* op = pOps->items[i];
        const WCHAR* pszOp = JGetString(op, L"op");
        const WCHAR* pszRoot = JGetString(op, L"root");
        const WCHAR* pszPath = JGetString(op, L"path");
        const WCHAR* pszName = JGetString(op, L"name");
        const JNode* pView = JGet(op, L"view");
        const JNode* pMust = JGet(op, L"mustExist");
        int mustExist = pMust && pMust->kind == J_BOOL && pMust->number;
        HKEY hRoot, hKey;
        REGSAM samView;
        LONG lResult;
        int isValue;
        if (!pszOp || !pszRoot || !pszPath || !RootKey(pszRoot, &hRoot) || !pView || pView->kind != J_NUMBER ||
            (pView->number != 32 && pView->number != 64))
            return ImportFailed(i, pszOp, pszRoot, pszPath, pszName, ERROR_INVALID_PARAMETER);
        samView = pView->number == 32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
        isValue = wcscmp(pszOp, L"set-value") == 0 || wcscmp(pszOp, L"delete-value") == 0;
        if (isValue && !pszName)
            return ImportFailed(i, pszOp, pszRoot, pszPath, pszName, ERROR_INVALID_PARAMETER);
        if (wcscmp(pszOp, L"create-key") == 0 || wcscmp(pszOp, L"set-value") == 0) {
            lResult = RegCreateKeyExW(hRoot, pszPath, 0, NULL, 0, KEY_SET_VALUE | samView, NULL, &hKey, NULL);
            if (lResult != ERROR_SUCCESS)
                return ImportFailed(i, L"RegCreateKeyExW", pszRoot, pszPath, pszName, (DWORD)lResult);
            if (isValue) {
                DWORD dwType = 0, cb = 0;
                BYTE* pBytes = NULL;
                if (!ValueData(JGetString(op, L"type"), JGet(op, L"data"), &dwType, &pBytes, &cb)) {
                    RegCloseKey(hKey);
                    return ImportFailed(i, pszOp, pszRoot, pszPath, pszName, ERROR_INVALID_PARAMETER);
                }
                lResult = RegSetValueExW(hKey, pszName[0] ? pszName : NULL, 0, dwType, pBytes, cb);
                if (lResult != ERROR_SUCCESS) {
                    RegCloseKey(hKey);
                    return ImportFailed(i, L"RegSetValueExW", pszRoot, pszPath, pszName, (DWORD)lResult);
                }
            }
            RegCloseKey(hKey);
        } else if (wcscmp(pszOp, L"delete-key") == 0) {
            lResult = DeleteTree(hRoot, pszPath, samView);
            if (lResult != ERROR_SUCCESS && (mustExist || lResult != ERROR_FILE_NOT_FOUND))
                return ImportFailed(i, L"delete-key", pszRoot, pszPath, NULL, (DWORD)lResult);
        } else if (wcscmp(pszOp, L"delete-value") == 0) {
            lResult = RegOpenKeyExW(hRoot, pszPath, 0, KEY_SET_VALUE | samView, &hKey);
            if (lResult == ERROR_SUCCESS) {
                lResult = RegDeleteValueW(hKey, pszName[0] ? pszName : NULL);
                RegCloseKey(hKey);
            }
            if (lResult != ERROR_SUCCESS && (mustExist || lResult != ERROR_FILE_NOT_FOUND))
                return ImportFailed(i, L"RegDeleteValueW", pszRoot, pszPath, pszName, (DWORD)lResult);
        } else {
            return ImportFailed(i, pszOp, pszRoot, pszPath, pszName, ERROR_INVALID_FUNCTION);
        }
    }
    JPutF("{\"done\": %lu}", (unsigned long)pOps->len);
    return Answer();
}

/* ---- system ------------------------------------------------------------ */

/* {"seen": "<major>.<minor>", "win10": true|false}: what GetVersionEx shows
 * this program, and whether VerifyVersionInfo grants it Windows 10. */
static int Version(void)
{
    OSVERSIONINFOEXW request;
    OSVERSIONINFOW seen;
    DWORDLONG mask = 0;
    ZeroMemory(&request, sizeof(request));
    request.dwOSVersionInfoSize = sizeof(request);
    request.dwMajorVersion = 10;
    mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    ZeroMemory(&seen, sizeof(seen));
    seen.dwOSVersionInfoSize = sizeof(seen);
    if (!GetVersionExW(&seen))
        return Fail("GetVersionExW", GetLastError());
    JPutF("{\"seen\": \"%lu.%lu\", \"win10\": %s}", seen.dwMajorVersion, seen.dwMinorVersion,
          VerifyVersionInfoW(&request, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask)
              ? "true" : "false");
    return Answer();
}

/* ---- files ------------------------------------------------------------- */

/* Holds the file open for reading without sharing its deletion, as another
 * program's reader may, until the stop file exists (60 s at most); answers
 * {"held": <path>} once it holds it. */
static int HoldFile(const WCHAR* pszPath, const WCHAR* pszStop)
{
    HANDLE h = CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    int i;
    if (h == INVALID_HANDLE_VALUE)
        return Fail("CreateFileW", GetLastError());
    JPutS("{\"held\": ");
    JPutWide(pszPath);
    JPutS("}");
    if (Answer() != 0) {
        CloseHandle(h);
        return 1;
    }
    for (i = 0; i < 1200 && GetFileAttributesW(pszStop) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(50);
    CloseHandle(h);
    return 0;
}

int wmain(int argc, WCHAR** argv)
{
    const WCHAR* pszVerb = argc > 1 ? argv[1] : L"";
    /* The answer's bytes as written: no carriage returns added. */
    _setmode(_fileno(stdout), _O_BINARY);
    if (wcscmp(pszVerb, L"add-port") == 0 && argc > 2)
        return AddFilePort(argv[2]);
    if (wcscmp(pszVerb, L"add-driver") == 0)
        return AddDriver(argc, argv);
    if (wcscmp(pszVerb, L"add-printer") == 0)
        return AddPrinterQueue(argc, argv);
    if (wcscmp(pszVerb, L"del-printer") == 0 && argc > 2)
        return DeletePrinterQueue(argv[2]);
    if (wcscmp(pszVerb, L"list-printers") == 0)
        return ListPrinters();
    if (wcscmp(pszVerb, L"list-drivers") == 0 && argc > 2)
        return ListDrivers(argv[2]);
    if (wcscmp(pszVerb, L"list-monitors") == 0)
        return ListMonitors();
    if (wcscmp(pszVerb, L"add-monitor") == 0)
        return AddMonitorEntry(argc, argv);
    if (wcsncmp(pszVerb, L"service-", 8) == 0 && argc > 2)
        return ServiceJob(pszVerb, argv[2]);
    if (wcscmp(pszVerb, L"list-devices") == 0)
        return ListDevices();
    if (wcscmp(pszVerb, L"reg-dump") == 0)
        return RegDump(argc, argv);
    if (wcscmp(pszVerb, L"reg-import") == 0 && argc > 2)
        return RegImport(argv[2]);
    if (wcscmp(pszVerb, L"version") == 0)
        return Version();
    if (wcscmp(pszVerb, L"hold") == 0 && argc > 3)
        return HoldFile(argv[2], argv[3]);
    if (wcscmp(pszVerb, L"lcid") == 0) {
        /* {"lcid": <number>} */
        JPutF("{\"lcid\": %lu}", (unsigned long)GetUserDefaultLCID());
        return Answer();
    }
    return Usage();
}
