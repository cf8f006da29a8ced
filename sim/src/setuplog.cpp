// SetupAPI's text logs: SetupWriteTextLog appends one entry to the
// application installation log (setupapi.app.log) or the device
// installation log (setupapi.dev.log) in the Windows folder's INF folder,
// in the format the documentation gives, when the entry's category is
// enabled (LogMask) and its event level is at or below the log's
// (LogLevel), both REG_DWORD values of
// HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Setup (the 64-bit view, as
// an administrator sets them), read at each call.
//
// LogLevel is 0xUUUUGHVW: VW the application log, GH the device log. 0 (or
// no value) gives the default level (the application log: TXTLOG_SUMMARY
// from Windows 7 on, TXTLOG_WARNING on Vista SP2, TXTLOG_DETAILS before;
// the device log: TXTLOG_DETAILS), 0x01 to 0x0F turn the log off, 0x10 to
// 0x7F set the level to the high digit. The documentation stops at 0x7F; a
// byte above it is taken the same way (0xFF: every level). LogMask missing
// enables every category, 0 none.
//
// A new log begins with the text log header:
//     [Device Install Log]
//          OS Version = 10.0.19045
//          Service Pack = 0.0
//          Suite = 0x0100
//          ProductType = 1
//          Architecture = amd64
//
//     [BeginLog]
// An entry is one line: entry_prefix, time_stamp, event_category,
// formatted_message. The prefix is "!!!  " for an error, "!    " for a
// warning and, for any other level, "     " in the application log and
// "   . " in the device log; the time stamp, with TXTLOG_TIMESTAMP, is the
// machine's clock as "yyyy/mm/dd hh:mm:ss.sss: "; the category is "...: "
// for TXTLOG_VENDOR (each documented category has its three letters). An
// entry holds at most 336 characters; the model cuts a longer one there
// (never inside a double-byte character).
//
// Not modelled: text log sections (only SetupAPI's own operations open
// them, and no token here names one: an entry goes outside any section, as
// the documentation says of a token whose section cannot be found), the
// indentation flags, per-program levels (AppLogLevels), another folder for
// the logs (LogPath), a log held open by another program.
#include <cstdarg>
#include <cstdio>

#include "api.h"
#include "sim/setup_logs.h"

namespace sim {

namespace {

const char kSetupKey[] = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup";
const size_t kMaxEntry = 336;

// A REG_DWORD value of the Setup key, or nothing.
bool ReadSetupDword(const Machine& m, const char* name, DWORD* value) {
    RegKey* key = m.registry.Key(kSetupKey);
    RegValue* v = key ? key->FindValue(Utf8ToWide(name)) : nullptr;
    if (!v || v->type != REG_DWORD || v->data.size() < 4) return false;
    *value = static_cast<DWORD>(v->data[0]) | static_cast<DWORD>(v->data[1]) << 8 |
             static_cast<DWORD>(v->data[2]) << 16 | static_cast<DWORD>(v->data[3]) << 24;
    return true;
}

// The default level of the application log on this machine's Windows.
DWORD DefaultApplicationLevel(const SystemState& s) {
    if (s.osMajorVersion > 6 || (s.osMajorVersion == 6 && s.osMinorVersion >= 1)) return TXTLOG_SUMMARY;
    return s.osServicePackMajor >= 2 ? TXTLOG_WARNING : TXTLOG_DETAILS;
}

// A log's level from its byte of LogLevel; 0 when the log is off.
DWORD LevelOf(DWORD byte, DWORD defaultLevel) {
    if (byte == 0) return defaultLevel;
    if (byte < 0x10) return 0;
    return byte >> 4;
}

const char* CategoryField(DWORD category) {
    switch (category) {
        case TXTLOG_VENDOR: return "...: ";
        case TXTLOG_BACKUP: return "bak: ";
        case TXTLOG_INSTALLER: return "cci: ";
        case TXTLOG_COPYFILES: return "cpy: ";
        case TXTLOG_DEVINST: return "dvi: ";
        case TXTLOG_FILEQ: return "flq: ";
        case TXTLOG_INF: return "inf: ";
        case TXTLOG_NEWDEV: return "ndv: ";
        case TXTLOG_PROPERTIES: return "prp: ";
        case TXTLOG_REGISTRY: return "reg: ";
        case TXTLOG_SIGVERIF: return "sig: ";
        case TXTLOG_DRIVER_STORE: return "sto: ";
        case TXTLOG_UI: return "ui : ";
        case TXTLOG_UMPNPMGR: return "ump: ";
        default: return "";
    }
}

std::string Header(const SystemState& s) {
    return "[Device Install Log]\r\n"
           "     OS Version = " + std::to_string(s.osMajorVersion) + "." + std::to_string(s.osMinorVersion) + "." +
           std::to_string(s.osBuildNumber) + "\r\n" +
           "     Service Pack = " + std::to_string(s.osServicePackMajor) + "." +
           std::to_string(s.osServicePackMinor) + "\r\n" +
           "     Suite = 0x0100\r\n"
           "     ProductType = 1\r\n"
           "     Architecture = " + (s.windows64Bit ? "amd64" : "x86") + "\r\n"
           "\r\n"
           "[BeginLog]\r\n";
}

// "yyyy/mm/dd hh:mm:ss.sss: " of the machine's clock.
std::string TimeStamp(const SystemState& s) {
    std::string t = FormatLocalTime(s.clockMs);   // "YYYY-MM-DD hh:mm:ss.mmm"
    for (auto& c : t)
        if (c == '-') c = '/';
    return t + ": ";
}

// The entry cut to the documented length, whole characters only.
std::string Bounded(const std::string& entry, UINT codePage) {
    if (entry.size() <= kMaxEntry) return entry;
    size_t i = 0;
    while (i < kMaxEntry) {
        const size_t step = IsLeadByteInCodePage(static_cast<BYTE>(entry[i]), codePage) ? 2 : 1;
        if (i + step > kMaxEntry) break;
        i += step;
    }
    return entry.substr(0, i);
}

}  // namespace

std::string ApplicationLogPath(const SystemState& system) { return system.windowsDirectory + "\\INF\\setupapi.app.log"; }
std::string DeviceLogPath(const SystemState& system) { return system.windowsDirectory + "\\INF\\setupapi.dev.log"; }

std::vector<std::string> LogEntries(const FilesState& files, const std::string& path) {
    std::vector<std::string> entries;
    const std::string text = files.ReadText(path);
    bool body = text.find("[BeginLog]") == std::string::npos;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (body) entries.push_back(line);
        else if (line == "[BeginLog]") body = true;
        start = end + 1;
    }
    return entries;
}

}  // namespace sim

