// A printf subset without floating point; see textformat.h for why. The
// formatting itself allocates nothing: each piece goes to a sink, which a
// string or a fixed buffer takes.
#include "textformat.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

enum class Length { Int, Long, LongLong, Size, Short };

// The sink with its context, and the few ways a conversion writes to it.
struct Output {
    TextSink pfnSink;
    void* pContext;

    void Put(const char* p, size_t cch) const {
        if (cch != 0) pfnSink(pContext, p, cch);
    }
    void Put(char ch) const { pfnSink(pContext, &ch, 1); }
    void Pad(size_t cch, char ch) const {
        char szPad[16];
        std::memset(szPad, ch, sizeof szPad);
        for (; cch > sizeof szPad; cch -= sizeof szPad) Put(szPad, sizeof szPad);
        Put(szPad, cch);
    }
};

// Writes the body with the field's width and flags.
void Field(const Output& out, const char* pBody, size_t cchBody, size_t cchWidth, bool bLeft, bool bZero,
           bool bNegative) {
    const size_t cchAll = cchBody + (bNegative ? 1 : 0);
    const size_t cchPad = cchWidth > cchAll ? cchWidth - cchAll : 0;
    if (bLeft) {
        if (bNegative) out.Put('-');
        out.Put(pBody, cchBody);
        out.Pad(cchPad, ' ');
    } else if (bZero) {
        if (bNegative) out.Put('-');
        out.Pad(cchPad, '0');
        out.Put(pBody, cchBody);
    } else {
        out.Pad(cchPad, ' ');
        if (bNegative) out.Put('-');
        out.Put(pBody, cchBody);
    }
}

// The digits of value, written at the end of sz; returns where they begin.
const char* Digits(uint64_t value, unsigned base, bool bUpper, char (&sz)[24]) {
    const char* pszDigits = bUpper ? "0123456789ABCDEF" : "0123456789abcdef";
    size_t i = sizeof(sz);
    do {
        sz[--i] = pszDigits[value % base];
        value /= base;
    } while (value != 0);
    return sz + i;
}

void Number(const Output& out, uint64_t value, unsigned base, bool bUpper, size_t cchWidth, bool bLeft, bool bZero,
            bool bNegative) {
    char sz[24];
    const char* p = Digits(value, base, bUpper, sz);
    Field(out, p, static_cast<size_t>(sz + sizeof(sz) - p), cchWidth, bLeft, bZero, bNegative);
}

int64_t SignedArg(va_list& args, Length length) {
    switch (length) {
    case Length::Long: return va_arg(args, long);
    case Length::LongLong: return va_arg(args, long long);
    case Length::Size: return static_cast<int64_t>(va_arg(args, size_t));
    case Length::Short: return static_cast<short>(va_arg(args, int));
    default: return va_arg(args, int);
    }
}

uint64_t UnsignedArg(va_list& args, Length length) {
    switch (length) {
    case Length::Long: return va_arg(args, unsigned long);
    case Length::LongLong: return va_arg(args, unsigned long long);
    case Length::Size: return va_arg(args, size_t);
    case Length::Short: return static_cast<unsigned short>(va_arg(args, unsigned));
    default: return va_arg(args, unsigned);
    }
}

void AppendToString(void* pContext, const char* p, size_t cch) { static_cast<std::string*>(pContext)->append(p, cch); }

}  // namespace

void FormatTextTo(TextSink pfnSink, void* pContext, const char* pszFormat, va_list argsIn) {
    const Output out{pfnSink, pContext};
    va_list args;
    va_copy(args, argsIn);
    const char* p = pszFormat ? pszFormat : "";
    while (*p) {
        if (*p != '%') {
            const char* pszText = p;
            while (*p && *p != '%') ++p;
            out.Put(pszText, static_cast<size_t>(p - pszText));
            continue;
        }
        const char* pszStart = p++;
        bool bLeft = false, bZero = false;
        for (;; ++p) {
            if (*p == '-') bLeft = true;
            else if (*p == '0') bZero = true;
            else break;
        }
        size_t cchWidth = 0;
        while (*p >= '0' && *p <= '9') cchWidth = cchWidth * 10 + static_cast<size_t>(*p++ - '0');
        Length length = Length::Int;
        if (*p == 'l') {
            ++p;
            length = Length::Long;
            if (*p == 'l') {
                ++p;
                length = Length::LongLong;
            }
        } else if (*p == 'z') {
            ++p;
            length = Length::Size;
        } else if (*p == 'h') {
            ++p;
            length = Length::Short;
        }
        switch (*p) {
        case '%':
            out.Put('%');
            break;
        case 's': {
            const char* psz = va_arg(args, const char*);
            if (!psz) psz = "(null)";
            Field(out, psz, std::strlen(psz), cchWidth, bLeft, false, false);
            break;
        }
        case 'c': {
            const char ch = static_cast<char>(va_arg(args, int));
            Field(out, &ch, 1, cchWidth, bLeft, false, false);
            break;
        }
        case 'd':
        case 'i': {
            const int64_t value = SignedArg(args, length);
            const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
            Number(out, magnitude, 10, false, cchWidth, bLeft, bZero, value < 0);
            break;
        }
        case 'u':
            Number(out, UnsignedArg(args, length), 10, false, cchWidth, bLeft, bZero, false);
            break;
        case 'x':
        case 'X':
            Number(out, UnsignedArg(args, length), 16, *p == 'X', cchWidth, bLeft, bZero, false);
            break;
        case 'p':
            Number(out, reinterpret_cast<uintptr_t>(va_arg(args, void*)), 16, true,
                   cchWidth ? cchWidth : sizeof(void*) * 2, bLeft, true, false);
            break;
        default:
            // Not a conversion of this subset: kept as written.
            out.Put(pszStart, static_cast<size_t>(p - pszStart) + (*p ? 1 : 0));
            break;
        }
        if (*p) ++p;
    }
    va_end(args);
}

std::string FormatTextV(const char* pszFormat, va_list args) {
    std::string strOut;
    FormatTextTo(AppendToString, &strOut, pszFormat, args);
    return strOut;
}

std::string FormatText(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    std::string strText = FormatTextV(pszFormat, args);
    va_end(args);
    return strText;
}

void PrintText(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    const std::string strText = FormatTextV(pszFormat, args);
    va_end(args);
    (void)std::fwrite(strText.data(), 1, strText.size(), stdout);
}
