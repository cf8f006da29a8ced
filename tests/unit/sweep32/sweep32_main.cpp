// Entry of the x86 programs' sweep: prints the totals at the end.
#include "sweep.h"

namespace {
const auto* const kTotals = ::testing::AddGlobalTestEnvironment(new sweep::TotalsPrinter("x86 deliverables"));
}
