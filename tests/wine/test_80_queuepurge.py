"""queuepurge: removes the driver's queues and their print-queue devices, the
driver, its folder below spool\\drivers\\x64 and its driver-store package
(through pnputil, given the published copy of the package INF). Exit 0.
pnputil is started by its full path in the system folder: look-alikes of it
(and of cmd.exe) in queuepurge's folder and the current folder, or on PATH,
never run.

Not hosted by Wine, carried by the simulated machine's tests: the job purge
(Wine's spooler always reports cJobs 0, EnumJobs is a stub and
PRINTER_CONTROL_PURGE fails with 124), and the driver deletion itself
(DeletePrinterDriverExA with DPD_DELETE_UNUSED_FILES fails with 87 here)."""
import re
import time

import pytest

from winelib import PNPUTIL_START, expect_exists, expect_gone, expect_line, expect_no_line, expect_trace

pytestmark = pytest.mark.needs("queuepurge.exe")

CUTTER = "Kestra QLX420 Cutter (QLX424)"
OTHER = "Other Receipt Driver"
PORT = "C:\\ca\\ports\\qp.prn"
X64 = "windows/system32/spool/drivers/x64/"


def scope(m):
    """The published INFs, the driver folders, the packages, the folders
    where look-alikes are planted, and the folder a guarded run must not reach."""
    m.scope = ["dir C:\\windows\\inf", "dir C:\\windows\\system32\\spool\\drivers\\x64", "dir C:\\ca\\qp",
               "dir C:\\ca\\run", "dir C:\\ca\\onpath", "dir C:\\ca\\victim"]


def delete_driver(published):
    return '%s /delete-driver "C:\\windows\\inf\\%s"' % (PNPUTIL_START, published)


def test_removes(m):
    """Queues, devices, driver folder, pnputil /delete-driver; the other
    driver's printer kept; no look-alike in its or the current folder runs;
    each stage's line in the trace, in order."""
    scope(m)
    m.seed_port(PORT)
    m.seed_driver(CUTTER)
    m.seed_driver(OTHER)
    m.seed_printer("QP Cutter A", CUTTER, PORT)
    m.seed_printer("QP Cutter B", CUTTER, PORT)
    m.seed_printer("QP Other", OTHER, PORT)
    # Wine's AddPrinter makes no device; these stand for the ones Windows keeps.
    m.seed_device("QP0001", "QP Cutter A", CUTTER)
    m.seed_device("QP0002", "qp cutter b", CUTTER)
    m.seed_device("QP0003", "QP Other", OTHER)
    m.seed_driver_folder("kqlx420")
    m.publish_inf("queuepurge-removes", "C:\\ca\\qp\\kqlx420.inf", "oem71.inf", "oem70.inf")
    m.clear_standin_logs()
    m.stop_spooler("queuepurge-removes")
    m.plant_lookalikes("where")
    t0 = time.monotonic()
    try:
        # Folder name in upper case: the program lower-cases it.
        run = m.run_product("queuepurge", CUTTER, "KQLX420", "C:\\ca\\qp\\kqlx420.inf", traced=True)
    finally:
        m.unplant_lookalikes()
    secs = time.monotonic() - t0
    m.expect_not_planted("queuepurge")
    assert run.exit == "0", "exit code"
    m.expect_left_running("queuepurge", run)
    printers, devices = m.printer_names(), m.device_names()
    # The other driver's printer and device stay.
    expect_no_line("printers afterwards", "QP Cutter A", printers, "QP Other")
    expect_no_line("printers afterwards", "QP Cutter B", printers, "QP Other")
    expect_no_line("devices afterwards", "QP Cutter A", devices, "QP Other")
    expect_no_line("devices afterwards", "qp cutter b", devices, "QP Other")
    expect_gone("driver folder", m.drive_c / X64 / "kqlx420")
    assert m.pnputil_calls() == delete_driver("oem71.inf"), "pnputil received"
    # The device removal on standard output.
    out = run.out.split("\n")
    expect_line("trace", "[0]: DeviceID=ROOT\\PRINTQUEUE\\QP0001 has been deleted", out)
    assert any(re.search(r"DeviceID=ROOT\\PRINTQUEUE\\QP0002 has been deleted$", l) for l in out), \
        "trace: no line for the removal of QP0002 in: %s" % ";".join(out)[:800]
    v = m.trace_prefix("queuepurge")
    restart = ["%s spooler stop passes: Spooler stopped: result 1*" % v,
               "%s spooler start passes: Spooler running: result 1*" % v]
    expect_trace("trace of queuepurge", run.trace,
                 '%s start: "%s" "KQLX420" "C:\\ca\\qp\\kqlx420.inf"' % (v, CUTTER),
                 *restart,
                 "%s printers using the driver: 2 of *" % v,
                 '%s delete queue "QP Cutter A": result 1, error 0' % v,
                 '%s remove device "ROOT\\PRINTQUEUE\\QP0001" of queue "QP Cutter A": result 1, error 0' % v,
                 '%s delete queue "QP Cutter B": result 1, error 0' % v,
                 '%s remove device "ROOT\\PRINTQUEUE\\QP0002" of queue "QP Cutter B": result 1, error 0' % v,
                 *restart,
                 '%s delete driver "%s" (Windows x64): result *' % (v, CUTTER),
                 '%s delete driver folder "C:\\windows\\system32\\spool\\drivers\\x64\\kqlx420" (3 files deleted): '
                 'result 1, error 0' % v,
                 *restart,
                 '%s driver-store package: "C:\\ca\\qp\\kqlx420.inf" is published as "C:\\windows\\inf\\oem71.inf"' % v,
                 "%s run %s: result 1, error 0" % (v, delete_driver("oem71.inf")),
                 "%s pnputil.exe ended: exit code 0 (done)" % v,
                 "%s exit code 0" % v)
    # Three spooler restarts hold the run for at least six seconds.
    assert int(secs) >= 6, "the run took %ds, three restarts take at least 6s" % secs
    if CUTTER in m.driver_names("Windows x64"):
        m.note("queuepurge: the driver stays listed: DeletePrinterDriverExA(DPD_DELETE_UNUSED_FILES) fails with 87 "
               "under Wine")


