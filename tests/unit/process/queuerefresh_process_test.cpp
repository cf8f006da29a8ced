// The native build of queuerefresh run as a real process against a machine
// described in JSON: the argument vector comes from exec (no shell), the
// exit code from the process, and what the program did is read back from
// the machine file it wrote (state, started children and call journal).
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

const char kRefreshDriver[] = "Kestra QLX600R (QLX647R)";
const char kRefreshInf[] = "C:\\Packages\\Kestra\\kqlx600.inf";
const char kRefreshMonitorDll[] = "C:\\Packages\\Kestra\\zephmon3.dll";
const char kRefreshInfText[] = "[Version]\r\nClass=Printer\r\n";
const char kSpeedKey[] = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\POS-1\\PrinterDriverData";

struct RefreshRun {
    int exitCode = -1;
    std::string errors;      // what the program wrote to stderr (leaks, load failures)
    nlohmann::json written;  // the machine file as the program left it
};

class QueueRefreshProcess : public ::testing::Test {
protected:
    sim::Machine before;
    sim::Machine after;
    std::string machineFile;

    void SetUp() override {
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : test)
            if (c == '/') c = '_';   // a parameterised test's name holds one
        const std::string base = ::testing::TempDir() + "queuerefresh_" + std::to_string(getpid()) + "_" + test;
        machineFile = base + ".json";
        before.spooler.AddPrinter("POS-1", kRefreshDriver, "USB001", 2);
        before.registry.SetDword(kSpeedKey, "PrintSpeed", 1);
        before.files.WriteText(kRefreshInf, kRefreshInfText);
        before.files.WriteText(kRefreshMonitorDll, "new monitor");
        before.files.WriteText("C:\\Windows\\inf\\oem4.inf", kRefreshInfText);
        before.files.WriteText("C:\\Windows\\System32\\zephmon3.dll", "old monitor");
    }
    void TearDown() override {
        std::remove(machineFile.c_str());
    }

    // Saves `before`, runs bin/queuerefresh with exactly `args`, loads `after`.
    RefreshRun Run(const std::vector<std::string>& args) {
        RefreshRun r;
        before.SaveFile(machineFile);
        const int exitCode = RunProcess(std::string(CA_BIN_DIR) + "/queuerefresh", args,
                                        {{"CA_SIM_MACHINE", machineFile}}, nullptr, &r.errors);
        if (exitCode < 0) return r;
        r.exitCode = exitCode;
        after.LoadFile(machineFile);
        std::ifstream in(machineFile);
        r.written = nlohmann::json::parse(in, nullptr, false);
        return r;
    }

    static std::vector<std::string> CommandLines(const RefreshRun& r) {
        std::vector<std::string> out;
        if (r.written.is_object() && r.written.contains("process"))
            for (const auto& l : r.written["process"]["launches"])
                out.push_back(l["commandLine"].is_string() ? l["commandLine"].get<std::string>() : "");
        return out;
    }
};

struct RefreshCountCase {
    const char* name;
    std::vector<std::string> args;
};
class QueueRefreshProcessCounts : public QueueRefreshProcess, public ::testing::WithParamInterface<RefreshCountCase> {};

