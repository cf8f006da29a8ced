// What a queuepurge test saw, as one line for its failure message.
#pragma once

#include <string>
#include <vector>

inline std::string Joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : " | ") + x;
    return s;
}
