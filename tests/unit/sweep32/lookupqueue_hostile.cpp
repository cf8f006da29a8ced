// CheckPD with every corpus text as PD_NAME: no crash, a valid answer,
// nothing changed.
#ifdef CA_HAVE_LOOKUPQUEUE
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
        const snapshot::State before = snapshot::Outside(m, {});
        EXPECT_EQ(0u, CheckPD(h)) << input.name;
        const std::string accepted = m.msi.GetProperty(h, "PDACCEPTED");
        EXPECT_TRUE(accepted == "0" || accepted == "1") << input.name << ": got " << accepted;
        EXPECT_EQ(before, snapshot::Outside(m, {})) << input.name;
        EXPECT_TRUE(m.Leaks().empty()) << input.name;
    }
}

}  // namespace
#endif
