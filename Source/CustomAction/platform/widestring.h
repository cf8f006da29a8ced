// UTF-16 text, for the names the programs hand back to the system as the
// system gave them (platform/folderlist.h). The programs' own text stays
// narrow (ANSI, in the system's code page); a narrow path becomes UTF-16
// once, strictly, and a UTF-16 name becomes narrow only to be read (a
// trace line), never to be used as a name again.
#pragma once

#include <string>

#include "platform/platform.h"

// WCHAR is wchar_t on Windows and char16_t on the simulated machine;
// literals are CA_W("..."). The traits are the standard ones under a name
// of their own: the C++ library ships std::wstring compiled whole (34 KB
// that the linker cannot take apart), while this string is compiled here,
// only the members the programs use.
struct WideCharTraits : std::char_traits<WCHAR> {};
using WideString = std::basic_string<WCHAR, WideCharTraits>;

// The narrow text in the ANSI code page as UTF-16. false, with
// ERROR_NO_UNICODE_TRANSLATION or the call's own error, when a byte
// sequence is no character of the code page (MB_ERR_INVALID_CHARS): a
// path that does not convert exactly is not taken at all. strWide is
// emptied then.
bool WidenStrict(const char* psz, WideString& strWide);

// The text as the ANSI code page shows it, for a trace line only: a
// character the code page lacks comes out best-fitted or as '?', so the
// result is no name. Keeps the last error; empty when the conversion fails.
std::string NarrowForTrace(const WideString& strWide);

// Whole strings, or the first over the second's length, unit by unit
// without regard to letter case, as the file system compares names.
bool WideEqualNoCase(const WideString& a, const WideString& b);
bool WideStartsWithNoCase(const WideString& strValue, const WideString& strPrefix);
