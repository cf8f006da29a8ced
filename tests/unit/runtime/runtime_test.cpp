// The runtime pieces that every Windows deliverable links (runtime/runtime.cpp),
// built here for the host: each way the C++ runtime can give up (an allocation
// that cannot be met, a length past a container's limit, an index out of
// range, std::terminate) must end the process with the failure code, and
// nothing more may run: not the next statement, not a destructor, not an
// atexit handler. Each case runs in a child process (a death test); the child
// leaves a marker file for anything that ran after the failure, and the
// parent checks that there is none.
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/runtime.h"

namespace {

std::string g_strMarkerDir;

void Touch(const char* pszWhat) {
    const std::string strPath = g_strMarkerDir + "/" + pszWhat;
    if (FILE* f = std::fopen(strPath.c_str(), "w")) std::fclose(f);
}

void TouchAtExit() { Touch("atexit"); }

struct TouchOnDestroy {
    ~TouchOnDestroy() { Touch("destructor"); }
};

// Sizes that no heap meets, read through a volatile so that the compiler
// cannot see the request fail.
volatile size_t g_cbHuge = static_cast<size_t>(PTRDIFF_MAX) - 4096;

void FailOperatorNew() { ::operator delete(::operator new(g_cbHuge)); }
// The block is kept where the compiler must assume it is read: an optimiser
// may otherwise drop a new-expression whose result is deleted unused.
char* volatile g_pKept = nullptr;

void FailNewArray() {
    g_pKept = new char[g_cbHuge];
    delete[] g_pKept;
}
void FailVectorReserve() {
    std::vector<int> v;
    v.reserve(g_cbHuge);
}
void FailStringReserve() {
    std::string s;
    s.reserve(g_cbHuge);
}
void FailStringAt() {
    const std::string s("ab");
    (void)s.at(g_cbHuge);
}
void FailVectorAt() {
    const std::vector<int> v(2);
    (void)v.at(g_cbHuge);
}
void CallTerminate() { std::terminate(); }

struct FailureCase {
    const char* name;
    void (*fail)();
};

class RuntimeError : public ::testing::TestWithParam<FailureCase> {
protected:
    void SetUp() override {
        char szTemplate[] = "/tmp/ca_runtime_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(szTemplate));
        g_strMarkerDir = szTemplate;
    }
    void TearDown() override {
        for (const char* psz : {"atexit", "destructor", "after"}) (void)std::remove((g_strMarkerDir + "/" + psz).c_str());
        (void)rmdir(g_strMarkerDir.c_str());
    }
    bool Exists(const char* pszWhat) const { return access((g_strMarkerDir + "/" + pszWhat).c_str(), F_OK) == 0; }
};

void RunFailure(void (*fail)()) {
    std::atexit(TouchAtExit);
    {
        TouchOnDestroy guard;
        fail();
        Touch("after");
    }
    std::exit(0);
}

// What the installer's log shows for such an end: 3, the code the Windows C
// runtime's abort() ends a process with, as these programs ended before.
constexpr int kAbortExitCode = 3;

TEST_P(RuntimeError, EndsTheProcessWithTheFailureCodeAndRunsNothingMore) {
    const FailureCase& c = GetParam();
    EXPECT_EXIT(RunFailure(c.fail), ::testing::ExitedWithCode(kAbortExitCode), "") << c.name;
    for (const char* psz : {"after", "destructor", "atexit"})
        EXPECT_FALSE(Exists(psz)) << c.name << ": got a marker from " << psz << ", expected none";
}

INSTANTIATE_TEST_SUITE_P(Cases, RuntimeError,
                         ::testing::Values(FailureCase{"OperatorNew", FailOperatorNew},
                                           FailureCase{"NewArray", FailNewArray},
                                           FailureCase{"VectorReserve", FailVectorReserve},
                                           FailureCase{"StringReserve", FailStringReserve},
                                           FailureCase{"StringAt", FailStringAt},
                                           FailureCase{"VectorAt", FailVectorAt},
                                           FailureCase{"Terminate", CallTerminate}),
                         [](const auto& info) { return std::string(info.param.name); });

// The control: the same child without a failure runs everything, so the
// markers above could have appeared.
TEST_F(RuntimeError, WithoutAFailureEverythingRuns) {
    EXPECT_EXIT(RunFailure([] {}), ::testing::ExitedWithCode(0), "");
    for (const char* psz : {"after", "destructor", "atexit"})
        EXPECT_TRUE(Exists(psz)) << "got no marker from " << psz << ", expected one";
}

// An allocation that can be met is still met, and freed.
TEST(RuntimeAllocation, AMetRequestIsUsable) {
    std::vector<std::string> v(1000, std::string(100, 'x'));
    EXPECT_EQ(100u, v[999].size()) << "got " << v[999].size() << ", expected 100";
    void* p = ::operator new(0);
    EXPECT_NE(nullptr, p) << "got null for a zero-byte request, expected a unique pointer";
    ::operator delete(p);
}

// The forms that answer null instead of ending the process give as many
// bytes as asked for, as the throwing forms do.
TEST(RuntimeAllocation, ANothrowRequestGetsItsWholeSize) {
    for (size_t cb : {size_t{1}, size_t{100}, size_t{5000}}) {
        void* p = ::operator new(cb, std::nothrow);
        void* q = ::operator new[](cb, std::nothrow);
        ASSERT_NE(nullptr, p);
        ASSERT_NE(nullptr, q);
        EXPECT_GE(malloc_usable_size(p), cb) << "operator new(" << cb << ", nothrow)";
        EXPECT_GE(malloc_usable_size(q), cb) << "operator new[](" << cb << ", nothrow)";
        ::operator delete(p, std::nothrow);
        ::operator delete[](q, std::nothrow);
    }
}

}  // namespace
