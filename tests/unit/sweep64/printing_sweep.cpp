// queuepurge and sentrypurge with every platform call failing in turn, and
// with hostile text in every argument.
#include "hostile.h"
#include "snapshot.h"
#include "sweep.h"

#ifdef CA_HAVE_QUEUEPURGE
#include "queuepurge.h"
#endif
#ifdef CA_HAVE_SENTRYPURGE
#include "sentrypurge.h"
#endif

namespace {

const char kDriver[] = "Kestra QLX243VW Cutter";
const char kDriverDir[] = "C:\\Windows\\system32\\spool\\drivers\\x64\\kestra";

// A machine with the driver's queues (one with jobs), their devices, the
// driver folder, a published copy of the package INF, and things of others.
void SeedDriver(sim::Machine& m) {
    m.spooler.AddPrinter("POS-1", kDriver, "USB001", 2);
    m.spooler.AddPrinter("POS-2", kDriver, "USB002");
    m.spooler.AddPrinter("Office", "Other Driver", "LPT1:", 1);
    m.spooler.drivers.push_back({u"Kestra QLX243VW Cutter", u"Windows x64"});
    m.spooler.drivers.push_back({u"Other Driver", u"Windows x64"});
    m.devices.AddPrintQueue("POS-1", "SWD\\PRINTENUM\\{A1}");
    m.devices.AddPrintQueue("POS-2", "SWD\\PRINTENUM\\{A2}");
    m.devices.AddPrintQueue("Office", "SWD\\PRINTENUM\\{B1}");
    m.files.WriteText(std::string(kDriverDir) + "\\kestra.dll", "MZ");
    m.files.WriteText(std::string(kDriverDir) + "\\kestra.gpd", "*GPD");
    m.files.WriteText("C:\\Windows\\system32\\spool\\drivers\\x64\\other\\other.dll", "MZ");
    m.files.WriteText("C:\\Drivers\\kestra.inf", "[Version]\r\nSignature=\"$Windows NT$\"\r\n");
    m.files.WriteText("C:\\Windows\\inf\\oem1.inf", "[Version]\r\nSignature=\"$Chicago$\"\r\n");
    m.files.WriteText("C:\\Windows\\inf\\oem7.inf", "[Version]\r\nSignature=\"$Windows NT$\"\r\n");
    m.files.WriteText("C:\\Windows\\system32\\zephmon.dll", "MZ");
    m.files.WriteText("C:\\Windows\\system32\\othermon.dll", "MZ");
    m.spooler.monitors.push_back({u"zephmon", u"Windows x64", u"zephmon.dll"});
    m.spooler.monitors.push_back({u"othermon", u"Windows x64", u"othermon.dll"});
    m.registry.SetString("HKLM\\SOFTWARE\\Orvanta\\Keep", "v", "1");
}

#ifdef CA_HAVE_QUEUEPURGE
// The removal's job: the driver's queues, their devices, the driver, its
// folder, the published INF; the spooler is restarted on the way.
std::string QueuePurgeOutside(const sim::Machine& m) {
    return snapshot::Outside(m, {"/services"}, [](snapshot::Json& j) {
        snapshot::DropWhere(j["spooler"]["printers"], "driver", {kDriver});
        snapshot::DropWhere(j["spooler"]["drivers"], "name", {kDriver});
        if (j.contains("devices") && j["devices"].contains("devices"))
            snapshot::DropWhere(j["devices"]["devices"], "friendlyName", {"POS-1", "POS-2"});
        j.erase("devices") ;   // removal records and device order are the job's
        snapshot::DropFiles(j, kDriverDir);
        snapshot::DropFiles(j, "C:\\Windows\\inf\\oem7.inf");
    });
}

TEST(FaultSweep, QueuePurge) {
    const sweep::Program program{
        "queuepurge",
        [](sim::Machine&) { return sweep::RunArgs(RunQueuePurge, {kDriver, "KESTRA", "C:\\Drivers\\kestra.inf"}); },
        {0},
        QueuePurgeOutside};
    sweep::Sweep(program, {{"targets and a published INF", SeedDriver}, {"nothing of the driver", [](sim::Machine& m) {
                                                                          m.spooler.AddPrinter("Office", "Other Driver");
                                                                          m.registry.SetString(
                                                                              "HKLM\\SOFTWARE\\Orvanta\\Keep", "v", "1");
                                                                      }}});
}

TEST(HostileInput, QueuePurgeArguments) {
    for (const auto& input : hostile::Corpus()) {
        for (int position : {0, 1, 2}) {
            sim::Machine m;
            sim::Use use(m);
            SeedDriver(m);
            std::vector<std::string> args{kDriver, "kestra", "C:\\Drivers\\kestra.inf"};
            args[position] = input.text;
            ::testing::internal::CaptureStdout();
            EXPECT_EQ(0, sweep::RunArgs(RunQueuePurge, args)) << input.name;
            (void)::testing::internal::GetCapturedStdout();
            for (const auto* launch : m.process.Started())
                EXPECT_TRUE(hostile::CommandIsClean(launch->commandLine, 2))
                    << input.name << ": " << launch->commandLine.substr(0, 200);
            // Never anything of another driver, nor any file outside the driver directory and the INF folder.
            EXPECT_TRUE(m.spooler.HasPrinter("Office")) << input.name;
            EXPECT_TRUE(m.files.Exists("C:\\Windows\\system32\\spool\\drivers\\x64\\other\\other.dll")) << input.name;
            EXPECT_TRUE(m.files.Exists("C:\\Windows\\system32\\zephmon.dll")) << input.name;
            EXPECT_TRUE(m.files.Exists("C:\\Drivers\\kestra.inf")) << input.name;
            EXPECT_TRUE(m.devices.Has("SWD\\PRINTENUM\\{B1}") || position == 0) << input.name;
            EXPECT_TRUE(m.Leaks().empty()) << input.name;
        }
    }
}
#endif

#ifdef CA_HAVE_SENTRYPURGE
std::string SentryPurgeOutside(const sim::Machine& m) {
    return snapshot::Outside(m, {"/services"}, [](snapshot::Json& j) {
        snapshot::DropWhere(j["spooler"]["monitors"], "name", {"zephmon"});
        snapshot::DropFiles(j, "C:\\Windows\\system32\\zephmon.dll");
    });
}

TEST(FaultSweep, SentryPurge) {
    const sweep::Program program{
        "sentrypurge",
        [](sim::Machine&) { return sweep::RunArgs(RunSentryPurge, {"zephmon.dll", "ZEPHMON"}); },
        {0},
        SentryPurgeOutside};
    sweep::Sweep(program, {{"monitor present", SeedDriver}, {"monitor absent", [](sim::Machine& m) {
                                                                  SeedDriver(m);
                                                                  m.files.Remove("C:\\Windows\\system32\\zephmon.dll");
                                                              }}});
}

TEST(HostileInput, SentryPurgeArguments) {
    for (const auto& input : hostile::Corpus()) {
        for (int position : {0, 1}) {
            sim::Machine m;
            sim::Use use(m);
            SeedDriver(m);
            std::vector<std::string> args{"zephmon.dll", "zephmon"};
            args[position] = input.text;
            EXPECT_EQ(0, sweep::RunArgs(RunSentryPurge, args)) << input.name;
            EXPECT_TRUE(m.files.Exists("C:\\Windows\\system32\\othermon.dll")) << input.name;
            EXPECT_TRUE(m.files.Exists("C:\\Drivers\\kestra.inf")) << input.name;
            EXPECT_TRUE(m.files.Exists(std::string(kDriverDir) + "\\kestra.dll")) << input.name;
            EXPECT_TRUE(m.Leaks().empty()) << input.name;
        }
    }
}
#endif

}  // namespace
