// The moves and deletions a machine makes at its next restart, read from
// the Session Manager's PendingFileRenameOperations as Session Manager reads
// them: pairs of strings, the source's NT path ("\??\C:\...") and the
// destination's, an empty one for a deletion.
#pragma once

#include <string>
#include <vector>

#include "sim/machine.h"

namespace pending_renames {

// Every string of the list in order (UTF-8), the list's closing empty one
// left out: {"\??\C:\a.dll", ""} is one deletion. Empty without the value.
inline std::vector<std::string> Strings(const sim::Machine& m) {
    sim::RegKey* key = m.registry.Key(sim::kSessionManagerKey);
    sim::RegValue* v = key ? key->FindValue(sim::Utf8ToWide(sim::kPendingRenamesValue)) : nullptr;
    std::vector<std::string> out;
    if (!v) return out;
    std::u16string all;
    for (size_t i = 0; i + 1 < v->data.size(); i += 2) all += static_cast<char16_t>(v->data[i] | v->data[i + 1] << 8);
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find(u'\0', start);
        if (end == std::u16string::npos) end = all.size();
        out.push_back(sim::WideToUtf8(all.substr(start, end - start)));
        start = end + 1;
    }
    if (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

// The deletions of the given files, in that order, as Strings shows them.
inline std::vector<std::string> Deletions(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) {
        out.push_back("\\??\\" + p);
        out.push_back("");
    }
    return out;
}

}  // namespace pending_renames
