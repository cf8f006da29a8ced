// COsVersion in a 32-bit program: IsWow64Process is looked up in kernel32
// at run time and asked about the current process; where it is missing the
// answer is 0.
#include <string>

#include "common/COsVersion.h"
#include "sim_test.h"

namespace {

struct Wow64Case {
    const char* name;
    bool windows64Bit;
    bool hasIsWow64Process;
    int expected;
};

class OsVersion32 : public SimTest, public ::testing::WithParamInterface<Wow64Case> {};

TEST_P(OsVersion32, AnswersWhatIsWow64ProcessSays) {
    const Wow64Case& c = GetParam();
    m.system.process32Bit = true;
    m.system.windows64Bit = c.windows64Bit;
    m.system.hasIsWow64Process = c.hasIsWow64Process;
    COsVersion os;
    EXPECT_EQ(c.expected, os.Is64BitWindows()) << Journal();
    ASSERT_EQ(1u, m.CountCalls("GetModuleHandleA")) << Journal();
    EXPECT_EQ("\"kernel32\"", m.Calls("GetModuleHandleA")[0]->args[0]);
    ASSERT_EQ(1u, m.CountCalls("GetProcAddress"));
    EXPECT_EQ("\"IsWow64Process\"", m.Calls("GetProcAddress")[0]->args[1]);
    EXPECT_EQ(c.hasIsWow64Process ? 1u : 0u, m.CountCalls("IsWow64Process")) << Journal();
}

INSTANTIATE_TEST_SUITE_P(Machines, OsVersion32,
                         ::testing::Values(Wow64Case{"Wow64On64BitWindows", true, true, 1},
                                           Wow64Case{"Native32BitWindows", false, true, 0},
                                           Wow64Case{"FunctionMissing", true, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OsVersion32Plain, MissingKernelModuleAnswersZero) {
    sim::Machine m;
    sim::Use use(m);
    m.system.process32Bit = true;
    m.Fail("GetModuleHandleA", ERROR_MOD_NOT_FOUND);
    COsVersion os;
    EXPECT_EQ(0, os.Is64BitWindows());
    EXPECT_EQ(0u, m.CountCalls("GetProcAddress"));
}

}  // namespace
