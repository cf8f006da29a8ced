/* capture: writes what the deliverables read and change on this machine as
 * a machine file of the simulated machine (the JSON that CA_SIM_MACHINE
 * loads), so that one set-up can be run on Wine and on the simulation and
 * the two end states compared.
 *
 *   capture <out.json> [reg <HKLM|HKCU> <path>]... [dir <path>]... [folder <path>]... [@<scope-file>]
 *
 * A scope file holds one item a line ("reg HKLM SOFTWARE\X", "dir C:\x",
 * "folder C:\x"). A dir is written with everything below it, a folder
 * alone (so that a machine has it, without its contents).
 * Always written: the system's version, 64-bit Windows, the Windows folder,
 * the user locale and code page, SystemRoot; the printers, the drivers of
 * both environments with their files, the monitors, the Spooler's state and
 * the print-queue devices. Registry keys are read in the 64-bit view, so a
 * key of the 32-bit view is named by its path under SOFTWARE\Wow6432Node, as
 * the simulated machine keeps it; a key or folder that does not exist is
 * left out. Exits 0, or 1 with "capture: <what> failed, error N".
 */
#include <windows.h>
#include <winspool.h>
#include <setupapi.h>
#include <cfgmgr32.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

/* ---- output: a growing buffer, JSON strings escaped ------------------- */

static char* g_out;
static size_t g_len, g_cap;
static int g_failed;

static void Put(const char* s, size_t n)
{
    if (g_len + n + 1 > g_cap) {
        size_t cap = g_cap ? g_cap : 65536;
        char* p;
        while (cap < g_len + n + 1)
            cap *= 2;
        p = (char*)realloc(g_out, cap);
        if (!p) {
            fprintf(stderr, "capture: out of memory\n");
            exit(1);
        }
        g_out = p;
        g_cap = cap;
    }
    memcpy(g_out + g_len, s, n);
    g_len += n;
    g_out[g_len] = '\0';
}

static void PutS(const char* s) { Put(s, strlen(s)); }

static void PutF(const char* fmt, ...)
{
    va_list ap;
    int n;
    char* buf;
    va_start(ap, fmt);
    n = vsnprintf(NULL, 0, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    buf = (char*)malloc((size_t)n + 1);
    if (!buf) {
        fprintf(stderr, "capture: out of memory\n");
        exit(1);
    }
    va_start(ap, fmt);
    vsnprintf(buf, (size_t)n + 1, fmt, ap);
    va_end(ap);
    Put(buf, (size_t)n);
    free(buf);
}

/* A UTF-16 string of n units as a JSON string (UTF-8, escaped). A lone
 * surrogate becomes U+FFFD, as the simulated machine's own writer does. */
static void PutWideN(const WCHAR* w, size_t n)
{
    size_t i;
    PutS("\"");
    for (i = 0; i < n; ++i) {
        unsigned long c = w[i];
        char b[8];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c == '"' || c == '\\') {
            b[0] = '\\'; b[1] = (char)c; Put(b, 2);
        } else if (c < 0x20) {
            snprintf(b, sizeof(b), "\\u%04lx", c);
            PutS(b);
        } else if (c < 0x80) {
            b[0] = (char)c; Put(b, 1);
        } else if (c < 0x800) {
            b[0] = (char)(0xC0 | (c >> 6)); b[1] = (char)(0x80 | (c & 0x3F)); Put(b, 2);
        } else if (c < 0x10000) {
            b[0] = (char)(0xE0 | (c >> 12)); b[1] = (char)(0x80 | ((c >> 6) & 0x3F));
            b[2] = (char)(0x80 | (c & 0x3F)); Put(b, 3);
        } else {
            b[0] = (char)(0xF0 | (c >> 18)); b[1] = (char)(0x80 | ((c >> 12) & 0x3F));
            b[2] = (char)(0x80 | ((c >> 6) & 0x3F)); b[3] = (char)(0x80 | (c & 0x3F)); Put(b, 4);
        }
    }
    PutS("\"");
}

static void PutWide(const WCHAR* w) { PutWideN(w ? w : L"", w ? wcslen(w) : 0); }

