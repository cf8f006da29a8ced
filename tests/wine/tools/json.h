/* JSON in and out for the suite's helpers that run inside Wine (winetool,
 * calaunch, the stand-ins): the suite reads what they answer with Python's
 * json.loads, and hands winetool what it seeds as a JSON file.
 *
 * Out: a growing buffer, written in one piece once the answer is whole, so a
 * helper that fails half-way answers nothing rather than half a document.
 * Strings are written from UTF-16, as the wide calls return them, to UTF-8:
 * '"' and '\' escaped, every control character as \u00XX, and a surrogate
 * without its partner as its own \uXXXX escape (json.loads gives it back as
 * that one code unit), so no name or string loses a unit on the way.
 *
 * In: a small reader for the documents the suite writes: objects, arrays,
 * strings (UTF-8 or \u escapes, surrogate pairs too), whole non-negative
 * numbers, true, false and null. Anything else is refused with the offset
 * it was found at.
 *
 * One header, included once by each helper: every function is static, and
 * a helper that needs only the writer leaves the reader unused (JSON_FN says
 * so to the compiler).
 */
#ifndef CA_WINE_JSON_H
#define CA_WINE_JSON_H

#include <windows.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#define JSON_FN static __attribute__((unused))

/* ---- out ---------------------------------------------------------------- */

static char* g_jsonOut;
static size_t g_jsonLen, g_jsonCap;

JSON_FN void JsonOutOfMemory(void)
{
    fprintf(stderr, "json: out of memory\n");
    exit(1);
}

JSON_FN void JPut(const char* s, size_t n)
{
    if (g_jsonLen + n + 1 > g_jsonCap) {
        size_t cap = g_jsonCap ? g_jsonCap : 4096;
        char* p;
        while (g_jsonLen + n + 1 > cap)
            cap *= 2;
        p = (char*)realloc(g_jsonOut, cap);
        if (!p)
            JsonOutOfMemory();
        g_jsonOut = p;
        g_jsonCap = cap;
    }
    memcpy(g_jsonOut + g_jsonLen, s, n);
    g_jsonLen += n;
    g_jsonOut[g_jsonLen] = '\0';
}

JSON_FN void JPutS(const char* s) { JPut(s, strlen(s)); }

JSON_FN void JPutF(const char* fmt, ...)
{
    char buf[256];
    va_list ap;
    int n;
    va_start(ap, fmt);
    n = vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    /* Only numbers and fixed words go through here. */
    if (n < 0 || (size_t)n >= sizeof(buf)) {
        fprintf(stderr, "json: a formatted piece longer than %u bytes\n", (unsigned)sizeof(buf));
        exit(1);
    }
    JPut(buf, (size_t)n);
}

/* n UTF-16 units as one JSON string. */
JSON_FN void JPutWideN(const WCHAR* w, size_t n)
{
    size_t i;
    JPut("\"", 1);
    for (i = 0; i < n; ++i) {
        unsigned long c = w[i];
        char b[8];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unsigned long)(w[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            /* A lone half of a pair has no UTF-8 form: its escape keeps it. */
            snprintf(b, sizeof(b), "\\u%04lx", c);
            JPut(b, 6);
            continue;
        }
        if (c == '"' || c == '\\') {
            b[0] = '\\';
            b[1] = (char)c;
            JPut(b, 2);
        } else if (c < 0x20) {
            snprintf(b, sizeof(b), "\\u%04lx", c);
            JPut(b, 6);
        } else if (c < 0x80) {
            b[0] = (char)c;
            JPut(b, 1);
        } else if (c < 0x800) {
            b[0] = (char)(0xC0 | (c >> 6));
            b[1] = (char)(0x80 | (c & 0x3F));
            JPut(b, 2);
        } else if (c < 0x10000) {
            b[0] = (char)(0xE0 | (c >> 12));
            b[1] = (char)(0x80 | ((c >> 6) & 0x3F));
            b[2] = (char)(0x80 | (c & 0x3F));
            JPut(b, 3);
        } else {
            b[0] = (char)(0xF0 | (c >> 18));
            b[1] = (char)(0x80 | ((c >> 12) & 0x3F));
            b[2] = (char)(0x80 | ((c >> 6) & 0x3F));
            b[3] = (char)(0x80 | (c & 0x3F));
            JPut(b, 4);
        }
    }
    JPut("\"", 1);
}

/* A zero-terminated wide string; NULL is JSON's null. */
JSON_FN void JPutWide(const WCHAR* w)
{
    if (w)
        JPutWideN(w, wcslen(w));
    else
        JPutS("null");
}

/* Bytes as one string of lower-case hex digits. */
JSON_FN void JPutHex(const BYTE* p, DWORD cb)
{
    static const char digits[] = "0123456789abcdef";
    DWORD i;
    JPut("\"", 1);
    for (i = 0; i < cb; ++i) {
        char b[2];
        b[0] = digits[p[i] >> 4];
        b[1] = digits[p[i] & 15];
        JPut(b, 2);
    }
    JPut("\"", 1);
}

