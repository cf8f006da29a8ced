// Two simulated machines compared area by area, one readable line per
// difference: what a tool changed on a machine, or how a simulated end state
// differs from one captured elsewhere in the same format.
#pragma once

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace simtry {

using Json = nlohmann::ordered_json;

// One difference: the area it belongs to, where it sorts within the area,
// and its line.
struct Difference {
    std::string area;
    std::string sortKey;
    std::string text;
};

// The areas that print in plain words, in the order they print; any other
// area of a machine file follows them, by name.
const std::vector<std::string>& KnownAreas();

// A machine file read as the simulated machine reads it and written back
// as it saves itself (so two spellings of one machine compare equal),
// never the journal. Throws std::runtime_error naming the file when it
// cannot be read, and for what the machine refuses to load (a key of no
// area, a value of another kind: examples/machine.schema.json).
Json ReadMachine(const std::string& path);
Json MachineFromText(const std::string& text);   // the same from a file's text

// Every difference between two machines as ReadMachine gives them, in
// areas (all when `areas` is empty). The journal and the machine's own
// tuning (call costs, pending times, the clock, the faults a file scripts)
// are never compared. Throws std::invalid_argument for an area neither
// machine has and the comparison does not know.
std::vector<Difference> DiffMachines(const Json& before, const Json& after, const std::set<std::string>& areas = {});

// The lines in print order: the areas in KnownAreas' order, then the others
// by name; within an area by sort key, then text.
std::vector<std::string> OrderedLines(std::vector<Difference> diffs);

}  // namespace simtry
