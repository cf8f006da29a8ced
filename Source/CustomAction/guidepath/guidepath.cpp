// guidepath key before after
//
// Writes "HelpPath" = before + language folder + after under
// HKLM\<key> in the 64-bit view. The folder is "en" unless the user's
// locale has an enabled entry in the table below. Always exits 0.
#include "guidepath.h"

#include <string>

#include "platform/mbstring.h"
#include "platform/programentry.h"
#include "platform/trace.h"
#include "platform/unique_handle.h"

namespace {

struct LanguageEntry {
    LCID lcid;            // language and sort together, matched whole
    const char* pszFolder;
    const char* pszEnabled;   // "True" or "False"
};

// Help is shipped for the languages whose entry reads "True".
const LanguageEntry kLanguages[] = {
    {0x0404, "zh-cht", "False"}, {0x0405, "cs", "False"}, {0x0406, "da", "False"},
    {0x0407, "de", "False"},     {0x040A, "es", "False"}, {0x040B, "fi", "False"},
    {0x040C, "fr", "False"},     {0x040E, "hu", "False"}, {0x0410, "it", "False"},
    {0x0411, "ja", "True"},      {0x0412, "ko", "False"}, {0x0413, "nl", "False"},
    {0x0414, "no", "False"},     {0x0416, "pt-br", "False"}, {0x0419, "ru", "False"},
    {0x041A, "hr", "False"},     {0x041D, "sv", "False"}, {0x041F, "tr", "False"},
    {0x0424, "sl", "False"},     {0x0804, "zh-chs", "False"}, {0x0816, "pt", "False"},
    {0x0C0A, "es", "False"},
};

constexpr char kDefaultFolder[] = "en";
constexpr char kValueName[] = "HelpPath";
// KEY_ALL_ACCESS in the 64-bit view: the help path is read by 64-bit code.
constexpr REGSAM kKeyAccess = KEY_ALL_ACCESS | KEY_WOW64_64KEY;

const char* FolderFor(LCID lcid) {
    for (const auto& entry : kLanguages)
        if (entry.lcid == lcid) return MbEqualNoCase(entry.pszEnabled, "true") ? entry.pszFolder : kDefaultFolder;
    return kDefaultFolder;
}

}  // namespace

int RunGuidePath(int argc, char** argv) {
    TraceStart("guidepath", argc, argv);
    const char* pszKey = ArgumentOrEmpty(argc, argv, 1);
    const char* pszBefore = ArgumentOrEmpty(argc, argv, 2);
    const char* pszAfter = ArgumentOrEmpty(argc, argv, 3);
    // No key named: the value would land on HKEY_LOCAL_MACHINE itself.
    if (*pszKey == '\0') {
        Trace("no key named: nothing done");
        return TraceExit(0);
    }

    const LCID lcid = GetUserDefaultLCID();
    const char* pszFolder = FolderFor(lcid);
    Trace("user locale 0x%04x: help folder \"%s\"", static_cast<unsigned>(lcid), pszFolder);

    char szClass[] = "";
    CUniqueKey key;
    const LONG rcCreate = RegCreateKeyExA(HKEY_LOCAL_MACHINE, pszKey, 0, szClass, REG_OPTION_NON_VOLATILE, kKeyAccess,
                                          nullptr, key.Put(), nullptr);
    TraceStatus(rcCreate, "open or create HKLM\\%s (64-bit view)", pszKey);
    if (rcCreate != ERROR_SUCCESS) return TraceExit(0);

    const std::string strValue = std::string(pszBefore) + pszFolder + pszAfter;
    const LONG rcSet = RegSetValueExA(key.Get(), kValueName, 0, REG_SZ,
                                      reinterpret_cast<const BYTE*>(strValue.c_str()),
                                      static_cast<DWORD>(strValue.size() + 1));
    TraceStatus(rcSet, "set %s \"%s\"", kValueName, strValue.c_str());
    return TraceExit(0);
}
