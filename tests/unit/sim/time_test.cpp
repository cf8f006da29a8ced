// The virtual clock: GetLocalTime reads it, Sleep advances it, and the
// fields roll over minutes, days, months and leap years.
#include <string>

#include "sim_test.h"

namespace {

class Clock : public SimTest {
protected:
    SYSTEMTIME Now() {
        SYSTEMTIME st{};
        GetLocalTime(&st);
        return st;
    }
};

TEST_F(Clock, StartsAtTheTurnOfTheCentury) {
    const SYSTEMTIME st = Now();
    EXPECT_EQ(2000, st.wYear);
    EXPECT_EQ(1, st.wMonth);
    EXPECT_EQ(1, st.wDay);
    EXPECT_EQ(6, st.wDayOfWeek) << "Saturday";
    EXPECT_EQ(0, st.wHour + st.wMinute + st.wSecond + st.wMilliseconds);
}

TEST_F(Clock, SleepAdvancesAcrossTheMinute) {
    m.system.SetLocalTime(2024, 1, 15, 10, 0, 58, 900);
    Sleep(1200);
    const SYSTEMTIME st = Now();
    EXPECT_EQ(1, st.wMinute);
    EXPECT_EQ(0, st.wSecond);
    EXPECT_EQ(100, st.wMilliseconds);
    EXPECT_EQ("1200", m.Calls("Sleep")[0]->args[0]);
    EXPECT_EQ("10:01:00.100", m.Calls("GetLocalTime")[0]->result);
}

struct DateCase {
    const char* name;
    int y, mo, d, h, mi, s;
    ULONGLONG advanceMs;
    int ey, emo, ed, edow;
};

class ClockDates : public Clock, public ::testing::WithParamInterface<DateCase> {};

TEST_P(ClockDates, RollsOver) {
    const DateCase& c = GetParam();
    m.system.SetLocalTime(c.y, c.mo, c.d, c.h, c.mi, c.s);
    m.system.AdvanceClock(c.advanceMs);
    const SYSTEMTIME st = Now();
    EXPECT_EQ(c.ey, st.wYear);
    EXPECT_EQ(c.emo, st.wMonth);
    EXPECT_EQ(c.ed, st.wDay);
    EXPECT_EQ(c.edow, st.wDayOfWeek);
}

INSTANTIATE_TEST_SUITE_P(
    Dates, ClockDates,
    ::testing::Values(DateCase{"LeapDay2024", 2024, 2, 28, 23, 59, 59, 1000, 2024, 2, 29, 4},
                      DateCase{"NoLeapDay2100", 2100, 2, 28, 23, 59, 59, 1000, 2100, 3, 1, 1},
                      DateCase{"NewYear", 2026, 12, 31, 23, 59, 59, 1000, 2027, 1, 1, 5},
                      DateCase{"Monday", 2026, 12, 14, 9, 0, 0, 0, 2026, 12, 14, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClockJson, RoundTripsAndRefusesBadText) {
    sim::Machine a;
    a.system.SetLocalTime(2031, 7, 4, 12, 34, 56, 789);
    sim::Machine b;
    b.LoadJson(a.SaveJson());
    EXPECT_EQ(a.system.clockMs, b.system.clockMs);
    EXPECT_EQ("2031-07-04 12:34:56.789", sim::FormatLocalTime(b.system.clockMs));
    EXPECT_EQ(a.system.clockMs - 789, sim::ParseLocalTime("2031-07-04 12:34:56"));
    EXPECT_THROW(b.LoadJson(R"({"system": {"localTime": "yesterday"}})"), std::runtime_error);
    EXPECT_THROW(b.LoadJson(R"({"system": {"localTime": "2031-07-04 12:34:56.7"}})"), std::runtime_error);
    EXPECT_THROW(b.LoadJson(R"({"system": {"localTime": "2031-13-01 00:00:00"}})"), std::runtime_error);
}

}  // namespace
