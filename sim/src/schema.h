// The machine file's format, examples/machine.schema.json, checked when a
// machine loads a file: the one description of the format is the one the
// loader holds it to, so that the two cannot drift apart.
#pragma once

#include <string>

#include "persist.h"

namespace sim {

// The schema as built into the machine.
const Json& MachineSchema();

// Throws std::runtime_error for the first value of `document` the schema
// refuses: "<JSON pointer>: <what was expected>, not <what is there>".
void CheckMachineDocument(const Json& document);

// The same against any schema of the keywords the machine's uses (tests).
// A keyword the checker does not know throws std::logic_error.
void CheckAgainstSchema(const Json& schema, const Json& document);

}  // namespace sim