def test_win81(m):
    """On Windows 8.1 the package is deleted by the published file name alone
    ("-d"); with no printer of the driver, stages 5 to 9 still run; no
    look-alike on PATH runs."""
    scope(m)
    m.seed_driver_folder("KQLX421")
    m.publish_inf("queuepurge-win81", "C:\\ca\\qp\\kqlx421.inf", "oem73.inf", "oem72.inf")
    m.clear_standin_logs()
    rc, _ = m.wine_call(60, ["winecfg", "/v", "win81"])
    assert rc == 0, "winecfg /v win81 failed"
    try:
        m.stop_spooler("queuepurge-win81")
        m.plant_lookalikes("onpath")
        try:
            run = m.run_product("queuepurge", "Kestra QLX420 TearBar (QLX421)", "kqlx421", "C:\\ca\\qp\\kqlx421.inf")
        finally:
            m.unplant_lookalikes()
        m.expect_not_planted("queuepurge (Windows 8.1)")
        m.expect_left_running("queuepurge (Windows 8.1)", run)
    finally:
        rc, _ = m.wine_call(60, ["winecfg", "/v", "win10"])
    assert rc == 0, "winecfg /v win10 failed"
    assert run.exit == "0", "exit code"
    assert m.pnputil_calls() == '%s -d "oem73.inf"' % PNPUTIL_START, "pnputil received"
    expect_gone("driver folder", m.drive_c / X64 / "KQLX421")


