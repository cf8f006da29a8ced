// WOW64 file-system redirection: where a 32-bit program on 64-bit Windows
// lands when it names the system folder.
#pragma once

#include <string>
#include <vector>

namespace sim {

// Rewrites the names of a full path below C:\ (after "." and ".." are
// applied) as the redirector does for the calling thread of the current
// machine's program: <windows>\System32 becomes <windows>\SysWOW64, but
// for the subfolders both kinds of program share, and <windows>\Sysnative
// names the real System32. System32 stays itself while the thread has
// turned redirection off; for a 64-bit program and on 32-bit Windows
// nothing changes (Sysnative is there an ordinary name no folder has).
void RedirectSystemFolder(std::vector<std::u16string>& parts);

}  // namespace sim
