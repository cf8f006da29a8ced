// Registry state: HKLM (the 32-bit view of SOFTWARE lives below
// SOFTWARE\Wow6432Node, as on 64-bit Windows), HKCU, HKU, HKCR.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/win32_base.h"

namespace sim {

struct RegValue {
    std::u16string name;
    DWORD type = 0;
    std::vector<BYTE> data;   // strings are kept as UTF-16, as Windows keeps them
};

struct RegKey {
    std::u16string name;
    RegKey* parent = nullptr;
    bool deleted = false;
    bool refuseDelete = false;   // the system refuses to delete this key (access denied)
    std::vector<RegValue> values;
    std::vector<std::shared_ptr<RegKey>> subkeys;   // kept in case-insensitive name order

    RegKey* Find(const std::u16string& child) const;
    RegKey* Add(const std::u16string& child);   // finds or creates
    RegValue* FindValue(const std::u16string& value);
    std::u16string Path() const;
};

struct RegistryState {
    std::shared_ptr<RegKey> hklm, hkcu, hkcr, hku;
    RegistryState();

    // Test and seeding helpers; paths are "HKLM\\SOFTWARE\\X" (UTF-8). The
    // 32-bit view is addressed as it is stored, below SOFTWARE\\Wow6432Node.
    RegKey* Key(const std::string& path) const;          // nullptr when missing
    RegKey* Create(const std::string& path);
    void SetString(const std::string& path, const std::string& value, const std::string& data, DWORD type = 1);
    void SetDword(const std::string& path, const std::string& value, DWORD data);
    void SetBinary(const std::string& path, const std::string& value, std::vector<BYTE> data, DWORD type = 3);
    bool HasKey(const std::string& path) const { return Key(path) != nullptr; }
    bool HasValue(const std::string& path, const std::string& value) const;
    std::string GetString(const std::string& path, const std::string& value) const;   // "" if absent
    DWORD GetDword(const std::string& path, const std::string& value, DWORD fallback = 0xFFFFFFFF) const;
    bool Delete(const std::string& path);
};

}  // namespace sim
