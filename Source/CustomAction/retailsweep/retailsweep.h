// retailsweep: removes the OPOS device registrations that name one service.
#pragma once

// retailsweep service category; always 0.
int RunRetailSweep(int argc, char** argv);
