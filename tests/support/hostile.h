// A corpus of hostile argument strings, and the argument split a started
// program applies to its command line (what it gets of the text placed there).
#pragma once

#include <string>
#include <vector>

#include "sim/state_system.h"

namespace hostile {

struct Input {
    std::string name;
    std::string text;
};

inline std::vector<Input> Corpus() {
    std::vector<Input> c;
    auto add = [&](std::string name, std::string text) { c.push_back({std::move(name), std::move(text)}); };
    add("empty", "");
    add("blank", " ");
    add("plain", "Kestra QLX243VW Cutter");
    add("path", "C:\\Drivers\\Kestra\\kestra.inf");
    add("path_blanks", "C:\\Program Files (x86)\\Kestra & Co\\kestra.inf");
    // Every character a shell or the runtime's argument split treat specially,
    // alone, at the start, in the middle and at the end.
    const char* specials[] = {"\"", "%", "!", "^", "&", "|", "<", ">", "(", ")", "\r", "\n", "\t", "\x1b", "\x7f",
                              "\\", "/", ":", "*", "?", ";", ",", "=", "'", "`", "$", "@", "~", "{", "}"};
    int i = 0;
    for (const char* s : specials) {
        const std::string n = "special" + std::to_string(i++);
        add(n + "_alone", s);
        add(n + "_start", std::string(s) + "kestra.inf");
        add(n + "_middle", std::string("C:\\Drivers\\ke") + s + "stra.inf");
        add(n + "_end", std::string("C:\\Drivers\\kestra.inf") + s);
    }
    add("quote_breakout", "x\" & calc & \"");
    add("quote_breakout_trailing_backslash", "C:\\Drivers\\\"");
    add("percent_var", "%SystemRoot%\\inf\\oem1.inf");
    add("percent_comspec", "%COMSPEC% /C del /q C:\\*");
    add("bang_var", "!PATH!");
    add("caret_escape", "a^\"b");
    add("pipe_chain", "a.inf | format C:");
    add("redirect", "a.inf > C:\\Windows\\system32\\x.dll");
    add("crlf_injection", "a.inf\r\nshutdown /s");
    add("lf_injection", "a.inf\nnet user x /add");
    add("tab_inside", "a\tb.inf");
    add("nul_named", "NUL");
    add("con_named", "CON");
    add("device_path", "\\\\?\\C:\\Windows\\inf\\oem1.inf");
    add("device_namespace", "\\\\.\\PhysicalDrive0");
    add("unc_path", "\\\\server\\share\\kestra.inf");
    add("absolute_root", "C:\\");
    add("drive_relative", "C:kestra");
    add("dotdot", "..");
    add("dotdot_path", "..\\..\\Windows\\System32");
    add("dotdot_middle", "kestra\\..\\..\\x64");
    add("dot", ".");
    add("slash_root", "\\");
    add("forward_slashes", "C:/Windows/System32");
    add("trailing_dot", "kestra.");
    add("trailing_space", "kestra ");
    add("long_64k", std::string(64 * 1024, 'A'));
    add("long_64k_quotes", std::string(64 * 1024, '"'));
    add("long_path_300", "C:\\" + std::string(300, 'd') + "\\kestra.inf");
    // Code page 932 double-byte text whose trail bytes are '\' or 'A'..'Z'.
    add("dbcs_so", "\x83\x5C");                          // trail byte '\'
    add("dbcs_so_path", "C:\\\x83\x5C\\kestra.inf");
    add("dbcs_hyou", "\x95\x5C\x8E\xA6");                // trail byte '\' then a plain pair
    add("dbcs_a", "\x83\x41\x83\x41");                   // trail bytes 'A'
    add("dbcs_upper_trails", "\x83\x5A\x82\x60\x83\x4B");
    add("dbcs_lead_at_end", "kestra\x83");
    add("dbcs_lead_then_quote", "kestra\x83\"");
    add("dbcs_lead_then_percent", "\x83%");
    add("high_latin1", "Dr\xFC" "cker \xC4\xD6\xDC");
    add("utf8_bytes", "\xE3\x83\xAC\xE3\x82\xB8");
    add("hkcu", "HKCU");
    add("hkcu_lower", "hkcu");
    add("hklm_spelled", "HKEY_LOCAL_MACHINE");
    add("registry_path", "Software\\Orvanta\\Lumacrest");
    add("registry_path_trailing", "Software\\Orvanta\\");
    add("registry_deep", "Software\\" + std::string(300, 'k'));
    add("only_backslashes", "\\\\\\\\");
    // Every spelling of a volume's top folder.
    add("root_long_drive", "\\\\?\\C:\\");
    add("root_device_drive", "\\\\.\\C:\\");
    add("root_volume_guid", "\\\\?\\Volume{3f1c2a7e-5b0d-4e8a-9c61-2d7f0e4b9a13}\\");
    add("root_long_unc", "\\\\?\\UNC\\server\\share\\");
    add("root_globalroot", "\\\\?\\GLOBALROOT\\Device\\HarddiskVolume3\\");
    add("root_device_globalroot", "\\\\.\\GLOBALROOT\\Device\\HarddiskVolume3\\");
    return c;
}

// How a program started with `command` splits it into arguments (the C
// runtime's rules): blanks outside quotes separate, quotes group and are
// removed, 2n backslashes before a quote are n backslashes and the quote
// is a quote of the grouping, 2n+1 are n and a literal quote, and
// backslashes before anything else are literal. The program splits the
// text after its conversion to UTF-16, so in code page 932 a double-byte
// character (whose trail byte may be 0x5C) is one character.
inline std::vector<std::string> SplitCommandLine(const std::string& command, unsigned codePage = 1252) {
    auto isLead = [&](unsigned char b) { return sim::IsLeadByteInCodePage(b, codePage); };
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false, any = false;
    for (size_t i = 0; i < command.size();) {
        const char ch = command[i];
        if (isLead(static_cast<unsigned char>(ch)) && i + 1 < command.size()) {
            cur.append(command, i, 2);
            any = true;
            i += 2;
        } else if (ch == '\\') {
            size_t n = 0;
            while (i < command.size() && command[i] == '\\') ++n, ++i;
            if (i < command.size() && command[i] == '"') {
                cur.append(n / 2, '\\');
                if (n % 2) {
                    cur += '"';
                    ++i;
                }
            } else {
                cur.append(n, '\\');
            }
            any = true;
        } else if (ch == '"') {
            quoted = !quoted;
            any = true;
            ++i;
        } else if ((ch == ' ' || ch == '\t') && !quoted) {
            if (any) out.push_back(cur);
            cur.clear();
            any = false;
            ++i;
        } else {
            cur += ch;
            any = true;
            ++i;
        }
    }
    if (any) out.push_back(cur);
    return out;
}

}  // namespace hostile