static void PutHex(const BYTE* p, DWORD cb)
{
    static const char digits[] = "0123456789abcdef";
    DWORD i;
    PutS("\"");
    for (i = 0; i < cb; ++i) {
        char b[2] = { digits[p[i] >> 4], digits[p[i] & 15] };
        Put(b, 2);
    }
    PutS("\"");
}

static void Failed(const char* what, DWORD error)
{
    fprintf(stderr, "capture: %s failed, error %lu\n", what, error);
    g_failed = 1;
}

/* ---- scope -------------------------------------------------------------- */

/* Registry scope as a tree of names below a root: a node marked whole is
 * written with everything below it; the others only lead to such nodes. */
typedef struct Node {
    WCHAR* name;
    int whole;
    struct Node** kids;
    size_t nKids;
} Node;

static Node g_hklm, g_hkcu;
static WCHAR** g_dirs;
static int* g_dirWhole;   /* 1: a dir with everything below it; 0: the folder alone */
static size_t g_nDirs;

static void* Grow(void* p, size_t n, size_t size)
{
    void* q = realloc(p, n * size);
    if (!q) {
        fprintf(stderr, "capture: out of memory\n");
        exit(1);
    }
    return q;
}

static WCHAR* Widen(const char* s)
{
    int n = MultiByteToWideChar(CP_ACP, 0, s, -1, NULL, 0);
    WCHAR* w = (WCHAR*)Grow(NULL, n > 0 ? (size_t)n : 1, sizeof(WCHAR));
    if (n <= 0 || !MultiByteToWideChar(CP_ACP, 0, s, -1, w, n))
        w[0] = 0;
    return w;
}

static void AddRegScope(Node* root, const WCHAR* path)
{
    Node* at = root;
    const WCHAR* p = path;
    while (*p) {
        const WCHAR* end = wcschr(p, L'\\');
        size_t n = end ? (size_t)(end - p) : wcslen(p), i;
        Node* next = NULL;
        if (n == 0) { p = end ? end + 1 : p + n; continue; }
        for (i = 0; i < at->nKids; ++i)
            if (wcslen(at->kids[i]->name) == n && _wcsnicmp(at->kids[i]->name, p, n) == 0)
                next = at->kids[i];
        if (!next) {
            next = (Node*)calloc(1, sizeof(Node));
            if (!next) exit(1);
            next->name = (WCHAR*)Grow(NULL, n + 1, sizeof(WCHAR));
            memcpy(next->name, p, n * sizeof(WCHAR));
            next->name[n] = 0;
            at->kids = (Node**)Grow(at->kids, at->nKids + 1, sizeof(Node*));
            at->kids[at->nKids++] = next;
        }
        at = next;
        p = end ? end + 1 : p + n;
    }
    if (at != root)
        at->whole = 1;
}

static int AddItem(const char* kind, const char* a, const char* b)
{
    if (strcmp(kind, "reg") == 0 && a && b) {
        WCHAR* w = Widen(b);
        if (_stricmp(a, "HKLM") == 0) AddRegScope(&g_hklm, w);
        else if (_stricmp(a, "HKCU") == 0) AddRegScope(&g_hkcu, w);
        else { free(w); return 0; }
        free(w);
        return 1;
    }
    if ((strcmp(kind, "dir") == 0 || strcmp(kind, "folder") == 0) && a) {
        g_dirs = (WCHAR**)Grow(g_dirs, g_nDirs + 1, sizeof(WCHAR*));
        g_dirWhole = (int*)Grow(g_dirWhole, g_nDirs + 1, sizeof(int));
        g_dirWhole[g_nDirs] = strcmp(kind, "dir") == 0;
        g_dirs[g_nDirs++] = Widen(a);
        return 1;
    }
    return 0;
}

/* One item a line: "reg <root> <path>" (the path is the rest of the line)
 * or "dir <path>"; empty lines and lines starting with # are skipped. */
