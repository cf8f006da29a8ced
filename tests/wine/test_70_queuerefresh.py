"""queuerefresh: reinstalls the driver of its printers from the published
copy of the package INF through printui, copies the monitor DLL to
system32\\zephmon3.dll with the spooler stopped, and remaps PrintSpeed for two
models. Exit 1 after a run, 0 for a wrong argument count.

The x86 build runs, under WOW64: IsWow64Process answers TRUE, so the command
names "Windows x64"; it starts rundll32 by its full path in the system
folder, with printui.dll named by its full path too, and those names reach
the 32-bit rundll32.exe and printui.dll (the stand-in in SysWOW64); and it
keeps the redirection of its 32-bit process, so the copy named
system32\\zephmon3.dll lands in SysWOW64 while System32's file stays.

Not hosted by Wine, carried by the simulated machine's tests: the job purge
(Wine's spooler reports cJobs 0 and cannot queue jobs, and
PRINTER_CONTROL_PURGE fails with 124), the order of stop and start passes."""
import os

import pytest

from winelib import PRINTERS_KEY

pytestmark = pytest.mark.needs("queuerefresh.exe")

DRV = "Kestra QLX600R (QLX647R)"
PORT = "C:\\ca\\ports\\qr.prn"
NEW_DLL = "C:\\ca\\qr\\zephmon3-new.dll"


def reinstall(drv, published):
    return '/ia /K /h "Windows x64" /v 3 /m "%s" /f "C:\\windows\\inf\\%s" /q' % (drv, published)


def scope(m):
    """The published INFs, the package and the new DLL, the monitor DLL in
    both system folders, the printers' PrintSpeed."""
    m.scope = ["dir C:\\windows\\inf", "dir C:\\ca\\qr", "dir C:\\ca\\run", "dir C:\\ca\\onpath",
               "dir C:\\windows\\system32\\zephmon3.dll", "dir C:\\windows\\syswow64\\zephmon3.dll",
               "reg HKLM " + PRINTERS_KEY]


def seed_old_monitors(m):
    """An old monitor DLL in each system folder; a run that copies nothing leaves both."""
    scope(m)
    for d in ("system32", "syswow64"):
        (m.drive_c / "windows" / d / "zephmon3.dll").write_text("old monitor\n")


def monitor_dll(m, folder):
    return (m.drive_c / "windows" / folder / "zephmon3.dll").read_bytes()


def expect_old_monitors(m, what):
    assert monitor_dll(m, "system32") == b"old monitor\n", "%s: system32\\zephmon3.dll" % what
    assert monitor_dll(m, "syswow64") == b"old monitor\n", "%s: syswow64\\zephmon3.dll" % what


def test_upgrade(m):
    """The 32-bit printui reinstall command (Windows x64), the monitor DLL
    copied into SysWOW64, PrintSpeed 1->2 2->3, 0 and 3 kept, another
    driver's printer untouched."""
    m.seed_port(PORT)
    m.seed_driver(DRV)
    m.seed_driver("Other Receipt Driver")
    speeds = {"QR Speed One": 1, "QR Speed Two": 2, "QR Speed Zero": 0, "QR Speed Three": 3}
    for p in speeds:
        m.seed_printer(p, DRV, PORT)
    m.seed_printer("QR Other", "Other Receipt Driver", PORT)
    for p, s in list(speeds.items()) + [("QR Other", 1)]:
        m.set_print_speed(p, s)
    m.publish_inf("queuerefresh-upgrade", "C:\\ca\\qr\\kqlx600.inf", "oem61.inf", "oem60.inf")
    (m.drive_c / "ca" / "qr").mkdir(parents=True, exist_ok=True)
    m.upath(NEW_DLL).write_bytes(os.urandom(3000))
    seed_old_monitors(m)
    m.clear_standin_logs()
    m.stop_spooler("queuerefresh-upgrade")

    run = m.run_product("queuerefresh", DRV, "C:\\ca\\qr\\kqlx600.inf", NEW_DLL)

    assert run.exit == "1", "exit code"
    m.expect_left_running("queuerefresh", run)
    assert m.printui32_calls() == reinstall(DRV, "oem61.inf"), "32-bit printui received"
    assert m.printui_calls() == "", "64-bit printui received"
    assert monitor_dll(m, "syswow64") == m.upath(NEW_DLL).read_bytes(), \
        "syswow64\\zephmon3.dll is not a copy of the new monitor DLL"
    assert monitor_dll(m, "system32") == b"old monitor\n", "system32\\zephmon3.dll (not redirected to)"
    for p, want in (("QR Speed One", 2), ("QR Speed Two", 3), ("QR Speed Zero", 0), ("QR Speed Three", 3),
                    ("QR Other", 1)):
        assert m.print_speed(p) == "dword:%d" % want, "PrintSpeed of %s" % p
    m.expect_not_planted("queuerefresh")