TEST_P(QueueRefreshProcessCounts, WrongCountExitsZeroTouchingNothing) {
    const RefreshRun r = Run(GetParam().args);
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("", r.errors);
    ASSERT_TRUE(r.written.is_object()) << "the machine file was not written back";
    // Nothing but the start every program makes, and the trace's lines.
    EXPECT_EQ(program_start::Journal(),
              trace_lines::SavedCallsBesideTrace(r.written["journal"].get<std::vector<std::string>>()))
        << r.written["journal"].dump(1);
    EXPECT_EQ(2u, after.spooler.FindPrinter("POS-1")->jobs);
    EXPECT_EQ(1u, after.registry.GetDword(kSpeedKey, "PrintSpeed"));
    EXPECT_EQ("old monitor", after.files.ReadText("C:\\Windows\\System32\\zephmon3.dll"));
}
INSTANTIATE_TEST_SUITE_P(Counts, QueueRefreshProcessCounts,
                         ::testing::Values(RefreshCountCase{"None", {}}, RefreshCountCase{"One", {kRefreshDriver}},
                                           RefreshCountCase{"Two", {kRefreshDriver, kRefreshInf}},
                                           RefreshCountCase{"Four", {kRefreshDriver, kRefreshInf, kRefreshMonitorDll, "extra"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueueRefreshProcess, ThreeArgumentsRunTheUpgradeAndExitOne) {
    const RefreshRun r = Run({kRefreshDriver, kRefreshInf, kRefreshMonitorDll});
    EXPECT_EQ(1, r.exitCode);
    EXPECT_EQ("", r.errors);
    EXPECT_EQ(0u, after.spooler.FindPrinter("POS-1")->jobs);
    // Its copy passes the redirector of its 32-bit process.
    EXPECT_EQ("new monitor", after.files.ReadText("C:\\Windows\\SysWOW64\\zephmon3.dll"));
    EXPECT_EQ("old monitor", after.files.ReadText("C:\\Windows\\System32\\zephmon3.dll"));
    EXPECT_EQ(2u, after.registry.GetDword(kSpeedKey, "PrintSpeed"));
    // The native build runs as the x86 program it ships as: under WOW64 on
    // this 64-bit machine.
    EXPECT_EQ(std::vector<std::string>{"\"C:\\Windows\\system32\\rundll32.exe\" "
                                       "C:\\Windows\\system32\\printui.dll,PrintUIEntry /ia /K /h \"Windows x64\" /v 3 "
                                       "/m \"Kestra QLX600R (QLX647R)\" /f \"C:\\Windows\\inf\\oem4.inf\" /q"},
              CommandLines(r));
    // Named in the system folder, it reaches the 32-bit rundll32.
    EXPECT_EQ("C:\\Windows\\SysWOW64\\rundll32.exe", r.written["process"]["launches"][0].value("image", ""));
    EXPECT_TRUE(after.system.process32Bit);
}

TEST_F(QueueRefreshProcess, On32BitWindowsTheCommandNamesTheX86Environment) {
    before.system.windows64Bit = false;
    const RefreshRun r = Run({kRefreshDriver, kRefreshInf, kRefreshMonitorDll});
    EXPECT_EQ(1, r.exitCode);
    EXPECT_EQ(std::vector<std::string>{"\"C:\\Windows\\system32\\rundll32.exe\" "
                                       "C:\\Windows\\system32\\printui.dll,PrintUIEntry /ia /K /h \"Windows NT x86\" "
                                       "/v 3 /m \"Kestra QLX600R (QLX647R)\" /f \"C:\\Windows\\inf\\oem4.inf\" /q"},
              CommandLines(r));
}

TEST_F(QueueRefreshProcess, ArgumentsKeepTheirBlanksAndQuotesAsExecPassesThem) {
    // exec passes the quote on as it stands: the reinstall is refused, the
    // rest of the run goes on, and the exit code is still 1.
    const std::string hostile = "Kestra \"QLX\" /f C:\\x.inf";
    before.spooler.AddPrinter("POS-2", hostile, "USB002", 1);
    const RefreshRun r = Run({hostile, kRefreshInf, kRefreshMonitorDll});
    EXPECT_EQ(1, r.exitCode);
    EXPECT_EQ("", r.errors);
    EXPECT_TRUE(CommandLines(r).empty()) << r.written["process"].dump(1);
    EXPECT_EQ(0u, after.spooler.FindPrinter("POS-2")->jobs);
    EXPECT_EQ(2u, after.spooler.FindPrinter("POS-1")->jobs);
    EXPECT_EQ("new monitor", after.files.ReadText("C:\\Windows\\SysWOW64\\zephmon3.dll"));
}

}  // namespace
