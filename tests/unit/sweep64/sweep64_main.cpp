// Entry of the x64 programs' sweep: prints the totals at the end.
#include "sweep.h"

namespace {
const auto* const kTotals = ::testing::AddGlobalTestEnvironment(new sweep::TotalsPrinter("x64 deliverables"));
}
