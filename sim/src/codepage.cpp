// Code pages 1252 and 932, one character at a time.
#include "codepage.h"

namespace sim {

namespace {

// Code page 1252, bytes 0x80..0x9F; the rest is Latin-1.
const char16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

struct Dbcs { uint16_t bytes; char16_t wide; };
const Dbcs k932[] = {
    {0x82A0, 0x3042}, {0x8341, 0x30A2}, {0x835C, 0x30BD}, {0x8360, 0x30BF},
    {0x945C, 0x80FD}, {0x955C, 0x8868}, {0x8260, 0xFF21}, {0x8281, 0xFF41},
};

bool IsLead932(BYTE b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace

bool HasCodePageTable(UINT cp) { return cp == 1252 || cp == 932; }

BYTE CodePageDefaultChar(UINT) { return '?'; }

DecodedChar DecodeChar(UINT cp, const BYTE* s, size_t n) {
    const BYTE b = s[0];
    if (b < 0x80) return {b, 1, true};
    if (cp == 1252) return {b < 0xA0 ? k1252High[b - 0x80] : static_cast<char16_t>(b), 1, true};
    if (b >= 0xA1 && b <= 0xDF) return {static_cast<char16_t>(0xFF61 + (b - 0xA1)), 1, true};
    if (IsLead932(b) && n > 1) {
        const uint16_t pair = static_cast<uint16_t>((b << 8) | s[1]);
        for (const auto& d : k932)
            if (d.bytes == pair) return {d.wide, 2, true};
        return {u'\x30FB', 2, false};
    }
    return {u'?', 1, false};
}

EncodedChar EncodeChar(UINT cp, char16_t c) {
    if (c < 0x80) return {c, 1, false};
    if (cp == 1252) {
        if (c >= 0xA0 && c <= 0xFF) return {c, 1, false};
        for (int k = 0; k < 32; ++k)
            if (k1252High[k] == c) return {static_cast<uint16_t>(0x80 + k), 1, false};
        return {0, 0, false};
    }
    if (c >= 0xFF61 && c <= 0xFF9F) return {static_cast<uint16_t>(0xA1 + (c - 0xFF61)), 1, false};
    for (const auto& d : k932)
        if (d.wide == c) return {d.bytes, 2, false};
    return {0, 0, false};
}

}  // namespace sim
