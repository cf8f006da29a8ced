// Reading an environment value: the size query, then the read into a
// buffer of that size; an unset or empty value reads as none, and an unset
// one is not asked for a second time.
#include <string>

#include "platform/environment.h"
#include "sim_test.h"

namespace {

class Environment : public SimTest {};

struct EnvRow {
    const char* name;
    bool set;
    const char* value;
    bool read;
    const char* expected;
    size_t calls;   // GetEnvironmentVariableA calls the read makes
};

class EnvironmentRows : public Environment, public ::testing::WithParamInterface<EnvRow> {};

TEST_P(EnvironmentRows, ReadsWholeValuesOnly) {
    const EnvRow& r = GetParam();
    if (r.set)
        m.system.SetEnv("SystemRoot", r.value);
    else
        m.system.UnsetEnv("SystemRoot");
    std::string value = "stale";
    EXPECT_EQ(r.read, ReadEnvironmentValue("SystemRoot", value)) << Journal();
    EXPECT_EQ(r.expected, value) << "got \"" << value << "\", expected \"" << r.expected << "\"";
    EXPECT_EQ(r.calls, m.CountCalls("GetEnvironmentVariableA")) << Journal();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EnvironmentRows,
    ::testing::Values(EnvRow{"Set", true, "D:\\WinNT", true, "D:\\WinNT", 2},
                      EnvRow{"Unset", false, "", false, "", 1},
                      EnvRow{"Empty", true, "", false, "", 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Environment, AsksForTheSizeThenReadsIntoThatMuch) {
    m.system.SetEnv("SystemRoot", "C:\\Windows");
    std::string value;
    ASSERT_TRUE(ReadEnvironmentValue("SystemRoot", value));
    const auto calls = m.Calls("GetEnvironmentVariableA");
    ASSERT_EQ(2u, calls.size()) << Journal();
    EXPECT_EQ("0", calls[0]->args[1]) << Journal();
    EXPECT_EQ("11", calls[1]->args[1]) << Journal();
}

}  // namespace
