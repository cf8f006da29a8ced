// MultiByteToWideChar and WideCharToMultiByte: the size protocol, the
// strict and the default conversions, and faults.
#include <iterator>
#include <string>

#include "sim_test.h"

namespace {

class Convert : public SimTest {};

TEST_F(Convert, SizeQueryCountsTheZeroWhenTheLengthIsMinusOne) {
    EXPECT_EQ(4, MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0));
    EXPECT_EQ(3, MultiByteToWideChar(CP_ACP, 0, "abc", 3, nullptr, 0));
    EXPECT_EQ(4, WideCharToMultiByte(CP_ACP, 0, u"abc", -1, nullptr, 0, nullptr, nullptr));
    WCHAR wide[4] = {u'x', u'x', u'x', u'x'};
    ASSERT_EQ(4, MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "abc", -1, wide, 4));
    EXPECT_EQ(std::u16string(u"abc"), std::u16string(wide));
    char narrow[4] = {'x', 'x', 'x', 'x'};
    ASSERT_EQ(4, WideCharToMultiByte(CP_ACP, 0, u"abc", -1, narrow, 4, nullptr, nullptr));
    EXPECT_STREQ("abc", narrow);
}

TEST_F(Convert, ABufferOneTooSmallFailsWithInsufficientBuffer) {
    WCHAR wide[3];
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 3));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    char narrow[3];
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(0, WideCharToMultiByte(CP_ACP, 0, u"abc", -1, narrow, 3, nullptr, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
}

TEST_F(Convert, BadArgumentsFailWithInvalidParameterOrFlags) {
    WCHAR wide[8];
    char narrow[8];
    BOOL used = FALSE;
    struct { const char* what; int result; DWORD error; } rows[] = {
        {"empty input", MultiByteToWideChar(CP_ACP, 0, "abc", 0, wide, 8), ERROR_INVALID_PARAMETER},
        {"no input", MultiByteToWideChar(CP_ACP, 0, nullptr, -1, wide, 8), ERROR_INVALID_PARAMETER},
        {"unknown code page", MultiByteToWideChar(850, 0, "abc", -1, wide, 8), ERROR_INVALID_PARAMETER},
        {"UTF-8 with MB_PRECOMPOSED", MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "abc", -1, wide, 8),
         ERROR_INVALID_FLAGS},
        {"UTF-8 with a used-default flag",
         WideCharToMultiByte(CP_UTF8, 0, u"abc", -1, narrow, 8, nullptr, &used), ERROR_INVALID_PARAMETER},
        {"WC_ERR_INVALID_CHARS outside UTF-8",
         WideCharToMultiByte(1252, WC_ERR_INVALID_CHARS, u"abc", -1, narrow, 8, nullptr, nullptr),
         ERROR_INVALID_FLAGS},
    };
    ASSERT_EQ(std::size(rows), m.journal.size());
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(0, rows[i].result) << rows[i].what;
        EXPECT_EQ(rows[i].error, m.journal[i].lastError) << rows[i].what;
    }
}

TEST_F(Convert, StrictConversionRefusesBytesThatAreNoCharacter) {
    m.system.ansiCodePage = 932;
    WCHAR wide[8];
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "a\x81\x7F", -1, wide, 8));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION), GetLastError());
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC3(", -1, wide, 8));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION), GetLastError());
    ASSERT_EQ(4, MultiByteToWideChar(CP_UTF8, 0, "a\xC3(", -1, wide, 8));
    EXPECT_EQ(std::u16string(u"a\uFFFD("), std::u16string(wide));
}

TEST_F(Convert, UsedDefaultCharSaysWhetherACharacterHadNoForm) {
    char narrow[8];
    BOOL used = -1;
    ASSERT_EQ(4, WideCharToMultiByte(1252, 0, u"a\u3042b", -1, narrow, 8, "#", &used));
    EXPECT_STREQ("a#b", narrow);
    EXPECT_TRUE(used);
    ASSERT_EQ(4, WideCharToMultiByte(1252, 0, u"a\u00E9b", -1, narrow, 8, nullptr, &used));
    EXPECT_STREQ("a\xE9" "b", narrow);
    EXPECT_FALSE(used);
}

TEST_F(Convert, AFaultTheTestAsksForFailsTheCall) {
    m.Fail("MultiByteToWideChar", ERROR_NOT_ENOUGH_MEMORY);
    WCHAR wide[8];
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "abc", -1, wide, 8));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), GetLastError());
    ASSERT_EQ(1u, m.journal.size());
    EXPECT_EQ("MultiByteToWideChar(0, 0x8, \"abc\", -1, 8) = failed", m.journal[0].Text());
}

}  // namespace
