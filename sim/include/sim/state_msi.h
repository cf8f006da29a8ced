// Windows Installer state: installation handles and their property tables.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sim/win32_base.h"

namespace sim {

struct MsiInstall {
    std::map<std::u16string, std::u16string> properties;
    // What the installation's log received (MsiProcessMessage, INFO), in
    // order, as UTF-8; a run's output, not saved with the machine.
    std::vector<std::string> log;
};

struct MsiState {
    std::map<uint32_t, MsiInstall> installs;
    uint32_t NewInstall();   // a live installation handle
    void SetProperty(uint32_t install, const std::string& name, const std::string& value);   // UTF-8
    std::string GetProperty(uint32_t install, const std::string& name) const;
    bool HasProperty(uint32_t install, const std::string& name) const;
};

}  // namespace sim
