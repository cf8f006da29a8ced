// What the removal and the upgrade share about the driver they work on:
// the printers that use it, and the spooler environment its files are
// registered under.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "CPrinterCtrl.h"

// Room the target table has at first; it grows beyond, so that no queue of
// the driver is ever left behind.
constexpr size_t kTargetTableSize = 255;

// Rebuilds targets (and nCount, its entries in use) from the local printers
// whose driver name equals strDriverName (case-sensitive, whole name), in
// the spooler's order. 0 when no printer at all could be listed, 1 otherwise
// (also when none matched).
int CollectDriverPrinters(CPrinterCtrl& printers, const std::string& strDriverName,
                          std::vector<_PRINTER_INFO>& targets, int& nCount);

// "Windows x64" when bIs64BitWindows is 1, "Windows NT x86" otherwise.
const char* DriverEnvironmentFor(int bIs64BitWindows);
