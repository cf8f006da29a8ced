// What the benchmark needs from the machine it runs on, in one place: the
// simulated machine (host_sim.cpp) or Windows and Wine (host_win.cpp).
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

// "simulated machine" or "Windows/Wine".
const char* HostName();
// A fresh folder for the benchmark's files, as a Win32 path without a
// trailing backslash; removed by HostRemoveScratch.
std::string HostScratchFolder();
void HostRemoveScratch();
void HostWriteFile(const std::string& strPath, const std::vector<BYTE>& bytes);
// Called between two candidates of the naive search: the simulated machine
// drops its call journal there, which that search would otherwise grow by
// millions of entries.
void HostBetweenCandidates();
// Rounds of each timed search: the simulated machine's file calls are slow
// and steady, Windows and Wine's fast and noisy.
int HostSearchRounds();
// Processor time of this process so far, in seconds.
double HostCpuSeconds();
// A service that exists, is stopped and never starts; removed by
// HostRemoveService.
bool HostAddUnstartableService(const char* pszName);
void HostRemoveService(const char* pszName);
// Calls of QueryServiceStatus made by this process so far.
unsigned long HostQueryCount();