@pytest.mark.parametrize("count", [2, 4])
def test_argcount(m, count):
    """Two or four arguments: exit 0, nothing touched."""
    m.set_print_speed("QR Speed One", 1)
    seed_old_monitors(m)
    m.clear_standin_logs()
    args = [DRV, "C:\\ca\\qr\\kqlx600.inf"] + ([NEW_DLL, "extra"] if count == 4 else [])
    run = m.run_product("queuerefresh", *args)
    what = "%d arguments" % count
    assert run.exit == "0", what + ": exit code"
    assert m.printui_calls() + m.printui32_calls() == "", what + ": printui received"
    expect_old_monitors(m, what)
    assert m.print_speed("QR Speed One") == "dword:1", what + ": PrintSpeed of QR Speed One"


@pytest.mark.parametrize("drv", ["Kestra QLX500R (QLX543R)", "kestra QLX600R (QLX647R)"],
                         ids=["no-printer", "other-case"])
def test_no_target(m, drv):
    """A driver no printer uses, and one that differs only in letter case:
    no reinstall, no copy; exit 1."""
    seed_old_monitors(m)
    m.set_print_speed("QR Speed One", 1)
    m.clear_standin_logs()
    run = m.run_product("queuerefresh", drv, "C:\\ca\\qr\\kqlx600.inf", NEW_DLL)
    assert run.exit == "1", "%s: exit code" % drv
    assert m.printui_calls() + m.printui32_calls() == "", "%s: printui received" % drv
    expect_old_monitors(m, drv)
    assert m.print_speed("QR Speed One") == "dword:1", "%s: PrintSpeed of QR Speed One" % drv


def test_hostile(m):
    """A driver name that would leave the quotes of printui's /m option: the
    reinstall is refused, the rest of the run goes on as without a match."""
    drv = 'Kestra "QLX" %PATH%'
    m.seed_port(PORT)
    m.seed_driver(drv)
    m.seed_printer("QR Hostile", drv, PORT)
    m.publish_inf("queuerefresh-hostile", "C:\\ca\\qr\\hostile.inf", "oem63.inf", "oem62.inf")
    seed_old_monitors(m)
    m.clear_standin_logs()
    run = m.run_product("queuerefresh", drv, "C:\\ca\\qr\\hostile.inf", NEW_DLL)
    assert run.exit == "1", "exit code"
    m.expect_left_running("queuerefresh", run)
    assert m.printui_calls() + m.printui32_calls() == "", "printui received"
    assert monitor_dll(m, "syswow64") == m.upath(NEW_DLL).read_bytes(), \
        "the DLL copy must still run: syswow64\\zephmon3.dll was not replaced"
    assert monitor_dll(m, "system32") == b"old monitor\n", "system32\\zephmon3.dll"


def seed_reinstall(m, drv, tag, printer, published, longer):
    """A driver with one printer, the package INF C:\\ca\\qr\\<tag>.inf with
    its published copy (and a copy one byte longer before it), and a new
    monitor DLL: what a run that reinstalls needs."""
    m.seed_port(PORT)
    m.seed_driver(drv)
    m.seed_printer(printer, drv, PORT)
    m.publish_inf(tag, "C:\\ca\\qr\\%s.inf" % tag, published, longer)
    (m.drive_c / "ca" / "qr").mkdir(parents=True, exist_ok=True)
    m.upath(NEW_DLL).write_text("new monitor\n")


LOOK_DRV = "Kestra QLX700R (QLX747R)"


@pytest.fixture(scope="module")
def look_printer(machine):
    seed_reinstall(machine, LOOK_DRV, "qr-lookalikes", "QR Look", "oem65.inf", "oem64.inf")
    yield
    machine.del_printer("QR Look")


@pytest.mark.parametrize("where", ["where", "onpath"])
def test_lookalikes(m, look_printer, where):
    """Look-alikes of rundll32 and cmd.exe in queuerefresh's folder and the
    current folder, then in a folder at the front of PATH: the system's
    32-bit rundll32 and printui.dll run, none of them."""
    scope(m)
    m.plant_lookalikes(where)
    m.clear_standin_logs()
    try:
        run = m.run_product("queuerefresh", LOOK_DRV, "C:\\ca\\qr\\qr-lookalikes.inf", NEW_DLL)
    finally:
        m.unplant_lookalikes()
    assert run.exit == "1", "%s: exit code" % where
    assert m.printui32_calls() == reinstall(LOOK_DRV, "oem65.inf"), "%s: 32-bit printui received" % where
    m.expect_not_planted(where)
    m.expect_left_running("queuerefresh", run)


def test_percent_name(m):
    """What cmd.exe would have expanded ('%', '!') reaches printui.dll as it is."""
    drv = "Kestra 100% !Q! (QLX748R)"
    scope(m)
    seed_reinstall(m, drv, "qr-percent", "QR Percent", "oem67.inf", "oem66.inf")
    m.clear_standin_logs()
    try:
        run = m.run_product("queuerefresh", drv, "C:\\ca\\qr\\qr-percent.inf", NEW_DLL)
        assert run.exit == "1", "exit code"
        assert m.printui32_calls() == reinstall(drv, "oem67.inf"), "32-bit printui received"
        m.expect_left_running("queuerefresh", run)
    finally:
        m.del_printer("QR Percent")
