// The Plug-and-Play device that Windows keeps for a printer queue in the
// print-queue setup class.
#pragma once

#include "platform/platform.h"

// Removes the first device of the print-queue class whose friendly name
// begins with pszPrinterName (letter case aside), through its class
// installer, and traces what it sees to standard output and the outcome
// to the run's trace (platform/trace.h). At most one device per call. 1
// when a device was removed, 0 otherwise.
int RemovePrintQueueDevice(const char* pszPrinterName);
