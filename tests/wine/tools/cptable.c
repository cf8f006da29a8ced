/* cptable: writes how this Win32 converts its ANSI code page, as the data
 * file that the simulated machine loads (sim/data/cp<N>.inc).
 *
 *   cptable <out.inc>
 *
 * The code page is the process's (GetACP: 1252 for an en_US user, 932 for
 * ja_JP). Every single byte, and every lead byte with every trail byte, goes
 * through MultiByteToWideChar with and without MB_ERR_INVALID_CHARS; every
 * BMP code point but the surrogates goes through WideCharToMultiByte alone,
 * without flags and with WC_NO_BEST_FIT_CHARS, noting whether the default
 * character was used; CharLowerBuffA and CharUpperBuffA go over every byte
 * and pair. The file keeps only what is not the rule: the single bytes that
 * are not their own code point, the double-byte rows, the code points that
 * WideCharToMultiByte does not give as the reverse of the decoding, and the
 * case pairs. The rules themselves (how a byte sequence that is no
 * character converts, what WC_NO_BEST_FIT_CHARS refuses, how the case calls
 * go through UTF-16) are checked against every answer here; a Win32 that
 * answers otherwise stops the capture with "cptable: <what>", exit 1, and
 * the machine's code (sim/src/codepage.cpp) must learn the new rule first.
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define TRAIL_FIRST 0x40
#define TRAIL_LAST 0xFC
#define NUM_TRAILS (TRAIL_LAST - TRAIL_FIRST + 1)

static UINT g_cp;
static CPINFOEXA g_info;
static BOOL g_lead[256];
/* What each byte sequence gives (without flags), and whether
 * MB_ERR_INVALID_CHARS takes it. Pairs are indexed lead * 256 + trail. */
static WCHAR g_single[256];
static BOOL g_singleValid[256];
static WCHAR g_pair[65536];
static BOOL g_pairValid[65536];
/* WideCharToMultiByte(cp, 0) of each code point: up to 2 bytes, and
 * whether the default character was used. */
static BYTE g_enc[65536][2];
static int g_encSize[65536];
static BOOL g_encDefault[65536];

static void Fail(const char *what, unsigned value)
{
    fprintf(stderr, "cptable: %s (0x%X), error %lu\n", what, value, GetLastError());
    exit(1);
}

/* One conversion of n bytes to at most 4 units; -1 when refused. */
static int Decode(const BYTE *s, int n, DWORD flags, WCHAR *out)
{
    int cch;
    SetLastError(0);
    cch = MultiByteToWideChar(g_cp, flags, (const char *)s, n, out, 4);
    if (cch == 0) {
        if (GetLastError() != ERROR_NO_UNICODE_TRANSLATION) Fail("MultiByteToWideChar failed otherwise", s[0]);
        return -1;
    }
    return cch;
}

static void CaptureDecoding(void)
{
    int b, t;
    WCHAR w[4];
    for (b = 0; b < 256; ++b) {
        BYTE s[2] = {(BYTE)b, 0};
        g_lead[b] = IsDBCSLeadByteEx(g_cp, (BYTE)b);
        if (Decode(s, 1, 0, w) != 1) Fail("a single byte gave more than one unit", b);
        g_single[b] = w[0];
        g_singleValid[b] = Decode(s, 1, MB_ERR_INVALID_CHARS, w) == 1;
        /* A lead byte alone is no character: the code page's default. */
        if (g_lead[b] && (g_singleValid[b] || g_single[b] != g_info.UnicodeDefaultChar))
            Fail("a lead byte alone converted", b);
    }
    for (b = 0; b < 256; ++b) {
        if (!g_lead[b]) continue;
        for (t = 0; t < 256; ++t) {
            BYTE s[2] = {(BYTE)b, (BYTE)t};
            WCHAR ws[4];
            const int k = b * 256 + t;
            const int n = Decode(s, 2, 0, w);
            const int strict = Decode(s, 2, MB_ERR_INVALID_CHARS, ws);
            g_pairValid[k] = strict >= 0;
            g_pair[k] = w[0];
            if (g_pairValid[k]) {
                if (n != 1 || strict != 1 || w[0] != ws[0]) Fail("a pair converted otherwise when strict", k);
                if (t < TRAIL_FIRST || t > TRAIL_LAST) Fail("a pair with a trail byte outside 40..FC converted", k);
            } else if (t == 0) {
                /* The zero after a lead byte is a character of its own. */
                if (n != 2 || w[0] != g_info.UnicodeDefaultChar || w[1] != 0) Fail("lead byte and zero", k);
            } else if (n != 1 || w[0] != g_info.UnicodeDefaultChar) {
                Fail("a pair that is no character gave another unit than the default", k);
            }
        }
    }
}

