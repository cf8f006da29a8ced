// The benchmark on the simulated machine: one machine for the whole run,
// its drive C: in memory; service calls cost virtual time only.
#include "host.h"

#include <ctime>

#include "sim/machine.h"

namespace {
sim::Machine g_machine;
sim::Use g_use(g_machine);
unsigned long g_ulDroppedQueries = 0;
}  // namespace

const char* HostName() { return "simulated machine"; }
std::string HostScratchFolder() {
    g_machine.files.MakeFolder("C:\\bench");
    return "C:\\bench";
}
void HostRemoveScratch() { (void)g_machine.files.Remove("C:\\bench"); }
void HostWriteFile(const std::string& strPath, const std::vector<BYTE>& bytes) { g_machine.files.WriteBytes(strPath, bytes); }
void HostBetweenCandidates() {
    g_ulDroppedQueries += g_machine.CountCalls("QueryServiceStatus");
    g_machine.ClearJournal();
}
int HostSearchRounds() { return 3; }
double HostCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
bool HostAddUnstartableService(const char* pszName) {
    g_machine.services.Add(pszName, SERVICE_STOPPED).refuseStart = ERROR_FILE_NOT_FOUND;
    return true;
}
void HostRemoveService(const char* pszName) { (void)g_machine.services.Remove(pszName); }
unsigned long HostQueryCount() {
    return g_ulDroppedQueries + static_cast<unsigned long>(g_machine.CountCalls("QueryServiceStatus"));
}