static int ReadScopeFile(const char* path)
{
    FILE* f = fopen(path, "rb");
    char* line = NULL;
    size_t cap = 0, len = 0;
    int c, ok = 1;
    if (!f) {
        fprintf(stderr, "capture: cannot read scope file %s\n", path);
        return 0;
    }
    for (;;) {
        c = fgetc(f);
        if (c == EOF || c == '\n') {
            char* rest;
            if (len + 1 > cap) {
                cap = len + 1;
                line = (char*)Grow(line, cap, 1);
            }
            line[len] = '\0';
            while (len && (line[len - 1] == '\r' || line[len - 1] == ' ')) line[--len] = '\0';
            if (len && line[0] != '#') {
                if (strncmp(line, "reg ", 4) == 0 && (rest = strchr(line + 4, ' ')) != NULL) {
                    *rest = '\0';
                    ok = AddItem("reg", line + 4, rest + 1) && ok;
                } else if (strncmp(line, "dir ", 4) == 0) {
                    ok = AddItem("dir", line + 4, NULL) && ok;
                } else if (strncmp(line, "folder ", 7) == 0) {
                    ok = AddItem("folder", line + 7, NULL) && ok;
                } else {
                    fprintf(stderr, "capture: bad scope line: %s\n", line);
                    ok = 0;
                }
            }
            len = 0;
            if (c == EOF) break;
            continue;
        }
        if (len + 1 >= cap) {
            cap = cap ? cap * 2 : 256;
            line = (char*)Grow(line, cap, 1);
        }
        line[len++] = (char)c;
    }
    free(line);
    fclose(f);
    return ok;
}

/* ---- registry ----------------------------------------------------------- */

static const char* TypeName(DWORD type)
{
    switch (type) {
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_DWORD: return "REG_DWORD";
    case REG_BINARY: return "REG_BINARY";
    case REG_QWORD: return "REG_QWORD";
    case REG_NONE: return "REG_NONE";
    default: return NULL;
    }
}

static void PutValue(const WCHAR* name, DWORD type, const BYTE* data, DWORD cb)
{
    const char* tn = TypeName(type);
    PutWide(name);
    PutS(": {\"type\": ");
    if (tn) { PutS("\""); PutS(tn); PutS("\""); }
    else PutF("\"%lu\"", type);
    /* A string that ends in its one terminating zero, as the machine keeps
     * strings; anything else as its bytes. */
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && cb % 2 == 0) {
        const WCHAR* w = (const WCHAR*)data;
        size_t n = cb / 2, i;
        int plain = n > 0 && w[n - 1] == 0;
        for (i = 0; plain && i + 1 < n; ++i)
            if (w[i] == 0) plain = 0;
        if (plain) {
            PutS(", \"data\": ");
            PutWideN(w, n - 1);
            PutS("}");
            return;
        }
    }
    if (type == REG_DWORD && cb == 4) {
        DWORD d;
        memcpy(&d, data, 4);
        PutF(", \"data\": %lu}", d);
        return;
    }
    PutS(", \"hex\": ");
    PutHex(data, cb);
    PutS("}");
}

