// The job purge of the target queues: three passes in table order, a purge
// only where jobs wait, and a queue that cannot be read passed over.
#include <string>
#include <vector>

#include "common/JobPurge.h"
#include "joined.h"
#include "sim_test.h"
#include "trace_lines.h"

namespace {

class JobPurge : public SimTest {
protected:
    std::vector<_PRINTER_INFO> targets;

    void AddTarget(const std::string& name, DWORD jobs) {
        m.spooler.AddPrinter(name, "Kestra TM", "USB001", jobs);
        targets.push_back(_PRINTER_INFO{name, "Kestra TM", "USB001"});
    }
    void Purge() { PurgeTargetJobs(targets.data(), static_cast<int>(targets.size())); }

    // The queues opened, in journal order, without the journal's quotes.
    std::vector<std::string> OpenedNames() const {
        std::vector<std::string> names;
        for (const auto* c : m.Calls("OpenPrinterA")) {
            const std::string& a = c->args.at(0);
            names.push_back(a.size() >= 2 && a.front() == '"' ? a.substr(1, a.size() - 2) : a);
        }
        return names;
    }
    std::vector<std::string> PurgeArgs() const {
        std::vector<std::string> args;
        for (const auto* c : m.Calls("SetPrinterA")) args.push_back(c->args.at(1) + "," + c->args.at(2) + "," + c->args.at(3));
        return args;
    }
    DWORD Jobs(const char* name) { return m.spooler.FindPrinter(name)->jobs; }
};

TEST_F(JobPurge, PurgesQueuesWithJobsInThreePassesAndLeavesEmptyOnesAlone) {
    AddTarget("POS-1", 4);
    AddTarget("POS-2", 0);
    m.spooler.AddPrinter("Office", "Other Driver", "LPT1:", 5);
    Purge();

    EXPECT_EQ(0u, Jobs("POS-1"));
    EXPECT_EQ(5u, Jobs("Office")) << "a printer outside the table keeps its jobs";
    EXPECT_EQ(6u, OpenedNames().size()) << "two targets, three passes:" << Joined(OpenedNames());
    // Only the first pass finds jobs; later passes open, read and close.
    ASSERT_EQ(1u, m.CountCalls("SetPrinterA")) << Journal();
    EXPECT_EQ("0,NULL,3", PurgeArgs().at(0)) << "level 0, no data, PRINTER_CONTROL_PURGE";
    EXPECT_EQ(6u, m.CountCalls("ClosePrinter"));
    EXPECT_EQ(12u, m.CountCalls("GetPrinterA")) << "a size query and a read per queue and pass";
}

TEST_F(JobPurge, OpensWithFullAccessAndNoDataTypeOrDeviceMode) {
    AddTarget("POS-1", 1);
    Purge();
    const auto opens = m.Calls("OpenPrinterA");
    ASSERT_FALSE(opens.empty());
    EXPECT_EQ("{NULL, NULL, 0xf000c}", opens[0]->args.at(2)) << opens[0]->Text();
}

TEST_F(JobPurge, PurgesAgainInALaterPassWhenJobsArrivedMeanwhile) {
    AddTarget("POS-1", 2);
    // Jobs that reach the queue after the first purge are purged in the next pass.
    m.Fail("SetPrinterA", ERROR_ACCESS_DENIED, 1);
    Purge();
    EXPECT_EQ(2u, m.CountCalls("SetPrinterA")) << Journal();
    EXPECT_EQ(0u, Jobs("POS-1"));
}

struct LockedCase { const char* name; int locked; };
class JobPurgeLocked : public JobPurge, public ::testing::WithParamInterface<LockedCase> {};

TEST_P(JobPurgeLocked, AQueueThatCannotBeOpenedIsPassedOverAndEveryOtherQueueIsPurged) {
    const char* names[] = {"POS-1", "POS-2", "POS-3"};
    for (int i = 0; i < 3; ++i) AddTarget(names[i], 2);
    m.spooler.FindPrinter(names[GetParam().locked])->refuseOpen = true;
    Purge();

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(i == GetParam().locked ? 2u : 0u, Jobs(names[i]))
            << names[i] << ": got " << Jobs(names[i]) << " jobs left" << Journal();
    EXPECT_EQ("POS-1 | POS-2 | POS-3 | POS-1 | POS-2 | POS-3 | POS-1 | POS-2 | POS-3", Joined(OpenedNames()))
        << "every pass visits every queue";
    EXPECT_EQ(6u, m.CountCalls("ClosePrinter")) << "only handles that were opened are closed:" << Journal();
    // Each pass's line names the open's refusal, not what the reads then met.
    const std::string unread =
        std::string(": read queue \"") + names[GetParam().locked] + "\" for its jobs: result 0, error 5 (Access is denied.)";
    EXPECT_EQ(3u, trace_lines::CountEndingIn(m, unread))
        << "lines ending in " << unread << trace_lines::Text(trace_lines::Lines(m));
}
INSTANTIATE_TEST_SUITE_P(Positions, JobPurgeLocked,
                         ::testing::Values(LockedCase{"First", 0}, LockedCase{"Middle", 1}, LockedCase{"Last", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JobPurge, AFailedReadPassesOverTheQueueAndClosesIt) {
    AddTarget("POS-1", 1);
    AddTarget("POS-2", 1);
    // The second GetPrinterA of the run is the read of POS-1 in the first pass.
    m.Fail("GetPrinterA", ERROR_NOT_ENOUGH_MEMORY, 2);
    Purge();
    EXPECT_EQ("POS-1 | POS-2 | POS-1 | POS-2 | POS-1 | POS-2", Joined(OpenedNames()));
    EXPECT_EQ(0u, Jobs("POS-1")) << "purged in a later pass";
    EXPECT_EQ(0u, Jobs("POS-2"));
    EXPECT_EQ("0,NULL,3 | 0,NULL,3", Joined(PurgeArgs())) << "POS-2 in the first pass, POS-1 in the second";
    EXPECT_EQ(6u, m.CountCalls("ClosePrinter"));
}

// A record buffer that cannot be had ends the queue's turn in that pass:
// the queue is not read into nothing, and a later pass purges it.
TEST_F(JobPurge, ABufferThatCannotBeAllocatedPassesOverTheQueue) {
    AddTarget("POS-1", 2);
    m.Fail("HeapAlloc", ERROR_NOT_ENOUGH_MEMORY, 1);
    Purge();
    EXPECT_EQ(0u, Jobs("POS-1")) << "purged in a later pass";
    for (const auto* c : m.Calls("GetPrinterA"))
        EXPECT_TRUE(c->args.at(2) != "NULL" || c->args.at(3) == "0") << "a read into no buffer: " << c->Text() << Journal();
    EXPECT_EQ(5u, m.CountCalls("GetPrinterA")) << "a size query alone in the first pass, a query and a read in each other"
                                               << Journal();
    EXPECT_EQ(1u, trace_lines::CountEndingIn(m, ": read queue \"POS-1\" for its jobs: result 0, error 8 (Not enough "
                                                "memory resources are available to process this command.)"))
        << trace_lines::Text(trace_lines::Lines(m));
    EXPECT_EQ(3u, m.CountCalls("ClosePrinter"));
}

TEST_F(JobPurge, NoTargetsTouchesNoPrinter) {
    m.spooler.AddPrinter("POS-1", "Kestra TM", "USB001", 3);
    PurgeTargetJobs(nullptr, 0);
    PurgeTargetJobs(nullptr, 5);
    EXPECT_EQ(0u, m.CountCalls("OpenPrinterA")) << Journal();
    EXPECT_EQ(3u, Jobs("POS-1"));
}

}  // namespace
