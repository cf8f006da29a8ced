// Code pages 1252 and 932, one character at a time, from the conversions
// captured on a real Win32 (sim/data/cp*.inc, written by
// tests/wine/tools/cptable.c): what every narrow call of the machine
// converts with, best fit and default character included.
#include "codepage.h"

#include <cstring>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

namespace {

// A data file as it is written: the code page's facts, then lists of hex
// items (the file's header says which).
struct CodePageText {
    UINT codePage;
    BYTE defaultChar;
    char16_t unicodeDefaultChar;
    const char* leadBytes;
    const char* singleBytes;
    const char* doubleBytes;
    const char* encoding;
    const char* lower;
    const char* upper;
};

const CodePageText kTexts[] = {
    {
#include "../data/cp1252.inc"
    },
    {
#include "../data/cp932.inc"
    },
};

constexpr int kTrailFirst = 0x40;
constexpr int kTrailLast = 0xFC;

// The tables the conversions look up, built from a text once.
struct Table {
    UINT codePage = 0;
    BYTE defaultChar = '?';
    char16_t unicodeDefaultChar = u'?';
    bool lead[256] = {};
    char16_t single[256] = {};      // what a byte alone gives (without MB_ERR_INVALID_CHARS)
    bool singleValid[256] = {};
    std::vector<char16_t> pair;     // lead * 256 + trail; 0: no character
    std::vector<uint16_t> encBytes; // per UTF-16 unit
    std::vector<uint8_t> encSize;   // 0: no form
    std::vector<bool> encBestFit;
    std::vector<char16_t> lower, upper;
};

[[noreturn]] void BadData(const Table& t, const std::string& what) {
    throw std::logic_error("code page " + std::to_string(t.codePage) + " data: " + what);
}

std::vector<std::string> Items(const char* text) {
    std::vector<std::string> items;
    std::string cur;
    for (const char* p = text;; ++p) {
        if (*p == ' ' || *p == '\0') {
            if (!cur.empty()) items.push_back(cur);
            cur.clear();
            if (*p == '\0') break;
        } else {
            cur.push_back(*p);
        }
    }
    return items;
}

unsigned ParseHex(const Table& t, const std::string& s, size_t pos, size_t len) {
    if (pos + len > s.size()) BadData(t, "short item " + s);
    unsigned v = 0;
    for (size_t i = pos; i < pos + len; ++i) {
        const char c = s[i];
        v <<= 4;
        if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
        else BadData(t, "not hex: " + s);
    }
    return v;
}

// The unit the bytes give without MB_ERR_INVALID_CHARS (size 1 or 2).
char16_t UnitOf(const Table& t, uint16_t bytes, uint8_t size) {
    if (size == 1) return t.single[bytes & 0xFF];
    const char16_t u = t.pair[bytes];
    return u ? u : t.unicodeDefaultChar;
}

std::unique_ptr<Table> Build(const CodePageText& text) {
    auto t = std::make_unique<Table>();
    t->codePage = text.codePage;
    t->defaultChar = text.defaultChar;
    t->unicodeDefaultChar = text.unicodeDefaultChar;
    for (const auto& r : Items(text.leadBytes)) {
        if (r.size() != 5 || r[2] != '-') BadData(*t, "lead range " + r);
        for (unsigned b = ParseHex(*t, r, 0, 2); b <= ParseHex(*t, r, 3, 2); ++b) t->lead[b] = true;
    }
    for (int b = 0; b < 256; ++b) {
        t->single[b] = t->lead[b] ? t->unicodeDefaultChar : static_cast<char16_t>(b);
        t->singleValid[b] = !t->lead[b];
    }
    for (const auto& s : Items(text.singleBytes)) {
        if (s.size() < 7 || s[2] != ':') BadData(*t, "single byte " + s);
        const unsigned b = ParseHex(*t, s, 0, 2);
        t->single[b] = static_cast<char16_t>(ParseHex(*t, s, 3, 4));
        t->singleValid[b] = s.size() == 7;
    }
    t->pair.assign(65536, 0);
    for (const auto& row : Items(text.doubleBytes)) {
        if (row.size() != 3 + 4 * (kTrailLast - kTrailFirst + 1) || row[2] != ':') BadData(*t, "row " + row.substr(0, 3));
        const unsigned lead = ParseHex(*t, row, 0, 2);
        for (int trail = kTrailFirst; trail <= kTrailLast; ++trail)
            t->pair[lead * 256 + trail] = static_cast<char16_t>(ParseHex(*t, row, 3 + 4 * (trail - kTrailFirst), 4));
    }

    // WideCharToMultiByte: the reverse of the decoding (the last sequence
    // that gives a unit, single bytes first), then what Windows gives
    // otherwise, best fit among it.
    t->encBytes.assign(65536, 0);
    t->encSize.assign(65536, 0);
    t->encBestFit.assign(65536, false);
    for (int b = 0; b < 256; ++b) {
        if (t->lead[b]) continue;
        t->encBytes[t->single[b]] = static_cast<uint16_t>(b);
        t->encSize[t->single[b]] = 1;
    }
    for (int k = 0; k < 65536; ++k) {
        if (!t->lead[k >> 8] || !t->pair[k]) continue;
        t->encBytes[t->pair[k]] = static_cast<uint16_t>(k);
        t->encSize[t->pair[k]] = 2;
    }
    for (const auto& e : Items(text.encoding)) {
        if (e.size() < 6 || e[4] != ':') BadData(*t, "encoding " + e);
        const unsigned u = ParseHex(*t, e, 0, 4);
        const std::string bytes = e.substr(5);
        if (bytes == "-") {
            t->encSize[u] = 0;
        } else if (bytes.size() == 2 || bytes.size() == 4) {
            t->encBytes[u] = static_cast<uint16_t>(ParseHex(*t, bytes, 0, bytes.size()));
            t->encSize[u] = static_cast<uint8_t>(bytes.size() / 2);
        } else {
            BadData(*t, "encoding " + e);
        }
    }
    // Best fit: bytes that convert back to another unit.
    for (int u = 0; u < 65536; ++u)
        if (t->encSize[u]) t->encBestFit[u] = UnitOf(*t, t->encBytes[u], t->encSize[u]) != u;

    // Every unit maps to itself but for the pairs the text lists.
    t->lower.resize(65536);
    std::iota(t->lower.begin(), t->lower.end(), char16_t{0});
    t->upper = t->lower;
    for (auto* cs : {&t->lower, &t->upper})
        for (const auto& p : Items(cs == &t->lower ? text.lower : text.upper)) {
            if (p.size() != 9 || p[4] != ':') BadData(*t, "case " + p);
            (*cs)[ParseHex(*t, p, 0, 4)] = static_cast<char16_t>(ParseHex(*t, p, 5, 4));
        }
    return t;
}

const Table* Find(UINT cp) {
    static const std::vector<std::unique_ptr<Table>> tables = [] {
        std::vector<std::unique_ptr<Table>> v;
        for (const auto& text : kTexts) v.push_back(Build(text));
        return v;
    }();
    for (const auto& t : tables)
        if (t->codePage == cp) return t.get();
    return nullptr;
}

const Table& Get(UINT cp) {
    const Table* t = Find(cp);
    if (!t) throw std::invalid_argument("the machine has no table for code page " + std::to_string(cp));
    return *t;
}

}  // namespace