/* The key's values and every key below it, as {"values": ..., "keys": ...}. */
static void PutKeyWhole(HKEY hKey)
{
    DWORD nValues = 0, cchMaxValue = 0, cbMaxData = 0, nKeys = 0, cchMaxKey = 0, i;
    WCHAR* name = NULL;
    BYTE* data = NULL;
    LONG rc = RegQueryInfoKeyW(hKey, NULL, NULL, NULL, &nKeys, &cchMaxKey, NULL, &nValues, &cchMaxValue,
                               &cbMaxData, NULL, NULL);
    if (rc != ERROR_SUCCESS) {
        Failed("RegQueryInfoKeyW", (DWORD)rc);
        PutS("{}");
        return;
    }
    PutS("{");
    if (nValues) {
        int first = 1;
        PutS("\"values\": {");
        for (i = 0;; ++i) {
            DWORD cch = cchMaxValue + 1, cb = cbMaxData, type = 0;
            name = (WCHAR*)Grow(name, cch, sizeof(WCHAR));
            data = (BYTE*)Grow(data, cb ? cb : 1, 1);
            rc = RegEnumValueW(hKey, i, name, &cch, NULL, &type, data, &cb);
            if (rc == ERROR_MORE_DATA) {   /* grew meanwhile: ask again, larger */
                cchMaxValue = cchMaxValue * 2 + 256;
                cbMaxData = cbMaxData * 2 + 256;
                --i;
                continue;
            }
            if (rc != ERROR_SUCCESS) break;
            if (!first) PutS(", ");
            first = 0;
            PutValue(name, type, data, cb);
        }
        PutS("}");
    }
    if (nKeys) {
        int first = 1;
        PutS(nValues ? ", \"keys\": {" : "\"keys\": {");
        for (i = 0;; ++i) {
            DWORD cch = cchMaxKey + 1;
            HKEY hSub;
            name = (WCHAR*)Grow(name, cch, sizeof(WCHAR));
            rc = RegEnumKeyExW(hKey, i, name, &cch, NULL, NULL, NULL, NULL);
            if (rc == ERROR_MORE_DATA) {
                cchMaxKey = cchMaxKey * 2 + 256;
                --i;
                continue;
            }
            if (rc != ERROR_SUCCESS) break;
            if (RegOpenKeyExW(hKey, name, 0, KEY_READ | KEY_WOW64_64KEY, &hSub) != ERROR_SUCCESS) continue;
            if (!first) PutS(", ");
            first = 0;
            PutWide(name);
            PutS(": ");
            PutKeyWhole(hSub);
            RegCloseKey(hSub);
        }
        PutS("}");
    }
    PutS("}");
    free(name);
    free(data);
}

/* The name a key is stored under (the scope may spell it in other case). */
static WCHAR* StoredName(HKEY hParent, const WCHAR* name)
{
    DWORD cchMax = 0, i;
    WCHAR* buf;
    if (RegQueryInfoKeyW(hParent, NULL, NULL, NULL, NULL, &cchMax, NULL, NULL, NULL, NULL, NULL, NULL) == ERROR_SUCCESS) {
        buf = (WCHAR*)Grow(NULL, cchMax + 1, sizeof(WCHAR));
        for (i = 0;; ++i) {
            DWORD cch = cchMax + 1;
            if (RegEnumKeyExW(hParent, i, buf, &cch, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
            if (_wcsicmp(buf, name) == 0) return buf;
        }
        free(buf);
    }
    buf = (WCHAR*)Grow(NULL, wcslen(name) + 1, sizeof(WCHAR));
    wcscpy(buf, name);
    return buf;
}

/* The children of a scope node that exist, as the members of "keys". */
static void PutScopeKids(HKEY hKey, const Node* node)
{
    size_t i;
    int first = 1;
    for (i = 0; i < node->nKids; ++i) {
        const Node* kid = node->kids[i];
        HKEY hSub;
        WCHAR* stored;
        if (RegOpenKeyExW(hKey, kid->name, 0, KEY_READ | KEY_WOW64_64KEY, &hSub) != ERROR_SUCCESS) continue;
        stored = StoredName(hKey, kid->name);
        if (!first) PutS(", ");
        first = 0;
        PutWide(stored);
        free(stored);
        PutS(": ");
        if (kid->whole) {
            PutKeyWhole(hSub);
        } else {
            PutS("{\"keys\": {");
            PutScopeKids(hSub, kid);
            PutS("}}");
        }
        RegCloseKey(hSub);
    }
}

static void PutRegistry(void)
{
    PutS("\"registry\": {\"HKLM\": {\"keys\": {");
    PutScopeKids(HKEY_LOCAL_MACHINE, &g_hklm);
    PutS("}}, \"HKCU\": {\"keys\": {");
    PutScopeKids(HKEY_CURRENT_USER, &g_hkcu);
    PutS("}}}");
}

/* ---- files -------------------------------------------------------------- */

static int g_firstEntry = 1;

static WCHAR* Join(const WCHAR* a, const WCHAR* b)
{
    size_t na = wcslen(a), nb = wcslen(b);
    WCHAR* w = (WCHAR*)Grow(NULL, na + nb + 2, sizeof(WCHAR));
    memcpy(w, a, na * sizeof(WCHAR));
    w[na] = L'\\';
    memcpy(w + na + 1, b, (nb + 1) * sizeof(WCHAR));
    return w;
}

static void PutFileEntry(const WCHAR* path, DWORD attributes)
{
    HANDLE h;
    LARGE_INTEGER size;
    BYTE* data = NULL;
    DWORD got = 0;
    if (!g_firstEntry) PutS(", ");
    g_firstEntry = 0;
    PutS("{\"path\": ");
    PutWide(path);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        PutS(", \"folder\": true");
        if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
            PutF(", \"attributes\": %lu", attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
        PutS("}");
        return;
    }
    PutF(", \"attributes\": %lu", attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                FILE_ATTRIBUTE_ARCHIVE));
    /* A file another program holds open without sharing its deletion: the
     * machine marks it so, and its deletion fails there too. */
    h = CreateFileW(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING, 0, NULL);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    else if (GetLastError() == ERROR_SHARING_VIOLATION) PutS(", \"inUse\": true");
    h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        Failed("CreateFileW", GetLastError());
    } else {
        if (GetFileSizeEx(h, &size) && size.QuadPart < 64 * 1024 * 1024) {
            data = (BYTE*)Grow(NULL, (size_t)size.QuadPart + 1, 1);
            if (!ReadFile(h, data, (DWORD)size.QuadPart, &got, NULL)) {
                Failed("ReadFile", GetLastError());
                got = 0;
            }
        } else {
            Failed("GetFileSizeEx (or a file over 64 MiB)", GetLastError());
        }
        CloseHandle(h);
    }
    PutS(", \"hex\": ");
    PutHex(data ? data : (const BYTE*)"", got);
    PutS("}");
    free(data);
}