static void CaptureEncoding(void)
{
    int u;
    for (u = 0; u < 0x10000; ++u) {
        WCHAR w = (WCHAR)u;
        char b[8], nb[8];
        BOOL used = FALSE, nused = FALSE;
        int n, nn;
        if (u >= 0xD800 && u < 0xE000) continue;
        n = WideCharToMultiByte(g_cp, 0, &w, 1, b, sizeof(b), NULL, &used);
        nn = WideCharToMultiByte(g_cp, WC_NO_BEST_FIT_CHARS, &w, 1, nb, sizeof(nb), NULL, &nused);
        if (n < 1 || n > 2 || nn < 1 || nn > 2) Fail("WideCharToMultiByte failed", u);
        if (used && (n != 1 || (BYTE)b[0] != g_info.DefaultChar[0])) Fail("default used, but not given", u);
        g_encSize[u] = n;
        g_enc[u][0] = (BYTE)b[0];
        g_enc[u][1] = n == 2 ? (BYTE)b[1] : 0;
        g_encDefault[u] = used;
        {
            /* WC_NO_BEST_FIT_CHARS keeps what converts back to the code
             * point (without flags), and gives the default for the rest. */
            WCHAR back[4];
            const int nback = MultiByteToWideChar(g_cp, 0, b, n, back, 4);
            const BOOL exact = !used && nback == 1 && back[0] == w;
            if (exact ? (nused || nn != n || memcmp(nb, b, (size_t)n) != 0)
                      : (!nused || nn != 1 || (BYTE)nb[0] != g_info.DefaultChar[0]))
                Fail("WC_NO_BEST_FIT_CHARS refused otherwise", u);
        }
    }
}

/* The bytes the reverse of the decoding gives the code point: the last
 * sequence (single bytes 00..FF first, then the pairs in order) whose
 * conversion without flags is the code point. Size 0: none. */
static int g_revSize[65536];
static int g_rev[65536];

static void BuildReverse(void)
{
    int b, k;
    for (b = 0; b < 256; ++b) {
        if (g_lead[b]) continue;
        g_revSize[g_single[b]] = 1;
        g_rev[g_single[b]] = b;
    }
    for (k = 0; k < 65536; ++k) {
        if (!g_lead[k >> 8] || !g_pairValid[k]) continue;
        g_revSize[g_pair[k]] = 2;
        g_rev[g_pair[k]] = k;
    }
}

/* ---- case: CharLowerBuffA and CharUpperBuffA ---------------------------- */

/* The unit a byte sequence of 1 or 2 bytes gives (without flags). */
static WCHAR UnitOf(const BYTE *s, int n)
{
    return n == 1 ? g_single[s[0]] : g_pair[s[0] * 256 + s[1]];
}

static WCHAR g_lower[65536], g_upper[65536];

/* The case call as the simulated machine makes it: every character of the
 * buffer converted to UTF-16 (without flags), mapped, converted back (with
 * best fit), and written as far as whole characters fit. */
static void CaseModel(const BYTE *s, int n, const WCHAR *map, BYTE *out)
{
    int i = 0, o = 0;
    memcpy(out, s, (size_t)n);
    while (i < n) {
        WCHAR u;
        int used;
        if (g_lead[s[i]] && i + 1 < n && s[i + 1] != 0) {
            u = g_pair[s[i] * 256 + s[i + 1]];
            used = 2;
        } else {
            u = g_single[s[i]];
            used = 1;
        }
        u = map[u];
        if (o + g_encSize[u] > n) return;
        memcpy(out + o, g_enc[u], (size_t)g_encSize[u]);
        o += g_encSize[u];
        i += used;
    }
}

