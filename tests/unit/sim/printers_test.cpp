// Printer handles on the simulated machine: open, level-2 record with the
// size protocol, purge, deletion that waits for the last handle and the last
// job, and driver deletion per environment.
#include <cstring>
#include <string>
#include <vector>

#include "sim_test.h"

namespace {

class Printers : public SimTest {
protected:
    HANDLE Open(const char* name, DWORD access = PRINTER_ALL_ACCESS) {
        PRINTER_DEFAULTSA defaults{nullptr, nullptr, access};
        HANDLE h = nullptr;
        std::string copy = name;
        EXPECT_TRUE(OpenPrinterA(copy.data(), &h, &defaults)) << name << ": error " << GetLastError();
        return h;
    }
    // Error of a failed open; 0 when it opened (and was closed again).
    DWORD OpenError(const char* name) {
        PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
        HANDLE h = nullptr;
        std::string copy = name;
        SetLastError(0xDEADBEEF);
        if (OpenPrinterA(copy.data(), &h, &defaults)) {
            ClosePrinter(h);
            return 0;
        }
        return GetLastError();
    }
    DWORD Jobs(HANDLE h) {
        DWORD needed = 0;
        GetPrinterA(h, 2, nullptr, 0, &needed);
        std::vector<BYTE> buf(needed);
        EXPECT_TRUE(GetPrinterA(h, 2, buf.data(), needed, &needed)) << "error " << GetLastError();
        return reinterpret_cast<PRINTER_INFO_2A*>(buf.data())->cJobs;
    }
    size_t Listed() {
        DWORD needed = 0, count = 0;
        EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
        std::vector<BYTE> buf(needed + 1);
        EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), needed, &needed, &count);
        return count;
    }
    void StopSpooler() { m.services.Find("Spooler")->state = SERVICE_STOPPED; }
};

TEST_F(Printers, OpenRefusesUnknownRefusingAndAStoppedSpooler) {
    m.spooler.AddPrinter("POS-1", "Kestra TM");
    m.spooler.AddPrinter("Locked", "Kestra TM").refuseOpen = true;
    EXPECT_EQ(0u, OpenError("pos-1")) << "names compare without regard to case";
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME), OpenError("POS-2"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME), OpenError("POS-"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME), OpenError("")) << "an empty name is no server";
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), OpenError("Locked"));
    StopSpooler();
    EXPECT_EQ(static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE), OpenError("POS-1"));
    DWORD needed = 0xDEADBEEF, count = 0xDEADBEEF;
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count));
    EXPECT_EQ(static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE), GetLastError()) << "nobody answers the listing either";
    EXPECT_EQ(0u, count);
    const auto opens = m.Calls("OpenPrinterA");
    ASSERT_FALSE(opens.empty());
    EXPECT_EQ("OpenPrinterA(\"pos-1\", ptr, {NULL, NULL, 0xf000c}) = TRUE", opens[0]->Text());
}

TEST_F(Printers, EnumerationWithNoPrinterSucceedsWithNothing) {
    for (const bool wide : {false, true}) {
        for (const bool withBuffer : {false, true}) {
            BYTE buf[8] = {};
            DWORD needed = 0xDEADBEEF, count = 0xDEADBEEF;
            SetLastError(0xDEADBEEF);
            const BOOL ok = wide ? EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, withBuffer ? buf : nullptr,
                                                 withBuffer ? sizeof buf : 0, &needed, &count)
                                 : EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, withBuffer ? buf : nullptr,
                                                 withBuffer ? sizeof buf : 0, &needed, &count);
            const std::string row = std::string(wide ? "W" : "A") + (withBuffer ? " with a buffer" : " without");
            EXPECT_TRUE(ok) << row;
            EXPECT_EQ(0u, needed) << row;
            EXPECT_EQ(0u, count) << row;
            EXPECT_EQ(0u, GetLastError()) << row << ": the last error is cleared";
        }
    }
}