static void PutTree(const WCHAR* path)
{
    WIN32_FIND_DATAW fd;
    WCHAR* pattern = Join(path, L"*");
    HANDLE h = FindFirstFileW(pattern, &fd);
    free(pattern);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        WCHAR* child;
        if (wcscmp(fd.cFileName, L".") == 0 || wcscmp(fd.cFileName, L"..") == 0) continue;
        child = Join(path, fd.cFileName);
        PutFileEntry(child, fd.dwFileAttributes);
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            PutTree(child);
        free(child);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}

static void PutFiles(void)
{
    size_t i;
    PutS("\"files\": {\"entries\": [");
    for (i = 0; i < g_nDirs; ++i) {
        WCHAR* p = g_dirs[i];
        size_t n = wcslen(p);
        DWORD a;
        while (n > 3 && p[n - 1] == L'\\') p[--n] = 0;
        a = GetFileAttributesW(p);
        if (a == INVALID_FILE_ATTRIBUTES) continue;
        if (!g_dirWhole[i] && !(a & FILE_ATTRIBUTE_DIRECTORY)) continue;
        PutFileEntry(p, a);
        if ((a & FILE_ATTRIBUTE_DIRECTORY) && g_dirWhole[i]) PutTree(p);
    }
    PutS("]}");
}

/* ---- spooler, services, devices --------------------------------------- */

static BYTE* EnumAll(int kind, const WCHAR* env, DWORD* pCount)
{
    DWORD cb = 0, n = 0, tries;
    BYTE* buf = NULL;
    for (tries = 0; tries < 4; ++tries) {
        BOOL ok;
        buf = (BYTE*)Grow(buf, cb + 16, 1);
        memset(buf, 0, cb + 16);
        if (kind == 0) ok = EnumPrintersW(PRINTER_ENUM_LOCAL, NULL, 2, cb ? buf : NULL, cb, &cb, &n);
        else if (kind == 1) ok = EnumPrinterDriversW(NULL, (LPWSTR)env, 3, cb ? buf : NULL, cb, &cb, &n);
        else ok = EnumMonitorsW(NULL, 2, cb ? buf : NULL, cb, &cb, &n);
        if (ok) { *pCount = n; return buf; }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    }
    if (cb == 0) { *pCount = 0; return buf; }   /* nothing to list */
    Failed(kind == 0 ? "EnumPrintersW" : kind == 1 ? "EnumPrinterDriversW" : "EnumMonitorsW", GetLastError());
    *pCount = 0;
    return buf;
}

