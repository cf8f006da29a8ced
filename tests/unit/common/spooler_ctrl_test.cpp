// CSpoolerCtrl on the simulated service manager: requests only when needed,
// the wait's deadline on the seconds field, pauses between polls, and the
// 3 x 2 x 2 attempts of a restart.
#include <string>
#include <vector>

#include "common/CSpoolerCtrl.h"
#include "sim_test.h"
#include "trace_lines.h"

namespace {

class SpoolerCtrl : public SimTest {
protected:
    sim::Service& Spooler() { return m.services.Spooler(); }

    // Seconds read by every GetLocalTime of the run, in order.
    std::vector<int> SecondsRead() const {
        std::vector<int> out;
        for (const auto* c : m.Calls("GetLocalTime")) out.push_back(std::stoi(c->result.substr(6, 2)));
        return out;
    }

    // Whether a Sleep comes between every two status queries after the request.
    bool PausesBetweenPolls(const char* request) const {
        const int first = IndexOf(request);
        int lastQuery = -1;
        for (int i = first; i >= 0 && i < static_cast<int>(m.journal.size()); ++i) {
            if (m.journal[i].name != "QueryServiceStatus") continue;
            if (lastQuery >= 0 && IndexOf("Sleep", lastQuery) > i) return false;
            if (lastQuery >= 0 && IndexOf("Sleep", lastQuery) < 0) return false;
            lastQuery = i;
        }
        return true;
    }