extern "C" void SimSetupWriteTextLog(SP_LOG_TOKEN token, DWORD category, DWORD flags, PCSTR format, ...) {
    std::string message;
    if (format) {
        va_list args;
        va_start(args, format);
        va_list copy;
        va_copy(copy, args);
        const int n = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        if (n > 0) {
            message.resize(static_cast<size_t>(n) + 1);
            std::vsnprintf(&message[0], message.size(), format, args);
            message.resize(static_cast<size_t>(n));
        }
        va_end(args);
    }
    sim::ApiCall call("SetupWriteTextLog", {sim::Hex(token), sim::Hex(category), sim::Hex(flags), sim::Arg(format),
                                            format ? sim::Arg(message.c_str()) : "NULL"});
    if (call.Faulted()) {
        // The entry is lost and the error stays behind, as when SetupAPI
        // cannot write its log.
        (void)call.Handle<int>(0, false, call.Fault());
        return;
    }
    sim::Machine& m = call.M();
    if (!format) {
        (void)call.Value(0, "not written: no message");
        return;
    }
    if (token == LOGTOKEN_NO_LOG) {
        (void)call.Value(0, "not written: LOGTOKEN_NO_LOG");
        return;
    }
    // A token of a section the machine does not know writes outside any
    // section of the application log.
    const bool deviceLog = token == LOGTOKEN_SETUPAPI_DEVLOG;
    DWORD mask = 0;
    if (sim::ReadSetupDword(m, "LogMask", &mask) && (mask & category) == 0) {
        (void)call.Value(0, "not written: category not enabled (LogMask)");
        return;
    }
    DWORD logLevel = 0;
    (void)sim::ReadSetupDword(m, "LogLevel", &logLevel);
    const DWORD level = deviceLog ? sim::LevelOf((logLevel >> 8) & 0xFF, TXTLOG_DETAILS)
                                  : sim::LevelOf(logLevel & 0xFF, sim::DefaultApplicationLevel(m.system));
    if (level == 0) {
        (void)call.Value(0, "not written: the log is off (LogLevel)");
        return;
    }
    const DWORD entryLevel = TXTLOG_LEVEL(flags);
    if (entryLevel > level) {
        (void)call.Value(0, "not written: level " + std::to_string(entryLevel) + " above the log's " +
                                std::to_string(level) + " (LogLevel)");
        return;
    }
    const std::string path = deviceLog ? sim::DeviceLogPath(m.system) : sim::ApplicationLogPath(m.system);
    if (m.files.IsFolder(path) || (m.files.Exists(path) && (m.files.Attributes(path) & FILE_ATTRIBUTE_READONLY))) {
        (void)call.Value(0, "not written: the log cannot be opened");
        return;
    }
    const char* prefix = entryLevel == TXTLOG_ERROR     ? "!!!  "
                         : entryLevel == TXTLOG_WARNING ? "!    "
                         : deviceLog                    ? "   . "
                                                        : "     ";
    std::string entry = prefix;
    if (flags & TXTLOG_TIMESTAMP) entry += sim::TimeStamp(m.system);
    entry += sim::CategoryField(category);
    entry += message;
    std::string text = m.files.ReadText(path);
    if (text.empty()) text = sim::Header(m.system);
    text += sim::Bounded(entry, m.system.ansiCodePage) + "\r\n";
    m.files.WriteText(path, text);
    (void)call.Value(0, "written");
}
