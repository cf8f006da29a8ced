// A machine as one JSON document: {"registry": ..., "spooler": ..., ...}.
// Areas absent from a document keep their defaults.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "codepage.h"
#include "persist.h"
#include "schema.h"
#include "sim/document.h"

namespace sim {

namespace {

bool IsUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        const size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || (len == 2 && b < 0xC2) || i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

// A call's line as text: the narrow calls' strings hold the program's
// bytes in the machine's ANSI code page, which a reader of the file sees
// decoded (a double-byte name reads as itself, not as replacement marks);
// the wide calls' strings are UTF-8 already.
std::string JournalLine(const Machine& m, const CallRecord& c) {
    std::string text = c.Text();
    if (IsUtf8(text)) return text;
    bool invalid = false;
    return WideToUtf8(DecodeNarrow(m.system.ansiCodePage, reinterpret_cast<const BYTE*>(text.data()), text.size(), invalid));
}

}  // namespace

Json Document(const Machine& m, bool journal) {
    Json j = Json::object();
    SaveSystem(m.system, j["system"]);
    SaveRegistry(m.registry, j["registry"]);
    SaveSpooler(m.spooler, j["spooler"]);
    SaveServices(m.services, j["services"]);
    SaveFiles(m.files, j["files"]);
    SaveDevices(m.devices, j["devices"]);
    SaveProcess(m.process, j["process"]);
    SaveMsi(m.msi, j["msi"]);
    if (journal) {
        Json calls = Json::array();
        for (const auto& c : m.journal) calls.push_back(JournalLine(m, c));
        j["journal"] = calls;
    }
    return j;
}

std::string Machine::SaveJson() const {
    // A journal line that is no text of the code page either keeps what it can.
    return Document(*this).dump(2, ' ', false, Json::error_handler_t::replace);
}

void Machine::LoadJson(const std::string& text) {
    Json j;
    try {
        j = Json::parse(text);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("machine description is not JSON: ") + e.what());
    }
    // The schema first: a misspelled key or a value of another kind is
    // refused where it stands, before any area takes a default for it.
    try {
        CheckMachineDocument(j);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string("bad machine description: ") + e.what());
    }
    try {
        if (j.contains("system")) LoadSystem(system, j["system"]);
        if (j.contains("registry")) LoadRegistry(registry, j["registry"]);
        if (j.contains("spooler")) LoadSpooler(spooler, j["spooler"]);
        if (j.contains("services")) LoadServices(services, j["services"]);
        if (j.contains("files")) LoadFiles(files, j["files"]);
        if (j.contains("devices")) LoadDevices(devices, j["devices"]);
        if (j.contains("process")) LoadProcess(process, j["process"]);
        if (j.contains("msi")) LoadMsi(msi, j["msi"]);
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(std::string("bad machine description: ") + e.what());
    }
}

void Machine::SaveFile(const std::string& path) const {
    std::ofstream out(path, std::ios::binary);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << SaveJson() << "\n";
}

void Machine::LoadFile(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw std::runtime_error("cannot read " + path + ": a folder, not a machine file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    LoadJson(ss.str());
}

void SaveSystem(const SystemState& s, Json& j) {
    j["ansiCodePage"] = s.ansiCodePage;
    j["process32Bit"] = s.process32Bit;
    j["userLcid"] = s.userLcid;
    j["windowsDirectory"] = s.windowsDirectory;
    j["osVersion"] = {{"major", s.osMajorVersion}, {"minor", s.osMinorVersion}, {"build", s.osBuildNumber},
                      {"servicePackMajor", s.osServicePackMajor}, {"servicePackMinor", s.osServicePackMinor},
                      {"windows64Bit", s.windows64Bit}};
    j["manifest"] = {{"windows81", s.manifestDeclaresWindows81}, {"windows10", s.manifestDeclaresWindows10}};
    j["hasIsWow64Process"] = s.hasIsWow64Process;
    j["hasSetDefaultDllDirectories"] = s.hasSetDefaultDllDirectories;
    j["hasSetupWriteTextLog"] = s.hasSetupWriteTextLog;
    j["localTime"] = FormatLocalTime(s.clockMs);
    Json env = Json::object();
    for (const auto& [k, v] : s.environment) env[k] = v;
    j["environment"] = env;
}

void LoadSystem(SystemState& s, const Json& j) {
    if (j.contains("ansiCodePage")) {
        s.ansiCodePage = j["ansiCodePage"].get<UINT>();
        if (!HasCodePageTable(s.ansiCodePage))
            throw std::runtime_error("ansiCodePage " + std::to_string(s.ansiCodePage) +
                                     ": the machine converts only code pages 1252 and 932");
    }
    if (j.contains("process32Bit")) s.process32Bit = j["process32Bit"].get<bool>();
    if (j.contains("userLcid")) s.userLcid = j["userLcid"].get<LCID>();
    if (j.contains("windowsDirectory")) s.windowsDirectory = j["windowsDirectory"].get<std::string>();
    if (j.contains("osVersion")) {
        const Json& v = j["osVersion"];
        s.osMajorVersion = v.value("major", s.osMajorVersion);
        s.osMinorVersion = v.value("minor", s.osMinorVersion);
        s.osBuildNumber = v.value("build", s.osBuildNumber);
        s.osServicePackMajor = v.value("servicePackMajor", s.osServicePackMajor);
        s.osServicePackMinor = v.value("servicePackMinor", s.osServicePackMinor);
        s.windows64Bit = v.value("windows64Bit", s.windows64Bit);
    }
    if (j.contains("manifest")) {
        s.manifestDeclaresWindows81 = j["manifest"].value("windows81", s.manifestDeclaresWindows81);
        s.manifestDeclaresWindows10 = j["manifest"].value("windows10", s.manifestDeclaresWindows10);
    }
    if (j.contains("hasIsWow64Process")) s.hasIsWow64Process = j["hasIsWow64Process"].get<bool>();
    if (j.contains("hasSetDefaultDllDirectories"))
        s.hasSetDefaultDllDirectories = j["hasSetDefaultDllDirectories"].get<bool>();
    if (j.contains("hasSetupWriteTextLog")) s.hasSetupWriteTextLog = j["hasSetupWriteTextLog"].get<bool>();
    if (j.contains("localTime")) s.clockMs = ParseLocalTime(j["localTime"].get<std::string>());
    if (j.contains("environment"))
        for (const auto& [k, v] : j["environment"].items()) s.SetEnv(k, v.get<std::string>());
}

}  // namespace sim