/* The answer, in one write, with its closing newline. */
JSON_FN int JFlush(FILE* f)
{
    JPut("\n", 1);
    if (fwrite(g_jsonOut, 1, g_jsonLen, f) != g_jsonLen || fflush(f) != 0)
        return 0;
    g_jsonLen = 0;
    return 1;
}

/* ---- in ----------------------------------------------------------------- */

enum { J_NULL, J_BOOL, J_NUMBER, J_STRING, J_ARRAY, J_OBJECT };

typedef struct JNode {
    int kind;
    unsigned long long number;   /* J_NUMBER; J_BOOL: 0 or 1 */
    WCHAR* str;                  /* J_STRING, zero-terminated */
    size_t len;                  /* J_STRING: units; J_ARRAY, J_OBJECT: members */
    WCHAR** keys;                /* J_OBJECT */
    struct JNode** items;        /* J_ARRAY, J_OBJECT */
} JNode;

typedef struct {
    const unsigned char* p;
    const unsigned char* begin;
    const unsigned char* end;
    const char* error;
} JReader;

JSON_FN void* JAlloc(size_t n)
{
    void* p = calloc(1, n ? n : 1);
    if (!p)
        JsonOutOfMemory();
    return p;
}

JSON_FN void JSkip(JReader* r)
{
    while (r->p < r->end && (*r->p == ' ' || *r->p == '\t' || *r->p == '\r' || *r->p == '\n'))
        ++r->p;
}

JSON_FN JNode* JFail(JReader* r, const char* what)
{
    if (!r->error)
        r->error = what;
    return NULL;
}

