// What the simulated machine offers product code in place of <windows.h>
// and the other SDK headers: the documented subset the deliverables use.
#pragma once

#include "sim/win32_base.h"
#include "sim/win32_registry.h"
#include "sim/win32_spooler.h"
#include "sim/win32_msi.h"
#include "sim/win32_services.h"
#include "sim/win32_files.h"
#include "sim/win32_devices.h"
#include "sim/win32_setuplog.h"
#include "sim/win32_process.h"
#include "sim/win32_system.h"
#include "sim/win32_time.h"
#include "sim/win32_version.h"
#include "sim/win32_locale.h"

namespace sim {
// Runs a program's logic as a process on the machine described by the JSON
// file named in CA_SIM_MACHINE (saved back afterwards), or on an empty one.
int RunProgramMain(int argc, char** argv, int (*run)(int, char**), bool program32Bit);
}