static void PutSpooler(void)
{
    static const WCHAR* envs[] = { L"Windows x64", L"Windows NT x86" };
    DWORD n, i, e;
    BYTE* buf;
    int first = 1;
    PutS("\"spooler\": {\"printers\": [");
    buf = EnumAll(0, NULL, &n);
    for (i = 0; i < n; ++i) {
        PRINTER_INFO_2W* p = &((PRINTER_INFO_2W*)buf)[i];
        if (i) PutS(", ");
        PutS("{\"name\": "); PutWide(p->pPrinterName);
        PutS(", \"driver\": "); PutWide(p->pDriverName);
        PutS(", \"port\": "); PutWide(p->pPortName);
        PutF(", \"jobs\": %lu}", p->cJobs);
    }
    free(buf);
    PutS("], \"drivers\": [");
    for (e = 0; e < 2; ++e) {
        buf = EnumAll(1, envs[e], &n);
        for (i = 0; i < n; ++i) {
            DRIVER_INFO_3W* d = &((DRIVER_INFO_3W*)buf)[i];
            const WCHAR* files[] = { d->pDriverPath, d->pDataFile, d->pConfigFile, d->pHelpFile };
            size_t f;
            int firstFile = 1;
            if (!first) PutS(", ");
            first = 0;
            PutS("{\"name\": "); PutWide(d->pName);
            PutS(", \"environment\": "); PutWide(d->pEnvironment ? d->pEnvironment : envs[e]);
            PutS(", \"files\": [");
            for (f = 0; f < sizeof(files) / sizeof(files[0]); ++f) {
                if (!files[f] || !files[f][0]) continue;
                if (!firstFile) PutS(", ");
                firstFile = 0;
                PutWide(files[f]);
            }
            if (d->pDependentFiles) {
                const WCHAR* dep;
                for (dep = d->pDependentFiles; *dep; dep += wcslen(dep) + 1) {
                    if (!firstFile) PutS(", ");
                    firstFile = 0;
                    PutWide(dep);
                }
            }
            PutS("]}");
        }
        free(buf);
    }
    PutS("], \"monitors\": [");
    buf = EnumAll(2, NULL, &n);
    for (i = 0; i < n; ++i) {
        MONITOR_INFO_2W* m = &((MONITOR_INFO_2W*)buf)[i];
        if (i) PutS(", ");
        PutS("{\"name\": "); PutWide(m->pName);
        PutS(", \"environment\": "); PutWide(m->pEnvironment);
        PutS(", \"dll\": "); PutWide(m->pDLLName);
        PutS("}");
    }
    free(buf);
    PutS("]}");
}

static const char* ServiceStateName(DWORD state)
{
    switch (state) {
    case SERVICE_STOPPED: return "STOPPED";
    case SERVICE_START_PENDING: return "START_PENDING";
    case SERVICE_STOP_PENDING: return "STOP_PENDING";
    case SERVICE_RUNNING: return "RUNNING";
    case SERVICE_CONTINUE_PENDING: return "CONTINUE_PENDING";
    case SERVICE_PAUSE_PENDING: return "PAUSE_PENDING";
    case SERVICE_PAUSED: return "PAUSED";
    default: return NULL;
    }
}

/* The Spooler's state once it has settled: pending states are waited out,
 * 20 s at most, as the suite's own check does, since the simulated machine
 * would otherwise begin mid-transition. 0 when it cannot be read. */
static DWORD SpoolerState(SC_HANDLE hService)
{
    SERVICE_STATUS status;
    int i;
    for (i = 0; i < 40; ++i) {
        if (!QueryServiceStatus(hService, &status)) {
            Failed("QueryServiceStatus", GetLastError());
            return 0;
        }
        if (status.dwCurrentState != SERVICE_START_PENDING && status.dwCurrentState != SERVICE_STOP_PENDING)
            return status.dwCurrentState;
        Sleep(500);
    }
    return status.dwCurrentState;
}

/* The Spooler alone: it is the one service the programs stop and start. */
static void PutServices(DWORD state)
{
    const char* name = ServiceStateName(state);
    PutS("\"services\": {\"services\": [");
    if (name) { PutS("{\"name\": \"Spooler\", \"state\": \""); PutS(name); PutS("\"}"); }
    PutS("]}");
}