JSON_FN int JHex4(JReader* r, unsigned* out)
{
    unsigned v = 0;
    int i;
    if (r->end - r->p < 4)
        return 0;
    for (i = 0; i < 4; ++i) {
        unsigned char c = r->p[i];
        v <<= 4;
        if (c >= '0' && c <= '9') v |= (unsigned)(c - '0');
        else if (c >= 'a' && c <= 'f') v |= (unsigned)(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') v |= (unsigned)(c - 'A' + 10);
        else return 0;
    }
    r->p += 4;
    *out = v;
    return 1;
}

/* Appends one code point as UTF-16. */
JSON_FN void JAppend(WCHAR* out, size_t* n, unsigned long c)
{
    if (c >= 0x10000) {
        c -= 0x10000;
        out[(*n)++] = (WCHAR)(0xD800 + (c >> 10));
        out[(*n)++] = (WCHAR)(0xDC00 + (c & 0x3FF));
    } else {
        out[(*n)++] = (WCHAR)c;
    }
}

/* One UTF-8 sequence, strictly (no overlong forms, no encoded surrogates). */
JSON_FN int JUtf8(JReader* r, unsigned long* out)
{
    unsigned char c = *r->p;
    unsigned long v, min;
    int more, i;
    if (c >= 0xC2 && c <= 0xDF) { more = 1; v = c & 0x1F; min = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { more = 2; v = c & 0x0F; min = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { more = 3; v = c & 0x07; min = 0x10000; }
    else return 0;
    if (r->end - r->p < more + 1)
        return 0;
    for (i = 1; i <= more; ++i) {
        if ((r->p[i] & 0xC0) != 0x80)
            return 0;
        v = (v << 6) | (r->p[i] & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return 0;
    r->p += more + 1;
    *out = v;
    return 1;
}

JSON_FN JNode* JString(JReader* r)
{
    /* Never more units than bytes: a unit takes at least one byte. */
    const unsigned char* start = ++r->p;
    size_t n = 0;
    WCHAR* out = (WCHAR*)JAlloc(((size_t)(r->end - start) + 1) * sizeof(WCHAR));
    JNode* node;
    for (;;) {
        unsigned char c;
        if (r->p >= r->end) {
            free(out);
            return JFail(r, "a string without its closing quote");
        }
        c = *r->p;
        if (c == '"') {
            ++r->p;
            break;
        }
        if (c < 0x20) {
            free(out);
            return JFail(r, "a control character inside a string");
        }
        if (c == '\\') {
            unsigned u;
            ++r->p;
            if (r->p >= r->end) {
                free(out);
                return JFail(r, "a string ending in a backslash");
            }
            c = *r->p++;
            switch (c) {
            case '"': case '\\': case '/': out[n++] = c; break;
            case 'b': out[n++] = 8; break;
            case 'f': out[n++] = 12; break;
            case 'n': out[n++] = 10; break;
            case 'r': out[n++] = 13; break;
            case 't': out[n++] = 9; break;
            case 'u':
                if (!JHex4(r, &u)) {
                    free(out);
                    return JFail(r, "a \\u escape without four hex digits");
                }
                /* Each unit as written: a pair stays a pair, a lone half a lone half. */
                out[n++] = (WCHAR)u;
                break;
            default:
                free(out);
                return JFail(r, "an unknown escape in a string");
            }
        } else if (c < 0x80) {
            out[n++] = c;
            ++r->p;
        } else {
            unsigned long cp;
            if (!JUtf8(r, &cp)) {
                free(out);
                return JFail(r, "a string that is not UTF-8");
            }
            JAppend(out, &n, cp);
        }
    }
    out[n] = 0;
    node = (JNode*)JAlloc(sizeof(JNode));
    node->kind = J_STRING;
    node->str = out;
    node->len = n;
    return node;
}

JSON_FN JNode* JValue(JReader* r, int depth);

JSON_FN JNode* JMembers(JReader* r, int depth, int object)
{
    JNode* node = (JNode*)JAlloc(sizeof(JNode));
    size_t cap = 0;
    char close = object ? '}' : ']';
    node->kind = object ? J_OBJECT : J_ARRAY;
    ++r->p;
    JSkip(r);
    if (r->p < r->end && *r->p == close) {
        ++r->p;
        return node;
    }
    for (;;) {
        JNode* key = NULL;
        JNode* value;
        JSkip(r);
        if (object) {
            if (r->p >= r->end || *r->p != '"')
                return JFail(r, "an object member without a quoted name");
            key = JString(r);
            if (!key)
                return NULL;
            JSkip(r);
            if (r->p >= r->end || *r->p != ':')
                return JFail(r, "an object member without ':'");
            ++r->p;
        }
        value = JValue(r, depth + 1);
        if (!value)
            return NULL;
        if (node->len == cap) {
            cap = cap ? cap * 2 : 8;
            node->items = (JNode**)realloc(node->items, cap * sizeof(JNode*));
            node->keys = (WCHAR**)realloc(node->keys, cap * sizeof(WCHAR*));
            if (!node->items || !node->keys)
                JsonOutOfMemory();
        }
        node->items[node->len] = value;
        node->keys[node->len] = key ? key->str : NULL;
        ++node->len;
        JSkip(r);
        if (r->p < r->end && *r->p == ',') {
            ++r->p;
            continue;
        }
        if (r->p < r->end && *r->p == close) {
            ++r->p;
            return node;
        }
        return JFail(r, object ? "an object without ',' or '}'" : "an array without ',' or ']'");
    }
}

JSON_FN int JWord(JReader* r, const char* word)
{
    size_t n = strlen(word);
    if ((size_t)(r->end - r->p) < n || memcmp(r->p, word, n) != 0)
        return 0;
    r->p += n;
    return 1;
}

JSON_FN JNode* JValue(JReader* r, int depth)
{
    JNode* node;
    if (depth > 64)
        return JFail(r, "nested more than 64 deep");
    JSkip(r);
    if (r->p >= r->end)
        return JFail(r, "the document ends where a value was expected");
    if (*r->p == '"')
        return JString(r);
    if (*r->p == '{' || *r->p == '[')
        return JMembers(r, depth, *r->p == '{');
    node = (JNode*)JAlloc(sizeof(JNode));
    if (JWord(r, "true")) { node->kind = J_BOOL; node->number = 1; return node; }
    if (JWord(r, "false")) { node->kind = J_BOOL; return node; }
    if (JWord(r, "null")) { node->kind = J_NULL; return node; }
    if (*r->p >= '0' && *r->p <= '9') {
        unsigned long long v = 0;
        if (*r->p == '0' && r->end - r->p > 1 && r->p[1] >= '0' && r->p[1] <= '9')
            return JFail(r, "a number with a leading zero");
        while (r->p < r->end && *r->p >= '0' && *r->p <= '9') {
            unsigned d = (unsigned)(*r->p - '0');
            if (v > (~0ULL - d) / 10)
                return JFail(r, "a number beyond 64 bits");
            v = v * 10 + d;
            ++r->p;
        }
        if (r->p < r->end && (*r->p == '.' || *r->p == 'e' || *r->p == 'E'))
            return JFail(r, "a number that is not whole");
        node->kind = J_NUMBER;
        node->number = v;
        return node;
    }
    return JFail(r, "an unexpected character (only whole non-negative numbers are read)");
}

/* The whole document, or NULL with *pError and *pOffset saying why. */
JSON_FN JNode* JParse(const unsigned char* data, size_t n, const char** pError, size_t* pOffset)
{
    JReader r;
    JNode* root;
    r.p = r.begin = data;
    r.end = data + n;
    r.error = NULL;
    root = JValue(&r, 0);
    if (root) {
        JSkip(&r);
        if (r.p != r.end)
            root = JFail(&r, "more after the document");
    }
    *pError = r.error;
    *pOffset = (size_t)(r.p - r.begin);
    return root;
}

/* An object's member by name, or NULL. */
JSON_FN JNode* JGet(const JNode* object, const WCHAR* name)
{
    size_t i;
    if (!object || object->kind != J_OBJECT)
        return NULL;
    for (i = 0; i < object->len; ++i)
        if (wcscmp(object->keys[i], name) == 0)
            return object->items[i];
    return NULL;
}

/* An object's string member, or NULL when it is missing or no string. */
JSON_FN const WCHAR* JGetString(const JNode* object, const WCHAR* name)
{
    JNode* v = JGet(object, name);
    return v && v->kind == J_STRING ? v->str : NULL;
}

#endif