bool HasCodePageTable(UINT cp) { return Find(cp) != nullptr; }

BYTE CodePageDefaultChar(UINT cp) { return Get(cp).defaultChar; }

bool IsLeadByteInCodePage(BYTE b, UINT cp) {
    const Table* t = Find(cp);
    return t && t->lead[b];
}

DecodedChar DecodeChar(UINT cp, const BYTE* s, size_t n) {
    const Table& t = Get(cp);
    const BYTE b = s[0];
    if (!t.lead[b]) return {t.single[b], 1, t.singleValid[b]};
    // A lead byte at the end, or before a zero, is no character by itself;
    // the zero stays a character of its own.
    if (n < 2 || s[1] == 0) return {t.unicodeDefaultChar, 1, false};
    const char16_t u = t.pair[b * 256 + s[1]];
    return {u ? u : t.unicodeDefaultChar, 2, u != 0};
}

EncodedChar EncodeChar(UINT cp, char16_t c) {
    const Table& t = Get(cp);
    return {t.encBytes[c], t.encSize[c], t.encBestFit[c]};
}

char16_t MapCaseUnit(UINT cp, char16_t c, bool lower) {
    const Table& t = Get(cp);
    return lower ? t.lower[c] : t.upper[c];
}

std::u16string DecodeNarrow(UINT cp, const BYTE* s, size_t n, bool& invalid) {
    std::u16string out;
    invalid = false;
    for (size_t i = 0; i < n;) {
        const DecodedChar d = DecodeChar(cp, s + i, n - i);
        out.push_back(d.wide);
        invalid = invalid || !d.valid;
        i += d.used;
    }
    return out;
}

std::string EncodeNarrow(UINT cp, const char16_t* s, size_t n, bool bestFit, const std::string& defaultChar,
                         bool& usedDefault) {
    std::string out;
    usedDefault = false;
    for (size_t i = 0; i < n; ++i) {
        const EncodedChar e = EncodeChar(cp, s[i]);
        if (e.size == 0 || (e.bestFit && !bestFit)) {
            out += defaultChar;
            usedDefault = true;
        } else if (e.size == 2) {
            out.push_back(static_cast<char>(e.bytes >> 8));
            out.push_back(static_cast<char>(e.bytes & 0xFF));
        } else {
            out.push_back(static_cast<char>(e.bytes));
        }
    }
    return out;
}

}  // namespace sim
