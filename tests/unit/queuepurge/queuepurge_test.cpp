// queuepurge as a whole: argument count, the order of its stages against
// the spooler restarts, and that a stage's outcome never stops the ones
// after it.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app_log.h"
#include "queuepurge.h"
#include "removal_machine.h"
#include "run_program.h"
#include "joined.h"
#include "sim_test.h"
#include "spooler_steps.h"
#include "trace_faults.h"
#include "trace_lines.h"

namespace {

using removal::kDriver;
using removal::kPackageInf;
const char kDriverDir[] = "C:\\Windows\\system32\\spool\\drivers\\x64\\";

class QueuePurge : public SimTest {
protected:
    std::string trace;

    void SetUp() override { removal::Seed(m); }
    void AddQueue(const std::string& name, DWORD jobs = 0, bool withDevice = true) {
        removal::AddQueue(m, name, jobs, withDevice);
    }
    int Run(const std::vector<std::string>& args) {
        ::testing::internal::CaptureStdout();
        const int nExit = RunProgram(RunQueuePurge, args, "queuepurge.exe");
        trace = ::testing::internal::GetCapturedStdout();
        return nExit;
    }
    int RunAll(const char* folder = removal::kFolderArgument) { return Run({kDriver, folder, kPackageInf}); }

    // The stages as steps between the spooler's stops and starts.
    std::string Stages() const {
        return spooler_steps::Steps(m, {{"EnumPrintersA", "collect"},
                                        {"SetPrinterA", "purge"},
                                        {"DeletePrinter", "queue"},
                                        {"DeletePrinterDriverExA", "driver"},
                                        {"RemoveDirectoryW", "folder"},
                                        {"CreateProcessA", "package"}});
    }

