// queuerefresh: upgrades the printers that already use a driver in place.
//   queuerefresh <driver name> <package INF path> <monitor DLL path>
// Exit code 0 when the argument count is not three (nothing done), 1 after
// every run.
#pragma once

int RunQueueRefresh(int argc, char** argv);