TEST_F(Printers, GetPrinterFollowsTheSizeProtocol) {
    m.spooler.AddPrinter("POS-1", "Kestra TM", "USB001", 4);
    HANDLE h = Open("POS-1");
    DWORD needed = 0;
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(GetPrinterA(h, 2, nullptr, 0, &needed));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    ASSERT_GT(needed, sizeof(PRINTER_INFO_2A));
    std::vector<BYTE> buf(needed);
    EXPECT_FALSE(GetPrinterA(h, 2, buf.data(), needed - 1, &needed)) << "one byte short";
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    ASSERT_TRUE(GetPrinterA(h, 2, buf.data(), needed, &needed));
    const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(buf.data());
    EXPECT_STREQ("POS-1", info->pPrinterName);
    EXPECT_STREQ("Kestra TM", info->pDriverName);
    EXPECT_STREQ("USB001", info->pPortName);
    EXPECT_EQ(4u, info->cJobs);
    const BYTE* name = reinterpret_cast<const BYTE*>(info->pDriverName);
    EXPECT_TRUE(name >= buf.data() && name + std::strlen(info->pDriverName) < buf.data() + needed)
        << "strings lie inside the buffer";
    EXPECT_FALSE(GetPrinterA(h, 1, buf.data(), needed, &needed));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_LEVEL), GetLastError());
    EXPECT_TRUE(ClosePrinter(h));
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(GetPrinterA(h, 2, buf.data(), needed, &needed)) << "a closed handle";
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_EQ((std::vector<std::string>{"GetPrinterA"}), TakeMisusedCalls());
    EXPECT_FALSE(GetPrinterA(nullptr, 2, nullptr, 0, &needed));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
}

TEST_F(Printers, PurgeDeletesTheJobsAndNeedsAdministerAccess) {
    m.spooler.AddPrinter("POS-1", "Kestra TM", "USB001", 3);
    HANDLE user = Open("POS-1", PRINTER_ACCESS_USE);
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(SetPrinterA(user, 0, nullptr, PRINTER_CONTROL_PURGE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_EQ(3u, Jobs(user));
    HANDLE admin = Open("POS-1");
    EXPECT_TRUE(SetPrinterA(admin, 0, nullptr, PRINTER_CONTROL_PURGE));
    EXPECT_EQ(0u, Jobs(user));
    EXPECT_EQ(0u, m.spooler.FindPrinter("POS-1")->jobs);
    EXPECT_FALSE(SetPrinterA(admin, 2, nullptr, PRINTER_CONTROL_PURGE)) << "a command needs level 0";
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    ClosePrinter(user);
    ClosePrinter(admin);
}

TEST_F(Printers, ADeletedQueueGoesWithItsLastHandle) {
    m.spooler.AddPrinter("POS-1", "Kestra TM");
    m.spooler.AddPrinter("POS-2", "Kestra TM");
    HANDLE first = Open("POS-1");
    HANDLE second = Open("POS-1");
    ASSERT_TRUE(DeletePrinter(first));
    EXPECT_EQ(1u, Listed()) << "a deleted queue is no longer listed";
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME), OpenError("POS-1"));
    EXPECT_FALSE(DeletePrinter(second));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PRINTER_DELETED), GetLastError());
    EXPECT_TRUE(ClosePrinter(first));
    EXPECT_TRUE(m.spooler.HasPrinter("POS-1")) << "another handle still holds it";
    EXPECT_TRUE(ClosePrinter(second));
    EXPECT_FALSE(m.spooler.HasPrinter("POS-1"));
    EXPECT_TRUE(m.spooler.HasPrinter("POS-2"));
}

TEST_F(Printers, ADeletedQueueWithJobsStaysUntilTheyArePurged) {
    m.spooler.AddPrinter("POS-1", "Kestra TM", "USB001", 2);
    HANDLE h = Open("POS-1");
    ASSERT_TRUE(DeletePrinter(h));
    ClosePrinter(h);
    ASSERT_TRUE(m.spooler.HasPrinter("POS-1")) << "jobs were left: the queue waits for them";
    EXPECT_TRUE(m.spooler.FindPrinter("POS-1")->deletePending);
    // Purged first, then deleted: gone at the close.
    m.spooler.AddPrinter("POS-2", "Kestra TM", "USB002", 2);
    h = Open("POS-2");
    SetPrinterA(h, 0, nullptr, PRINTER_CONTROL_PURGE);
    ASSERT_TRUE(DeletePrinter(h));
    ClosePrinter(h);
    EXPECT_FALSE(m.spooler.HasPrinter("POS-2"));
}

TEST_F(Printers, DeleteNeedsDeleteAccess) {
    m.spooler.AddPrinter("POS-1", "Kestra TM");
    HANDLE h = Open("POS-1", PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE);
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(DeletePrinter(h));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    ClosePrinter(h);
    EXPECT_TRUE(m.spooler.HasPrinter("POS-1"));
}

