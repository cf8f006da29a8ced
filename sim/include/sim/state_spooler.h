// Print spooler state: printers in the spooler's order, drivers per
// environment, monitors.
#pragma once

#include <string>
#include <vector>

#include "sim/win32_base.h"

namespace sim {

struct Printer {
    std::u16string name;
    std::u16string driver;
    std::u16string port;
    DWORD jobs = 0;
    bool deletePending = false;   // DeletePrinter called; goes when the last handle closes
    bool refuseOpen = false;      // OpenPrinterA fails with access denied
    bool paused = false;          // SetPrinterA PRINTER_CONTROL_PAUSE / RESUME
    int openHandles = 0;          // printer handles open on it; a deleted queue waits for the last
};

struct PrinterDriver {
    std::u16string name;
    std::u16string environment;   // "Windows x64", "Windows NT x86"
    // Win32 paths (UTF-8) of the files the running spooler holds open for
    // the driver: while a queue of it exists or was deleted since the
    // spooler last started, deleting or writing them is a sharing violation.
    std::vector<std::string> files = {};
};

struct Monitor {
    std::u16string name;
    std::u16string environment;
    std::u16string dll;
};

struct SpoolerState {
    std::vector<Printer> printers;
    std::vector<PrinterDriver> drivers;
    std::vector<Monitor> monitors;
    // Drivers of the queues deleted since the spooler last started: it still
    // has them loaded, so they are "in use" until the next start.
    std::vector<std::u16string> deletedSinceStart;

    Printer& AddPrinter(const std::string& name, const std::string& driver, const std::string& port = "LPT1:",
                        DWORD jobs = 0);   // UTF-8
    Printer* FindPrinter(const std::string& name);
    bool HasPrinter(const std::string& name) const;
};

}  // namespace sim
