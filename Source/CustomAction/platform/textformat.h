// Text formatting for the programs' command lines and trace lines. The C
// library's printf family would do the same, but under mingw-w64 it brings
// the standard-conforming printf with its floating-point conversions (about
// 25 KB in every binary) for formats that are only ever %s, %d, %u and %x.
#pragma once

#include <cstdarg>
#include <string>

#if defined(__GNUC__)
#define CA_FORMAT_CHECK(fmt, first) __attribute__((format(gnu_printf, fmt, first)))
#else
#define CA_FORMAT_CHECK(fmt, first)
#endif

// Formats as printf does for the conversions %s %c %d %i %u %x %X %p and %%,
// each with the flags '-' and '0' and a field width. A length modifier is
// read as l, ll, z or h. Anything else (a precision, '*', floating point)
// is not a conversion this code uses: it is copied to the output as written,
// and nothing is read from the arguments for it.
std::string FormatTextV(const char* pszFormat, va_list args);
std::string FormatText(const char* pszFormat, ...) CA_FORMAT_CHECK(1, 2);

// Where FormatTextTo puts the text, piece by piece, in order: cch bytes at
// p (never zero-terminated). pContext is the caller's own.
using TextSink = void (*)(void* pContext, const char* p, size_t cch);

// The same formatting into a sink instead of a string: nothing is
// allocated, so a caller with a fixed buffer (the trace) never fails here.
void FormatTextTo(TextSink pfnSink, void* pContext, const char* pszFormat, va_list args);

// FormatText written to standard output.
void PrintText(const char* pszFormat, ...) CA_FORMAT_CHECK(1, 2);
