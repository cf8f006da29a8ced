// Whether the running Windows is 64-bit, which selects the printer-driver
// environment and driver directory; and the table of Windows version names.
#pragma once

#include <string>

#include "platform/platform.h"

class COsVersion {
public:
    COsVersion();
    virtual ~COsVersion();

    // 1 on 64-bit Windows, 0 otherwise.
    int Is64BitWindows();

    int m_nVersion;                   // index into m_strVersionName; 0 ("Error")
    OSVERSIONINFOA m_VersionInfo;     // reserved; not filled
    std::string m_strVersionName[11];
};