static void CaptureCaseOne(const BYTE *s, int n)
{
    BYTE lo[2], up[2];
    memcpy(lo, s, (size_t)n);
    memcpy(up, s, (size_t)n);
    CharLowerBuffA((char *)lo, (DWORD)n);
    CharUpperBuffA((char *)up, (DWORD)n);
    if (memcmp(lo, s, (size_t)n) != 0) g_lower[UnitOf(s, n)] = UnitOf(lo, n);
    if (memcmp(up, s, (size_t)n) != 0) g_upper[UnitOf(s, n)] = UnitOf(up, n);
}

static void CheckCaseOne(const BYTE *s, int n, unsigned what)
{
    BYTE lo[2], up[2], mlo[2], mup[2];
    memcpy(lo, s, (size_t)n);
    memcpy(up, s, (size_t)n);
    CharLowerBuffA((char *)lo, (DWORD)n);
    CharUpperBuffA((char *)up, (DWORD)n);
    CaseModel(s, n, g_lower, mlo);
    CaseModel(s, n, g_upper, mup);
    if (memcmp(lo, mlo, (size_t)n) != 0 || memcmp(up, mup, (size_t)n) != 0)
        Fail("the case calls map otherwise than through UTF-16", what);
}

static void CaptureCase(void)
{
    int b, k;
    for (k = 0; k < 65536; ++k) g_lower[k] = g_upper[k] = (WCHAR)k;
    /* The mapping is learnt from the characters... */
    for (b = 0; b < 256; ++b) {
        BYTE s[1] = {(BYTE)b};
        if (!g_lead[b] && g_singleValid[b]) CaptureCaseOne(s, 1);
    }
    for (k = 0; k < 65536; ++k) {
        BYTE s[2] = {(BYTE)(k >> 8), (BYTE)k};
        if (g_lead[k >> 8] && g_pairValid[k]) CaptureCaseOne(s, 2);
    }
    /* ... and checked on every byte and pair, characters or not. */
    for (b = 0; b < 256; ++b) {
        BYTE s[1] = {(BYTE)b};
        CheckCaseOne(s, 1, (unsigned)b);
    }
    for (k = 0; k < 65536; ++k) {
        BYTE s[2] = {(BYTE)(k >> 8), (BYTE)k};
        if (g_lead[k >> 8]) CheckCaseOne(s, 2, (unsigned)k);
    }
}

/* ---- output ------------------------------------------------------------- */

static FILE *g_out;
static int g_col;

/* One item of a space-separated list in a string literal, lines of about
 * 80 characters. */
static void Item(const char *text)
{
    const int len = (int)strlen(text);
    if (g_col == 0) {
        fputs("    \"", g_out);
        g_col = 5;
    } else if (g_col + 1 + len > 78) {
        fputs(" \"\n    \"", g_out);
        g_col = 5;
    } else {
        fputc(' ', g_out);
        ++g_col;
    }
    fputs(text, g_out);
    g_col += len;
}

static void EndList(const char *comment)
{
    fprintf(g_out, "%s,   // %s\n", g_col ? "\"" : "    \"\"", comment);
    g_col = 0;
}

static void BytesText(char *buf, const BYTE *b, int n)
{
    if (n == 2) sprintf(buf, "%02X%02X", b[0], b[1]);
    else sprintf(buf, "%02X", b[0]);
}

