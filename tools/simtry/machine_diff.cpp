// The machine differ: each area the simulated machine saves is compared
// with the names Windows gives its things (printers, drivers, keys, files,
// services ...), matched without regard to letter case as Windows matches
// them; a field or an area it has no words for is compared as JSON, so a
// machine that gains fields still shows every change.
#include "machine_diff.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "sim/document.h"
#include "sim/machine.h"

namespace simtry {

namespace {

// What a machine file may carry that is no state of the machine: the
// journal, and the machine's own tuning (call costs, pending times, the
// clock, what a file scripts to fail or to be refused, the spooler's loaded
// driver files, the bitness a program run sets for itself).
const std::set<std::string> kIgnoredAreas = {"journal"};
const std::map<std::string, std::set<std::string>> kIgnoredFields = {
    {"system", {"localTime", "process32Bit"}},
    {"services", {"callCostMs"}},
    {"service", {"startPendingMs", "stopPendingMs", "refuseStart", "refuseStop", "pendingUntil"}},
    {"spooler", {"deletedSinceStart"}},
    {"printer", {"refuseOpen"}},
    {"driver", {"files"}},
    {"devices", {"removed"}},
    {"device", {"removal", "refuseError"}},
    {"registry key", {"refuseDelete"}},
    {"file", {"inUse"}},
};

bool Ignored(const std::string& kind, const std::string& field) {
    auto it = kIgnoredFields.find(kind);
    return it != kIgnoredFields.end() && it->second.count(field) > 0;
}

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// A path's sort key: case-blind, and every name before the names that
// extend it ("A\\B" before "A B", a key's values before its subkeys).
std::string SortPath(const std::string& path) {
    std::string key = Upper(path);
    for (char& c : key)
        if (c == '\\') c = '\x02';
    return key;
}

const Json& EmptyObject() {
    static const Json empty = Json::object();
    return empty;
}
const Json& EmptyArray() {
    static const Json empty = Json::array();
    return empty;
}

// The member, or an empty object / array when absent or of another kind.
const Json& ObjectAt(const Json& j, const char* name) {
    if (!j.is_object() || !j.contains(name) || !j[name].is_object()) return EmptyObject();
    return j[name];
}
const Json& ArrayAt(const Json& j, const char* name) {
    if (!j.is_object() || !j.contains(name) || !j[name].is_array()) return EmptyArray();
    return j[name];
}

std::string Text(const Json& j, const char* name) {
    return j.is_object() && j.contains(name) && j[name].is_string() ? j[name].get<std::string>() : std::string();
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// A JSON value as a line shows it: a string in quotes as it is, the rest as JSON.
std::string Show(const Json* j) {
    if (!j) return "(none)";
    if (j->is_string()) return Quoted(j->get<std::string>());
    return j->dump(-1, ' ', false, Json::error_handler_t::replace);
}

class CDiffList {
public:
    explicit CDiffList(std::vector<Difference>& diffs) : m_diffs(diffs) {}
    void Add(const std::string& area, const std::string& sortKey, const std::string& text) {
        m_diffs.push_back({area, sortKey, text});
    }

private:
    std::vector<Difference>& m_diffs;
};

// Fields that the comparison has no words for: one line per leaf that differs,
// "<what>: <field path> <old> -> <new>".
void DiffFields(CDiffList& out, const std::string& area, const std::string& sortKey, const std::string& what,
                const std::string& path, const Json* a, const Json* b) {
    if (a && b && *a == *b) return;
    if (a && b && a->is_object() && b->is_object()) {
        std::vector<std::string> names;
        for (const auto& item : a->items()) names.push_back(item.key());
        for (const auto& item : b->items())
            if (!a->contains(item.key())) names.push_back(item.key());
        for (const auto& name : names) {
            const Json* x = a->contains(name) ? &(*a)[name] : nullptr;
            const Json* y = b->contains(name) ? &(*b)[name] : nullptr;
            DiffFields(out, area, sortKey, what, path.empty() ? name : path + "." + name, x, y);
        }
        return;
    }
    out.Add(area, sortKey + "\x01" + path, what + ": " + path + " " + Show(a) + " -> " + Show(b));
}

// The members of two records that are neither named in `known` nor ignored
// for `kind`, compared as JSON.
void DiffOtherFields(CDiffList& out, const std::string& area, const std::string& kind, const std::string& sortKey,
                     const std::string& what, const Json& a, const Json& b, const std::set<std::string>& known) {
    std::vector<std::string> names;
    for (const auto& item : a.items()) names.push_back(item.key());
    for (const auto& item : b.items())
        if (!a.contains(item.key())) names.push_back(item.key());
    for (const auto& name : names) {
        if (known.count(name) || Ignored(kind, name)) continue;
        DiffFields(out, area, sortKey, what, name, a.contains(name) ? &a[name] : nullptr,
                   b.contains(name) ? &b[name] : nullptr);
    }
}

// A list of records matched by an identity (case-blind); each record that
// is only in one list, or in both with other contents, goes to the caller.
template <typename Identity, typename Each>
void MatchRecords(const Json& a, const Json& b, Identity identity, Each each) {
    std::map<std::string, const Json*> left, right;
    for (const auto& r : a) left.emplace(identity(r), &r);
    for (const auto& r : b) right.emplace(identity(r), &r);
    for (const auto& [id, r] : left) {
        auto it = right.find(id);
        each(id, r, it == right.end() ? nullptr : it->second);
    }
    for (const auto& [id, r] : right)
        if (!left.count(id)) each(id, nullptr, r);
}

// ---- spooler ----

std::string PrinterSummary(const Json& p) {
    std::string s = Quoted(Text(p, "name")) + " (driver " + Quoted(Text(p, "driver")) + ", port " +
                    Quoted(Text(p, "port"));
    if (p.value("jobs", 0u) != 0) s += ", " + std::to_string(p.value("jobs", 0u)) + " jobs";
    return s + ")";
}

std::string DriverSummary(const Json& d) {
    return Quoted(Text(d, "name")) + " (" + Text(d, "environment") + ")";
}

std::string MonitorSummary(const Json& m) {
    return Quoted(Text(m, "name")) + " (" + Text(m, "environment") + ", " + Text(m, "dll") + ")";
}

void DiffSpooler(CDiffList& out, const Json& a, const Json& b) {
    const std::string area = "spooler";
    MatchRecords(ArrayAt(a, "printers"), ArrayAt(b, "printers"), [](const Json& p) { return Upper(Text(p, "name")); },
                 [&](const std::string& id, const Json* x, const Json* y) {
                     const std::string key = "1 " + id;
                     if (!y) return out.Add(area, key, "printer removed: " + PrinterSummary(*x));
                     if (!x) return out.Add(area, key, "printer added: " + PrinterSummary(*y));
                     const std::string what = "printer changed: " + Quoted(Text(*y, "name"));
                     for (const char* field : {"driver", "port"})
                         if (Upper(Text(*x, field)) != Upper(Text(*y, field)))
                             out.Add(area, key, what + ": " + field + " " + Quoted(Text(*x, field)) + " -> " +
                                                    Quoted(Text(*y, field)));
                     if (x->value("jobs", 0u) != y->value("jobs", 0u))
                         out.Add(area, key, what + ": jobs " + std::to_string(x->value("jobs", 0u)) + " -> " +
                                                std::to_string(y->value("jobs", 0u)));
                     DiffOtherFields(out, area, "printer", key, what, *x, *y, {"name", "driver", "port", "jobs"});
                 });
    MatchRecords(ArrayAt(a, "drivers"), ArrayAt(b, "drivers"),
                 [](const Json& d) { return Upper(Text(d, "name")) + "\x01" + Upper(Text(d, "environment")); },
                 [&](const std::string& id, const Json* x, const Json* y) {
                     const std::string key = "2 " + id;
                     if (!y) return out.Add(area, key, "printer driver removed: " + DriverSummary(*x));
                     if (!x) return out.Add(area, key, "printer driver added: " + DriverSummary(*y));
                     DiffOtherFields(out, area, "driver", key, "printer driver changed: " + DriverSummary(*y), *x, *y,
                                     {"name", "environment"});
                 });
    MatchRecords(ArrayAt(a, "monitors"), ArrayAt(b, "monitors"),
                 [](const Json& m) { return Upper(Text(m, "name")) + "\x01" + Upper(Text(m, "environment")); },
                 [&](const std::string& id, const Json* x, const Json* y) {
                     const std::string key = "3 " + id;
                     if (!y) return out.Add(area, key, "monitor removed: " + MonitorSummary(*x));
                     if (!x) return out.Add(area, key, "monitor added: " + MonitorSummary(*y));
                     const std::string what = "monitor changed: " + Quoted(Text(*y, "name")) + " (" +
                                              Text(*y, "environment") + ")";
                     if (Upper(Text(*x, "dll")) != Upper(Text(*y, "dll")))
                         out.Add(area, key, what + ": dll " + Text(*x, "dll") + " -> " + Text(*y, "dll"));
                     DiffOtherFields(out, area, "monitor", key, what, *x, *y, {"name", "environment", "dll"});
                 });
    DiffOtherFields(out, area, area, "4", "spooler", a, b, {"printers", "drivers", "monitors"});
}

// ---- devices ----

bool IsPrintQueue(const Json& d) { return Upper(Text(d, "classGuid")) == Upper(sim::kPrintQueueClassGuid); }

std::string DeviceKind(const Json& d) { return IsPrintQueue(d) ? "print-queue device" : "device"; }

std::string DeviceSummary(const Json& d) {
    const bool printQueue = IsPrintQueue(d);
    std::string s = Text(d, "instanceId");
    if (d.contains("friendlyName")) s += " " + Quoted(Text(d, "friendlyName"));
    if (!printQueue) s += " (class " + Text(d, "classGuid") + ")";
    if (!d.value("present", true)) s += " (not present)";
    return s;
}

void DiffDevices(CDiffList& out, const Json& a, const Json& b) {
    const std::string area = "devices";
    MatchRecords(ArrayAt(a, "devices"), ArrayAt(b, "devices"),
                 [](const Json& d) { return Upper(Text(d, "instanceId")); },
                 [&](const std::string& id, const Json* x, const Json* y) {
                     if (!y) return out.Add(area, id, DeviceKind(*x) + " removed: " + DeviceSummary(*x));
                     if (!x) return out.Add(area, id, DeviceKind(*y) + " added: " + DeviceSummary(*y));
                     DiffOtherFields(out, area, "device", id, DeviceKind(*y) + " changed: " + Text(*y, "instanceId"), *x, *y,
                                     {"instanceId"});
                 });
    DiffOtherFields(out, area, area, "\x7f", "devices", a, b, {"devices"});
}

// ---- registry ----

std::string ValueName(const std::string& name) { return name.empty() ? "[(Default)]" : "[" + name + "]"; }

// The strings of a REG_MULTI_SZ's bytes (UTF-16, each string ending in a
// zero, the list in one more), each quoted: ""\??\C:\a.dll", """ (the
// Session Manager's list of deletions at the restart holds empty strings).
// Nothing when the bytes are no such list.
std::string MultiStrings(const std::string& hex) {
    if (hex.empty() || hex.size() % 4 != 0) return "";
    std::u16string all;
    for (size_t i = 0; i < hex.size(); i += 4)
        all += static_cast<char16_t>(std::stoul(hex.substr(i + 2, 2) + hex.substr(i, 2), nullptr, 16));
    if (all.back() != u'\0') return "";
    all.pop_back();
    std::string shown;
    size_t start = 0;
    while (start < all.size()) {
        const size_t end = all.find(u'\0', start);
        if (end == std::u16string::npos) return "";
        shown += (shown.empty() ? "" : ", ") + Quoted(sim::WideToUtf8(all.substr(start, end - start)));
        start = end + 1;
    }
    return shown.empty() ? "(empty)" : shown;
}

// "dword 8", "sz "text"", "multi_sz "a", "b"", "binary 0a0b...".
std::string ValueData(const Json& v) {
    std::string type = Text(v, "type");
    if (type.rfind("REG_", 0) == 0) type = type.substr(4);
    for (char& c : type)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (v.contains("data")) return type + " " + (v["data"].is_string() ? Quoted(v["data"].get<std::string>()) : Show(&v["data"]));
    if (type == "multi_sz") {
        const std::string strings = MultiStrings(Text(v, "hex"));
        if (!strings.empty()) return type + " " + strings;
    }
    std::string hex = Text(v, "hex");
    if (hex.size() > 64) hex = hex.substr(0, 64) + "... (" + std::to_string(hex.size() / 2) + " bytes)";
    return type + " " + (hex.empty() ? std::string("(empty)") : hex);
}

// Names of an object's members by their case-blind form.
std::map<std::string, std::string> NamesOf(const Json& j) {
    std::map<std::string, std::string> names;
    for (const auto& item : j.items()) names.emplace(Upper(item.key()), item.key());
    return names;
}

void CountBelow(const Json& key, size_t& keys, size_t& values) {
    values += ObjectAt(key, "values").size();
    for (const auto& item : ObjectAt(key, "keys").items()) {
        ++keys;
        CountBelow(item.value(), keys, values);
    }
}

// A key added with everything in it, one line each.
void AddedKey(CDiffList& out, const std::string& path, const Json& key) {
    out.Add("registry", SortPath(path), "registry key added: " + path);
    for (const auto& item : ObjectAt(key, "values").items())
        out.Add("registry", SortPath(path) + "\x01" + Upper(item.key()),
                "registry value added: " + path + "\\" + ValueName(item.key()) + ": " + ValueData(item.value()));
    for (const auto& item : ObjectAt(key, "keys").items()) AddedKey(out, path + "\\" + item.key(), item.value());
}

// A key removed: one line, with what it held.
void RemovedKey(CDiffList& out, const std::string& path, const Json& key) {
    size_t keys = 0, values = 0;
    CountBelow(key, keys, values);
    std::string held;
    if (keys) held = std::to_string(keys) + (keys == 1 ? " subkey" : " subkeys");
    if (values) held += (held.empty() ? "" : ", ") + std::to_string(values) + (values == 1 ? " value" : " values");
    out.Add("registry", SortPath(path), "registry key removed: " + path + (held.empty() ? "" : " (with " + held + ")"));
}

void DiffKey(CDiffList& out, const std::string& path, const Json& a, const Json& b) {
    const Json& va = ObjectAt(a, "values");
    const Json& vb = ObjectAt(b, "values");
    const auto na = NamesOf(va), nb = NamesOf(vb);
    for (const auto& [id, name] : na) {
        const std::string key = SortPath(path) + "\x01" + id;
        auto it = nb.find(id);
        if (it == nb.end()) {
            out.Add("registry", key, "registry value removed: " + path + "\\" + ValueName(name) + ": " + ValueData(va[name]));
        } else if (va[name] != vb[it->second]) {
            out.Add("registry", key, "registry value changed: " + path + "\\" + ValueName(it->second) + ": " +
                                         ValueData(va[name]) + " -> " + ValueData(vb[it->second]));
        }
    }
    for (const auto& [id, name] : nb)
        if (!na.count(id))
            out.Add("registry", SortPath(path) + "\x01" + id,
                    "registry value added: " + path + "\\" + ValueName(name) + ": " + ValueData(vb[name]));

    const Json& ka = ObjectAt(a, "keys");
    const Json& kb = ObjectAt(b, "keys");
    const auto sa = NamesOf(ka), sb = NamesOf(kb);
    for (const auto& [id, name] : sa) {
        auto it = sb.find(id);
        if (it == sb.end()) RemovedKey(out, path + "\\" + name, ka[name]);
        else DiffKey(out, path + "\\" + it->second, ka[name], kb[it->second]);
    }
    for (const auto& [id, name] : sb)
        if (!sa.count(id)) AddedKey(out, path + "\\" + name, kb[name]);
    DiffOtherFields(out, "registry", "registry key", SortPath(path), "registry key changed: " + path, a, b,
                    {"values", "keys"});
}

void DiffRegistry(CDiffList& out, const Json& a, const Json& b) {
    std::vector<std::string> roots;
    for (const auto& item : a.items()) roots.push_back(item.key());
    for (const auto& item : b.items())
        if (!a.contains(item.key())) roots.push_back(item.key());
    for (const auto& root : roots)
        DiffKey(out, root, a.contains(root) ? a[root] : EmptyObject(), b.contains(root) ? b[root] : EmptyObject());
}

// ---- files ----

std::string EntryKind(const Json& e) {
    if (e.contains("link")) {
        const std::string kind = Text(e, "link") == "junction" ? "junction" : "symbolic link";
        return kind + (e.value("folder", false) && kind != "junction" ? " to a folder" : "");
    }
    return e.value("folder", false) ? "folder" : "file";
}

size_t EntrySize(const Json& e) {
    if (e.contains("text")) return Text(e, "text").size();
    return Text(e, "hex").size() / 2;
}

// Short one-line text files (a version stamp, a setting) show their text;
// anything else its size.
bool ShowsText(const Json& e) {
    if (!e.contains("text")) return false;
    const std::string t = Text(e, "text");
    return t.size() <= 60 && t.find_first_of("\r\n") == std::string::npos;
}

std::string Bytes(size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

std::string EntrySummary(const Json& e) {
    const std::string kind = EntryKind(e);
    std::string s = Text(e, "path");
    if (e.contains("link")) return s + " -> " + Text(e, "target");
    if (kind == "file") s += ShowsText(e) ? " (" + Quoted(Text(e, "text")) + ")" : " (" + Bytes(EntrySize(e)) + ")";
    return s;
}

std::string Hex32(DWORD v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(v));
    return buf;
}

void DiffFiles(CDiffList& out, const Json& a, const Json& b) {
    const std::string area = "files";
    std::map<std::string, const Json*> left, right;
    for (const auto& e : ArrayAt(a, "entries")) left.emplace(Upper(Text(e, "path")), &e);
    for (const auto& e : ArrayAt(b, "entries")) right.emplace(Upper(Text(e, "path")), &e);
    // A removed folder is one line with what it held; what was below it is not listed again.
    auto parentIn = [](const std::map<std::string, const Json*>& entries, const std::string& key) {
        const size_t cut = key.rfind('\\');
        return cut != std::string::npos && entries.count(key.substr(0, cut)) > 0;
    };
    for (const auto& [key, x] : left) {
        auto it = right.find(key);
        if (it == right.end()) {
            if (parentIn(left, key) && !parentIn(right, key)) continue;
            size_t below = 0;
            const std::string prefix = key + "\\";
            for (auto j = left.lower_bound(prefix); j != left.end() && j->first.compare(0, prefix.size(), prefix) == 0; ++j)
                ++below;
            std::string held;
            if (below) held = " (with " + std::to_string(below) + (below == 1 ? " entry)" : " entries)");
            out.Add(area, SortPath(key), EntryKind(*x) + " removed: " + EntrySummary(*x) + held);
            continue;
        }
        const Json& y = *it->second;
        const std::string path = Text(y, "path");
        const std::string sortKey = SortPath(key);
        if (EntryKind(*x) != EntryKind(y)) {
            out.Add(area, sortKey, EntryKind(*x) + " replaced: " + path + " is now a " + EntryKind(y));
            continue;
        }
        const std::string what = EntryKind(y) + " changed: " + path;
        if (Text(*x, "target") != Text(y, "target"))
            out.Add(area, sortKey, what + ": target " + Text(*x, "target") + " -> " + Text(y, "target"));
        const bool contentDiffers = Text(*x, "text") != Text(y, "text") || Text(*x, "hex") != Text(y, "hex") ||
                                    x->contains("text") != y.contains("text");
        if (contentDiffers) {
            if (ShowsText(*x) && ShowsText(y))
                out.Add(area, sortKey, what + ": " + Quoted(Text(*x, "text")) + " -> " + Quoted(Text(y, "text")));
            else if (EntrySize(*x) != EntrySize(y))
                out.Add(area, sortKey, what + ": " + Bytes(EntrySize(*x)) + " -> " + Bytes(EntrySize(y)));
            else
                out.Add(area, sortKey, what + ": other content, " + Bytes(EntrySize(y)));
        }
        if (x->value("attributes", 0u) != y.value("attributes", 0u))
            out.Add(area, sortKey, what + ": attributes " + Hex32(x->value("attributes", 0u)) + " -> " +
                                   Hex32(y.value("attributes", 0u)));
        DiffOtherFields(out, area, "file", sortKey, what, *x, y,
                        {"path", "folder", "link", "target", "text", "hex", "attributes"});
    }
    for (const auto& [key, y] : right)
        if (!left.count(key)) out.Add(area, SortPath(key), EntryKind(*y) + " added: " + EntrySummary(*y));
    DiffOtherFields(out, area, area, "\x7f", "files", a, b, {"entries"});
}

// ---- services ----

void DiffServices(CDiffList& out, const Json& a, const Json& b) {
    const std::string area = "services";
    MatchRecords(ArrayAt(a, "services"), ArrayAt(b, "services"), [](const Json& s) { return Upper(Text(s, "name")); },
                 [&](const std::string& id, const Json* x, const Json* y) {
                     if (!y) return out.Add(area, id, "service removed: " + Text(*x, "name") + " (" + Text(*x, "state") + ")");
                     if (!x) return out.Add(area, id, "service added: " + Text(*y, "name") + " (" + Text(*y, "state") + ")");
                     const std::string what = "service " + Text(*y, "name");
                     if (Text(*x, "state") != Text(*y, "state"))
                         out.Add(area, id, what + ": " + Text(*x, "state") + " -> " + Text(*y, "state"));
                     DiffOtherFields(out, area, "service", id, what, *x, *y, {"name", "state"});
                 });
    DiffOtherFields(out, area, area, "\x7f", "services", a, b, {"services"});
}

// ---- processes ----

std::string LaunchSummary(const Json& l) {
    std::string s = l.contains("applicationName") && l["applicationName"].is_string()
                        ? Text(l, "applicationName")
                        : std::string("(no application name)");
    s += ": ";
    s += l.contains("commandLine") && l["commandLine"].is_string() ? Text(l, "commandLine") : "(no command line)";
    if (!l.value("started", false))
        s += " (the start failed, error " + std::to_string(l.value("startError", 0u)) + ")";
    else if (l.value("finished", false))
        s += " (exit code " + std::to_string(l.value("exitCode", 0u)) + ")";
    else
        s += " (still running)";
    return s;
}

// Launches are a record that only grows: each launch of one machine that the
// other lacks (as often as it lacks it) is a difference.
void DiffProcess(CDiffList& out, const Json& a, const Json& b) {
    const std::string area = "process";
    std::map<std::string, int> count;
    for (const auto& l : ArrayAt(a, "launches")) ++count[l.dump()];
    std::vector<const Json*> started;
    for (const auto& l : ArrayAt(b, "launches"))
        if (count[l.dump()]-- <= 0) started.push_back(&l);
    for (const Json* l : started) out.Add(area, LaunchSummary(*l), "process started: " + LaunchSummary(*l));
    for (const auto& l : ArrayAt(a, "launches"))
        if (count[l.dump()]-- > 0) out.Add(area, LaunchSummary(l), "process launch no longer recorded: " + LaunchSummary(l));
    DiffOtherFields(out, area, area, "\x7f", "process", a, b, {"launches"});
}

// ---- installer properties ----

void DiffMsi(CDiffList& out, const Json& a, const Json& b) {
    const std::string area = "msi";
    std::set<std::string> installs;
    for (const auto& item : a.items()) installs.insert(item.key());
    for (const auto& item : b.items()) installs.insert(item.key());
    // The handle only matters to tell two installations apart.
    const bool several = installs.size() > 1;
    for (const auto& install : installs) {
        const Json& pa = a.contains(install) && a[install].is_object() ? a[install] : EmptyObject();
        const Json& pb = b.contains(install) && b[install].is_object() ? b[install] : EmptyObject();
        const std::string where = several ? " (installation " + install + ")" : "";
        for (const auto& item : pa.items()) {
            const std::string key = install + "\x01" + item.key();
            if (!pb.contains(item.key()))
                out.Add(area, key, "installer property removed" + where + ": " + item.key() + " = " + Show(&item.value()));
            else if (pb[item.key()] != item.value())
                out.Add(area, key, "installer property changed" + where + ": " + item.key() + ": " + Show(&item.value()) +
                                       " -> " + Show(&pb[item.key()]));
        }
        for (const auto& item : pb.items())
            if (!pa.contains(item.key()))
                out.Add(area, install + "\x01" + item.key(),
                        "installer property added" + where + ": " + item.key() + " = " + Show(&item.value()));
    }
}

// ---- anything else ----

void DiffGeneric(CDiffList& out, const std::string& area, const Json& a, const Json& b) {
    std::vector<std::string> names;
    for (const auto& item : a.items()) names.push_back(item.key());
    for (const auto& item : b.items())
        if (!a.contains(item.key())) names.push_back(item.key());
    for (const auto& name : names) {
        if (Ignored(area, name)) continue;
        DiffFields(out, area, name, area, name, a.contains(name) ? &a[name] : nullptr,
                   b.contains(name) ? &b[name] : nullptr);
    }
}

}  // namespace

const std::vector<std::string>& KnownAreas() {
    static const std::vector<std::string> areas = {"spooler", "devices",  "registry", "files",
                                                   "services", "process", "msi",      "system"};
    return areas;
}

Json MachineFromText(const std::string& text) {
    sim::Machine m;
    sim::Use use(m);
    m.LoadJson(text);
    return sim::Document(m, false);
}

Json ReadMachine(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw std::runtime_error("cannot read " + path + ": a folder, not a machine file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    try {
        return MachineFromText(ss.str());
    } catch (const std::exception& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
}

std::vector<Difference> DiffMachines(const Json& before, const Json& after, const std::set<std::string>& areas) {
    std::set<std::string> present(KnownAreas().begin(), KnownAreas().end());
    for (const Json* j : {&before, &after})
        for (const auto& item : j->items())
            if (!kIgnoredAreas.count(item.key())) present.insert(item.key());
    for (const auto& area : areas)
        if (!present.count(area)) throw std::invalid_argument("no area \"" + area + "\" in either machine");

    std::vector<Difference> diffs;
    CDiffList out(diffs);
    for (const auto& area : present) {
        if (!areas.empty() && !areas.count(area)) continue;
        const Json& a = before.contains(area) ? before[area] : EmptyObject();
        const Json& b = after.contains(area) ? after[area] : EmptyObject();
        if (a == b) continue;
        if (area == "spooler") DiffSpooler(out, a, b);
        else if (area == "devices") DiffDevices(out, a, b);
        else if (area == "registry") DiffRegistry(out, a, b);
        else if (area == "files") DiffFiles(out, a, b);
        else if (area == "services") DiffServices(out, a, b);
        else if (area == "process") DiffProcess(out, a, b);
        else if (area == "msi") DiffMsi(out, a, b);
        else DiffGeneric(out, area, a, b);
    }
    return diffs;
}

std::vector<std::string> OrderedLines(std::vector<Difference> diffs) {
    auto rank = [](const std::string& area) {
        const auto& known = KnownAreas();
        return static_cast<size_t>(std::find(known.begin(), known.end(), area) - known.begin());
    };
    std::sort(diffs.begin(), diffs.end(), [&](const Difference& x, const Difference& y) {
        const size_t rx = rank(x.area), ry = rank(y.area);
        if (rx != ry) return rx < ry;
        if (x.area != y.area) return x.area < y.area;
        if (x.sortKey != y.sortKey) return x.sortKey < y.sortKey;
        return x.text < y.text;
    });
    std::vector<std::string> lines;
    for (const auto& d : diffs) lines.push_back(d.text);
    return lines;
}

}  // namespace simtry
