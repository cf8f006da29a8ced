// The virtual clock: local time as milliseconds since 2000-01-01, read by
// GetLocalTime and advanced by Sleep (and by the small cost of the calls
// that model work, such as the service manager's).
#include <cstdio>
#include <stdexcept>
#include <string>

#include "api.h"

namespace sim {

namespace {

constexpr ULONGLONG kMsPerDay = 24ull * 60 * 60 * 1000;

// Days since 2000-01-01 of a proleptic Gregorian date, and back; the
// usual era arithmetic (400-year cycles of 146097 days) shifted so that a
// year starts on 1 March and leap days fall at its end.
long long DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 - 10957;   // 10957: days from 1970-01-01 to 2000-01-01
}

void CivilFromDays(long long z, int& y, int& m, int& d) {
    z += 719468 + 10957;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

SYSTEMTIME ToSystemTime(ULONGLONG clockMs) {
    const long long days = static_cast<long long>(clockMs / kMsPerDay);
    ULONGLONG rest = clockMs % kMsPerDay;
    int y, mo, d;
    CivilFromDays(days, y, mo, d);
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(mo);
    st.wDay = static_cast<WORD>(d);
    st.wDayOfWeek = static_cast<WORD>((days + 6) % 7);   // 2000-01-01 was a Saturday
    st.wMilliseconds = static_cast<WORD>(rest % 1000);
    rest /= 1000;
    st.wSecond = static_cast<WORD>(rest % 60);
    rest /= 60;
    st.wMinute = static_cast<WORD>(rest % 60);
    st.wHour = static_cast<WORD>(rest / 60);
    return st;
}

bool Valid(int y, int mo, int d, int h, int mi, int s, int ms) {
    return y >= 2000 && y <= 9999 && mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h >= 0 && h < 24 && mi >= 0 &&
           mi < 60 && s >= 0 && s < 60 && ms >= 0 && ms < 1000;
}

ULONGLONG FromFields(int y, int mo, int d, int h, int mi, int s, int ms) {
    if (!Valid(y, mo, d, h, mi, s, ms)) throw std::runtime_error("not a local time from 2000 on");
    const ULONGLONG days = static_cast<ULONGLONG>(DaysFromCivil(y, mo, d));
    return days * kMsPerDay + ((static_cast<ULONGLONG>(h) * 60 + mi) * 60 + s) * 1000 + ms;
}

}  // namespace

void SystemState::SetLocalTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    clockMs = FromFields(year, month, day, hour, minute, second, millisecond);
}

std::string FormatLocalTime(ULONGLONG clockMs) {
    const SYSTEMTIME st = ToSystemTime(clockMs);
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond, st.wMilliseconds);
    return text;
}

ULONGLONG ParseLocalTime(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0, seconds = 0, used = 0;
    const int n = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n.%3d%n", &y, &mo, &d, &h, &mi, &s, &seconds,
                              &ms, &used);
    if (n == 6) used = seconds;
    // The fraction, when present, is three digits of milliseconds.
    if (n < 6 || (n == 7 && used - seconds != 4) || static_cast<size_t>(used) != text.size())
        throw std::runtime_error("localTime must read YYYY-MM-DD hh:mm:ss[.mmm]: " + text);
    return FromFields(y, mo, d, h, mi, s, ms);
}

}  // namespace sim

using sim::Current;

extern "C" {

void WINAPI GetLocalTime(LPSYSTEMTIME st) {
    sim::ApiCall call("GetLocalTime", {sim::ArgPtr(st)});
    if (!st) {
        (void)call.Value(0, "no record");
        return;
    }
    *st = sim::ToSystemTime(Current().system.clockMs);
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", st->wHour, st->wMinute, st->wSecond, st->wMilliseconds);
    (void)call.Value(0, text);
}

void WINAPI Sleep(DWORD ms) {
    sim::ApiCall call("Sleep", {sim::Num(ms)});
    Current().system.AdvanceClock(ms);
    (void)call.Value(0, "");
}

DWORD WINAPI GetTickCount(void) {
    sim::ApiCall call("GetTickCount", {});
    const DWORD ticks = static_cast<DWORD>(Current().system.clockMs);
    return call.Value(ticks, sim::Num(ticks));
}

ULONGLONG WINAPI GetTickCount64(void) {
    sim::ApiCall call("GetTickCount64", {});
    const ULONGLONG ticks = Current().system.uptimeMs;
    return call.Value(ticks, std::to_string(ticks));
}

}  // extern "C"