def test_prefixes(m):
    """Queues of another driver whose names begin with the driver's queues'
    names keep their devices. A device named exactly as a queue goes with
    it; one whose name only begins with the queue's goes only when no queue
    of its own name exists. The other driver's devices come first in the
    class. "POS Receipt"'s device went with its queue (Windows may take it),
    so every deletion pass asks for it again; the spooler lists the queues
    in name order, so "POS Receipt" is the last target and all three passes
    run: the first removes "POS Backup"'s own device, the second the
    leftover of a copy of "POS Backup" that no longer exists."""
    scope(m)
    m.seed_port(PORT)
    m.seed_driver(CUTTER)
    m.seed_driver(OTHER)
    m.seed_printer("POS Backup", CUTTER, PORT)
    m.seed_printer("POS Receipt", CUTTER, PORT)
    m.seed_printer("POS Receipt 2", OTHER, PORT)
    m.seed_printer("pos backup (copy 1)", OTHER, PORT)
    m.seed_device("QP0020", "POS Receipt 2", OTHER)
    m.seed_device("QP0021", "pos backup (copy 1)", OTHER)
    m.seed_device("QP0022", "POS Backup", CUTTER)
    m.seed_device("QP0023", "POS Backup (Copy 2)", CUTTER)
    m.seed_driver_folder("kqlx420")
    m.publish_inf("queuepurge-prefixes", "C:\\ca\\qp\\kqlx420.inf", "oem77.inf", "oem76.inf")
    m.clear_standin_logs()
    try:
        run = m.run_product("queuepurge", CUTTER, "kqlx420", "C:\\ca\\qp\\kqlx420.inf", traced=True)
        assert run.exit == "0", "exit code"
        printers, devices = m.printer_names(), m.device_names()
        expect_line("printers afterwards", "POS Receipt 2", printers)
        expect_line("printers afterwards", "pos backup (copy 1)", printers)
        expect_no_line("printers afterwards", "POS Receipt", printers, "POS Receipt 2")
        expect_no_line("printers afterwards", "POS Backup", printers, "pos backup (copy 1)")
        expect_line("devices afterwards (its queue stays)", "POS Receipt 2", devices)
        expect_line("devices afterwards (its queue stays)", "pos backup (copy 1)", devices)
        expect_no_line("devices afterwards", "POS Backup", devices, "pos backup (copy 1)")
        expect_no_line("devices afterwards", "POS Backup (Copy 2)", devices, "pos backup (copy 1)")
        v = m.trace_prefix("queuepurge")
        kept1 = ('%s device "ROOT\\PRINTQUEUE\\QP0021" "pos backup (copy 1)" left alone for queue "POS Backup": '
                 'queue "pos backup (copy 1)" stays' % v)
        kept2 = ('%s device "ROOT\\PRINTQUEUE\\QP0020" "POS Receipt 2" left alone for queue "POS Receipt": '
                 'queue "POS Receipt 2" stays' % v)
        expect_trace("trace of queuepurge", run.trace,
                     '%s delete queue "POS Backup": result 1, error 0' % v,
                     kept1,
                     '%s remove device "ROOT\\PRINTQUEUE\\QP0022" of queue "POS Backup": result 1, error 0' % v,
                     '%s delete queue "POS Receipt": result 1, error 0' % v,
                     kept2,
                     '%s no device of queue "POS Receipt" among *' % v,
                     kept1,
                     '%s no device is named "POS Backup"; device "ROOT\\PRINTQUEUE\\QP0023" "POS Backup (Copy 2)" '
                     'begins with it and no local queue has its name' % v,
                     '%s remove device "ROOT\\PRINTQUEUE\\QP0023" of queue "POS Backup": result 1, error 0' % v,
                     kept2, kept1, kept2,
                     "%s spooler stop passes: *" % v)
    finally:
        m.del_printer("POS Receipt 2")
        m.del_printer("pos backup (copy 1)")
        m.del_device("QP0020")
        m.del_device("QP0021")


