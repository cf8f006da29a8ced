// The native builds of retailsweep, guidepath and prefsweep run as real
// processes against a machine described in JSON: the argument vector comes
// from exec (no shell), the exit code from the process, and the machine the
// program left behind is read back from the file.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_process.h"
#include "sim/machine.h"

namespace {

struct ToolRun {
    int exitCode = -1;
    long long fullExitCode = -1;   // the 32-bit code, from CA_SIM_EXIT_CODE_FILE
    std::string errors;   // what the program wrote to stderr (leaks, load failures)
};

class RegistryToolProcess : public ::testing::Test {
protected:
    sim::Machine before;
    sim::Machine after;
    std::string machineFile;
    std::string exitCodeFile;

    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (c == '/') c = '_';   // parameterised tests are named Test/Row
        const std::string base = ::testing::TempDir() + "regtools_" + std::to_string(getpid()) + "_" + name;
        machineFile = base + ".json";
        exitCodeFile = base + ".exit";
    }
    void TearDown() override {
        std::remove(machineFile.c_str());
        std::remove(exitCodeFile.c_str());
    }

    // Saves `before`, runs bin/<program> with exactly `args`, loads `after`.
    ToolRun Run(const std::string& program, const std::vector<std::string>& args) {
        ToolRun r;
        before.SaveFile(machineFile);
        const int exitCode = RunProcess(std::string(CA_BIN_DIR) + "/" + program, args,
                                        {{"CA_SIM_MACHINE", machineFile}, {"CA_SIM_EXIT_CODE_FILE", exitCodeFile}},
                                        nullptr, &r.errors);
        if (exitCode < 0) return r;
        r.exitCode = exitCode;
        std::ifstream code(exitCodeFile);
        code >> r.fullExitCode;
        after.LoadFile(machineFile);
        return r;
    }
};

const std::string kOpos32 = "HKLM\\SOFTWARE\\Wow6432Node\\OLEforRetail\\ServiceOPOS\\POSPrinter";

TEST_F(RegistryToolProcess, RetailSweepWithTwoArgumentsRemovesTheRegistration) {
    before.registry.SetString(kOpos32 + "\\Alpha", "", "KestraPOS");
    before.registry.SetString(kOpos32, "ToAlpha", "Alpha");
    const ToolRun r = Run("retailsweep", {"kestrapos", "POSPrinter"});
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("", r.errors);
    EXPECT_FALSE(after.registry.HasKey(kOpos32 + "\\Alpha"));
    EXPECT_FALSE(after.registry.HasValue(kOpos32, "ToAlpha"));
}

TEST_F(RegistryToolProcess, RetailSweepWithOtherArgumentCountsDoesNothing) {
    before.registry.SetString(kOpos32 + "\\Alpha", "", "KestraPOS");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"KestraPOS"}, {"KestraPOS", "POSPrinter", "extra"}}) {
        const ToolRun r = Run("retailsweep", args);
        EXPECT_EQ(0, r.exitCode) << args.size() << " arguments";
        EXPECT_TRUE(after.registry.HasKey(kOpos32 + "\\Alpha")) << args.size() << " arguments";
    }
}

TEST_F(RegistryToolProcess, GuidePathTakesTheLocaleFromTheMachine) {
    before.system.userLcid = 0x0411;
    const ToolRun r = Run("guidepath", {"SOFTWARE\\Orvanta\\Lumacrest", "C:\\Help\\", ""});
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("", r.errors);
    EXPECT_EQ("C:\\Help\\ja", after.registry.GetString("HKLM\\SOFTWARE\\Orvanta\\Lumacrest", "HelpPath"));
    EXPECT_EQ(0x0411u, after.system.userLcid) << "the machine written back lost the user locale";
}

TEST_F(RegistryToolProcess, GuidePathWithOneArgumentWritesTheFolder) {
    const ToolRun r = Run("guidepath", {"SOFTWARE\\Orvanta\\Lumacrest"});
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("en", after.registry.GetString("HKLM\\SOFTWARE\\Orvanta\\Lumacrest", "HelpPath"));
}

struct PrefCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    bool removed;
};

void PrintTo(const PrefCase& c, std::ostream* os) { *os << c.name; }

class PrefSweepProcess : public RegistryToolProcess, public ::testing::WithParamInterface<PrefCase> {};

TEST_P(PrefSweepProcess, ExitCodeAndEffect) {
    const PrefCase& c = GetParam();
    before.registry.SetString("HKCU\\Software\\Orvanta\\Lumacrest\\PrinterConnections\\P1", "PrinterModel", "QLX424");
    const ToolRun r = Run("prefsweep", c.args);
    EXPECT_EQ(c.exitCode, r.exitCode);
    EXPECT_EQ(c.exitCode, r.fullExitCode) << "the full exit code in CA_SIM_EXIT_CODE_FILE";
    EXPECT_EQ("", r.errors);
    EXPECT_EQ(c.removed, !after.registry.HasKey("HKCU\\Software\\Orvanta\\Lumacrest"));
    EXPECT_TRUE(after.registry.HasKey("HKCU\\Software\\Orvanta"));
}

INSTANTIATE_TEST_SUITE_P(
    Values, PrefSweepProcess,
    ::testing::Values(PrefCase{"DefaultTarget", {"hkcu", "Software\\Orvanta"}, 0, true},
                      PrefCase{"NamedTarget", {"HKCU", "Software\\Orvanta", "Lumacrest"}, 0, true},
                      PrefCase{"MissingTarget", {"HKCU", "Software\\Orvanta", "Gone"}, 2, false},
                      PrefCase{"MissingParent", {"HKCU", "Software\\Nobody"}, 0, false},
                      PrefCase{"OtherHive", {"HKLM", "Software\\Orvanta"}, 0, false},
                      PrefCase{"NoArguments", {}, 0, false},
                      PrefCase{"RootOnly", {"HKCU"}, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