static const GUID kPrintQueueClass =
    { 0x1ed2bbf9, 0x11f0, 0x4084, { 0xb2, 0x1f, 0xad, 0x83, 0xa8, 0xe6, 0xdc, 0xdc } };

/* A device's string property, or NULL when it has none. */
static WCHAR* DeviceProperty(HDEVINFO hList, SP_DEVINFO_DATA* pData, DWORD property)
{
    DWORD cb = 0;
    WCHAR* buf;
    SetupDiGetDeviceRegistryPropertyW(hList, pData, property, NULL, NULL, 0, &cb);
    if (cb == 0) return NULL;
    buf = (WCHAR*)Grow(NULL, cb + sizeof(WCHAR), 1);
    memset(buf, 0, cb + sizeof(WCHAR));
    if (!SetupDiGetDeviceRegistryPropertyW(hList, pData, property, NULL, (BYTE*)buf, cb, NULL)) {
        free(buf);
        return NULL;
    }
    return buf;
}

static void PutDevices(void)
{
    HDEVINFO hList = SetupDiGetClassDevsW(&kPrintQueueClass, NULL, NULL, 0);
    SP_DEVINFO_DATA data;
    DWORD i;
    PutS("\"devices\": {\"devices\": [");
    if (hList == INVALID_HANDLE_VALUE) {
        Failed("SetupDiGetClassDevsW", GetLastError());
    } else {
        for (i = 0;; ++i) {
            ULONG cch = 0;
            WCHAR* id;
            WCHAR* prop;
            data.cbSize = sizeof(data);
            if (!SetupDiEnumDeviceInfo(hList, i, &data)) break;
            if (i) PutS(", ");
            PutS("{\"instanceId\": ");
            if (CM_Get_Device_ID_Size(&cch, data.DevInst, 0) == CR_SUCCESS) {
                id = (WCHAR*)Grow(NULL, cch + 1, sizeof(WCHAR));
                if (CM_Get_Device_IDW(data.DevInst, id, cch + 1, 0) != CR_SUCCESS) id[0] = 0;
                PutWide(id);
                free(id);
            } else {
                PutS("\"\"");
            }
            PutS(", \"classGuid\": \"{1ED2BBF9-11F0-4084-B21F-AD83A8E6DCDC}\"");
            if ((prop = DeviceProperty(hList, &data, SPDRP_FRIENDLYNAME)) != NULL) {
                PutS(", \"friendlyName\": "); PutWide(prop); free(prop);
            }
            if ((prop = DeviceProperty(hList, &data, SPDRP_DEVICEDESC)) != NULL) {
                PutS(", \"description\": "); PutWide(prop); free(prop);
            }
            PutS(", \"present\": true}");
        }
        SetupDiDestroyDeviceInfoList(hList);
    }
    PutS("]}");
}

/* ---- system ------------------------------------------------------------- */

typedef LONG (WINAPI *RtlGetVersionFn)(OSVERSIONINFOEXW*);

