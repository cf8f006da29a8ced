"""sentrypurge: removes a language monitor and its DLL from the system
folder, restarting the spooler around it; the Spooler is left running."""
import shutil
import time

import pytest

from winelib import SESSION_MANAGER, expect_exists, expect_gone, expect_line, expect_no_line, expect_trace

pytestmark = pytest.mark.needs("sentrypurge.exe")


def sys32(m):
    return m.drive_c / "windows" / "system32"


def seed_monitor(m, name, dll):
    shutil.copy(m.tools / "kmonstub.dll", sys32(m) / dll)
    m.add_monitor(name, dll)


def test_removes(m):
    """A monitor added for real, removed with its DLL, the Spooler left
    running. The monitor name in other letter case: the program lower-cases it."""
    seed_monitor(m, "Kestra Language Monitor", "kqlxlm.dll")
    expect_line("seeded monitors", "Kestra Language Monitor", m.monitor_names())
    m.stop_spooler("sentrypurge-removes")
    m.scope = ["dir C:\\windows\\system32\\kqlxlm.dll"]
    run = m.run_product("sentrypurge", "kqlxlm.dll", "KESTRA Language MONITOR")
    assert run.exit == "0", "exit code"
    m.expect_left_running("sentrypurge", run)
    # Wine's own monitor stays: the listing answered.
    expect_no_line("monitors afterwards", "Kestra Language Monitor", m.monitor_names(), "Local Port")
    expect_gone("monitor DLL", sys32(m) / "kqlxlm.dll")


def test_held(m):
    """A reader of another program holds the DLL without sharing its
    deletion: the monitor goes, the DLL stays and is marked for deletion at
    the next restart in the Session Manager's PendingFileRenameOperations
    (Wine keeps the mark as Windows does), and the trace says so. Wine 8's
    setupapi has no SetupWriteTextLog: the program starts and runs all the
    same, its lines on the debugger's channel alone."""
    dll = "C:\\windows\\system32\\kqlxheld.dll"
    seed_monitor(m, "Kestra Held Monitor", "kqlxheld.dll")
    m.clear_pending_renames()
    try:
        assert m.hold_file(dll), "seeding: the reader did not hold %s: %s" % (
            dll, (m.work / "hold.out").read_bytes()[:300])
        m.scope = ["dir " + dll, "reg HKLM " + SESSION_MANAGER]
        run = m.run_product("sentrypurge", "kqlxheld.dll", "Kestra Held Monitor", traced=True)
        pending = m.pending_renames()
    finally:
        m.release_held()
    try:
        assert run.exit == "0", "exit code"
        m.expect_left_running("sentrypurge", run)
        expect_no_line("monitors afterwards", "Kestra Held Monitor", m.monitor_names(), "Local Port")
        expect_exists("monitor DLL, held while it ran", sys32(m) / "kqlxheld.dll")
        assert pending == "multi:[\\??\\%s][]" % dll, "deletions at the next restart"
        v = m.trace_prefix("sentrypurge")
        expect_trace("trace of sentrypurge", run.trace, '%s start: "kqlxheld.dll" "Kestra Held Monitor"' % v,
                     '%s delete monitor "kestra held monitor" (Windows x64): result 1, error 0' % v,
                     '%s delete monitor DLL "%s": result 0, error 32 *' % (v, dll),
                     '%s mark monitor DLL "%s" for deletion at the next restart: result 1, error 0' % (v, dll),
                     v + " exit code 0")
        assert not (m.drive_c / "windows" / "inf" / "setupapi.app.log").exists(), \
            "setupapi.app.log exists, but Wine 8's setupapi has no SetupWriteTextLog to write it"
    finally:
        m.clear_pending_renames()
        (sys32(m) / "kqlxheld.dll").unlink(missing_ok=True)


def test_no_dll(m):
    """Without the DLL the run ends before touching the spooler: the monitor
    stays registered. (That the Spooler is not stopped or started here is
    carried by the simulated machine's journal: under Wine the Spooler's
    state also moves when Wine's own winspool wants it.)"""
    seed_monitor(m, "Kestra Gone Monitor", "kqlxgone.dll")
    (sys32(m) / "kqlxgone.dll").unlink()
    m.scope = ["dir C:\\windows\\system32\\kqlxgone.dll"]
    t0 = time.monotonic()
    run = m.run_product("sentrypurge", "kqlxgone.dll", "Kestra Gone Monitor")
    secs = time.monotonic() - t0
    assert run.exit == "0", "exit code"
    expect_line("monitors afterwards", "Kestra Gone Monitor", m.monitor_names())
    # A restart pass sleeps 1 s twice; a run that skips them is quick.
    if secs >= 4:
        m.note("sentrypurge without its DLL took %ds (no restart expected; the machine may be loaded)" % secs)


NOOP_ROWS = [
    ("one-arg", ["kqlxkeep.dll"], "one argument too few"),
    ("three-args", ["kqlxkeep.dll", "Kestra Keep Monitor", "extra"], "one argument too many"),
    ("path-name", ["..\\system32\\kqlxkeep.dll", "Kestra Keep Monitor"], "the DLL name holds a path"),
]


@pytest.fixture(scope="module")
def keep_monitor(machine):
    seed_monitor(machine, "Kestra Keep Monitor", "kqlxkeep.dll")


@pytest.mark.parametrize("name,args,why", NOOP_ROWS, ids=[r[0] for r in NOOP_ROWS])
def test_noop(m, keep_monitor, name, args, why):
    """Wrong argument counts and a DLL name with a path touch nothing."""
    m.scope = ["dir C:\\windows\\system32\\kqlxkeep.dll"]
    run = m.run_product("sentrypurge", *args)
    assert run.exit == "0", "%s: exit code" % name
    expect_line("%s (%s): monitors" % (name, why), "Kestra Keep Monitor", m.monitor_names())
    expect_exists("%s (%s): monitor DLL" % (name, why), sys32(m) / "kqlxkeep.dll")
