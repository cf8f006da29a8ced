// Where SetupAPI keeps its text logs on a simulated machine, for tests and
// tools that read what SetupWriteTextLog wrote (sim/src/setuplog.cpp).
#pragma once

#include <string>
#include <vector>

#include "sim/state_files.h"
#include "sim/state_system.h"

namespace sim {

// "<Windows folder>\INF\setupapi.app.log" and "...\setupapi.dev.log".
std::string ApplicationLogPath(const SystemState& system);
std::string DeviceLogPath(const SystemState& system);

// The entries of a text log, one line each, without the header that opens
// the file ([Device Install Log] up to [BeginLog]) and without line ends;
// empty when the log is missing.
std::vector<std::string> LogEntries(const FilesState& files, const std::string& path);

}  // namespace sim
