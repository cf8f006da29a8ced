// The print spooler: printers in order, drivers, monitors; enumeration at
// level 2 with the documented size query and buffer layout.
#include <cstring>

#include "api.h"
#include "persist.h"

namespace sim {

Printer& SpoolerState::AddPrinter(const std::string& name, const std::string& driver, const std::string& port,
                                  DWORD jobs) {
    Printer p;
    p.name = Utf8ToWide(name);
    p.driver = Utf8ToWide(driver);
    p.port = Utf8ToWide(port);
    p.jobs = jobs;
    printers.push_back(p);
    return printers.back();
}

Printer* SpoolerState::FindPrinter(const std::string& name) {
    const std::u16string n = Utf8ToWide(name);
    for (auto& p : printers)
        if (EqualNoCase(p.name, n)) return &p;
    return nullptr;
}

bool SpoolerState::HasPrinter(const std::string& name) const {
    return const_cast<SpoolerState*>(this)->FindPrinter(name) != nullptr;
}

namespace {

// Lays out level-2 records followed by their strings, as the spooler does.
template <typename Info, typename Ch>
BOOL EnumLevel2(ApiCall& call, DWORD flags, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed, LPDWORD returned) {
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    if (!needed || !returned) return call.Bool(FALSE, ERROR_INVALID_PARAMETER);
    *returned = 0;
    *needed = 0;
    if (!SpoolerAnswers(Current())) return call.Bool(FALSE, RPC_S_SERVER_UNAVAILABLE);
    if (level != 2) return call.Bool(FALSE, ERROR_INVALID_LEVEL);
    if (!(flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS))) {
        *needed = 0;
        return call.Bool(TRUE);
    }
    auto& printers = Current().spooler.printers;
    std::vector<const Printer*> list;
    for (const auto& p : printers)
        if (!p.deletePending) list.push_back(&p);

    auto conv = [](const std::u16string& s) {
        if constexpr (sizeof(Ch) == 1) {
            return ToAnsi(s);
        } else {
            return s;
        }
    };
    static const std::u16string kProcessor = u"winprint", kDatatype = u"RAW", kEmpty = u"";
    size_t strBytes = 0;
    for (const Printer* p : list)
        for (const auto* s : {&p->name, &p->port, &p->driver, &kProcessor, &kDatatype, &kEmpty})
            strBytes += (conv(*s).size() + 1) * sizeof(Ch);
    const DWORD total = static_cast<DWORD>(list.size() * sizeof(Info) + strBytes);
    *needed = total;
    if (total == 0) {
        // Nothing to list is a success, with or without a buffer, and the
        // spooler clears the thread's last error on the way.
        call.M().lastError = 0;
        return call.Bool(TRUE);
    }
    if (!buf || cb < total) return call.Bool(FALSE, ERROR_INSUFFICIENT_BUFFER);

    std::memset(buf, 0, total);
    // Strings are packed from the end of the buffer, as the spooler packs them.
    BYTE* end = buf + total;
    auto put = [&](const std::u16string& s) {
        auto c = conv(s);
        const size_t bytes = (c.size() + 1) * sizeof(Ch);
        end -= bytes;
        std::memcpy(end, c.c_str(), bytes);
        return reinterpret_cast<Ch*>(end);
    };
    Info* info = reinterpret_cast<Info*>(buf);
    for (size_t i = 0; i < list.size(); ++i) {
        const Printer* p = list[i];
        info[i].pPrinterName = put(p->name);
        info[i].pPortName = put(p->port);
        info[i].pDriverName = put(p->driver);
        info[i].pPrintProcessor = put(kProcessor);
        info[i].pDatatype = put(kDatatype);
        info[i].pParameters = put(kEmpty);
        info[i].Attributes = 0x40;   // PRINTER_ATTRIBUTE_LOCAL
        info[i].cJobs = p->jobs;
    }
    *returned = static_cast<DWORD>(list.size());
    return call.Bool(TRUE);
}

}  // namespace

void SaveSpooler(const SpoolerState& s, Json& j) {
    j = Json::object();
    Json ps = Json::array();
    for (const auto& p : s.printers) {
        Json jp;
        jp["name"] = WideToUtf8(p.name);
        jp["driver"] = WideToUtf8(p.driver);
        jp["port"] = WideToUtf8(p.port);
        jp["jobs"] = p.jobs;
        if (p.refuseOpen) jp["refuseOpen"] = true;
        ps.push_back(jp);
    }
    j["printers"] = ps;
    Json ds = Json::array();
    for (const auto& d : s.drivers) {
        Json jd = {{"name", WideToUtf8(d.name)}, {"environment", WideToUtf8(d.environment)}};
        if (!d.files.empty()) jd["files"] = d.files;
        ds.push_back(jd);
    }
    j["drivers"] = ds;
    if (!s.deletedSinceStart.empty()) {
        Json held = Json::array();
        for (const auto& d : s.deletedSinceStart) held.push_back(WideToUtf8(d));
        j["deletedSinceStart"] = held;
    }
    Json ms = Json::array();
    for (const auto& m : s.monitors)
        ms.push_back({{"name", WideToUtf8(m.name)}, {"environment", WideToUtf8(m.environment)}, {"dll", WideToUtf8(m.dll)}});
    j["monitors"] = ms;
}

void LoadSpooler(SpoolerState& s, const Json& j) {
    if (j.contains("printers"))
        for (const auto& jp : j["printers"]) {
            Printer& p = s.AddPrinter(jp.value("name", ""), jp.value("driver", ""), jp.value("port", "LPT1:"),
                                      jp.value("jobs", 0u));
            p.refuseOpen = jp.value("refuseOpen", false);
        }
    if (j.contains("drivers"))
        for (const auto& jd : j["drivers"]) {
            s.drivers.push_back({Utf8ToWide(jd.value("name", "")), Utf8ToWide(jd.value("environment", "Windows x64")), {}});
            if (jd.contains("files"))
                for (const auto& f : jd["files"]) s.drivers.back().files.push_back(f.get<std::string>());
        }
    if (j.contains("deletedSinceStart"))
        for (const auto& d : j["deletedSinceStart"]) s.deletedSinceStart.push_back(Utf8ToWide(d.get<std::string>()));
    if (j.contains("monitors"))
        for (const auto& jm : j["monitors"])
            s.monitors.push_back({Utf8ToWide(jm.value("name", "")), Utf8ToWide(jm.value("environment", "Windows x64")),
                                  Utf8ToWide(jm.value("dll", ""))});
}

}  // namespace sim

using namespace sim;

extern "C" {

BOOL WINAPI EnumPrintersA(DWORD flags, LPSTR name, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed,
                          LPDWORD returned) {
    ApiCall call("EnumPrintersA", {Hex(flags), Arg(name), Num(level), ArgPtr(buf), Num(cb)});
    return EnumLevel2<PRINTER_INFO_2A, char>(call, flags, level, buf, cb, needed, returned);
}

BOOL WINAPI EnumPrintersW(DWORD flags, LPWSTR name, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed,
                          LPDWORD returned) {
    ApiCall call("EnumPrintersW", {Hex(flags), Arg(name), Num(level), ArgPtr(buf), Num(cb)});
    return EnumLevel2<PRINTER_INFO_2W, char16_t>(call, flags, level, buf, cb, needed, returned);
}

}  // extern "C"
