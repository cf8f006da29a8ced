// One character at a time through an ANSI code page: the steps that
// MultiByteToWideChar, WideCharToMultiByte and every narrow call of the
// machine share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/state_system.h"
#include "sim/win32_base.h"

namespace sim {

// The code pages the machine has tables for (1252 and 932). The calls
// below throw std::invalid_argument for any other.
bool HasCodePageTable(UINT codePage);

// The character that starts at s (n > 0 bytes there). `used` is how many
// bytes it takes; `valid` is false when the bytes are no character of the
// code page, and `wide` is then what Windows puts in its place when the
// caller does not ask for MB_ERR_INVALID_CHARS.
struct DecodedChar {
    char16_t wide;
    uint8_t used;
    bool valid;
};
DecodedChar DecodeChar(UINT codePage, const BYTE* s, size_t n);

// The bytes of one UTF-16 unit (bytes: the lead byte in the high half when
// size is 2). size 0: no form at all (the default character goes there).
// bestFit: the bytes are another character's, which the code page's
// best-fit table lends it (WC_NO_BEST_FIT_CHARS refuses them).
struct EncodedChar {
    uint16_t bytes;
    uint8_t size;
    bool bestFit;
};
EncodedChar EncodeChar(UINT codePage, char16_t c);

// The default character of the code page (GetCPInfo's DefaultChar).
BYTE CodePageDefaultChar(UINT codePage);

// The unit CharLowerBuffA (lower) or CharUpperBuffA makes of c.
char16_t MapCaseUnit(UINT codePage, char16_t c, bool lower);

}  // namespace sim

namespace sim {

// Whole strings, character by character. DecodeNarrow puts Windows'
// replacement where bytes are no character and says whether it did;
// EncodeNarrow puts defaultChar where a unit has no form (or only a best-fit
// one the caller refuses) and says whether it did.
std::u16string DecodeNarrow(UINT codePage, const BYTE* s, size_t n, bool& invalid);
std::string EncodeNarrow(UINT codePage, const char16_t* s, size_t n, bool bestFit, const std::string& defaultChar,
                         bool& usedDefault);

}  // namespace sim