TEST_F(Printers, HandlesAreAccountedFor) {
    m.spooler.AddPrinter("POS-1", "Kestra TM");
    HANDLE h = Open("POS-1");
    EXPECT_FALSE(CloseHandle(h)) << "a printer handle has its own close";
    ASSERT_EQ(1u, m.Leaks().size());
    EXPECT_TRUE(ClosePrinter(h));
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(ClosePrinter(h));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_EQ((std::vector<std::string>{"CloseHandle", "ClosePrinter"}), TakeMisusedCalls());
    HANDLE server = nullptr;
    ASSERT_TRUE(OpenPrinterA(nullptr, &server, nullptr)) << "the print server itself";
    DWORD needed = 0;
    EXPECT_FALSE(GetPrinterA(server, 2, nullptr, 0, &needed));
    EXPECT_TRUE(ClosePrinter(server));
    EXPECT_EQ(0, m.spooler.FindPrinter("POS-1")->openHandles);
}

struct DriverCase {
    const char* name;
    const char* environment;   // nullptr: the machine's own
    const char* driver;
    bool printerUsesIt;
    bool printerDeletedButOpen;
    bool spoolerStopped;
    DWORD error;   // 0: deleted
};
class DriverDeletion : public Printers, public ::testing::WithParamInterface<DriverCase> {};

TEST_P(DriverDeletion, PerEnvironmentAndOnlyWhenUnused) {
    const DriverCase& c = GetParam();
    m.spooler.drivers.push_back({u"Kestra TM", u"Windows x64"});
    m.spooler.drivers.push_back({u"Kestra TM", u"Windows NT x86"});
    m.spooler.drivers.push_back({u"Other", u"Windows x64"});
    if (c.printerUsesIt) m.spooler.AddPrinter("POS-1", "kestra tm");
    HANDLE held = nullptr;
    if (c.printerDeletedButOpen) {
        m.spooler.AddPrinter("POS-9", "Kestra TM");
        held = Open("POS-9");
        DeletePrinter(held);
    }
    if (c.spoolerStopped) StopSpooler();
    std::string env = c.environment ? c.environment : "";
    std::string driver = c.driver;
    SetLastError(0xDEADBEEF);
    const BOOL ok = DeletePrinterDriverExA(nullptr, c.environment ? env.data() : nullptr, driver.data(),
                                           DPD_DELETE_UNUSED_FILES, 0);
    EXPECT_EQ(c.error == 0 ? TRUE : FALSE, ok);
    if (c.error) {
        EXPECT_EQ(c.error, GetLastError());
    }
    const size_t expectedLeft = c.error ? 3 : 2;
    EXPECT_EQ(expectedLeft, m.spooler.drivers.size());
    if (held) ClosePrinter(held);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, DriverDeletion,
    ::testing::Values(
        DriverCase{"Unused", "Windows x64", "Kestra TM", false, false, false, 0},
        DriverCase{"OtherCase", "windows x64", "KESTRA TM", false, false, false, 0},
        DriverCase{"OwnEnvironmentByDefault", nullptr, "Kestra TM", false, false, false, 0},
        DriverCase{"InUse", "Windows x64", "Kestra TM", true, false, false, ERROR_PRINTER_DRIVER_IN_USE},
        DriverCase{"HeldByADeletedQueueStillOpen", "Windows x64", "Kestra TM", false, true, false,
                   ERROR_PRINTER_DRIVER_IN_USE},
        DriverCase{"OtherEnvironmentWhileInUse", "Windows NT x86", "Kestra TM", true, false, false, 0},
        DriverCase{"Absent", "Windows x64", "Kestra TX", false, false, false, ERROR_UNKNOWN_PRINTER_DRIVER},
        DriverCase{"AbsentInThatEnvironment", "Windows NT x86", "Other", false, false, false,
                   ERROR_UNKNOWN_PRINTER_DRIVER},
        DriverCase{"UnknownEnvironment", "Windows 95", "Kestra TM", false, false, false, ERROR_INVALID_ENVIRONMENT},
        DriverCase{"SpoolerStopped", "Windows x64", "Kestra TM", false, false, true, RPC_S_SERVER_UNAVAILABLE}),
    [](const auto& info) { return std::string(info.param.name); });