static void PutSystem(void)
{
    OSVERSIONINFOEXW v;
    RtlGetVersionFn getVersion = (RtlGetVersionFn)(void*)GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");
    WCHAR* buf;
    UINT cch;
    DWORD cchEnv;
    SYSTEM_INFO si;
    HMODULE hSetupApi;
    ZeroMemory(&v, sizeof(v));
    v.dwOSVersionInfoSize = sizeof(v);
    /* The version the system reports to a program that declares it: the
     * deliverables' manifests declare Windows 10. */
    if (!getVersion || getVersion(&v) != 0) Failed("RtlGetVersion", GetLastError());
    GetNativeSystemInfo(&si);
    PutF("\"system\": {\"ansiCodePage\": %u, \"userLcid\": %lu, ", GetACP(), (unsigned long)GetUserDefaultLCID());
    PutS("\"windowsDirectory\": ");
    cch = GetWindowsDirectoryW(NULL, 0);
    buf = (WCHAR*)Grow(NULL, cch + 1, sizeof(WCHAR));
    buf[0] = 0;
    GetWindowsDirectoryW(buf, cch + 1);
    PutWide(buf);
    free(buf);
    PutF(", \"osVersion\": {\"major\": %lu, \"minor\": %lu, \"build\": %lu, \"servicePackMajor\": %u, "
         "\"servicePackMinor\": %u, ", v.dwMajorVersion, v.dwMinorVersion, v.dwBuildNumber,
         v.wServicePackMajor, v.wServicePackMinor);
    PutS(si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ? "\"windows64Bit\": true}" : "\"windows64Bit\": false}");
    /* Whether setupapi exports SetupWriteTextLog (Wine 8's does not): the
     * programs write SetupAPI's application log only where it does. */
    hSetupApi = GetModuleHandleW(L"setupapi.dll");
    PutS(hSetupApi && GetProcAddress(hSetupApi, "SetupWriteTextLog") ? ", \"hasSetupWriteTextLog\": true"
                                                                       : ", \"hasSetupWriteTextLog\": false");
    PutS(", \"environment\": {");
    cchEnv = GetEnvironmentVariableW(L"SystemRoot", NULL, 0);
    if (cchEnv) {
        buf = (WCHAR*)Grow(NULL, cchEnv + 1, sizeof(WCHAR));
        if (GetEnvironmentVariableW(L"SystemRoot", buf, cchEnv + 1) < cchEnv + 1) {
            PutS("\"SystemRoot\": ");
            PutWide(buf);
        }
        free(buf);
    }
    PutS("}}");
}

int main(int argc, char** argv)
{
    int i;
    FILE* f;
    SC_HANDLE hManager, hService = NULL;
    DWORD spooler = 0;
    if (argc < 2) {
        fprintf(stderr, "usage: capture <out.json> [reg <HKLM|HKCU> <path>]... [dir <path>]... [folder <path>]... [@<scope-file>]\n");
        return 2;
    }
    for (i = 2; i < argc; ++i) {
        if (argv[i][0] == '@') {
            if (!ReadScopeFile(argv[i] + 1)) return 2;
        } else if (strcmp(argv[i], "reg") == 0 && i + 2 < argc) {
            if (!AddItem("reg", argv[i + 1], argv[i + 2])) return 2;
            i += 2;
        } else if ((strcmp(argv[i], "dir") == 0 || strcmp(argv[i], "folder") == 0) && i + 1 < argc) {
            AddItem(argv[i], argv[i + 1], NULL);
            i += 1;
        } else {
            fprintf(stderr, "capture: bad argument %s\n", argv[i]);
            return 2;
        }
    }
    /* The Spooler's state is read before any spooler call: Wine starts the
     * Spooler for some of them, and a Spooler a case stopped before a run is
     * stopped again afterwards, so that the program finds it as the case
     * left it. */
    hManager = OpenSCManagerW(NULL, NULL, SC_MANAGER_CONNECT);
    if (hManager) hService = OpenServiceW(hManager, L"Spooler", SERVICE_QUERY_STATUS | SERVICE_STOP);
    if (!hService) Failed("OpenServiceW(Spooler)", GetLastError());
    else spooler = SpoolerState(hService);
    PutS("{");
    PutSystem();
    PutS(",\n");
    PutRegistry();
    PutS(",\n");
    PutSpooler();
    PutS(",\n");
    PutServices(spooler);
    PutS(",\n");
    if (hService && spooler == SERVICE_STOPPED && SpoolerState(hService) != SERVICE_STOPPED) {
        SERVICE_STATUS status;
        for (i = 0; i < 3 && SpoolerState(hService) != SERVICE_STOPPED; ++i)
            ControlService(hService, SERVICE_CONTROL_STOP, &status);
        if (SpoolerState(hService) != SERVICE_STOPPED) Failed("stopping the Spooler the capture started", GetLastError());
    }
    if (hService) CloseServiceHandle(hService);
    if (hManager) CloseServiceHandle(hManager);
    PutFiles();
    PutS(",\n");
    PutDevices();
    PutS("}\n");
    f = fopen(argv[1], "wb");
    if (!f || fwrite(g_out, 1, g_len, f) != g_len || fclose(f) != 0) {
        fprintf(stderr, "capture: cannot write %s\n", argv[1]);
        return 1;
    }
    return g_failed ? 1 : 0;
}
