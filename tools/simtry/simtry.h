// simtry: a tool tried on a described machine, and two machines compared.
#pragma once

namespace simtry {

// The whole command: "run" or "diff" and their arguments. Exit codes:
// run the tool's own (its low 8 bits, as a process status carries it; the
// whole code is printed), or 125 when the tool could not be tried (a wrong
// command line, a machine file that cannot be read or is refused); diff 0
// when the machines are alike and 1 when they differ, 2 for a wrong command
// line or a file that cannot be read.
int RunSimTry(int argc, char** argv);

}  // namespace simtry
