// WOW64 file-system redirection of the system folder, for the file calls.
// Not modelled: <windows>\lastgood\system32 and <windows>\regedit.exe,
// which the redirector also moves, and the start of a program that needs
// elevation (Windows then runs the 64-bit one without redirection).
#include "wow64fs.h"

#include "api.h"

namespace sim {

namespace {

// Below System32, the folders that 32-bit and 64-bit programs share: the
// catalogs, the driver store, drivers\etc, the logs and the spooler's.
bool IsShared(const std::vector<std::u16string>& parts, size_t i) {
    if (i >= parts.size()) return false;
    for (const char16_t* name : {u"catroot", u"catroot2", u"driverstore", u"logfiles", u"spool"})
        if (EqualNoCase(parts[i], name)) return true;
    return EqualNoCase(parts[i], u"drivers") && i + 1 < parts.size() && EqualNoCase(parts[i + 1], u"etc");
}

// The names of the Windows folder below C:\; empty when it is elsewhere.
std::vector<std::u16string> WindowsFolderNames(const std::string& windowsDirectory) {
    std::vector<std::u16string> names;
    const std::u16string dir = Utf8ToWide(windowsDirectory);
    if (dir.size() < 3 || (dir[0] != u'C' && dir[0] != u'c') || dir[1] != u':' || dir[2] != u'\\') return names;
    std::u16string cur;
    for (size_t i = 3; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == u'\\') {
            if (!cur.empty()) names.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(dir[i]);
        }
    }
    return names;
}

}  // namespace

void RedirectSystemFolder(std::vector<std::u16string>& parts) {
    const Machine& m = Current();
    if (!(m.system.process32Bit && m.system.windows64Bit)) return;
    const std::vector<std::u16string> windows = WindowsFolderNames(m.system.windowsDirectory);
    const size_t k = windows.size();
    if (k == 0 || parts.size() <= k) return;
    for (size_t i = 0; i < k; ++i)
        if (!EqualNoCase(parts[i], windows[i])) return;
    if (EqualNoCase(parts[k], u"System32")) {
        if (!m.process.FsRedirectionDisabled() && !IsShared(parts, k + 1)) parts[k] = u"SysWOW64";
    } else if (EqualNoCase(parts[k], u"Sysnative")) {
        // The alias names the real folder whether or not the thread has
        // turned redirection off (Wine 8 answers so too).
        parts[k] = u"System32";
    }
}

}  // namespace sim
