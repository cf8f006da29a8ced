// One line of a run's trace: built in a fixed buffer and handed to the
// debugger's channel (OutputDebugStringA), where DebugView, a debugger or
// Wine's +debugstr shows it. Nothing goes to a file or a console from here;
// the programs' trace (trace.h) also hands each line to SetupAPI, which
// writes its application log.
//
// The programs (through trace.h) and lookupqueue share it. The DLL lives in
// the installer's process and links nothing but its own objects, so all of
// this is inline, allocates nothing and cannot throw; and since a trace must
// never change what it traces, a line keeps the caller's last error, and a
// message lookup or an output that fails only leaves the line poorer.
#pragma once

#include <cstddef>

#include "platform/platform.h"

#ifndef CA_PROJECT_VERSION
#error "CA_PROJECT_VERSION: the build passes the project's version (cmake/deliverables.cmake)"
#endif

class CTraceLine {
public:
    // Bytes of a line with its terminating zero. A longer one is cut on a
    // character boundary and ends in kCutMark.
    static constexpr size_t kLineBytes = 512;
    static constexpr char kCutMark[] = "...";

    // Begins the line with "<program> <version>: ".
    explicit CTraceLine(const char* pszProgram) noexcept {
        m_sz[0] = '\0';
        Append(pszProgram);
        Append(" " CA_PROJECT_VERSION ": ");
    }
    CTraceLine(const CTraceLine&) = delete;
    CTraceLine& operator=(const CTraceLine&) = delete;

    // ANSI text in the system's code page, cch bytes of it or up to its
    // zero. A double-byte character goes in whole or not at all; a control
    // character (a line break too) is written as '?', so that a line stays
    // one line whatever a name holds. A null pointer adds nothing.
    void Append(const char* p, size_t cch) noexcept {
        if (!p) return;
        for (size_t i = 0; i < cch && p[i] != '\0';) {
            const BYTE b = static_cast<BYTE>(p[i]);
            if (IsDBCSLeadByte(b) && i + 1 < cch && IsTrailByte(static_cast<BYTE>(p[i + 1]))) {
                if (!Room(2)) return;
                m_sz[m_cch++] = p[i];
                m_sz[m_cch++] = p[i + 1];
                i += 2;
            } else {
                if (!Room(1)) return;
                m_sz[m_cch++] = (b < 0x20 || b == 0x7F || IsDBCSLeadByte(b)) ? '?' : p[i];
                ++i;
            }
        }
        m_sz[m_cch] = '\0';
    }
    void Append(const char* psz) noexcept { Append(psz, static_cast<size_t>(-1)); }

    // UTF-16 text: printable ASCII as it is, every other character as '?',
    // so that the line reads the same in every code page.
    void AppendWide(const WCHAR* psz) noexcept {
        if (!psz) return;
        for (; *psz; ++psz) {
            const char ch = (*psz >= 0x20 && *psz < 0x7F) ? static_cast<char>(*psz) : '?';
            if (!Room(1)) return;
            m_sz[m_cch++] = ch;
        }
        m_sz[m_cch] = '\0';
    }

    // A number in decimal, as wide as a long: 32 bits on Windows, so that
    // the 32-bit DLL needs no 64-bit division from the compiler's library.
    void AppendNumber(long nValue) noexcept {
        unsigned long ulMagnitude = static_cast<unsigned long>(nValue);
        if (nValue < 0) {
            Append("-");
            ulMagnitude = 0 - ulMagnitude;
        }
        char sz[24];
        size_t i = sizeof sz;
        sz[--i] = '\0';
        do {
            sz[--i] = static_cast<char>('0' + ulMagnitude % 10);
            ulMagnitude /= 10;
        } while (ulMagnitude != 0);
        Append(sz + i);
    }

    // A Win32 code in decimal, as the documentation lists them; a code with
    // bits above the low 16 (the Setup API's 0xE000xxxx, an HRESULT) in
    // hexadecimal, as those are listed.
    void AppendError(DWORD dwError) noexcept {
        if (dwError <= 0xFFFF) {
            AppendNumber(static_cast<long>(dwError));
            return;
        }
        char sz[11] = "0x";
        for (int i = 0; i < 8; ++i) sz[2 + i] = "0123456789ABCDEF"[(dwError >> (28 - 4 * i)) & 0xF];
        sz[10] = '\0';
        Append(sz);
    }

    // ": result <n>, error <e>", and for an error other than 0 the system's
    // text for it in brackets, or "(no system text)" when it has none.
    void AppendResult(long nResult, DWORD dwError) noexcept {
        Append(": result ");
        AppendNumber(nResult);
        Append(", error ");
        AppendError(dwError);
        if (dwError == 0) return;
        Append(" (");
        AppendSystemText(dwError);
        Append(")");
    }

    // The system's text for the code, on one line (its line breaks and
    // trailing blanks dropped); "no system text" when it has none.
    void AppendSystemText(DWORD dwError) noexcept {
        const DWORD dwSaved = GetLastError();
        char szText[kLineBytes];
        DWORD cch = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, dwError, 0,
                                   szText, static_cast<DWORD>(sizeof szText), nullptr);
        SetLastError(dwSaved);
        if (cch >= sizeof szText) cch = 0;   // never read past what the call may fill
        for (DWORD i = 0; i < cch; ++i)
            if (szText[i] == '\r' || szText[i] == '\n' || szText[i] == '\t') szText[i] = ' ';
        while (cch > 0 && szText[cch - 1] == ' ') --cch;
        if (cch == 0) {
            Append("no system text");
            return;
        }
        Append(szText, cch);
    }

    // Hands the line to the debugger's channel; the caller's last error is
    // what it was before.
    void Emit() const noexcept {
        const DWORD dwSaved = GetLastError();
        OutputDebugStringA(m_sz);
        SetLastError(dwSaved);
    }

    const char* Text() const noexcept { return m_sz; }
    size_t Length() const noexcept { return m_cch; }

private:
    // A byte that may follow a lead byte in the double-byte code pages;
    // anything lower (a control character, the zero) is no trail byte.
    static bool IsTrailByte(BYTE b) noexcept { return b >= 0x40 && b != 0x7F; }

    // Whether cch more bytes fit before the room kept for the cut mark;
    // when they do not, the line is closed with the mark and takes nothing
    // more.
    bool Room(size_t cch) noexcept {
        if (m_bCut) return false;
        if (m_cch + cch <= kLineBytes - sizeof kCutMark) return true;
        for (size_t i = 0; i < sizeof kCutMark; ++i) m_sz[m_cch + i] = kCutMark[i];   // with its zero
        m_cch += sizeof kCutMark - 1;
        m_bCut = true;
        return false;
    }

    char m_sz[kLineBytes];
    size_t m_cch = 0;
    bool m_bCut = false;
};