    CSpoolerCtrl ctrl;
};

TEST_F(SpoolerCtrl, ConstructedForTheSpoolerWithThreeSeconds) {
    EXPECT_EQ("Spooler", ctrl.m_strServiceName);
    EXPECT_EQ(3, ctrl.m_wTimeout);
}

TEST_F(SpoolerCtrl, StartOnARunningSpoolerMakesNoRequest) {
    Spooler().state = SERVICE_RUNNING;
    EXPECT_EQ(1, ctrl.SpoolerStart());
    EXPECT_EQ(1, ctrl.m_nLastResult);
    EXPECT_EQ(0u, m.CountCalls("StartServiceA")) << Journal();
    EXPECT_EQ(SERVICE_RUNNING, ctrl.m_ServiceStatus.dwCurrentState);
}

TEST_F(SpoolerCtrl, StopOnAStoppedSpoolerMakesNoRequest) {
    Spooler().state = SERVICE_STOPPED;
    EXPECT_EQ(1, ctrl.SpoolerStop());
    EXPECT_EQ(1, ctrl.m_nLastResult);
    EXPECT_EQ(0u, m.CountCalls("ControlService")) << Journal();
}

TEST_F(SpoolerCtrl, StartWaitsUntilRunningAndPausesBetweenPolls) {
    Spooler().state = SERVICE_STOPPED;
    Spooler().startPendingMs = 700;
    EXPECT_EQ(1, ctrl.SpoolerStart());
    EXPECT_EQ(0, ctrl.m_nLastResult);
    EXPECT_EQ(SERVICE_RUNNING, Spooler().state);
    EXPECT_EQ(1u, m.CountCalls("StartServiceA"));
    const auto start = m.Calls("StartServiceA")[0];
    EXPECT_EQ("0", start->args[1]) << "argument count, got " << start->args[1];
    EXPECT_GT(m.CountCalls("QueryServiceStatus"), 3u) << "a 700 ms start should take several polls" << Journal();
    EXPECT_TRUE(PausesBetweenPolls("StartServiceA")) << Journal();
    for (const auto* c : m.Calls("Sleep"))
        EXPECT_TRUE(std::stoi(c->args[0]) >= 10 && std::stoi(c->args[0]) < 100) << "pause of " << c->args[0] << " ms";
}

TEST_F(SpoolerCtrl, StopAsksWithTheStopControlAndWaits) {
    Spooler().stopPendingMs = 1500;
    EXPECT_EQ(1, ctrl.SpoolerStop());
    EXPECT_EQ(0, ctrl.m_nLastResult);
    EXPECT_EQ(SERVICE_STOPPED, Spooler().state);
    ASSERT_EQ(1u, m.CountCalls("ControlService")) << Journal();
    EXPECT_EQ("1", m.Calls("ControlService")[0]->args[1]) << "control code";
    EXPECT_TRUE(PausesBetweenPolls("ControlService")) << Journal();
}

TEST_F(SpoolerCtrl, RequestsUseTheirOwnAccessRights) {
    Spooler().state = SERVICE_STOPPED;
    ASSERT_EQ(1, ctrl.SpoolerStart());
    for (const auto* c : m.Calls("OpenSCManagerA")) EXPECT_EQ("0xf003f", c->args[2]) << "manager access";
    std::vector<std::string> rights;
    for (const auto* c : m.Calls("OpenServiceA")) rights.push_back(c->args[2]);
    ASSERT_GE(rights.size(), 3u) << Journal();
    EXPECT_EQ("0x4", rights[0]) << "query";
    EXPECT_EQ("0x10", rights[1]) << "start";
    EXPECT_EQ("0x4", rights[2]) << "query";
}

TEST_F(SpoolerCtrl, StopThatNeverCompletesEndsWithNineInBoundedPolls) {
    Spooler().stopPendingMs = INFINITE;
    m.system.SetLocalTime(2024, 1, 15, 10, 0, 20);
    const ULONGLONG begin = m.system.clockMs;
    EXPECT_EQ(1, ctrl.SpoolerStop());
    EXPECT_EQ(9, ctrl.m_nLastResult);
    EXPECT_EQ(SERVICE_STOP_PENDING, Spooler().state);
    const ULONGLONG elapsed = m.system.clockMs - begin;
    EXPECT_GE(elapsed, 3000u) << "the wait ends only after the deadline second";
    EXPECT_LT(elapsed, 5000u) << "the wait outlasted the deadline";
    // 3 to 4 seconds with a pause of tens of ms between polls.
    EXPECT_LE(m.CountCalls("QueryServiceStatus"), 4000u / 10) << "polls without pausing";
    EXPECT_GE(m.CountCalls("QueryServiceStatus"), 4u);
}

TEST_F(SpoolerCtrl, RefusedStartIsNoErrorTheWaitDecides) {
    Spooler().state = SERVICE_STOPPED;
    Spooler().refuseStart = ERROR_SERVICE_DISABLED;
    EXPECT_EQ(1, ctrl.SpoolerStart());
    EXPECT_EQ(9, ctrl.m_nLastResult);
    EXPECT_EQ(SERVICE_STOPPED, Spooler().state);
}

struct DeadlineCase {
    const char* name;
    int startSecond;
    int endSecond;   // the second whose poll ends the wait
};

class SpoolerDeadline : public SpoolerCtrl, public ::testing::WithParamInterface<DeadlineCase> {};

TEST_P(SpoolerDeadline, EndsAtTheFirstPollPastTheDeadline) {
    const DeadlineCase& c = GetParam();
    Spooler().startPendingMs = INFINITE;
    Spooler().state = SERVICE_STOPPED;
    m.system.SetLocalTime(2024, 1, 15, 10, 0, c.startSecond);
    EXPECT_EQ(1, ctrl.SpoolerStart());
    EXPECT_EQ(9, ctrl.m_nLastResult);
    const std::vector<int> seen = SecondsRead();
    ASSERT_GE(seen.size(), 2u) << Journal();
    EXPECT_EQ(c.startSecond, seen.front());
    EXPECT_EQ(c.endSecond, seen.back()) << "the wait ended at the wrong second";
    for (size_t i = 1; i + 1 < seen.size(); ++i) {
        const int d = (seen[i] - c.startSecond + 60) % 60;
        EXPECT_LE(d, 3) << "a poll at second " << seen[i] << " went on waiting";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Seconds, SpoolerDeadline,
    ::testing::Values(DeadlineCase{"Second58WrapsToOne", 58, 2}, DeadlineCase{"Second0", 0, 4},
                      DeadlineCase{"Second57WrapsToZero", 57, 1}, DeadlineCase{"Second56", 56, 0},
                      DeadlineCase{"Second30", 30, 34}),
    [](const auto& info) { return std::string(info.param.name); });

// The local clock set back while the wait runs: by two seconds or more
// (below the guard second, one before the start) the wait ends at the next
// poll, as a clock that moved back cannot tell the deadline; by one second
// the deadline still holds, wrapped past the minute or not.
struct ClockBackCase {
    const char* name;
    int startSecond;
    LONGLONG backMs;
    int endSecond;   // the second whose poll ends the wait
};

class SpoolerClockBack : public SpoolerCtrl, public ::testing::WithParamInterface<ClockBackCase> {};

TEST_P(SpoolerClockBack, EndsTheWaitOnlyBelowTheGuardSecond) {
    const ClockBackCase& c = GetParam();
    Spooler().startPendingMs = INFINITE;
    Spooler().state = SERVICE_STOPPED;
    m.system.SetLocalTime(2024, 1, 15, 10, 0, c.startSecond, 100);
    m.system.clockSteps.push_back({m.system.uptimeMs + 400, -c.backMs});
    EXPECT_EQ(1, ctrl.SpoolerStart());
    EXPECT_EQ(9, ctrl.m_nLastResult);
    const std::vector<int> seen = SecondsRead();
    ASSERT_GE(seen.size(), 2u) << Journal();
    EXPECT_EQ(c.endSecond, seen.back()) << "the wait ended at the wrong second";
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SpoolerClockBack,
    ::testing::Values(ClockBackCase{"TwoSecondsBack", 30, 2000, 28}, ClockBackCase{"OneSecondBack", 30, 1000, 34},
                      ClockBackCase{"WrappedTwoSecondsBack", 58, 2000, 56},
                      ClockBackCase{"WrappedOneSecondBack", 58, 1000, 2}),
    [](const auto& info) { return std::string(info.param.name); });

struct QueryFault {
    const char* name;
    const char* call;
    int occurrence;
};

class SpoolerQueryFault : public SpoolerCtrl, public ::testing::WithParamInterface<QueryFault> {};

TEST_P(SpoolerQueryFault, AnswersZeroAndClosesWhatItOpened) {
    const QueryFault& c = GetParam();
    m.Fail(c.call, ERROR_ACCESS_DENIED, c.occurrence);
    EXPECT_EQ(0, ctrl.SpoolerStart()) << Journal();
    EXPECT_EQ(0, ctrl.SpoolerStop()) << Journal();
    // The passes' line says the spooler could not be asked, with the code of
    // the call that failed.
    EXPECT_EQ(1, ctrl.SpoolerStartPasses());
    const std::string expected = ": spooler start passes: Spooler could not be asked: result 0, error 5 (Access is denied.)";
    EXPECT_EQ(1u, trace_lines::CountEndingIn(m, expected))
        << "lines ending in " << expected << trace_lines::Text(trace_lines::Lines(m));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SpoolerQueryFault,
    ::testing::Values(QueryFault{"OpenManager", "OpenSCManagerA", 0}, QueryFault{"OpenService", "OpenServiceA", 0},
                      QueryFault{"Query", "QueryServiceStatus", 0},
                      // Every query closes the service first, then the manager.
                      QueryFault{"CloseManager", "CloseServiceHandle", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A poll of the wait that cannot ask the service ends the change with 0,
// as a first query that cannot does: the state it last saw is no answer.
struct WaitQueryFault {
    const char* name;
    bool start;
};
class SpoolerWaitQueryFault : public SpoolerCtrl, public ::testing::WithParamInterface<WaitQueryFault> {};

TEST_P(SpoolerWaitQueryFault, AnswersZeroAtTheFailedPoll) {
    const bool bStart = GetParam().start;
    Spooler().state = bStart ? SERVICE_STOPPED : SERVICE_RUNNING;
    Spooler().startPendingMs = Spooler().stopPendingMs = 700;
    m.Fail("QueryServiceStatus", ERROR_ACCESS_DENIED, 2);   // the first poll after the request
    const int nResult = bStart ? ctrl.SpoolerStart() : ctrl.SpoolerStop();
    EXPECT_EQ(0, nResult) << Journal();
    EXPECT_EQ(1u, m.CountCalls(bStart ? "StartServiceA" : "ControlService"));
    EXPECT_EQ(2u, m.CountCalls("QueryServiceStatus")) << "no poll after the failed one" << Journal();
    EXPECT_TRUE(m.Leaks().empty()) << m.Leaks().front();
}
INSTANTIATE_TEST_SUITE_P(Changes, SpoolerWaitQueryFault,
                         ::testing::Values(WaitQueryFault{"Start", true}, WaitQueryFault{"Stop", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpoolerCtrl, FailingServiceCloseIsNotAFailedQuery) {
    m.Fail("CloseServiceHandle", ERROR_INVALID_HANDLE, 1);   // the service handle of the first query
    EXPECT_EQ(1, ctrl.SpoolerStart()) << Journal();
    EXPECT_EQ(1, ctrl.m_nLastResult);
}

TEST_F(SpoolerCtrl, FailingManagerCloseOfTheFirstQueryAnswersZero) {
    m.Fail("CloseServiceHandle", ERROR_INVALID_HANDLE, 2);
    EXPECT_EQ(0, ctrl.SpoolerStart()) << Journal();
    EXPECT_EQ(0u, m.CountCalls("StartServiceA"));
}

TEST_F(SpoolerCtrl, RestartStopsTwiceWithPausesThenStartsTwice) {
    Spooler().stopPendingMs = 200;
    Spooler().startPendingMs = 300;
    EXPECT_EQ(1, ctrl.SpoolerRestart());
    EXPECT_EQ(SERVICE_RUNNING, Spooler().state);
    EXPECT_EQ(1u, Spooler().stops);
    EXPECT_EQ(1u, Spooler().starts);
    std::vector<int> longSleeps;
    for (size_t i = 0; i < m.journal.size(); ++i)
        if (m.journal[i].name == "Sleep" && m.journal[i].args[0] == "1000") longSleeps.push_back(static_cast<int>(i));
    ASSERT_EQ(2u, longSleeps.size()) << Journal();
    EXPECT_LT(IndexOf("ControlService"), longSleeps[0]);
    EXPECT_GT(IndexOf("StartServiceA"), longSleeps[1]);
}

TEST_F(SpoolerCtrl, UnknownServiceMakesTwelveAttemptsAndTwoPauses) {
    ASSERT_TRUE(m.services.Remove("Spooler"));
    EXPECT_EQ(0, ctrl.SpoolerStart());
    EXPECT_EQ(0, ctrl.SpoolerStop());
    m.ClearJournal();
    EXPECT_EQ(1, ctrl.SpoolerRestart());
    EXPECT_EQ(12u, m.CountCalls("OpenServiceA")) << Journal();
    for (const auto* c : m.Calls("OpenServiceA")) EXPECT_EQ(ERROR_SERVICE_DOES_NOT_EXIST, c->lastError);
    ASSERT_EQ(2u, m.CountCalls("Sleep")) << Journal();
    for (const auto* c : m.Calls("Sleep")) EXPECT_EQ("1000", c->args[0]);
    EXPECT_EQ(0u, m.CountCalls("StartServiceA") + m.CountCalls("ControlService"));
}

// A spooler slow to stop outlasts the three-second waits; the start passes
// then settle until it runs. `startRequests` counts every StartServiceA,
// refused ones included: while stop-pending a start is refused, and the
// settle phase asks again only once the service has stopped.
struct SlowStopCase {
    const char* name;
    DWORD stopMs;
    size_t startRequests;
    bool settles;   // the last start pass's wait ran out
};

class SpoolerSlowStop : public SpoolerCtrl, public ::testing::WithParamInterface<SlowStopCase> {};

TEST_P(SpoolerSlowStop, RestartEndsWithTheSpoolerRunning) {
    const SlowStopCase& c = GetParam();
    Spooler().stopPendingMs = c.stopMs;
    Spooler().startPendingMs = 500;
    m.system.SetLocalTime(2024, 1, 15, 10, 0, 20);
    EXPECT_EQ(1, ctrl.SpoolerRestart());
    EXPECT_EQ(SERVICE_RUNNING, Spooler().state) << Journal();
    EXPECT_NE(9, ctrl.m_nLastResult) << "the last wait ran out";
    EXPECT_EQ(1u, Spooler().starts) << "accepted starts";
    EXPECT_EQ(c.startRequests, m.CountCalls("StartServiceA")) << Journal();
    EXPECT_EQ(c.settles, m.CountCalls("GetTickCount64") > 0);
    EXPECT_LT(m.system.uptimeMs, c.stopMs + 20000) << "the settle phase outlasted the stop";
}

INSTANTIATE_TEST_SUITE_P(
    Stops, SpoolerSlowStop,
    ::testing::Values(SlowStopCase{"TwoSeconds", 2000, 1, false},
                      // Stopped while the second stop pass waits: the first start pass starts it.
                      SlowStopCase{"TenSeconds", 10000, 1, false},
                      // Both start passes are refused while it stops; the settle phase starts it.
                      SlowStopCase{"TwentyFiveSeconds", 25000, 3, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpoolerCtrl, StopThatNeverEndsEndsTheSettlePhaseAfterThirtySeconds) {
    Spooler().stopPendingMs = INFINITE;
    EXPECT_EQ(1, ctrl.SpoolerRestart());
    EXPECT_EQ(SERVICE_STOP_PENDING, Spooler().state);
    const auto ticks = m.Calls("GetTickCount64");
    ASSERT_GE(ticks.size(), 2u) << Journal();
    const ULONGLONG settled = std::stoull(ticks.back()->result) - std::stoull(ticks.front()->result);
    EXPECT_GE(settled, 30000u);
    EXPECT_LT(settled, 31000u) << "the settle phase outlasted its bound";
    // Polled with the pause, never asked to start while it stops.
    EXPECT_LE(m.CountCalls("QueryServiceStatus"), 50000u / 10) << "polls without pausing";
    for (const auto* c : m.Calls("StartServiceA")) EXPECT_EQ(ERROR_SERVICE_ALREADY_RUNNING, c->lastError);
}

// A spooler the manager will never start: each refusal that waiting cannot
// change ends the settle phase at its first request.
struct RefusalCase {
    const char* name;
    DWORD error;
};

class SpoolerNeverStarts : public SpoolerCtrl, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SpoolerNeverStarts, SettlePhaseEndsAtTheFirstRefusal) {
    Spooler().state = SERVICE_STOPPED;
    Spooler().refuseStart = GetParam().error;
    const ULONGLONG begin = m.system.uptimeMs;
    EXPECT_EQ(1, ctrl.SpoolerStartPasses());
    EXPECT_EQ(SERVICE_STOPPED, Spooler().state);
    // One start request per start pass, and one from the settle phase.
    EXPECT_EQ(3u, m.CountCalls("StartServiceA")) << Journal();
    EXPECT_EQ(1u, m.CountCalls("GetTickCount64")) << "the refusal for good ends the settle phase at once";
    EXPECT_LT(m.system.uptimeMs - begin, 10000u);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, SpoolerNeverStarts,
    ::testing::Values(RefusalCase{"Disabled", ERROR_SERVICE_DISABLED},
                      RefusalCase{"MarkedForDeletion", ERROR_SERVICE_MARKED_FOR_DELETE},
                      RefusalCase{"DependencyFailed", ERROR_SERVICE_DEPENDENCY_FAIL},
                      RefusalCase{"DependencyDeleted", ERROR_SERVICE_DEPENDENCY_DELETED},
                      RefusalCase{"LogonFailed", ERROR_SERVICE_LOGON_FAILED},
                      RefusalCase{"ProgramMissing", ERROR_FILE_NOT_FOUND},
                      RefusalCase{"ProgramFolderMissing", ERROR_PATH_NOT_FOUND},
                      RefusalCase{"AccessDenied", ERROR_ACCESS_DENIED}),
    [](const auto& info) { return std::string(info.param.name); });

// A call of the settle phase that the manager refuses for good ends the
// phase at once, as a refused start does: the first look at the service
// (manager or service open) or the first start request's own opens. The
// call is found by counting the passes' calls on a machine like this one.
struct SettleRefusalCase {
    const char* name;
    const char* call;
    int nth;   // 1: the call as the settle phase's first query makes it; 2: as its first start request does
};
class SpoolerSettleRefusal : public SpoolerCtrl, public ::testing::WithParamInterface<SettleRefusalCase> {};

TEST_P(SpoolerSettleRefusal, EndsThePhaseAtOnce) {
    const SettleRefusalCase& c = GetParam();
    auto seed = [](sim::Machine& machine) {
        machine.services.Spooler().state = SERVICE_STOPPED;
        machine.services.Spooler().refuseStart = ERROR_SERVICE_DATABASE_LOCKED;   // passes with time
    };
    int nPassCalls = 0;
    {
        sim::Machine probe;
        sim::Use useProbe(probe);
        seed(probe);
        CSpoolerCtrl probeCtrl;
        ASSERT_EQ(1, probeCtrl.SpoolerStartPasses());
        const auto& j = probe.journal;
        for (size_t i = 0; i < j.size() && j[i].name != "GetTickCount64"; ++i) nPassCalls += j[i].name == c.call;
        ASSERT_GT(probe.CountCalls("GetTickCount64"), 1u) << "the settle phase ran";
    }
    seed(m);
    m.Fail(c.call, ERROR_ACCESS_DENIED, nPassCalls + c.nth);
    const ULONGLONG begin = m.system.uptimeMs;
    EXPECT_EQ(1, ctrl.SpoolerStartPasses());
    EXPECT_EQ(1u, m.CountCalls("GetTickCount64")) << "the refusal for good ends the settle phase at once" << Journal();
    EXPECT_LT(m.system.uptimeMs - begin, 10000u);
}

INSTANTIATE_TEST_SUITE_P(Calls, SpoolerSettleRefusal, ::testing::Values(
    SettleRefusalCase{"QueryManager", "OpenSCManagerA", 1}, SettleRefusalCase{"QueryService", "OpenServiceA", 1},
    SettleRefusalCase{"RequestManager", "OpenSCManagerA", 2}, SettleRefusalCase{"RequestService", "OpenServiceA", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A refusal that passes with time keeps the phase going for its whole bound,
// with a start request at most once a second.
TEST_F(SpoolerCtrl, PassingRefusalIsAskedAgainAtMostOnceASecond) {
    Spooler().state = SERVICE_STOPPED;
    Spooler().refuseStart = ERROR_SERVICE_DATABASE_LOCKED;
    EXPECT_EQ(1, ctrl.SpoolerStartPasses());
    const auto ticks = m.Calls("GetTickCount64");
    ASSERT_GE(ticks.size(), 2u) << Journal();
    const ULONGLONG settled = std::stoull(ticks.back()->result) - std::stoull(ticks.front()->result);
    EXPECT_GE(settled, 30000u);
    const size_t settleRequests = m.CountCalls("StartServiceA") - 2;
    EXPECT_LE(settleRequests, settled / 1000 + 1) << "more than one start request a second";
    EXPECT_GE(settleRequests, 25u) << "the phase stopped asking";
}

TEST_F(SpoolerCtrl, StartRefusedOnceThenAcceptedEndsRunning) {
    Spooler().state = SERVICE_STOPPED;
    // Both passes' requests are refused, as while an old spooler process
    // is still going; the settle phase's first request is accepted.
    m.Fail("StartServiceA", ERROR_SERVICE_REQUEST_TIMEOUT, 1);
    m.Fail("StartServiceA", ERROR_SERVICE_REQUEST_TIMEOUT, 2);
    EXPECT_EQ(1, ctrl.SpoolerStartPasses());
    EXPECT_EQ(SERVICE_RUNNING, Spooler().state) << Journal();
    EXPECT_EQ(3u, m.CountCalls("StartServiceA"));
    EXPECT_EQ(1u, Spooler().starts);
}

TEST_F(SpoolerCtrl, HealthySpoolerMakesNoSettleCall) {
    Spooler().stopPendingMs = 200;
    Spooler().startPendingMs = 300;
    EXPECT_EQ(1, ctrl.SpoolerRestart());
    EXPECT_EQ(0u, m.CountCalls("GetTickCount64"));
}

}  // namespace
