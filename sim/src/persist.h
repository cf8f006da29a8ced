// Loading and saving a machine as JSON, one pair of functions per area.
#pragma once

#include <nlohmann/json.hpp>

#include "sim/machine.h"

namespace sim {

using Json = nlohmann::ordered_json;

void SaveRegistry(const RegistryState& s, Json& j);
void LoadRegistry(RegistryState& s, const Json& j);
void SaveSpooler(const SpoolerState& s, Json& j);
void LoadSpooler(SpoolerState& s, const Json& j);
void SaveMsi(const MsiState& s, Json& j);
void LoadMsi(MsiState& s, const Json& j);
void SaveServices(const ServicesState& s, Json& j);
void LoadServices(ServicesState& s, const Json& j);
void SaveFiles(const FilesState& s, Json& j);
void LoadFiles(FilesState& s, const Json& j);
void SaveDevices(const DevicesState& s, Json& j);
void LoadDevices(DevicesState& s, const Json& j);
void SaveProcess(const ProcessState& s, Json& j);
void LoadProcess(ProcessState& s, const Json& j);
void SaveSystem(const SystemState& s, Json& j);
void LoadSystem(SystemState& s, const Json& j);

}  // namespace sim