def test_refused(m):
    """pnputil refuses the deletion as Windows does while a device still uses
    the package (0xE000023D): the trace names the answer and that the
    package may stay in the driver store; the exit code stays 0."""
    scope(m)
    drv = "Kestra QLX420 Peeler (QLX426)"
    v = m.trace_prefix("queuepurge")
    m.seed_driver_folder("kqlx426")
    m.publish_inf("queuepurge-refused", "C:\\ca\\qp\\kqlx426.inf", "oem77.inf", "oem76.inf")
    m.clear_standin_logs()
    m.stop_spooler("queuepurge-refused")
    run = m.run_product("queuepurge", drv, "kqlx426", "C:\\ca\\qp\\kqlx426.inf",
                        extra={"CA_PNPUTIL_EXIT": "0xE000023D"}, traced=True)
    assert run.exit == "0", "exit code"
    m.expect_left_running("queuepurge (pnputil refuses)", run)
    assert m.pnputil_calls() == delete_driver("oem77.inf"), "pnputil received"
    expect_trace("trace of queuepurge", run.trace,
                 '%s start: "%s" "kqlx426" "C:\\ca\\qp\\kqlx426.inf"' % (v, drv),
                 '%s driver-store package: "C:\\ca\\qp\\kqlx426.inf" is published as "C:\\windows\\inf\\oem77.inf"' % v,
                 "%s run %s: result 1, error 0" % (v, delete_driver("oem77.inf")),
                 "%s pnputil.exe ended: exit code 0xE000023D (*" % v,
                 '%s driver-store package: "C:\\windows\\inf\\oem77.inf" may stay in the driver store: pnputil\'s own '
                 'lines are in %%SystemRoot%%\\INF\\setupapi.dev.log' % v,
                 "%s exit code 0" % v)


NOOP_ROWS = [
    ("two-args", [CUTTER, "kqlxkeep"], "one argument too few"),
    ("four-args", [CUTTER, "kqlxkeep", "C:\\ca\\qp\\keep.inf", "extra"], "one argument too many"),
]


@pytest.fixture(scope="module")
def keep_queue(machine):
    machine.seed_port(PORT)
    machine.seed_driver(CUTTER)
    machine.seed_printer("QP Keep", CUTTER, PORT)
    machine.seed_device("QP0010", "QP Keep", CUTTER)
    machine.seed_driver_folder("kqlxkeep")
    machine.publish_inf("queuepurge-noop", "C:\\ca\\qp\\keep.inf", "oem75.inf", "oem74.inf")
    yield
    machine.del_printer("QP Keep")


@pytest.mark.parametrize("name,args,why", NOOP_ROWS, ids=[r[0] for r in NOOP_ROWS])
def test_noop(m, keep_queue, name, args, why):
    """Two or four arguments touch nothing. (No Spooler restart either: the
    simulated machine's journal carries that; Wine moves the Spooler's state
    on its own.)"""
    scope(m)
    m.clear_standin_logs()
    run = m.run_product("queuepurge", *args)
    assert run.exit == "0", "%s: exit code" % name
    expect_line("%s (%s): printers" % (name, why), "QP Keep", m.printer_names())
    expect_line("%s (%s): devices" % (name, why), "QP Keep", m.device_names())
    expect_exists("%s (%s): driver folder" % (name, why), m.drive_c / X64 / "kqlxkeep")
    assert m.pnputil_calls() == "", "%s (%s): pnputil received" % (name, why)


def test_guarded(m):
    """The folder argument climbs out of the driver directory: refused. The
    package INF has no published copy: pnputil is not started. The printer
    of the driver still goes; another driver's printer stays."""
    scope(m)
    drv = "Kestra QLX420 Guard (QLX429)"
    m.seed_port(PORT)
    m.seed_driver(drv)
    m.seed_driver(OTHER)
    m.seed_printer("QP Guard", drv, PORT)
    m.seed_printer("QP Guard Bystander", OTHER, PORT)
    (m.drive_c / "ca" / "victim").mkdir(parents=True, exist_ok=True)
    (m.drive_c / "ca" / "victim" / "file.txt").write_text("keep me\n")
    m.clear_standin_logs()
    try:
        run = m.run_product("queuepurge", drv, "..\\..\\..\\..\\..\\..\\ca\\victim", "C:\\ca\\qp\\never-published.inf")
        assert run.exit == "0", "exit code"
        expect_no_line("printers afterwards", "QP Guard", m.printer_names(), "QP Guard Bystander")
        expect_exists("folder outside the driver directory", m.drive_c / "ca" / "victim" / "file.txt")
        assert m.pnputil_calls() == "", "pnputil received"
    finally:
        m.del_printer("QP Guard Bystander")
