// COsVersion in a 64-bit program: a 64-bit program runs only on 64-bit
// Windows, so the answer needs no question.
#include "common/COsVersion.h"
#include "sim_test.h"

namespace {

class OsVersion64 : public SimTest {};

TEST_F(OsVersion64, AnswersOneWithoutAsking) {
    m.system.windows64Bit = false;   // would say otherwise if it asked
    m.system.hasIsWow64Process = true;
    COsVersion os;
    EXPECT_EQ(1, os.Is64BitWindows());
    EXPECT_EQ(0u, m.CountCalls("GetProcAddress") + m.CountCalls("GetModuleHandleA")) << Journal();
}

TEST_F(OsVersion64, ConstructedWithTheNameTable) {
    COsVersion os;
    EXPECT_EQ(0, os.m_nVersion);
    EXPECT_EQ("Error", os.m_strVersionName[0]);
    EXPECT_EQ("NT3.51", os.m_strVersionName[4]);
    EXPECT_EQ("Windows Server 2003", os.m_strVersionName[8]);
    EXPECT_EQ("Windows 7", os.m_strVersionName[10]);
}

}  // namespace
