// Narrow strings in the system's ANSI code page: 1252, or a double-byte
// code page such as 932, where a lead byte and the byte after it form one
// character. Every operation here steps character by character, so a
// double-byte character is never folded or split half-way: in 932 a trail
// byte may read as '\' or as 'A'..'Z' and stays what it is.
//
// Case mapping is the code page's own (CharLowerBuffA). A null pointer
// reads as the empty string.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Bytes of the character at p: 2 for a lead byte with a trail byte after
// it, 1 for any other byte (a lead byte right before the end included),
// 0 at the terminating zero.
size_t MbCharLength(const char* p);

// Lower-cases in place / returns a lower-cased copy.
void MbLower(std::string& s);
std::string MbToLower(const char* s);

// Case-sensitive, whole strings: every character equal, both end together.
bool MbEqual(const char* a, const char* b);

// Whole strings, without regard to letter case.
bool MbEqualNoCase(const char* a, const char* b);

// Whole strings, one character at a time: single-byte characters compared
// lower-cased, double-byte characters byte for byte (neither byte of one is
// ever folded, and one never equals a single-byte character). A lead byte
// cut off at the end is compared as it is. For names whose double-byte
// characters must match exactly, such as registry data read into a
// bounded buffer.
bool MbEqualNoCaseDoubleByteExact(std::string_view a, std::string_view b);

// value begins with prefix, without regard to letter case, compared over
// the prefix's length in bytes. A match never ends inside a double-byte
// character of value; a value shorter than the prefix never matches; the
// empty prefix always does.
bool MbStartsWithNoCase(const char* value, const char* prefix);
