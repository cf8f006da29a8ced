// What a program must leave alone: the machine as JSON with the journal,
// the installer properties and the parts that are the program's job left out.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "sim/machine.h"

namespace snapshot {

// "HKLM\\SOFTWARE\\X" as a JSON pointer into the saved registry.
inline std::string RegistryPointer(const std::string& path) {
    std::string out = "/registry";
    std::string part;
    bool root = true;
    auto flush = [&] {
        if (part.empty()) return;
        std::string escaped;
        for (char c : part) escaped += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
        out += root ? "/" + escaped : "/keys/" + escaped;
        root = false;
        part.clear();
    };
    for (char c : path) {
        if (c == '\\') flush();
        else part += c;
    }
    flush();
    return out;
}

// The machine without its journal, installer properties, the record of
// started processes, the clock and the given JSON pointers.
inline std::string Outside(const sim::Machine& m, const std::vector<std::string>& jobPointers) {
    auto j = nlohmann::ordered_json::parse(m.SaveJson());
    j.erase("journal");
    j.erase("msi");
    j.erase("process");
    if (j.contains("system")) j["system"].erase("localTime");
    for (const auto& p : jobPointers) {
        const nlohmann::ordered_json::json_pointer ptr(p);
        if (!j.contains(ptr)) continue;
        const auto parent = ptr.parent_pointer();
        j[parent].erase(ptr.back());
    }
    return j.dump();
}

}  // namespace snapshot
