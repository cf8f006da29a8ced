// The simulated service manager: handles, access rights, the documented
// refusals, and the Spooler's timed, refused and endless transitions.
#include <nlohmann/json.hpp>
#include <string>

#include "sim_test.h"

namespace {

class Services : public SimTest {
protected:
    void SetUp() override {
        scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(nullptr, scm);
    }
    void TearDown() override {
        if (svc) {
            EXPECT_TRUE(CloseServiceHandle(svc));
        }
        if (scm) {
            EXPECT_TRUE(CloseServiceHandle(scm));
        }
        SimTest::TearDown();
    }
    void Open(DWORD access) {
        svc = OpenServiceA(scm, "Spooler", access);
        ASSERT_NE(nullptr, svc) << "error " << GetLastError();
    }
    DWORD State() {
        SERVICE_STATUS st{};
        EXPECT_TRUE(QueryServiceStatus(svc, &st)) << "error " << GetLastError();
        return st.dwCurrentState;
    }
    // Result and last error of one call, the error set to garbage first.
    template <typename Fn>
    std::pair<BOOL, DWORD> Try(Fn fn) {
        SetLastError(0xDEADBEEF);
        const BOOL ok = fn();
        return {ok, GetLastError()};
    }
    sim::Service& Spooler() { return m.services.Spooler(); }
    SC_HANDLE scm = nullptr;
    SC_HANDLE svc = nullptr;
};

TEST_F(Services, SpoolerRunsByDefaultAndNamesMatchWithoutCase) {
    svc = OpenServiceA(scm, "SPOOLER", SERVICE_QUERY_STATUS);
    ASSERT_NE(nullptr, svc);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), State());
    EXPECT_EQ(1u, m.CountCalls("OpenServiceA"));
}

TEST_F(Services, UnknownServiceIs1060) {
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(nullptr, OpenServiceA(scm, "NoSuchService", SERVICE_QUERY_STATUS));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST), GetLastError());
}

TEST_F(Services, StartOfARunningServiceIs1056) {
    Open(SERVICE_START | SERVICE_QUERY_STATUS);
    const auto r = Try([&] { return StartServiceA(svc, 0, nullptr); });
    EXPECT_FALSE(r.first);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING), r.second);
}

TEST_F(Services, StopOfAStoppedServiceIs1062) {
    Spooler().state = SERVICE_STOPPED;
    Open(SERVICE_STOP);
    SERVICE_STATUS st{};
    const auto r = Try([&] { return ControlService(svc, SERVICE_CONTROL_STOP, &st); });
    EXPECT_FALSE(r.first);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE), r.second);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), st.dwCurrentState) << "status comes back with the refusal";
}

TEST_F(Services, RightsNotAskedForAreDenied) {
    Open(SERVICE_QUERY_STATUS);
    SERVICE_STATUS st{};
    const auto stop = Try([&] { return ControlService(svc, SERVICE_CONTROL_STOP, &st); });
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), stop.second);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), Spooler().state);
}

// Generic rights asked for in OpenServiceA become the service's own rights.
struct GenericRow { const char* name; DWORD access; bool query, start, stop; };
class ServiceGenericRights : public Services, public ::testing::WithParamInterface<GenericRow> {};
TEST_P(ServiceGenericRights, MapToTheServicesRights) {
    const GenericRow& r = GetParam();
    Spooler().state = SERVICE_STOPPED;
    Open(r.access);
    SERVICE_STATUS st{};
    EXPECT_EQ(r.query, Try([&] { return QueryServiceStatus(svc, &st); }).first != FALSE) << r.name << ": query";
    EXPECT_EQ(r.start, Try([&] { return StartServiceA(svc, 0, nullptr); }).first != FALSE) << r.name << ": start";
    Spooler().state = SERVICE_RUNNING;
    const auto stop = Try([&] { return ControlService(svc, SERVICE_CONTROL_STOP, &st); });
    EXPECT_EQ(r.stop, stop.first != FALSE) << r.name << ": stop, error " << stop.second;
    if (!r.stop) {
        EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), stop.second) << r.name;
    }
}
INSTANTIATE_TEST_SUITE_P(Rows, ServiceGenericRights, ::testing::Values(
    GenericRow{"Read", GENERIC_READ, true, false, false},
    GenericRow{"Write", GENERIC_WRITE, false, false, false},
    GenericRow{"Execute", GENERIC_EXECUTE, false, true, true},
    GenericRow{"ReadExecute", GENERIC_READ | GENERIC_EXECUTE, true, true, true},
    GenericRow{"All", GENERIC_ALL, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Services, AMissingStatusRecordIsRefusedBeforeTheRights) {
    Open(SERVICE_START);   // neither query nor stop rights
    const auto query = Try([&] { return QueryServiceStatus(svc, nullptr); });
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_ADDRESS), query.second);
    const auto stop = Try([&] { return ControlService(svc, SERVICE_CONTROL_STOP, nullptr); });
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_ADDRESS), stop.second);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), Spooler().state);
}

