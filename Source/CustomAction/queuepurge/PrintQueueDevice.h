// The Plug-and-Play device that Windows keeps for a printer queue in the
// print-queue setup class.
#pragma once

#include "platform/platform.h"

// Removes one device of the print-queue class through its class installer:
// the first whose friendly name is pszPrinterName (letter case aside), or,
// when none is, the first whose friendly name begins with pszPrinterName and
// names no local queue (the local printers are listed for that, once). A
// device named like a queue that stays is never removed. Traces what it sees
// to standard output and what it chose, and why, to the run's trace
// (platform/trace.h). 1 when a device was removed, 0 otherwise.
int RemovePrintQueueDevice(const char* pszPrinterName);