// The running spooler holds a driver's files while a queue of the driver
// exists or was deleted since it last started; deleting the driver or its
// files fails then as on Windows, and a stop and start lets go of them.
struct HoldCase {
    const char* name;
    bool queueLeft;        // a queue of the driver is still there
    bool restarted;        // stopped and started again after the queue's deletion
    bool stoppedAtDelete;  // the spooler is stopped when the files are deleted
    bool held;
};
class DriverFilesHeld : public Printers, public ::testing::WithParamInterface<HoldCase> {
protected:
    void Restart() {
        SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        SC_HANDLE svc = OpenServiceA(scm, "Spooler", SERVICE_ALL_ACCESS);
        SERVICE_STATUS st{};
        EXPECT_TRUE(ControlService(svc, SERVICE_CONTROL_STOP, &st)) << "error " << GetLastError();
        EXPECT_TRUE(StartServiceA(svc, 0, nullptr)) << "error " << GetLastError();
        CloseServiceHandle(svc);
        CloseServiceHandle(scm);
    }
};

TEST_P(DriverFilesHeld, UntilTheSpoolerRestarts) {
    const HoldCase& c = GetParam();
    const std::string dll = "C:\\Windows\\system32\\spool\\drivers\\x64\\kestra\\ktm.dll";
    m.files.WriteText(dll, "MZ");
    m.files.WriteText("C:\\Windows\\system32\\spool\\drivers\\x64\\other\\other.dll", "MZ");
    m.spooler.drivers.push_back({u"Kestra TM", u"Windows x64", {dll}});
    m.spooler.drivers.push_back(
        {u"Other", u"Windows x64", {"C:\\Windows\\system32\\spool\\drivers\\x64\\other\\other.dll"}});
    m.spooler.AddPrinter("POS-1", "Kestra TM");
    if (!c.queueLeft) {
        HANDLE h = Open("POS-1");
        EXPECT_TRUE(DeletePrinter(h));
        ClosePrinter(h);
        ASSERT_EQ(0u, Listed()) << "the queue went with its last handle";
    }
    if (c.restarted) Restart();
    if (c.stoppedAtDelete) StopSpooler();

    const DWORD fileError = c.held ? static_cast<DWORD>(ERROR_SHARING_VIOLATION) : 0;
    SetLastError(0xDEADBEEF);
    const BOOL deleted = DeleteFileA(dll.c_str());
    EXPECT_EQ(fileError, deleted ? 0u : GetLastError()) << "got " << deleted;
    EXPECT_EQ(c.held, m.files.Exists(dll));
    if (c.stoppedAtDelete) return;   // a stopped spooler deletes no driver
    std::string env = "Windows x64", driver = "Kestra TM";
    SetLastError(0xDEADBEEF);
    const BOOL gone = DeletePrinterDriverExA(nullptr, env.data(), driver.data(), DPD_DELETE_UNUSED_FILES, 0);
    EXPECT_EQ(c.held ? static_cast<DWORD>(ERROR_PRINTER_DRIVER_IN_USE) : 0u, gone ? 0u : GetLastError());
    // The other driver has no queue: its files were never held.
    EXPECT_TRUE(DeleteFileA("C:\\Windows\\system32\\spool\\drivers\\x64\\other\\other.dll"))
        << "error " << GetLastError();
}
INSTANTIATE_TEST_SUITE_P(
    Cases, DriverFilesHeld,
    ::testing::Values(HoldCase{"QueueThere", true, false, false, true},
                      HoldCase{"QueueThereAfterARestart", true, true, false, true},
                      HoldCase{"QueueDeletedSinceTheStart", false, false, false, true},
                      HoldCase{"QueueDeletedThenRestarted", false, true, false, false},
                      HoldCase{"SpoolerStopped", true, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Printers, ADriverNameIsHeldOnceWhateverItsLetterCase) {
    m.spooler.AddPrinter("POS-1", "Kestra TM");
    m.spooler.AddPrinter("POS-2", "KESTRA tm");
    for (const char* name : {"POS-1", "POS-2"}) {
        HANDLE h = Open(name);
        EXPECT_TRUE(DeletePrinter(h)) << name;
        ClosePrinter(h);
    }
    EXPECT_EQ(std::vector<std::u16string>{u"Kestra TM"}, m.spooler.deletedSinceStart);
}

TEST_F(Printers, HeldDriversSurviveSavingAndLoading) {
    m.spooler.drivers.push_back({u"Kestra TM", u"Windows x64", {"C:\\x\\ktm.dll"}});
    m.spooler.deletedSinceStart.push_back(u"Kestra TM");
    sim::Machine copy;
    copy.LoadJson(m.SaveJson());
    ASSERT_EQ(1u, copy.spooler.drivers.size());
    EXPECT_EQ(std::vector<std::string>{"C:\\x\\ktm.dll"}, copy.spooler.drivers[0].files);
    EXPECT_EQ(std::vector<std::u16string>{u"Kestra TM"}, copy.spooler.deletedSinceStart);
}

}  // namespace