TEST_F(Services, StopPendsForItsVirtualTimeThenStops) {
    Spooler().stopPendingMs = 500;
    m.services.callCostMs = 0;
    Open(SERVICE_STOP | SERVICE_QUERY_STATUS);
    SERVICE_STATUS st{};
    ASSERT_TRUE(ControlService(svc, SERVICE_CONTROL_STOP, &st));
    EXPECT_EQ(static_cast<DWORD>(SERVICE_STOP_PENDING), st.dwCurrentState);
    Sleep(499);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_STOP_PENDING), State());
    const auto again = Try([&] { return ControlService(svc, SERVICE_CONTROL_STOP, &st); });
    EXPECT_EQ(static_cast<DWORD>(ERROR_SERVICE_CANNOT_ACCEPT_CTRL), again.second) << "stop while stopping";
    Sleep(1);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), State());
}

TEST_F(Services, StartThatNeverCompletesStaysPending) {
    Spooler().state = SERVICE_STOPPED;
    Spooler().startPendingMs = INFINITE;
    Open(SERVICE_START | SERVICE_QUERY_STATUS);
    ASSERT_TRUE(StartServiceA(svc, 0, nullptr));
    Sleep(3600 * 1000);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_START_PENDING), State());
    const auto r = Try([&] { return StartServiceA(svc, 0, nullptr); });
    EXPECT_EQ(static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING), r.second);
}

TEST_F(Services, RefusedStartLeavesTheStateAlone) {
    Spooler().state = SERVICE_STOPPED;
    Spooler().refuseStart = ERROR_SERVICE_DISABLED;
    Open(SERVICE_START | SERVICE_QUERY_STATUS);
    const auto r = Try([&] { return StartServiceA(svc, 0, nullptr); });
    EXPECT_EQ(static_cast<DWORD>(ERROR_SERVICE_DISABLED), r.second);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), State());
    EXPECT_EQ(0u, Spooler().starts);
}

TEST_F(Services, EveryCallCostsVirtualTime) {
    m.services.callCostMs = 2;
    const ULONGLONG before = m.system.clockMs;
    Open(SERVICE_QUERY_STATUS);
    (void)State();
    EXPECT_EQ(before + 4, m.system.clockMs) << "two calls of 2 ms";
}

TEST_F(Services, HandlesAreAccountedAndClosedByTheirOwnCall) {
    Open(SERVICE_QUERY_STATUS);
    EXPECT_EQ(2u, m.OpenHandleCount());
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(svc))) << "CloseHandle must refuse a service handle";
    EXPECT_EQ(nullptr, OpenServiceA(reinterpret_cast<SC_HANDLE>(svc), "Spooler", SERVICE_QUERY_STATUS))
        << "a service handle is no manager";
    EXPECT_EQ((std::vector<std::string>{"CloseHandle", "OpenServiceA"}), TakeMisusedCalls());
}

TEST_F(Services, InjectedCloseFailureStillClosesTheHandle) {
    Open(SERVICE_QUERY_STATUS);
    m.Fail("CloseServiceHandle", ERROR_INVALID_HANDLE, 1);
    EXPECT_FALSE(CloseServiceHandle(svc));
    svc = nullptr;
    EXPECT_EQ(1u, m.OpenHandleCount());
}

TEST(ServicesJson, RoundTripsStatesAndScripts) {
    sim::Machine a;
    sim::Service& s = a.services.Spooler();
    s.state = SERVICE_STOPPED;
    s.startPendingMs = INFINITE;
    s.refuseStop = 5;
    a.services.Add("Other", SERVICE_RUNNING).stopPendingMs = 250;
    a.services.callCostMs = 3;
    sim::Machine b;
    b.LoadJson(a.SaveJson());
    ASSERT_NE(nullptr, b.services.Find("spooler"));
    EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), b.services.Find("Spooler")->state);
    EXPECT_EQ(INFINITE, b.services.Find("Spooler")->startPendingMs);
    EXPECT_EQ(5u, b.services.Find("Spooler")->refuseStop);
    ASSERT_NE(nullptr, b.services.Find("Other"));
    EXPECT_EQ(250u, b.services.Find("Other")->stopPendingMs);
    EXPECT_EQ(3u, b.services.callCostMs);
}

TEST(ServicesJson, MachineWithoutTheSpooler) {
    sim::Machine m;
    m.LoadJson(R"({"services": {"services": [{"name": "Other", "state": "STOPPED"}]}})");
    EXPECT_EQ(nullptr, m.services.Find("Spooler"));
    EXPECT_THROW(m.LoadJson(R"({"services": {"services": [{"name": "X", "state": "DOZING"}]}})"), std::runtime_error);
}

}  // namespace
