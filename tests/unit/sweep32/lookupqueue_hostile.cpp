// CheckPD with every corpus text as PD_NAME: no crash, nothing changed, and
// the install accepted: no corpus text begins with a name CheckPD looks
// for, so none may find the printer of the family's driver that is there.
#include "hostile.h"
#include "lookupqueue.h"
#include "snapshot.h"
#include "sweep.h"

namespace {

TEST(HostileInput, CheckPDWithEveryCorpusTextAsPdName) {
    const auto corpus = hostile::Corpus();
    ASSERT_GE(corpus.size(), 100u);
    for (const auto& input : corpus) {
        sim::Machine m;
        sim::Use use(m);
        m.system.process32Bit = true;
        m.spooler.AddPrinter("POS-1", "Kestra QLX420 Cutter (QLX424)");
        const uint32_t h = m.msi.NewInstall();
        m.msi.SetProperty(h, "PD_NAME", sim::WideToUtf8(sim::AnsiToWide(input.text, 1252)));
        const std::string answer = snapshot::InstallerProperty(h, "PDACCEPTED");
        const snapshot::State before = snapshot::Outside(m, {answer});
        EXPECT_EQ(0u, CheckPD(h)) << input.name;
        EXPECT_EQ("1", m.msi.GetProperty(h, "PDACCEPTED")) << input.name;
        EXPECT_EQ(before, snapshot::Outside(m, {answer})) << input.name;
        EXPECT_TRUE(m.Leaks().empty()) << input.name;
    }
}

}  // namespace
