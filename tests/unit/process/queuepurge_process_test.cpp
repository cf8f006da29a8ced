// The native builds of queuepurge and sentrypurge run as real processes
// against a machine described in JSON: the argument vector comes from exec
// (no shell), the exit code from the process, the device trace from its
// standard output, and what the program did from the machine file it wrote.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "program_start.h"
#include "run_process.h"
#include "sim/machine.h"
#include "trace_lines.h"

namespace {

const char kDriver[] = "Kestra TM-T88 Receipt";
const char kFolder[] = "KestraTM";
const char kPackageInf[] = "C:\\Drivers\\Kestra\\kestra.inf";
const char kInfText[] = "[Version]\r\nClass=Printer\r\n";
const char kDriverFolder[] = "C:\\Windows\\system32\\spool\\drivers\\x64\\kestratm";
const char kMonitorDll[] = "C:\\Windows\\system32\\KestraLM.dll";

struct PurgeRun {
    int exitCode = -1;
    std::string output;      // standard output: the device trace
    std::string errors;      // standard error: leaks, load failures
    nlohmann::json written;  // the machine file as the program left it
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class PurgeProcess : public ::testing::Test {
protected:
    sim::Machine before;
    sim::Machine after;
    std::string base;

    void SetUp() override {
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : test)
            if (c == '/') c = '_';
        base = ::testing::TempDir() + "purge_" + std::to_string(getpid()) + "_" + test;

        before.spooler.AddPrinter("POS-1", kDriver, "USB001", 2);
        before.spooler.AddPrinter("Office", "Other Driver", "LPT1:", 1);
        before.spooler.drivers.push_back({u"Kestra TM-T88 Receipt", u"Windows x64"});
        before.spooler.drivers.push_back({u"Other Driver", u"Windows x64"});
        before.devices.AddPrintQueue("POS-1", "SWD\\PRINTENUM\\{0A11}");
        before.devices.AddPrintQueue("Office", "SWD\\PRINTENUM\\{0B22}");
        before.files.WriteText(kPackageInf, kInfText);
        before.files.WriteText("C:\\Windows\\inf\\oem9.inf", kInfText);
        before.files.WriteText(std::string(kDriverFolder) + "\\ktm88.dll", "MZ");
        before.spooler.monitors.push_back({u"Kestra LangMon", u"Windows x64", u"KestraLM.dll"});
        before.files.WriteText(kMonitorDll, "MZ");
    }
    void TearDown() override {
        std::remove((base + ".json").c_str());
    }

    // Saves `before`, runs bin/<program> with exactly `args`, loads `after`.
    PurgeRun Run(const std::string& program, const std::vector<std::string>& args) {
        PurgeRun r;
        const std::string machineFile = base + ".json";
        before.SaveFile(machineFile);
        const int exitCode = RunProcess(std::string(CA_BIN_DIR) + "/" + program, args,
                                        {{"CA_SIM_MACHINE", machineFile}}, &r.output, &r.errors);
        if (exitCode < 0) return r;
        r.exitCode = exitCode;
        after.LoadFile(machineFile);
        r.written = nlohmann::json::parse(ReadAll(machineFile), nullptr, false);
        return r;
    }

    static std::vector<std::string> CommandLines(const PurgeRun& r) {
        std::vector<std::string> out;
        if (r.written.is_object() && r.written.contains("process"))
            for (const auto& l : r.written["process"]["launches"])
                out.push_back(l["commandLine"].is_string() ? l["commandLine"].get<std::string>() : "");
        return out;
    }
    std::vector<std::string> PrinterNames() const {
        std::vector<std::string> v;
        for (const auto& p : after.spooler.printers) v.push_back(sim::WideToUtf8(p.name));
        return v;
    }
};

struct CountCase {
    const char* name;
    const char* program;
    std::vector<std::string> args;
};
class PurgeProcessCounts : public PurgeProcess, public ::testing::WithParamInterface<CountCase> {};

TEST_P(PurgeProcessCounts, WrongCountExitsZeroTouchingNothing) {
    const PurgeRun r = Run(GetParam().program, GetParam().args);
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("", r.errors);
    EXPECT_EQ("", r.output);
    ASSERT_TRUE(r.written.is_object()) << "the machine file was not written back";
    // Nothing but the start every program makes, and the trace's lines.
    EXPECT_EQ(program_start::Journal(),
              trace_lines::SavedCallsBesideTrace(r.written["journal"].get<std::vector<std::string>>()))
        << r.written["journal"].dump(1);
    EXPECT_EQ((std::vector<std::string>{"POS-1", "Office"}), PrinterNames());
    EXPECT_EQ(1u, after.spooler.monitors.size());
    EXPECT_TRUE(after.files.Exists(kMonitorDll));
    EXPECT_TRUE(after.files.Exists(kDriverFolder));
}

INSTANTIATE_TEST_SUITE_P(Counts, PurgeProcessCounts, ::testing::Values(
    CountCase{"QueuePurgeNone", "queuepurge", {}},
    CountCase{"QueuePurgeTwo", "queuepurge", {kDriver, kFolder}},
    CountCase{"QueuePurgeFour", "queuepurge", {kDriver, kFolder, kPackageInf, "extra"}},
    CountCase{"SentryPurgeNone", "sentrypurge", {}},
    CountCase{"SentryPurgeOne", "sentrypurge", {"KestraLM.dll"}},
    CountCase{"SentryPurgeThree", "sentrypurge", {"KestraLM.dll", "Kestra LangMon", "extra"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PurgeProcess, QueuePurgeRemovesTheDriverWithItsQueueAndExitsZero) {
    const PurgeRun r = Run("queuepurge", {kDriver, kFolder, kPackageInf});
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("", r.errors);
    EXPECT_EQ(std::vector<std::string>{"Office"}, PrinterNames());
    EXPECT_EQ(std::vector<std::string>{"Office"}, after.devices.FriendlyNames());
    ASSERT_EQ(1u, after.spooler.drivers.size());
    EXPECT_EQ(u"Other Driver", after.spooler.drivers[0].name);
    EXPECT_FALSE(after.files.Exists(kDriverFolder));
    EXPECT_EQ(std::vector<std::string>{"\"C:\\Windows\\system32\\pnputil.exe\" /delete-driver "
                                       "\"C:\\Windows\\inf\\oem9.inf\""},
              CommandLines(r));
    EXPECT_NE(std::string::npos, r.output.find("[0]: DeviceID=SWD\\PRINTENUM\\{0A11} has been deleted\n"))
        << "trace:\n" << r.output;
}

TEST_F(PurgeProcess, SentryPurgeRemovesTheMonitorAndItsDllAndExitsZero) {
    const PurgeRun r = Run("sentrypurge", {"KestraLM.dll", "KESTRA LANGMON"});
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("", r.errors);
    EXPECT_EQ("", r.output);
    EXPECT_TRUE(after.spooler.monitors.empty());
    EXPECT_FALSE(after.files.Exists(kMonitorDll));
    EXPECT_EQ((std::vector<std::string>{"POS-1", "Office"}), PrinterNames());
}

}  // namespace
