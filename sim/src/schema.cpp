// The machine file's schema and the checker that holds a document to it:
// the part of JSON Schema (2020-12) the schema uses, no more. A keyword it
// does not know is a fault of the schema, never of the file, and is said so.
#include "schema.h"

#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>

namespace sim {

namespace {

constexpr char kSchemaText[] =
#include "machine_schema.inc"
    ;

using Pointer = Json::json_pointer;

struct Refusal {
    Pointer where;
    std::string what;
};

// Keywords that describe and never refuse.
const std::set<std::string> kAnnotations = {"$schema", "$id", "$defs", "title", "description", "$comment", "default",
                                            "examples"};
const std::set<std::string> kKeywords = {"type",     "enum",       "const",      "minimum",          "maximum",
                                         "pattern",  "properties", "required",   "additionalProperties",
                                         "items",    "$ref",       "propertyNames", "dependentRequired",
                                         "if",       "then",       "else"};

const std::regex& Compiled(const std::string& pattern) {
    static std::mutex lock;
    static std::map<std::string, std::regex> cache;
    std::lock_guard<std::mutex> held(lock);
    auto it = cache.find(pattern);
    if (it == cache.end()) it = cache.emplace(pattern, std::regex(pattern, std::regex::ECMAScript)).first;
    return it->second;
}

// The pattern of bytes in hexadecimal (a file's content, binary registry
// data). Those strings run to megabytes, and std::regex's matcher recurses
// once per character: it would overflow the stack. So this one pattern is
// checked by hand, everything else (short names and codes) by std::regex.
const char kHexBytesPattern[] = "^([0-9A-Fa-f]{2})*$";

bool IsHexBytes(const std::string& s) {
    if (s.size() % 2 != 0) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool MatchesPattern(const std::string& s, const std::string& pattern) {
    if (pattern == kHexBytesPattern) return IsHexBytes(s);
    return std::regex_search(s, Compiled(pattern));
}

std::string Shown(const Json& v) {
    std::string text = v.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() > 60) text = text.substr(0, 57) + "...";
    return text;
}

// What a value is, in words: "the string "x"", "the number 5", "an object".
std::string WhatIs(const Json& v) {
    if (v.is_string()) return "the string " + Shown(v);
    if (v.is_number()) return "the number " + Shown(v);
    if (v.is_boolean()) return Shown(v);
    if (v.is_null()) return "null";
    return v.is_object() ? "an object" : "an array";
}

std::string TypeWords(const std::string& type) {
    if (type == "integer") return "an integer";
    if (type == "number") return "a number";
    if (type == "string") return "a string";
    if (type == "boolean") return "true or false";
    if (type == "object") return "an object";
    if (type == "array") return "an array";
    if (type == "null") return "null";
    throw std::logic_error("machine schema: unknown type " + type);
}

bool IsType(const Json& v, const std::string& type) {
    if (type == "integer")
        return v.is_number_integer() || (v.is_number_float() && v.get<double>() == static_cast<double>(static_cast<long long>(v.get<double>())));
    if (type == "number") return v.is_number();
    if (type == "string") return v.is_string();
    if (type == "boolean") return v.is_boolean();
    if (type == "object") return v.is_object();
    if (type == "array") return v.is_array();
    if (type == "null") return v.is_null();
    throw std::logic_error("machine schema: unknown type " + type);
}

std::string Lowered(std::string text) {
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

class CChecker {
public:
    explicit CChecker(const Json& root) : m_root(root) {}

    std::optional<Refusal> Check(const Json& schema, const Json& v, const Pointer& at, const std::string& kind) const {
        for (const auto& item : schema.items())
            if (!kAnnotations.count(item.key()) && !kKeywords.count(item.key()))
                throw std::logic_error("machine schema: unknown keyword " + item.key());
        if (schema.contains("$ref")) {
            const Json& target = Resolve(schema["$ref"].get<std::string>());
            if (auto r = Check(target, v, at, target.value("description", kind))) return r;
        }
        if (schema.contains("type")) {
            const Json& t = schema["type"];
            bool ok = false;
            std::string words;
            for (const auto& one : t.is_array() ? t : Json::array({t})) {
                ok = ok || IsType(v, one.get<std::string>());
                words += (words.empty() ? "" : " or ") + TypeWords(one.get<std::string>());
            }
            if (!ok) return Refusal{at, "expected " + Expected(schema, words, kind) + ", not " + WhatIs(v)};
        }
        if (schema.contains("enum")) {
            bool ok = false;
            for (const auto& one : schema["enum"]) ok = ok || one == v;
            if (!ok)
                return Refusal{at, std::string("expected ") + (schema["enum"].size() > 2 ? "one of " : "") +
                                       Listed(schema["enum"]) + ", not " + WhatIs(v)};
        }
        if (schema.contains("const") && schema["const"] != v)
            return Refusal{at, "expected " + Shown(schema["const"]) + ", not " + WhatIs(v)};
        if (v.is_number()) {
            const double d = v.get<double>();
            if ((schema.contains("minimum") && d < schema["minimum"].get<double>()) ||
                (schema.contains("maximum") && d > schema["maximum"].get<double>()))
                return Refusal{at, "expected " + Expected(schema, schema.contains("type") && schema["type"].is_string()
                                                                      ? TypeWords(schema["type"].get<std::string>())
                                                                      : "a number",
                                                          kind) +
                                       ", not " + WhatIs(v)};
        }
        if (v.is_string() && schema.contains("pattern") &&
            !MatchesPattern(v.get<std::string>(), schema["pattern"].get<std::string>()))
            return Refusal{at, "expected " + Expected(schema, "a string", kind) + ", not " + WhatIs(v)};
        if (v.is_object())
            if (auto r = CheckObject(schema, v, at)) return r;
        if (v.is_array() && schema.contains("items"))
            for (size_t i = 0; i < v.size(); ++i)
                if (auto r = Check(schema["items"], v[i], at / i, Kind(schema["items"]))) return r;
        if (schema.contains("if")) {
            const bool holds = !Check(schema["if"], v, at, kind);
            const char* branch = holds ? "then" : "else";
            if (schema.contains(branch))
                if (auto r = Check(schema[branch], v, at, kind)) return r;
        }
        return std::nullopt;
    }

private:
    const Json& Resolve(const std::string& ref) const {
        const std::string prefix = "#/$defs/";
        if (ref.compare(0, prefix.size(), prefix) != 0 || !m_root["$defs"].contains(ref.substr(prefix.size())))
            throw std::logic_error("machine schema: cannot follow " + ref);
        return m_root["$defs"][ref.substr(prefix.size())];
    }

    static std::string Kind(const Json& schema) { return schema.value("description", ""); }

    // The expectation in words: the value kind's description when it has
    // one (a DWORD, a local time), else the type with its range or pattern.
    static std::string Expected(const Json& schema, const std::string& words, const std::string& kind) {
        if (schema.contains("pattern")) return kind.empty() ? words + " matching " + schema["pattern"].get<std::string>() : Lowered(kind);
        std::string text = words;
        if (schema.contains("minimum") && schema.contains("maximum"))
            text += " from " + Shown(schema["minimum"]) + " to " + Shown(schema["maximum"]);
        if (!kind.empty() && schema.contains("minimum")) text += " (" + Lowered(kind) + ")";
        return text;
    }

    static std::string Listed(const Json& values) {
        std::string text;
        for (size_t i = 0; i < values.size(); ++i)
            text += (i == 0 ? "" : i + 1 == values.size() ? " or " : ", ") + Shown(values[i]);
        return text;
    }

    std::optional<Refusal> CheckObject(const Json& schema, const Json& v, const Pointer& at) const {
        const Json none = Json::object();
        const Json& props = schema.contains("properties") ? schema["properties"] : none;
        for (const auto& item : v.items()) {
            const Pointer here = at / item.key();
            if (schema.contains("propertyNames"))
                if (Check(schema["propertyNames"], Json(item.key()), here, ""))
                    return Refusal{here, "expected a key matching " + schema["propertyNames"].value("pattern", "") + " (" +
                                             Lowered(Kind(schema["propertyNames"])) + "), not \"" + item.key() + "\""};
            if (props.contains(item.key())) {
                if (auto r = Check(props[item.key()], item.value(), here, Kind(props[item.key()]))) return r;
            } else if (schema.contains("additionalProperties")) {
                const Json& extra = schema["additionalProperties"];
                if (extra.is_boolean()) {
                    if (!extra.get<bool>()) {
                        std::string keys;
                        for (const auto& p : props.items()) keys += (keys.empty() ? "" : ", ") + p.key();
                        return Refusal{here, "unknown key \"" + item.key() + "\"; expected one of the keys " + keys};
                    }
                } else if (auto r = Check(extra, item.value(), here, Kind(extra))) {
                    return r;
                }
            }
        }
        if (schema.contains("required"))
            for (const auto& key : schema["required"])
                if (!v.contains(key.get<std::string>()))
                    return Refusal{at, "no \"" + key.get<std::string>() + "\"; expected an object with it"};
        if (schema.contains("dependentRequired"))
            for (const auto& [key, needs] : schema["dependentRequired"].items())
                if (v.contains(key))
                    for (const auto& need : needs)
                        if (!v.contains(need.get<std::string>()))
                            return Refusal{at, "\"" + key + "\" without \"" + need.get<std::string>() +
                                                   "\"; expected both or neither"};
        return std::nullopt;
    }

    const Json& m_root;
};

}  // namespace

const Json& MachineSchema() {
    static const Json schema = Json::parse(kSchemaText);
    return schema;
}

void CheckAgainstSchema(const Json& schema, const Json& document) {
    if (auto r = CChecker(schema).Check(schema, document, Pointer(), "")) {
        const std::string where = r->where.empty() ? "the document" : r->where.to_string();
        throw std::runtime_error(where + ": " + r->what);
    }
}

void CheckMachineDocument(const Json& document) { CheckAgainstSchema(MachineSchema(), document); }

}  // namespace sim