    // The quoted printer name of a journal argument.
    static std::string Q(const std::string& s) { return "\"" + s + "\""; }
    // Index of the first call `name` whose first argument is `arg0`, at or after `from`.
    int IndexOfOn(const std::string& name, const std::string& arg0, int from = 0) const {
        for (int i = IndexOf(name, from); i >= 0; i = IndexOf(name, i + 1))
            if (!m.journal[i].args.empty() && m.journal[i].args[0] == arg0) return i;
        return -1;
    }
    std::vector<std::string> Printers() const {
        std::vector<std::string> v;
        for (const auto& p : m.spooler.printers) v.push_back(sim::WideToUtf8(p.name));
        return v;
    }
    bool HasDriver(const char16_t* name) const {
        for (const auto& d : m.spooler.drivers)
            if (d.name == name) return true;
        return false;
    }
};

struct ArgCountCase { const char* name; std::vector<std::string> args; };
class QueuePurgeArgs : public QueuePurge, public ::testing::WithParamInterface<ArgCountCase> {};

TEST_P(QueuePurgeArgs, WrongArgumentCountTouchesNothing) {
    AddQueue("POS-1", 2);
    EXPECT_EQ(0, Run(GetParam().args));
    EXPECT_TRUE(trace_lines::CallsBesideTrace(m).empty()) << "calls made:" << Journal();
    EXPECT_EQ("Office | POS-1", Joined(Printers()));
    const auto stages = trace_lines::Stages(m, "queuepurge");
    ASSERT_EQ(3u, stages.size()) << trace_lines::Text(stages);
    EXPECT_EQ("wants 3 arguments (driver name, driver folder, package INF), got " +
                  std::to_string(GetParam().args.size()) + ": nothing done",
              stages[1]);
}

INSTANTIATE_TEST_SUITE_P(Rows, QueuePurgeArgs, ::testing::Values(
    ArgCountCase{"None", {}},
    ArgCountCase{"Two", {"Kestra TM-T88 Receipt", "KestraTM"}},
    ArgCountCase{"Four", {"Kestra TM-T88 Receipt", "KestraTM", "C:\\Drivers\\Kestra\\kestra.inf", "extra"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueuePurge, RemovesQueuesDevicesDriverFolderAndPackage) {
    AddQueue("POS-1", 3);
    AddQueue("POS-2", 0);

    EXPECT_EQ(0, RunAll());

    EXPECT_EQ("Office", Joined(Printers()));
    EXPECT_EQ("Office", Joined(m.devices.FriendlyNames()));
    EXPECT_FALSE(HasDriver(removal::kDriverW));
    EXPECT_TRUE(HasDriver(u"Other Driver"));
    EXPECT_FALSE(m.files.Exists(std::string(kDriverDir) + "kestratm"));
    const auto started = m.process.Started();
    ASSERT_EQ(1u, started.size()) << Journal();
    EXPECT_EQ("\"C:\\Windows\\system32\\pnputil.exe\" /delete-driver \"C:\\Windows\\inf\\oem5.inf\"",
              started[0]->commandLine);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), m.services.Find("Spooler")->state) << "left running";
}

TEST_F(QueuePurge, PurgesJobsBeforeTheQueueGoes) {
    AddQueue("POS-1", 3);
    RunAll();
    const int nPurge = IndexOf("SetPrinterA");
    const int nDelete = IndexOf("DeletePrinter");
    ASSERT_GE(nPurge, 0) << Journal();
    EXPECT_EQ("3", m.journal[nPurge].args.at(3)) << "PRINTER_CONTROL_PURGE";
    EXPECT_LT(nPurge, nDelete) << Journal();
    EXPECT_EQ(1u, m.CountCalls("SetPrinterA")) << "later passes find no jobs" << Journal();
}

// Each queue's device goes right after the queue, before the next queue is
// opened for deletion.
TEST_F(QueuePurge, RemovesEachDeviceRightAfterItsQueue) {
    AddQueue("POS-1");
    AddQueue("POS-2");
    RunAll();
    const int nDelete1 = IndexOf("DeletePrinter");
    const int nClose1 = IndexOf("ClosePrinter", nDelete1);
    const int nDevices1 = IndexOf("SetupDiGetClassDevsA", nClose1);
    const int nRemove1 = IndexOf("SetupDiCallClassInstaller", nDevices1);
    const int nOpen2 = IndexOfOn("OpenPrinterA", Q("POS-2"), nClose1);
    const int nDelete2 = IndexOf("DeletePrinter", nOpen2);
    ASSERT_TRUE(nDelete1 >= 0 && nRemove1 >= 0 && nOpen2 >= 0 && nDelete2 >= 0) << Journal();
    int nOpen1 = nDelete1;
    while (nOpen1 >= 0 && m.journal[nOpen1].name != "OpenPrinterA") --nOpen1;
    ASSERT_GE(nOpen1, 0) << Journal();
    EXPECT_EQ(Q("POS-1"), m.journal[nOpen1].args.at(0)) << "the first queue deleted";
    EXPECT_LT(nRemove1, nOpen2) << Journal();
    ASSERT_EQ(2u, m.devices.removed.size());
    EXPECT_EQ("POS-1", m.devices.removed[0].friendlyName);
    EXPECT_EQ("POS-2", m.devices.removed[1].friendlyName);
    EXPECT_EQ(2u, m.CountCalls("SetupDiGetClassDevsA")) << "one deletion pass" << Journal();
}

struct PassCase { const char* name; bool firstHasDevice; bool lastHasDevice; size_t deviceSearches; };
class QueuePurgePasses : public QueuePurge, public ::testing::WithParamInterface<PassCase> {};

// Another deletion pass follows only when the device of the last queue
// could not be removed; at most three.
TEST_P(QueuePurgePasses, DependOnTheLastQueuesDevice) {
    const PassCase& c = GetParam();
    AddQueue("POS-1", 0, c.firstHasDevice);
    AddQueue("POS-2", 0, c.lastHasDevice);
    RunAll();
    EXPECT_EQ(c.deviceSearches, m.CountCalls("SetupDiGetClassDevsA")) << Journal();
    EXPECT_EQ(2u, m.CountCalls("DeletePrinter")) << "a deleted queue cannot be opened again";
    EXPECT_EQ("Office", Joined(Printers()));
}

INSTANTIATE_TEST_SUITE_P(Rows, QueuePurgePasses, ::testing::Values(
    PassCase{"LastDeviceRemoved", true, true, 2},
    PassCase{"OnlyFirstHasADevice", true, false, 6},
    PassCase{"OnlyLastHasADevice", false, true, 2},
    PassCase{"NoDevices", false, false, 6}),
    [](const auto& info) { return std::string(info.param.name); });

// Queues of another driver whose names begin with the driver's queues'
// stay, and so do their devices, whether Windows took a target's device
// with its queue or left it; the passes that follow a missing device take
// no other queue's. A device named after no queue at all is a leftover and
// goes.
struct StayingCase {
    const char* name;
    std::vector<std::pair<const char*, bool>> targets;   // the driver's queues, with a device or not
    std::vector<const char*> others;                     // another driver's queues, each with its device
    std::vector<const char*> leftovers;                  // devices of no queue
    const char* devicesAfter;
};
class QueuePurgeStaying : public QueuePurge, public ::testing::WithParamInterface<StayingCase> {};

TEST_P(QueuePurgeStaying, NoStayingQueueLosesItsDevice) {
    const StayingCase& c = GetParam();
    for (const char* q : c.others) {
        m.spooler.AddPrinter(q, "Other Driver", "LPT1:");
        m.devices.AddPrintQueue(q);
    }
    for (const char* d : c.leftovers) m.devices.AddPrintQueue(d);
    for (const auto& t : c.targets) AddQueue(t.first, 0, t.second);
    EXPECT_EQ(0, RunAll());
    std::string strStaying = "Office";
    for (const char* q : c.others) strStaying += std::string(" | ") + q;
    EXPECT_EQ(strStaying, Joined(Printers()));
    EXPECT_EQ(c.devicesAfter, Joined(m.devices.FriendlyNames())) << trace;
}

INSTANTIATE_TEST_SUITE_P(Rows, QueuePurgeStaying, ::testing::Values(
    StayingCase{"TargetsDeviceTakenWithItsQueue", {{"POS Receipt", false}}, {"POS Receipt 2"}, {},
                "Office | POS Receipt 2"},
    StayingCase{"TargetsDeviceAfterTheOthers", {{"POS Receipt", true}}, {"POS Receipt 2"}, {},
                "Office | POS Receipt 2"},
    StayingCase{"OneOfTwoDevicesTaken", {{"POS Receipt", true}, {"POS Backup", false}},
                {"POS Receipt 2", "pos backup (copy 1)"}, {}, "Office | POS Receipt 2 | pos backup (copy 1)"},
    StayingCase{"BothDevicesTaken", {{"POS Receipt", false}, {"POS Backup", false}},
                {"POS Receipt 2", "pos backup (copy 1)"}, {}, "Office | POS Receipt 2 | pos backup (copy 1)"},
    StayingCase{"LeftoverAfterAnotherQueuesDevice", {{"POS Receipt", false}}, {"POS Receipt 2"},
                {"POS Receipt (Copy 1)"}, "Office | POS Receipt 2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueuePurge, WithoutTargetsStillDeletesDriverFolderAndPackage) {
    EXPECT_EQ(0, RunAll());
    EXPECT_EQ(0u, m.CountCalls("OpenPrinterA")) << Journal();
    EXPECT_EQ(0u, m.CountCalls("SetupDiGetClassDevsA")) << Journal();
    EXPECT_EQ("Office", Joined(m.devices.FriendlyNames()));
    EXPECT_FALSE(HasDriver(removal::kDriverW));
    EXPECT_FALSE(m.files.Exists(std::string(kDriverDir) + "kestratm"));
    EXPECT_EQ(1u, m.process.Started().size());
    EXPECT_EQ(6u, m.CountCalls("Sleep")) << "three restarts, two pauses each" << Journal();
    EXPECT_EQ("", trace);
}

TEST_F(QueuePurge, DeletesTheDriverOfTheX64EnvironmentWithItsUnusedFiles) {
    RunAll();
    const auto calls = m.Calls("DeletePrinterDriverExA");
    ASSERT_EQ(1u, calls.size()) << Journal();
    EXPECT_EQ((std::vector<std::string>{"NULL", "\"Windows x64\"", Q(kDriver), "0x1", "0"}), calls[0]->args);
}

TEST_F(QueuePurge, DeletesTheLowerCasedDriverFolder) {
    const std::string strFolder = std::string(kDriverDir) + "kestra\xC3\xA4tm";   // UTF-8 of the model's paths
    m.files.WriteText(strFolder + "\\ktm88.dll", "MZ");
    RunAll("KESTRA\xC4TM");   // 'Ä' in code page 1252 lower-cases to 'ä'
    EXPECT_FALSE(m.files.Exists(strFolder));
    const auto removed = m.Calls("RemoveDirectoryW");
    ASSERT_EQ(1u, removed.size()) << Journal();
    EXPECT_EQ(Q(strFolder), removed[0]->args.at(0)) << "the journal shows a W call's path in UTF-8";
}

// A queue that cannot be opened while the jobs are purged is passed over:
// wherever it stands in the table, every other queue loses its jobs and is
// deleted, and with no queue left the driver goes too.
struct LockedQueueCase { const char* name; int locked; };
class QueuePurgeLocked : public QueuePurge, public ::testing::WithParamInterface<LockedQueueCase> {};

TEST_P(QueuePurgeLocked, EveryOtherQueueIsPurgedAndDeletedAndTheDriverGoes) {
    const std::vector<std::string> names{"POS-1", "POS-2", "POS-3"};
    const int locked = GetParam().locked;
    for (int i = 0; i < 3; ++i) AddQueue(names[i], i == locked ? 0 : 2);
    // The purge opens each queue once a pass, three passes; the locked
    // queue refuses those opens only and can be deleted afterwards.
    for (int nPass = 0; nPass < 3; ++nPass) m.Fail("OpenPrinterA", ERROR_ACCESS_DENIED, nPass * 3 + locked + 1);

    EXPECT_EQ(0, RunAll());

    std::vector<std::string> refused;
    for (const auto* c : m.Calls("OpenPrinterA"))
        if (c->result == "FALSE") refused.push_back(c->args.at(0));
    EXPECT_EQ(std::vector<std::string>(3, Q(names[locked])), refused) << Journal();
    EXPECT_EQ(2u, m.CountCalls("SetPrinterA")) << "each of the two other queues purged once" << Journal();
    EXPECT_EQ("Office", Joined(Printers())) << "a queue was left behind";
    EXPECT_FALSE(HasDriver(removal::kDriverW)) << "got the driver still installed";
    EXPECT_EQ(1u, m.CountCalls("DeletePrinterDriverExA")) << "the first attempt deletes it";
}
INSTANTIATE_TEST_SUITE_P(Positions, QueuePurgeLocked,
                         ::testing::Values(LockedQueueCase{"First", 0}, LockedQueueCase{"Middle", 1},
                                           LockedQueueCase{"Last", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// A queue that stays locked keeps the driver it uses; the folder and
// package stages run all the same.
TEST_F(QueuePurge, AQueueThatCannotBeOpenedStopsNoLaterStage) {
    AddQueue("POS-1", 1);
    AddQueue("Locked", 1);
    m.spooler.FindPrinter("Locked")->refuseOpen = true;
    AddQueue("POS-3", 2);

    EXPECT_EQ(0, RunAll());

    EXPECT_EQ(2u, m.CountCalls("SetPrinterA")) << "POS-1 and POS-3 purged" << Journal();
    EXPECT_EQ("Office | Locked", Joined(Printers()));
    EXPECT_EQ(3u, m.CountCalls("DeletePrinterDriverExA")) << "a driver in use: three attempts";
    EXPECT_TRUE(HasDriver(removal::kDriverW));
    EXPECT_EQ(1u, m.CountCalls("RemoveDirectoryW"));
    EXPECT_EQ(1u, m.process.Started().size());
}

// More queues of the driver than the first size of the target table: every
// one is purged, deleted and its device removed.
TEST_F(QueuePurge, EveryQueueOfTheDriverGoesBeyondTwoHundredFiftyFive) {
    for (int i = 0; i < 300; ++i) AddQueue("POS-" + std::to_string(i), i == 299 ? 1 : 0);
    EXPECT_EQ(0, RunAll());
    EXPECT_EQ("Office", Joined(Printers())) << Printers().size() << " queues left";
    EXPECT_EQ("Office", Joined(m.devices.FriendlyNames()));
    EXPECT_FALSE(HasDriver(removal::kDriverW));
}

TEST_F(QueuePurge, StartsNothingWhenNoPublishedInfMatches) {
    m.files.WriteText(removal::kPublishedInf, std::string(removal::kInfText) + "\n");
    EXPECT_EQ(0, RunAll());
    EXPECT_TRUE(m.process.Started().empty());
    EXPECT_EQ(0u, m.CountCalls("CreateProcessA"));
}

// The spooler keeps a deleted queue's driver and files until it restarts,
// and a stopped spooler lists no printer: each stage sits between the
// restarts that let it work.
TEST_F(QueuePurge, StagesSitBetweenTheirRestarts) {
    AddQueue("POS-1", 2);
    RunAll();
    const std::string r = spooler_steps::kRestartSteps;
    EXPECT_EQ(r + " collect purge queue " + r + " driver folder " + r + " package", Stages()) << Journal();
    EXPECT_FALSE(HasDriver(removal::kDriverW));
    EXPECT_FALSE(m.files.Exists(std::string(kDriverDir) + "kestratm"));
}

TEST_F(QueuePurge, ASpoolerStoppedAtTheStartIsStartedBeforeTheCollection) {
    AddQueue("POS-1", 2);
    m.services.Spooler().state = SERVICE_STOPPED;
    EXPECT_EQ(0, RunAll());
    EXPECT_EQ("Office", Joined(Printers()));
    EXPECT_EQ("Office", Joined(m.devices.FriendlyNames()));
    EXPECT_FALSE(HasDriver(removal::kDriverW));
    EXPECT_FALSE(m.files.Exists(std::string(kDriverDir) + "kestratm"));
}

// No printer at all can be listed: the collection is tried three times,
// then every later stage runs.
TEST_F(QueuePurge, CollectionTriedThreeTimesWhenNothingIsListed) {
    m.spooler.printers.clear();
    EXPECT_EQ(0, RunAll());
    size_t sizeQueries = 0;
    for (const auto* c : m.Calls("EnumPrintersA")) sizeQueries += c->args.at(3) == "NULL";
    EXPECT_EQ(3u, sizeQueries) << "got " << sizeQueries << " collection attempts, expected 3" << Journal();
    const std::string r = spooler_steps::kRestartSteps;
    EXPECT_EQ(r + " collect " + r + " driver folder " + r + " package", Stages()) << Journal();
    EXPECT_FALSE(HasDriver(removal::kDriverW));
    EXPECT_EQ(1u, m.process.Started().size());
}

// The collection's line gives what its last attempt met: a first listing
// the spooler refused, then two that found no printer at all, is no
// refusal.
TEST_F(QueuePurge, CollectionLineGivesTheLastAttemptsError) {
    m.spooler.printers.clear();
    m.Fail("EnumPrintersA", ERROR_ACCESS_DENIED, 2);   // the first attempt's listing into its buffer
    EXPECT_EQ(0, RunAll());
    const auto stages = trace_lines::Stages(m, "queuepurge");
    const std::string line = "printers using the driver: 0 of 0 local printers: result 0, error 0";
    EXPECT_NE(stages.end(), std::find(stages.begin(), stages.end(), line))
        << "expected the line \"" << line << "\" in:" << trace_lines::Text(stages);
}

// The trace a support engineer reads in DebugView: one line per stage, in
// the order the stages ran, each with the call's result and error.
TEST_F(QueuePurge, TracesEachStageInOrder) {
    removal::AddQueue(m, "POS-1", 3, true, "SWD\\PRINTENUM\\{P1}");
    EXPECT_EQ(0, RunAll());
    const std::string strStop = "spooler stop passes: Spooler stopped: result 1, error 0";
    const std::string strStart = "spooler start passes: Spooler running: result 1, error 0";
    const std::vector<std::string> expected{
        "start: \"Kestra TM-T88 Receipt\" \"KestraTM\" \"C:\\Drivers\\Kestra\\kestra.inf\"",
        strStop,
        strStart,
        "printers using the driver: 1 of 2 local printers: result 1, error 0",
        "purge the 3 jobs of queue \"POS-1\": result 1, error 0",
        "delete queue \"POS-1\": result 1, error 0",
        "remove device \"SWD\\PRINTENUM\\{P1}\" of queue \"POS-1\": result 1, error 0",
        strStop,
        strStart,
        "delete driver \"Kestra TM-T88 Receipt\" (Windows x64): result 1, error 0",
        "delete driver folder \"C:\\Windows\\system32\\spool\\drivers\\x64\\kestratm\" (2 files deleted): result 1, "
        "error 0",
        strStop,
        strStart,
        "driver-store package: \"C:\\Drivers\\Kestra\\kestra.inf\" is published as \"C:\\Windows\\inf\\oem5.inf\"",
        "run \"C:\\Windows\\system32\\pnputil.exe\" /delete-driver \"C:\\Windows\\inf\\oem5.inf\": result 1, error 0",
        "pnputil.exe ended: exit code 0 (done)",
        "exit code 0"};
    const auto stages = trace_lines::Stages(m, "queuepurge");
    EXPECT_EQ(expected, stages) << trace_lines::Text(stages);
    // SetupAPI's application log holds the same lines in the same order, each filed as a stage.
    EXPECT_EQ(app_log::AsFiled(expected), app_log::Filed(m, "queuepurge"));
    for (const auto& line : trace_lines::Lines(m))
        EXPECT_EQ(0u, line.rfind(trace_lines::Prefix("queuepurge"), 0)) << "got \"" << line << "\"";
}

// A stage that fails says so with the error and the system's text for it
// (or that there is none), and the stages after it still run and trace.
struct FailedStageCase {
    const char* name;
    const char* call;
    DWORD error;
    const char* line;
};
class QueuePurgeFailedStage : public QueuePurge, public ::testing::WithParamInterface<FailedStageCase> {};

TEST_P(QueuePurgeFailedStage, IsTracedWithItsErrorAndTheRunGoesOn) {
    const FailedStageCase& c = GetParam();
    AddQueue("POS-1");
    m.Fail(c.call, c.error);
    EXPECT_EQ(0, RunAll());
    const auto stages = trace_lines::Stages(m, "queuepurge");
    EXPECT_NE(stages.end(), std::find(stages.begin(), stages.end(), c.line))
        << "expected the line \"" << c.line << "\" in:" << trace_lines::Text(stages);
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ("exit code 0", stages.back());
}

INSTANTIATE_TEST_SUITE_P(Rows, QueuePurgeFailedStage, ::testing::Values(
    FailedStageCase{"DriverInUse", "DeletePrinterDriverExA", ERROR_PRINTER_DRIVER_IN_USE,
                    "delete driver \"Kestra TM-T88 Receipt\" (Windows x64): result 0, error 3001 (The specified "
                    "printer driver is currently in use.)"},
    FailedStageCase{"PnputilNotThere", "CreateProcessA", ERROR_FILE_NOT_FOUND,
                    "run \"C:\\Windows\\system32\\pnputil.exe\" /delete-driver \"C:\\Windows\\inf\\oem5.inf\": "
                    "result 0, error 2 (The system cannot find the file specified.)"},
    FailedStageCase{"SpoolerDisabled", "StartServiceA", ERROR_SERVICE_DISABLED,
                    "spooler start passes: Spooler stopped: result 1, error 1058 (The service cannot be started, "
                    "either because it is disabled or because it has no enabled devices associated with it.)"},
    FailedStageCase{"ErrorWithoutText", "DeletePrinter", 4321,
                    "delete queue \"POS-1\": result 0, error 4321 (no system text)"},
    FailedStageCase{"PnputilNoProgram", "CreateProcessA", 193,   // ERROR_BAD_EXE_FORMAT
                    "run \"C:\\Windows\\system32\\pnputil.exe\" /delete-driver \"C:\\Windows\\inf\\oem5.inf\": "
                    "result 0, error 193 (%1 is not a valid Win32 application.)"},
    FailedStageCase{"QueueCannotBeOpened", "OpenPrinterA", ERROR_ACCESS_DENIED,
                    "open queue \"POS-1\" to delete it: result 0, error 5 (Access is denied.)"},
    FailedStageCase{"DevicesCannotBeWalked", "SetupDiEnumDeviceInfo", ERROR_ACCESS_DENIED,
                    "list the print-queue devices for queue \"POS-1\": result 0, error 5 (Access is denied.)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every output of the trace and every message lookup of a run failing in
// turn: the run ends as it does when none fails. The second run meets
// failures, so that their texts are looked up.
TEST(QueuePurgeTraceFaults, ChangeNoOutcome) {
    auto run = [] {
        return RunProgram(RunQueuePurge, {kDriver, removal::kFolderArgument, kPackageInf}, "queuepurge.exe");
    };
    auto seed = [](sim::Machine& machine) {
        removal::Seed(machine);
        removal::AddQueue(machine, "POS-1", 3);
    };
    EXPECT_GT(trace_faults::ExpectNoOutcomeChange("the main run", seed, run), 15);
    auto failing = [&](sim::Machine& machine) {
        seed(machine);
        machine.Fail("DeletePrinterDriverExA", ERROR_PRINTER_DRIVER_IN_USE);
        machine.Fail("CreateProcessA", ERROR_FILE_NOT_FOUND);
    };
    EXPECT_GT(trace_faults::ExpectNoOutcomeChange("a run whose driver and pnputil stages fail", failing, run), 17);
}

}  // namespace
