// What a program must leave alone: the machine as JSON with the journal,
// the clock and the parts that are the program's job left out.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "sim/document.h"
#include "sim/machine.h"
#include "sim/setup_logs.h"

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

using Json = nlohmann::ordered_json;

inline std::string Upper(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// Drops the files and folders at or below `path` (case-insensitive).
inline void DropFiles(Json& j, const std::string& path) {
    if (!j.contains("files") || !j["files"].contains("entries")) return;
    auto& e = j["files"]["entries"];
    const std::string p = Upper(path);
    for (size_t i = e.size(); i-- > 0;) {
        const std::string q = Upper(e[i].value("path", ""));
        if (q == p || q.rfind(p + "\\", 0) == 0) e.erase(i);
    }
}

// Drops the entries of an array whose `field` is one of `names`.
inline void DropWhere(Json& array, const char* field, const std::vector<std::string>& names) {
    for (size_t i = array.size(); i-- > 0;) {
        if (!array[i].contains(field) || !array[i][field].is_string()) continue;
        for (const auto& n : names)
            if (array[i][field].get<std::string>() == n) {
                array.erase(i);
                break;
            }
    }
}

// Drops what a JSON pointer names, if it is there.
inline void DropPointer(Json& j, const std::string& pointer) {
    const Json::json_pointer ptr(pointer);
    if (!j.contains(ptr)) return;
    j[ptr.parent_pointer()].erase(ptr.back());
}

// Drops the starts of `image` (the file that ran) whose command line is one
// of `commandLines`, and the attempts at them that failed (nothing ran). A
// start of any other file with the same command line stays in.
inline void DropLaunches(Json& j, const std::string& image, const std::vector<std::string>& commandLines) {
    if (!j.contains("process") || !j["process"].contains("launches")) return;
    auto& launches = j["process"]["launches"];
    for (size_t i = launches.size(); i-- > 0;) {
        const Json& l = launches[i];
        if (!l.contains("commandLine") || !l["commandLine"].is_string()) continue;
        const bool ran = l.value("started", false);
        if (ran && l.value("image", "") != image) continue;
        for (const auto& c : commandLines)
            if (l["commandLine"].get<std::string>() == c) {
                launches.erase(i);
                break;
            }
    }
}

// The strings of a saved REG_MULTI_SZ (its "hex": UTF-16, each string
// ending in a zero, the list in one more); false when the bytes are not
// such a list.
inline bool MultiStrings(const Json& value, std::vector<std::u16string>& out) {
    const std::string hex = value.value("hex", "");
    if (hex.size() % 4 != 0) return false;
    std::u16string all;
    for (size_t i = 0; i < hex.size(); i += 4)
        all += static_cast<char16_t>(std::stoul(hex.substr(i + 2, 2) + hex.substr(i, 2), nullptr, 16));
    if (all.empty() || all.back() != u'\0') return false;
    all.pop_back();
    out.clear();
    size_t start = 0;
    while (start < all.size()) {
        const size_t end = all.find(u'\0', start);
        if (end == std::u16string::npos) return false;
        out.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

// Drops the deletions at the next restart of the named files and folders,
// and of everything below them (full Win32 paths, compared without regard
// to case), from the Session Manager's PendingFileRenameOperations, and the
// value when nothing else is left in it.
inline void DropPendingDeletions(Json& j, const std::vector<std::string>& paths) {
    const std::string keyPointer = RegistryPointer(sim::kSessionManagerKey);
    const std::string valuePointer = keyPointer + "/values/" + sim::kPendingRenamesValue;
    const Json::json_pointer ptr(valuePointer);
    if (!j.contains(ptr)) return;
    std::vector<std::u16string> strings;
    if (!MultiStrings(j[ptr], strings) || strings.size() % 2 != 0) return;
    std::u16string kept;
    for (size_t i = 0; i < strings.size(); i += 2) {
        bool dropped = false;
        const std::string source = Upper(sim::WideToUtf8(strings[i]));
        for (const auto& p : paths) {
            const std::string named = Upper("\\??\\" + p);
            dropped = dropped || (strings[i + 1].empty() && (source == named || source.rfind(named + "\\", 0) == 0));
        }
        if (!dropped) kept += strings[i] + u'\0' + strings[i + 1] + u'\0';
    }
    if (!kept.empty()) {
        kept += u'\0';
        std::string hex;
        static const char kDigits[] = "0123456789abcdef";
        for (char16_t c : kept)
            for (unsigned b : {static_cast<unsigned>(c & 0xFF), static_cast<unsigned>(c >> 8)}) {
                hex += kDigits[b >> 4];
                hex += kDigits[b & 0xF];
            }
        j[ptr]["hex"] = hex;
        return;
    }
    DropPointer(j, valuePointer);
    const Json::json_pointer values(keyPointer + "/values");
    if (j.contains(values) && j[values].empty()) DropPointer(j, keyPointer + "/values");
}

// An installer property of an installation handle, as a JSON pointer into
// the saved machine.
inline std::string InstallerProperty(uint32_t install, const std::string& name) {
    return "/msi/" + std::to_string(install) + "/" + name;
}

// Drops the print-queue devices of the named queues, present or removed.
inline void DropQueueDevices(Json& j, const std::vector<std::string>& queues) {
    if (!j.contains("devices")) return;
    if (j["devices"].contains("devices")) DropWhere(j["devices"]["devices"], "friendlyName", queues);
    if (j["devices"].contains("removed")) DropWhere(j["devices"]["removed"], "friendlyName", queues);
}

// What a program must leave alone, as a value: two states are compared
// member by member, and a failing comparison prints the state as text.
struct State {
    Json document;
    bool operator==(const State& other) const { return document == other.document; }
    bool operator!=(const State& other) const { return !(*this == other); }
};

// Registry values and file names hold the program's raw ANSI bytes; they
// are printed readable.
inline std::string Text(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

inline void PrintTo(const State& s, std::ostream* os) { *os << Text(s.document); }

// What changed between two states, one JSON patch operation a line, for a
// failure message.
inline std::string Difference(const State& before, const State& after) {
    const auto patch = Json::diff(before.document, after.document);
    std::string out;
    size_t shown = 0;
    for (const auto& op : patch) {
        if (++shown > 12) {
            out += "  ... " + std::to_string(patch.size() - 12) + " more\n";
            break;
        }
        std::string line = "  " + Text(op);
        if (line.size() > 300) line = line.substr(0, 300) + "...";
        out += line + "\n";
    }
    return out;
}

// The machine without its journal, the clock, SetupAPI's application log
// (where every program's trace goes: its entries are the business of the
// tests of the log) and the given JSON pointers, after `dropJob` took out
// the program's own changes. The services, devices, started processes and
// installer properties stay in: a program must describe what it may change
// there (CheckPD its answer, PDACCEPTED: see InstallerProperty).
inline State Outside(const sim::Machine& m, const std::vector<std::string>& jobPointers,
                     const std::function<void(Json&)>& dropJob = {}) {
    Json j = sim::Document(m, false);
    if (j.contains("system")) j["system"].erase("localTime");
    DropFiles(j, sim::ApplicationLogPath(m.system));
    for (const auto& p : jobPointers) {
        const Json::json_pointer ptr(p);
        if (!j.contains(ptr)) continue;
        const auto parent = ptr.parent_pointer();
        j[parent].erase(ptr.back());
    }
    if (dropJob) dropJob(j);
    return State{std::move(j)};
}

}  // namespace snapshot
