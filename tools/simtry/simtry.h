// simtry: a tool tried on a described machine, and two machines compared.
#pragma once

namespace simtry {

// The whole command: "run" or "diff" and their arguments. Exit codes:
// run 0 once the tool ran (its own code is printed), diff 0 when the
// machines are alike and 1 when they differ; 2 for a wrong command line or
// a file that cannot be read.
int RunSimTry(int argc, char** argv);

}  // namespace simtry
