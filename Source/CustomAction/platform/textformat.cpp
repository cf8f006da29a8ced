// A printf subset without floating point; see textformat.h for why.
#include "textformat.h"

#include <cstdint>
#include <cstdio>

namespace {

enum class Length { Int, Long, LongLong, Size, Short };

void Pad(std::string& strOut, size_t cch, char ch) { strOut.append(cch, ch); }

// Appends the digits with the field's width and flags.
void Field(std::string& strOut, const std::string& strBody, size_t cchWidth, bool bLeft, bool bZero,
           bool bNegative) {
    const size_t cchBody = strBody.size() + (bNegative ? 1 : 0);
    const size_t cchPad = cchWidth > cchBody ? cchWidth - cchBody : 0;
    if (bLeft) {
        if (bNegative) strOut += '-';
        strOut += strBody;
        Pad(strOut, cchPad, ' ');
    } else if (bZero) {
        if (bNegative) strOut += '-';
        Pad(strOut, cchPad, '0');
        strOut += strBody;
    } else {
        Pad(strOut, cchPad, ' ');
        if (bNegative) strOut += '-';
        strOut += strBody;
    }
}

std::string Digits(uint64_t value, unsigned base, bool bUpper) {
    const char* pszDigits = bUpper ? "0123456789ABCDEF" : "0123456789abcdef";
    char sz[24];
    size_t i = sizeof(sz);
    do {
        sz[--i] = pszDigits[value % base];
        value /= base;
    } while (value != 0);
    return std::string(sz + i, sizeof(sz) - i);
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

}  // namespace

std::string FormatTextV(const char* pszFormat, va_list argsIn) {
    va_list args;
    va_copy(args, argsIn);
    std::string strOut;
    const char* p = pszFormat;
    while (*p) {
        if (*p != '%') {
            strOut += *p++;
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
            strOut += '%';
            break;
        case 's': {
            const char* psz = va_arg(args, const char*);
            Field(strOut, psz ? psz : "(null)", cchWidth, bLeft, false, false);
            break;
        }
        case 'c':
            Field(strOut, std::string(1, static_cast<char>(va_arg(args, int))), cchWidth, bLeft, false, false);
            break;
        case 'd':
        case 'i': {
            const int64_t value = SignedArg(args, length);
            const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
            Field(strOut, Digits(magnitude, 10, false), cchWidth, bLeft, bZero, value < 0);
            break;
        }
        case 'u':
            Field(strOut, Digits(UnsignedArg(args, length), 10, false), cchWidth, bLeft, bZero, false);
            break;
        case 'x':
        case 'X':
            Field(strOut, Digits(UnsignedArg(args, length), 16, *p == 'X'), cchWidth, bLeft, bZero, false);
            break;
        case 'p':
            Field(strOut, Digits(reinterpret_cast<uintptr_t>(va_arg(args, void*)), 16, true),
                  cchWidth ? cchWidth : sizeof(void*) * 2, bLeft, true, false);
            break;
        default:
            // Not a conversion of this subset: kept as written.
            strOut.append(pszStart, static_cast<size_t>(p - pszStart) + (*p ? 1 : 0));
            break;
        }
        if (*p) ++p;
    }
    va_end(args);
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
