// Devices state: the Plug-and-Play devices the Setup API lists (print queues
// above all), each with its properties, and what its class installer does
// when asked to remove it; plus the removals done so far.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/win32_base.h"

namespace sim {

// The print-queue device setup class.
inline const char kPrintQueueClassGuid[] = "{1ED2BBF9-11F0-4084-B21F-AD83A8E6DCDC}";

enum class DeviceRemoval {
    Removes,              // the device goes
    Refuses,              // the class installer fails with `refuseError`; the device stays
    RemovesNeedsReboot,   // the device goes and the install params ask for a reboot
    RemovesNeedsRestart,  // the device goes and the install params ask for a restart
};

struct Device {
    DWORD devInst = 0;                          // devnode handle, given when added
    std::string classGuid = kPrintQueueClassGuid;   // "{...}", compared without regard to case
    std::string instanceId;                     // ASCII, e.g. "SWD\\PRINTENUM\\{...}"
    std::optional<std::string> friendlyName;    // UTF-8; absent: no such property
    std::optional<std::string> description;     // UTF-8; absent: no such property
    bool present = true;
    DeviceRemoval removal = DeviceRemoval::Removes;
    DWORD refuseError = ERROR_ACCESS_DENIED;
};

struct DeviceRemovalRecord {
    std::string instanceId;
    std::string friendlyName;
    DWORD scope = 0;   // DI_REMOVEDEVICE_GLOBAL unless parameters said otherwise
};

struct DevicesState {
    std::vector<Device> devices;   // in the order the Setup API lists them
    std::vector<DeviceRemovalRecord> removed;
    DWORD nextDevInst = 1;

    // A print queue's device; an empty instance id gets one made up.
    Device& AddPrintQueue(const std::string& friendlyName, const std::string& instanceId = "",
                          const std::string& description = "Print queue");
    Device& Add(Device d);   // gives it its devnode handle (and an instance id if empty)
    Device* Find(const std::string& instanceId);
    Device* FindDevInst(DWORD devInst);
    bool Has(const std::string& instanceId) const;
    // Friendly names of the devices still present, in order (absent names as "").
    std::vector<std::string> FriendlyNames() const;
};

}  // namespace sim