static void Write(const char *path)
{
    char item[64];
    int b, k, u, first = -1;
    const char *(CDECL *wineVersion)(void) =
        (const char *(CDECL *)(void))(void *)GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version");

    g_out = fopen(path, "w");
    if (!g_out) Fail("cannot write the file", 0);
    fprintf(g_out,
            "// Code page %u (%s) as %s%s converts it. Written by\n"
            "// tests/wine/tools/cptable.c, run by tests/wine/tools/capture-codepages.sh;\n"
            "// do not edit, run the script again. Read by sim/src/codepage.cpp, in order:\n"
            "// the code page, its default character (GetCPInfo) and the unit a byte\n"
            "// sequence that is no character gives (GetCPInfoEx), then lists of hex items:\n"
            "// the lead bytes (IsDBCSLeadByteEx) as ranges; the single bytes that do not\n"
            "// give their own code point (byte:unit, ! where MB_ERR_INVALID_CHARS refuses the\n"
            "// byte); per lead byte, the units of trail bytes 40..FC (lead:units, 0000 where\n"
            "// the pair is no character); the code points WideCharToMultiByte gives otherwise\n"
            "// than the last byte sequence that converts to them (unit:bytes, - for the\n"
            "// default character); CharLowerBuffA and CharUpperBuffA as units (unit:unit).\n",
            g_cp, g_info.CodePageName, wineVersion ? "Wine " : "this Win32", wineVersion ? wineVersion() : "");
    fprintf(g_out, "%u, 0x%02X, 0x%04X,\n", g_cp, g_info.DefaultChar[0], g_info.UnicodeDefaultChar);

    for (b = 0; b <= 256; ++b) {
        const BOOL lead = b < 256 && g_lead[b];
        if (lead && first < 0) first = b;
        if (!lead && first >= 0) {
            sprintf(item, "%02X-%02X", first, b - 1);
            Item(item);
            first = -1;
        }
    }
    EndList("lead bytes");

    for (b = 0; b < 256; ++b) {
        if (g_lead[b] || (g_single[b] == b && g_singleValid[b])) continue;
        sprintf(item, "%02X:%04X%s", b, g_single[b], g_singleValid[b] ? "" : "!");
        Item(item);
    }
    EndList("single bytes");

    /* a row is one run of digits, 16 units a line */
    for (b = 0; b < 256; ++b) {
        int t;
        if (!g_lead[b]) continue;
        if (g_col) fputs("\"\n", g_out);
        fprintf(g_out, "    \"%02X:", b);
        for (t = TRAIL_FIRST; t <= TRAIL_LAST; ++t) {
            k = b * 256 + t;
            if (t > TRAIL_FIRST && (t - TRAIL_FIRST) % 16 == 0) fputs("\"\n    \"", g_out);
            fprintf(g_out, "%04X", g_pairValid[k] ? g_pair[k] : 0);
        }
        fputc(' ', g_out);
        g_col = 1;
    }
    EndList("double bytes");

    for (u = 0; u < 0x10000; ++u) {
        BYTE rb[2];
        if (u >= 0xD800 && u < 0xE000) continue;
        if (g_encDefault[u]) {
            if (g_revSize[u] == 0) continue;
            sprintf(item, "%04X:-", u);
            Item(item);
            continue;
        }
        rb[0] = (BYTE)(g_revSize[u] == 2 ? g_rev[u] >> 8 : g_rev[u]);
        rb[1] = (BYTE)g_rev[u];
        if (g_revSize[u] == g_encSize[u] && memcmp(rb, g_enc[u], (size_t)g_encSize[u]) == 0) continue;
        {
            char bytes[8];
            BytesText(bytes, g_enc[u], g_encSize[u]);
            sprintf(item, "%04X:%s", u, bytes);
            Item(item);
        }
    }
    EndList("WideCharToMultiByte where it is not the reverse");

    for (u = 0; u < 0x10000; ++u)
        if (g_lower[u] != u) {
            sprintf(item, "%04X:%04X", u, g_lower[u]);
            Item(item);
        }
    EndList("CharLowerBuffA");
    for (u = 0; u < 0x10000; ++u)
        if (g_upper[u] != u) {
            sprintf(item, "%04X:%04X", u, g_upper[u]);
            Item(item);
        }
    EndList("CharUpperBuffA");
    if (fclose(g_out) != 0) Fail("cannot write the file", 0);
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: cptable <out.inc>\n");
        return 2;
    }
    g_cp = GetACP();
    if (!GetCPInfoExA(g_cp, 0, &g_info)) Fail("GetCPInfoExA", g_cp);
    if (g_info.MaxCharSize > 2) Fail("more than two bytes a character", g_info.MaxCharSize);
    CaptureDecoding();
    CaptureEncoding();
    BuildReverse();
    CaptureCase();
    Write(argv[1]);
    printf("cptable: code page %u written to %s\n", g_cp, argv[1]);
    return 0;
}
