// A machine as a JSON value, for tests that compare machines or parts of
// them without writing and reading the text that SaveJson gives.
#pragma once

#include <nlohmann/json.hpp>

#include "sim/machine.h"

namespace sim {

// The document SaveJson writes, as a value; with `journal` false the
// "journal" member is left out (the costly part of a long run).
nlohmann::ordered_json Document(const Machine& m, bool journal = true);

}  // namespace sim
