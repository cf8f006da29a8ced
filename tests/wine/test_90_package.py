"""The sample driver package, installed and removed by Wine's msiexec:
CheckPD called by the real installer engine (PDACCEPTED read back from the
verbose log), drvstage and guidepath on install, queuerefresh on upgrade,
and the five removal actions on removal, each checked on the machine.

The package is the shipping one: x64 programs, and queuerefresh, treesweep
and lookupqueue.dll as x86. Wine's msiexec calls the x86 CheckPD in its
32-bit custom-action server, so the companion product's key is looked for in
the 32-bit view of the registry (Wow6432Node), as on Windows; the install
test shows a key in the 64-bit view is not seen.

Of an msiexec session only CheckPD is compared on the simulated machine
(README.md, "Not compared on the simulated machine")."""
import re
import shutil
import subprocess

import pytest

from second_machine import FAILED_RUN_EXIT, ROLLBACK_ORDER
from winelib import ENUM_PQ, OPOS32, PNPUTIL_START, REPO, expect_exists, expect_gone, expect_line, \
    expect_lines, expect_no_line, expect_trace, without_subtree

ALL_NINE = ("queuepurge.exe", "sentrypurge.exe", "drvstage.exe", "retailsweep.exe", "guidepath.exe",
            "prefsweep.exe", "queuerefresh.exe", "treesweep.exe", "lookupqueue.dll")
pytestmark = pytest.mark.needs(*ALL_NINE)

FAMILY_DRIVERS = ("Kestra QLX420 Cutter (QLX424)", "Kestra QLX420 TearBar (QLX421)")
INSTALLED = "C:\\Program Files\\Orvanta\\Kestra QLX420"
INF = INSTALLED + "\\Driver\\kqlx420.inf"
V1_CODE = "{3B7F2C10-5E4A-4D1B-8C6F-2A9E0D7B4C01}"
V2_CODE = "{3B7F2C10-5E4A-4D1B-8C6F-2A9E0D7B4C02}"
UNINSTALL_KEY = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
PKG_PORT = "C:\\ca\\ports\\pkg.prn"
LOGS = "C:\\ProgramData\\Orvanta\\KQLX420Logs"
PACKAGE = {}


@pytest.fixture
def pkg(m):
    """Version 1.0.0 (given, or built) and version 1.1.0, built once; a
    package whose build failed fails every test that needs it."""
    if not PACKAGE:
        PACKAGE["error"] = None
        d = m.drive_c / "ca" / "pkg"
        d.mkdir(parents=True, exist_ok=True)
        if m.msi_given:
            try:
                shutil.copy(m.msi_given, d / "driver.msi")
            except OSError:
                PACKAGE["error"] = "cannot read %s" % m.msi_given
        elif subprocess.run(["bash", str(REPO / "package" / "build.sh"), str(m.bindir), str(m.bindir),
                             str(d / "driver.msi")], stdout=open(m.work / "package-1.0.log", "wb"),
                            stderr=subprocess.STDOUT).returncode != 0:
            PACKAGE["error"] = "package/build.sh failed: " + (m.work / "package-1.0.log").read_text()[-600:]
        if PACKAGE["error"] is None:
            env = dict(subprocess.os.environ, PRODUCT_VERSION="1.1.0", PRODUCT_CODE=V2_CODE.strip("{}"))
            if subprocess.run(["bash", str(REPO / "package" / "build.sh"), str(m.bindir), str(m.bindir),
                               str(d / "driver-1.1.msi")], env=env, stdout=open(m.work / "package-1.1.log", "wb"),
                              stderr=subprocess.STDOUT).returncode != 0:
                PACKAGE["error"] = "package/build.sh (1.1.0) failed: " + (m.work / "package-1.1.log").read_text()[-600:]
    assert PACKAGE["error"] is None, PACKAGE["error"]
    clean_slate(m)
    return m


class Msi:
    """One msiexec session through the launcher (its full exit code), its
    verbose log kept."""

    def __init__(self, m, log, *args, traced=False, store=False):
        path = m.drive_c / "ca" / "logs" / log
        path.unlink(missing_ok=True)
        # With store, the pnputil stand-in keeps its driver store: drvstage's
        # /add-driver publishes the package INF as oem90.inf, /delete-driver
        # takes that copy away again.
        self.run = m.launch(300, "msiexec", *args, "/qn", "/l*v", "C:\\ca\\logs\\" + log, traced=traced,
                            extra={"CA_PNPUTIL_STORE": "1"} if store else None)
        self.exit, self.trace = self.run.exit, self.run.trace
        try:
            self.log = path.read_bytes().decode("utf-16-le" if path.read_bytes()[:2] == b"\xff\xfe" else "utf-8",
                                                errors="replace").replace("\r", "").lstrip("\ufeff").split("\n")
        except OSError:
            self.log = []

    def prop(self, name):
        """The last value the engine recorded for a property."""
        vals = [l.split(" = ", 1)[1] for l in self.log if re.match(r"^Property\([SC]\): %s = " % re.escape(name), l)]
        return vals[-1] if vals else ""

    def actions(self):
        return [r.group(1) for r in (re.match(r"^Action ended [0-9:]*: ([A-Za-z]*)\. Return value [0-9]*\.$", l)
                                     for l in self.log) if r]


def checkpd_msiexec(m, log, *args, traced=False, store=False):
    """msiexec /i, its CheckPD compared on the simulated machine from the
    capture made before the session."""
    m.scope = ["reg HKCU Software\\Orvanta", "reg HKLM SOFTWARE\\Orvanta", "reg32 HKLM SOFTWARE\\Orvanta"]
    before = m.second.before(m.scope)
    s = Msi(m, log, *args, traced=traced, store=store)
    m.second.checkpd(before, "\n".join(s.log), s.prop("PD_NAME"), m.trace_prefix("lookupqueue"))
    return s


def registered(m, code):
    return not any(l.startswith("missing ") for l in m.reg_dump("HKLM", UNINSTALL_KEY + "\\" + code))


def clean_slate(m):
    """No printer of the driver family and no trace of the product: the state
    every package test starts from."""
    family = {d.lower() for d in FAMILY_DRIVERS}
    for p in m.printers():
        if p["name"] and (p["driver"] or "").lower() in family:
            m.del_printer(p["name"])
    m.reg_import("[-HKEY_CURRENT_USER\\Software\\Orvanta]\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta]\n"
                 "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Orvanta]")
    # The package's INF as the driver store published it, by earlier tests
    # or by the pnputil stand-in's store (Msi's store).
    payload = (REPO / "package" / "payload" / "kqlx420.inf").read_bytes()
    for inf in (m.drive_c / "windows" / "inf").glob("oem*.inf"):
        if inf.is_file() and inf.read_bytes() == payload:
            inf.unlink()
    m.clear_standin_logs()


BLOCK_ROWS = [
    ("driver", "QLX420-Cutter", "printer:kestra qlx420 tearbar (qlx421)", "0"),
    ("connection", "qlx420", "connection:qlx424", "0"),
    ("companion", "VELMORETLX", "companion", "0"),
]


@pytest.mark.parametrize("name,pd,holds,want", BLOCK_ROWS, ids=[r[0] for r in BLOCK_ROWS])
def test_blocked(pkg, name, pd, holds, want):
    """CheckPD by msiexec answers 0: the install is refused before anything
    is installed."""
    m = pkg
    if holds.startswith("printer:"):
        m.seed_port(PKG_PORT)
        m.seed_driver(holds[len("printer:"):])
        m.seed_printer("PKG Conflict", holds[len("printer:"):], PKG_PORT)
    elif holds.startswith("connection:"):
        m.reg_import('[HKEY_CURRENT_USER\\Software\\Orvanta\\Lumacrest\\PrinterConnections\\Shop Counter]\n'
                     '"PrinterModel"="%s"' % holds[len("connection:"):])
    else:
        m.reg_import("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Orvanta\\Tessaline]")
    try:
        s = checkpd_msiexec(m, "blocked-%s.log" % name, "/i", "C:\\ca\\pkg\\driver.msi", "PD_NAME=" + pd)
        assert s.prop("PDACCEPTED") == want, "%s: PDACCEPTED" % name
        # CheckPD's decision in the verbose log names what it found.
        start = '%s CheckPD: PD_NAME "%s" takes the ' % (m.trace_prefix("lookupqueue"), pd)
        assert any(start in l and "; found: " in l and '; PDACCEPTED = "%s"' % want in l for l in s.log), \
            "%s: no line of CheckPD's decision with what it found in the verbose log" % name
        assert s.exit == "1603", "%s: msiexec exit code" % name
        expect_gone("%s: installed INF" % name, m.upath(INF))
        assert m.pnputil_calls() == "", "%s: pnputil received" % name
        assert not registered(m, V1_CODE), "%s: product registered" % name
    finally:
        m.del_printer("PKG Conflict")


def seed_driver_in_use(m, printer, published):
    """What pnputil and the driver's own setup would have left once the
    driver is in use: a published INF, the driver with a queue and its
    device, the driver folder, the language monitor, OPOS registrations, a
    log folder and the settings utility's key."""
    drv = FAMILY_DRIVERS[0]
    m.seed_port(PKG_PORT)
    m.seed_driver(drv)
    m.seed_printer(printer, drv, PKG_PORT)
    m.seed_device("PKG0001", printer, drv)
    m.seed_driver_folder("kqlx420")
    shutil.copy(m.upath(INF), m.drive_c / "windows" / "inf" / published)
    shutil.copy(m.tools / "kmonstub.dll", m.drive_c / "windows" / "system32" / "zephmon3.dll")
    (m.drive_c / "windows" / "syswow64" / "zephmon3.dll").write_text("a 32-bit file of the same name\n")
    # A test before may have left the monitor (test_old_removal keeps it).
    if "Kestra Language Monitor" not in m.monitor_names():
        rc, _ = m.wt("add-monitor", "Kestra Language Monitor", "Windows x64", "zephmon3.dll")
        assert rc == 0, "seeding: AddMonitorA refused the monitor"
    logs = m.upath(LOGS)
    logs.mkdir(parents=True, exist_ok=True)
    (logs / "monitor.log").write_text("log\n")
    (logs / "spool.log").write_text("log\n")
    m.reg_import('[HKEY_LOCAL_MACHINE\\{o}\\POSPrinter]\n"KestraQLX420"="KQLX420"\n"Keep"="OtherPrinter"\n\n'
                 '[HKEY_LOCAL_MACHINE\\{o}\\POSPrinter\\KQLX420]\n@="Orvanta.KestraQLX420.POSPrinter"\n\n'
                 '[HKEY_LOCAL_MACHINE\\{o}\\POSPrinter\\OtherPrinter]\n@="Other.POSPrinter"\n\n'
                 '[HKEY_CURRENT_USER\\Software\\Orvanta\\Lumacrest\\Layouts\\Receipt]\n"Width"=dword:00000050\n\n'
                 '[HKEY_CURRENT_USER\\Software\\Orvanta\\Keep]\n"stay"="1"'.format(o=OPOS32))


def test_install_remove(pkg):
    """Install (CheckPD 1, drvstage, guidepath) and removal (the five actions)."""
    m = pkg
    m.opos_reset()
    # A connection of the model family: the product branch never reads it.
    m.reg_import('[HKEY_CURRENT_USER\\Software\\Orvanta\\Lumacrest\\PrinterConnections\\Shop Counter]\n'
                 '"PrinterModel"="QLX424"')
    # The companion product's key in the 64-bit view only: the x86 CheckPD
    # looks in the 32-bit view and does not see it.
    m.reg_import("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\Tessaline]")
    m.plant_lookalikes("where")
    try:
        s = checkpd_msiexec(m, "install.log", "/i", "C:\\ca\\pkg\\driver.msi", "PD_NAME=velmoreTLX-2", traced=True)
        assert s.prop("PDACCEPTED") == "1", "install: PDACCEPTED"
        lq, dv, gp = (m.trace_prefix(p) for p in ("lookupqueue", "drvstage", "guidepath"))
        decision = ('%s CheckPD: PD_NAME "velmoreTLX-2" takes the velmoreTLX branch; none of its 10 tests found one; '
                    'PDACCEPTED = "1"' % lq)
        assert any(decision in l for l in s.log), \
            "install: no line of CheckPD's decision in the verbose log; its CheckPD lines: %s" % (
                ";".join(l for l in s.log if "CheckPD" in l)[:800])
        expect_trace("install: trace of CheckPD", s.trace,
                     '%s CheckPD: PD_NAME "velmoreTLX-2": result 1, error 0' % lq,
                     '%s CheckPD: test 1 of 10, a printer uses the driver "Kestra QLX200 Cutter (QLX243)": 0' % lq,
                     "%s CheckPD: test 10 of 10, the companion product's key HKLM\\Software\\Orvanta\\Tessaline: 0" % lq,
                     '%s CheckPD: set PDACCEPTED "1": result 1, error 0' % lq,
                     decision)
        expect_trace("install: trace of drvstage", s.trace,
                     '%s start: "%s"' % (dv, INF),
                     "%s Windows 10 build 14393 or later: yes, so pnputil's /add-driver syntax" % dv,
                     '%s run %s /add-driver "%s" /install: result 1, error 0' % (dv, PNPUTIL_START, INF),
                     "%s exit code 1" % dv)
        expect_trace("install: trace of guidepath", s.trace,
                     "%s start:*" % gp,
                     '%s user locale 0x0409: help folder "en"' % gp,
                     "%s open or create HKLM\\SOFTWARE\\Orvanta\\Kestra QLX420 (64-bit view): result 1, error 0" % gp,
                     '%s set HelpPath "%s\\Help\\en": result 1, error 0' % (gp, INSTALLED),
                     "%s exit code 0" % gp)
        assert s.exit == "0", "install: msiexec exit code"
        expect_exists("install: INF", m.upath(INF))
        assert registered(m, V1_CODE), "install: product registered"
        assert m.pnputil_calls() == '%s /add-driver "%s" /install' % (PNPUTIL_START, INF), \
            "install: pnputil received (drvstage)"
        expect_line("install: HelpPath (guidepath)",
                    "val SOFTWARE\\Orvanta\\Kestra QLX420|HelpPath=sz:%s\\Help\\en" % INSTALLED,
                    m.reg_dump("HKLM", "SOFTWARE\\Orvanta\\Kestra QLX420"))
        assert m.printui_calls() + m.printui32_calls() == "", "install: printui received (no queuerefresh)"

        seed_driver_in_use(m, "PKG Cutter", "oem80.inf")
        # Another driver's printer and device, which the removal leaves: what
        # shows that the listings afterwards answered.
        m.seed_driver("Other Receipt Driver")
        m.seed_printer("PKG Bystander", "Other Receipt Driver", PKG_PORT)
        m.seed_device("PKG0009", "PKG Bystander", "Other Receipt Driver")
        opos_before = m.reg_dump("HKLM", OPOS32)
        m.clear_standin_logs()
        m.stop_spooler("msiexec /x")
        r = Msi(m, "remove.log", "/x", "C:\\ca\\pkg\\driver.msi", traced=True)
    finally:
        m.unplant_lookalikes()
    try:
        assert r.exit == "0", "remove: msiexec exit code"
        # Each of the five removal actions traced its run to its end.
        for program in ("queuepurge", "sentrypurge", "retailsweep", "treesweep", "prefsweep"):
            v = m.trace_prefix(program)
            expect_trace("remove: trace of " + program, r.trace, v + " start:*", v + " exit code *")
        m.expect_left_running("package removal", r.run)
        assert not registered(m, V1_CODE), "remove: product registered"
        expect_gone("remove: installed INF", m.upath(INF))
        # queuepurge
        expect_no_line("remove: printers (queuepurge)", "PKG Cutter", m.printer_names(), "PKG Bystander")
        expect_no_line("remove: devices (queuepurge)", "PKG Cutter", m.device_names(), "PKG Bystander")
        expect_gone("remove: driver folder (queuepurge)", m.drive_c / "windows/system32/spool/drivers/x64/kqlx420")
        assert m.pnputil_calls() == '%s /delete-driver "C:\\windows\\inf\\oem80.inf"' % PNPUTIL_START, \
            "remove: pnputil received (queuepurge)"
        # sentrypurge
        expect_no_line("remove: monitors (sentrypurge)", "Kestra Language Monitor", m.monitor_names(), "Local Port")
        expect_gone("remove: monitor DLL (sentrypurge)", m.drive_c / "windows/system32/zephmon3.dll")
        expect_exists("remove: SysWOW64's file of that name (sentrypurge)", m.drive_c / "windows/syswow64/zephmon3.dll")
        # retailsweep
        expect_lines("remove: OPOS registrations (retailsweep)", m.reg_dump("HKLM", OPOS32),
                     without_subtree([l for l in opos_before if l != "val %s\\POSPrinter|KestraQLX420=sz:KQLX420" % OPOS32],
                                     OPOS32 + "\\POSPrinter\\KQLX420"))
        # treesweep
        expect_gone("remove: log folder (treesweep)", m.upath(LOGS))
        expect_exists("remove: its parent", m.upath("C:\\ProgramData\\Orvanta"))
        # prefsweep
        assert m.reg_dump("HKCU", "Software\\Orvanta\\Lumacrest") == ["missing Software\\Orvanta\\Lumacrest"], \
            "remove: settings key (prefsweep)"
        expect_line("remove: sibling of the settings key", "val Software\\Orvanta\\Keep|stay=sz:1",
                    m.reg_dump("HKCU", "Software\\Orvanta"))
        m.expect_not_planted("package")
    finally:
        # pnputil would have taken the published copy away.
        (m.drive_c / "windows/inf/oem80.inf").unlink(missing_ok=True)
        m.del_printer("PKG Bystander")
        m.reg_import("[-HKEY_LOCAL_MACHINE\\%s\\PKG0009]" % ENUM_PQ)


def test_repair(pkg):
    """A repair of the installed product, as any standard user may start it
    (msiexec /fa {ProductCode}): none of the package's custom actions runs,
    and the state that the removal actions would take away stays."""
    m = pkg
    s = checkpd_msiexec(m, "repair-install.log", "/i", "C:\\ca\\pkg\\driver.msi")
    assert s.exit == "0", "install: msiexec exit code"
    seed_driver_in_use(m, "PKG Repair", "oem82.inf")
    m.clear_standin_logs()
    try:
        # What msiexec /fa {ProductCode} asks for; Wine's msiexec does not
        # take a product code after /f, so the same repair is asked through
        # the package with the two properties /fa stands for.
        r = Msi(m, "repair.log", "/i", "C:\\ca\\pkg\\driver.msi", "REINSTALL=ALL", "REINSTALLMODE=amus")
        assert r.exit == "0", "repair: msiexec exit code"
        # The log is that of a repair that reached the file copy, so that the
        # absence of the actions below means something.
        assert r.prop("REINSTALL") == "ALL", "repair: REINSTALL"
        ran = r.actions()
        expect_line("repair: InstallFiles ran", "InstallFiles", ran)
        for action in ("CheckPD", "DrvStage", "GuidePath", "QueueRefresh", "QueuePurge", "SentryPurge",
                       "RetailSweep", "TreeSweep", "PrefSweep"):
            expect_no_line("repair: %s did not run" % action, action, ran, "InstallFiles")
        assert m.pnputil_calls() == "", "repair: pnputil received"
        assert m.printui_calls() + m.printui32_calls() == "", "repair: printui received"
        expect_line("repair: the queue stays", "PKG Repair", m.printer_names())
        expect_exists("repair: the log folder's files stay", m.upath(LOGS) / "spool.log")
        expect_line("repair: the monitor stays", "Kestra Language Monitor", m.monitor_names())
    finally:
        x = Msi(m, "repair-remove.log", "/x", "C:\\ca\\pkg\\driver.msi")
        (m.drive_c / "windows/inf/oem82.inf").unlink(missing_ok=True)
    assert x.exit == "0", "remove after the repair: msiexec exit code"


def test_old_removal(pkg):
    """What RemoveExistingProducts does on Windows inside an upgrade: 1.0.0
    removed with UPGRADINGPRODUCTCODE set to the new product's code. The
    product goes, and none of the five removal actions runs: the queue, its
    device, the driver folder, the monitor, the OPOS registrations, the log
    folder and the settings key all stay for the new version."""
    m = pkg
    m.opos_reset()
    s = checkpd_msiexec(m, "old-removal-install.log", "/i", "C:\\ca\\pkg\\driver.msi")
    assert s.exit == "0", "install: msiexec exit code"
    seed_driver_in_use(m, "PKG Kept", "oem83.inf")
    opos_before = m.reg_dump("HKLM", OPOS32)
    m.clear_standin_logs()
    try:
        r = Msi(m, "old-removal.log", "/x", "C:\\ca\\pkg\\driver.msi", "UPGRADINGPRODUCTCODE=" + V2_CODE)
        assert r.exit == "0", "removal: msiexec exit code"
        assert r.prop("UPGRADINGPRODUCTCODE") == V2_CODE, "removal: UPGRADINGPRODUCTCODE"
        assert not registered(m, V1_CODE), "1.0.0 registered afterwards"
        expect_gone("removal: installed INF", m.upath(INF))
        ran = r.actions()
        expect_line("removal: RemoveFiles ran", "RemoveFiles", ran)
        for action in ("QueuePurge", "SentryPurge", "RetailSweep", "TreeSweep", "PrefSweep"):
            expect_no_line("removal: %s did not run" % action, action, ran, "RemoveFiles")
        expect_line("the queue stays", "PKG Kept", m.printer_names())
        expect_line("its device stays", "PKG Kept", m.device_names())
        expect_exists("the driver folder stays", m.drive_c / "windows/system32/spool/drivers/x64/kqlx420")
        expect_line("the monitor stays", "Kestra Language Monitor", m.monitor_names())
        expect_exists("the monitor DLL stays", m.drive_c / "windows/system32/zephmon3.dll")
        expect_lines("the OPOS registrations stay", m.reg_dump("HKLM", OPOS32), opos_before)
        expect_exists("the log folder's files stay", m.upath(LOGS) / "spool.log")
        expect_line("the settings key stays", "val Software\\Orvanta\\Lumacrest\\Layouts\\Receipt|Width=dword:80",
                    m.reg_dump("HKCU", "Software\\Orvanta\\Lumacrest"))
        assert m.pnputil_calls() == "", "pnputil received"
    finally:
        m.del_printer("PKG Kept")
        (m.drive_c / "windows/inf/oem83.inf").unlink(missing_ok=True)


def test_upgrade(pkg):
    """Version 1.1.0 over 1.0.0 with a queue of the driver: the new package
    is staged (drvstage) and queuerefresh runs; the old product goes.

    Wine's RemoveExistingProducts removes 1.0.0 without setting
    UPGRADINGPRODUCTCODE, so 1.0.0's removal actions take the queue before
    queuerefresh looks for it (README.md). What the queue gets from
    queuerefresh is carried by its own tests; that an upgrade's removal of
    1.0.0 keeps the queue, by test_old_removal."""
    m = pkg
    s = checkpd_msiexec(m, "upgrade-v1.log", "/i", "C:\\ca\\pkg\\driver.msi")
    assert s.exit == "0", "1.0.0: msiexec exit code"
    assert s.prop("PDACCEPTED") == "1", "1.0.0: PDACCEPTED"
    m.seed_port(PKG_PORT)
    m.seed_driver(FAMILY_DRIVERS[0])
    m.seed_printer("PKG Upgrade", FAMILY_DRIVERS[0], PKG_PORT)
    shutil.copy(m.upath(INF), m.drive_c / "windows/inf/oem81.inf")
    for d in ("system32", "syswow64"):
        (m.drive_c / "windows" / d / "zephmon3.dll").unlink(missing_ok=True)
    m.clear_standin_logs()
    m.stop_spooler("the 1.1.0 upgrade")
    s = checkpd_msiexec(m, "upgrade-v2.log", "/i", "C:\\ca\\pkg\\driver-1.1.msi")
    assert s.exit == "0", "1.1.0: msiexec exit code"
    m.expect_left_running("package", s.run)
    # The queue is there, so CheckPD answers 0; an upgrade is not refused.
    assert s.prop("PDACCEPTED") == "0", "1.1.0: PDACCEPTED"
    assert s.prop("UPGRADEFOUND") == V1_CODE, "1.1.0: UPGRADEFOUND"
    assert not registered(m, V1_CODE), "1.0.0 registered afterwards"
    assert registered(m, V2_CODE), "1.1.0 registered afterwards"
    # The script runs DrvStage, then QueueRefresh (each listed once when
    # scheduled and once when run).
    ran = ["%s=%s" % (r.group(1), r.group(2)) for r in
           (re.match(r"^Action ended [0-9:]*: (DrvStage|QueueRefresh)\. Return value ([0-9]*)\.$", l) for l in s.log)
           if r]
    assert ran == ["DrvStage=1", "QueueRefresh=1", "DrvStage=1", "QueueRefresh=1"], "1.1.0: actions run"
    expect_line("pnputil received (drvstage)", '%s /add-driver "%s" /install' % (PNPUTIL_START, INF),
                m.pnputil_calls().split("\n"))


def no_product(m):
    """No version of the product installed: a test before may leave one
    (test_upgrade leaves 1.1.0), and a fresh install would then meet a newer
    version or an older one."""
    for code, msi, log in ((V2_CODE, "driver-1.1.msi", "no-product-1.1.log"), (V1_CODE, "driver.msi", "no-product-1.0.log")):
        if registered(m, code):
            x = Msi(m, log, "/x", "C:\\ca\\pkg\\" + msi)
            assert x.exit == "0", "clean-up: removing %s ended with %s" % (code, x.exit)


def test_downgrade(pkg):
    """1.0.0 where 1.1.0 is installed: FindRelatedProducts sets NEWERFOUND
    and BlockNewerVersion ends the run before CheckPD and before anything is
    installed; 1.1.0 stays as it was."""
    m = pkg
    no_product(m)
    clean_slate(m)
    s = checkpd_msiexec(m, "downgrade-v2.log", "/i", "C:\\ca\\pkg\\driver-1.1.msi")
    assert s.exit == "0", "1.1.0: msiexec exit code"
    try:
        d = Msi(m, "downgrade.log", "/i", "C:\\ca\\pkg\\driver.msi")
        assert d.exit == "1603", "1.0.0: msiexec exit code"
        assert d.prop("NEWERFOUND") == V2_CODE, "1.0.0: NEWERFOUND"
        ran = d.actions()
        expect_line("1.0.0: BlockNewerVersion ran", "BlockNewerVersion", ran)
        expect_no_line("1.0.0: CheckPD did not run", "CheckPD", ran, "BlockNewerVersion")
        expect_no_line("1.0.0: InstallFiles did not run", "InstallFiles", ran, "BlockNewerVersion")
        assert registered(m, V2_CODE), "1.1.0 registered afterwards"
        assert not registered(m, V1_CODE), "1.0.0 registered afterwards"
        expect_exists("1.1.0's INF stays", m.upath(INF))
    finally:
        x = Msi(m, "downgrade-remove.log", "/x", "C:\\ca\\pkg\\driver-1.1.msi")
    assert x.exit == "0", "1.1.0 removed: msiexec exit code"


# ---- a failure at every point ----------------------------------------------

FAIL_PACKAGES = {}


def fail_package(m, version, action):
    """The test variant of a version of the package (package/build.sh with
    FAIL_AFTER: it fails right after the action FAILAFTER names), built once
    per run; its path in the prefix."""
    key = "%s-%s" % (version, action)
    path = "C:\\ca\\pkg\\fail-%s.msi" % key
    if key not in FAIL_PACKAGES:
        code = V2_CODE if version == "1.1.0" else V1_CODE
        log = m.work / ("package-fail-%s.log" % key)
        env = dict(subprocess.os.environ, FAIL_AFTER=action, PRODUCT_VERSION=version, PRODUCT_CODE=code.strip("{}"))
        rc = subprocess.run(["bash", str(REPO / "package" / "build.sh"), str(m.bindir), str(m.bindir),
                             str(m.upath(path))], env=env, stdout=open(log, "wb"), stderr=subprocess.STDOUT).returncode
        FAIL_PACKAGES[key] = None if rc == 0 else \
            "package/build.sh (FAIL_AFTER=%s, %s) failed: %s" % (action, version, log.read_text()[-600:])
    assert FAIL_PACKAGES[key] is None, FAIL_PACKAGES[key]
    return path


def expect_failed_after(m, name, s, action):
    """The run failed right where it was asked to: FailAfter ran once, right
    after the action it follows (each action is listed once when the script
    is written and once when it runs)."""
    assert s.exit == FAILED_RUN_EXIT, "%s: msiexec exit code" % name
    ran = [a for a in s.actions() if a in (action, "FailAfter")][-2:]
    assert ran == [action, "FailAfter"], "%s: the last actions run" % name
    expect_trace("%s: trace of the failure" % name, s.trace, "failafter: failing the installation after " + action)


# A fresh install that fails after DrvStage, and after GuidePath. The
# installer takes its files and its registration back; our rollback takes
# back the driver package DrvStage staged (queuepurge with no driver and no
# folder: the published copy alone goes) and, after GuidePath, the help
# path's key. A driver of the family installed without a queue, which
# CheckPD lets through, another driver's published INF and a sibling key of
# the help path stay: the rollback reaches nothing it did not make.
#
# Wine 8 runs the rollback script otherwise than Windows (rollback-order,
# second_machine.py): every rollback action of the script, also one whose
# place the run never reached, and only after it has taken the installed
# files away. So on Wine the rollback's queuepurge finds no package INF to
# compare with and the staged copy stays; the test then runs that rollback
# command as Windows runs it, with the package's INF still in its folder, on
# the machine the failed install left (compared with the simulated machine):
# the published copy is asked away, nothing else.
FAIL_INSTALL_ROWS = [("after-drvstage", "DrvStage"), ("after-guidepath", "GuidePath")]


@pytest.mark.parametrize("name,action", FAIL_INSTALL_ROWS, ids=[r[0] for r in FAIL_INSTALL_ROWS])
def test_fail_install(pkg, name, action):
    """A fresh install failing after DrvStage, GuidePath: rolled back (in
    Wine's order), and DrvStage's rollback as Windows runs it takes the
    staged package."""
    m = pkg
    msi = fail_package(m, "1.0.0", action)
    no_product(m)
    clean_slate(m)
    qp, ps, gp = (m.trace_prefix(p) for p in ("queuepurge", "prefsweep", "guidepath"))
    inf_u = m.upath(INF)
    inf_dir = m.drive_c / "windows" / "inf"
    drv_dir = m.drive_c / "windows/system32/spool/drivers/x64/kqlx420"
    m.seed_driver(FAMILY_DRIVERS[0])
    m.seed_driver_folder("kqlx420")
    (inf_dir / "oem89.inf").write_bytes(b"; another driver package\r\n")
    m.reg_import('[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\Keep]\n"stay"="1"')
    try:
        s = checkpd_msiexec(m, "fail-install-%s.log" % name, "/i", msi, "FAILAFTER=" + action, traced=True, store=True)
        assert s.prop("PDACCEPTED") == "1", "%s: PDACCEPTED" % name
        expect_failed_after(m, name, s, action)
        assert not registered(m, V1_CODE), "%s: product registered" % name
        expect_gone("%s: installed INF" % name, inf_u)
        if action == "GuidePath":
            expect_trace("%s: guidepath wrote the help path" % name, s.trace,
                         '%s set HelpPath "%s\\Help\\en": result 1, error 0' % (gp, INSTALLED),
                         "failafter: failing the installation after GuidePath",
                         '%s start: "HKLM" "SOFTWARE\\Orvanta" "Kestra QLX420"' % ps,
                         '%s delete "Kestra QLX420" below it with its subtree: result 1, error 0' % ps)
        else:
            expect_trace("%s: Wine ran GuidePath's rollback too, which found nothing to remove" % name, s.trace,
                         "failafter: failing the installation after DrvStage",
                         '%s start: "HKLM" "SOFTWARE\\Orvanta" "Kestra QLX420"' % ps,
                         "%s exit code 2" % ps)
            ROLLBACK_ORDER.met(m, "package-fail-install " + name, "unreached-rollback-ran")
        # The rollback of DrvStage ran last, when Wine had taken the
        # package's INF away already.
        expect_trace("%s: DrvStage's rollback" % name, s.trace,
                     '%s start: "" "" "%s"' % (qp, INF),
                     '%s driver-store package: no published INF has the bytes of "%s": nothing to delete' % (qp, INF),
                     "%s exit code 0" % qp)
        assert m.pnputil_calls() == '%s /add-driver "%s" /install' % (PNPUTIL_START, INF), "%s: pnputil received" % name
        expect_exists("%s: the staged package's published INF (Wine)" % name, inf_dir / "oem90.inf")
        ROLLBACK_ORDER.met(m, "package-fail-install " + name, "rollback-after-files")
        assert m.reg_dump("HKLM", "SOFTWARE\\Orvanta\\Kestra QLX420") == \
            ["missing SOFTWARE\\Orvanta\\Kestra QLX420"], "%s: the help path's key" % name
        expect_line("%s: its sibling" % name, "val SOFTWARE\\Orvanta\\Keep|stay=sz:1", m.reg_dump("HKLM", "SOFTWARE\\Orvanta"))
        expect_line("%s: the family's driver installed before" % name, FAMILY_DRIVERS[0],
                    m.driver_names("Windows x64"))
        expect_exists("%s: its driver folder" % name, drv_dir / "kqlx424.gpd")
        m.expect_left_running("%s: the rollback's queuepurge" % name, s.run)

        # DrvStage's rollback as Windows runs it: the INF in its folder.
        inf_u.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(REPO / "package" / "payload" / "kqlx420.inf", inf_u)
        m.clear_standin_logs()
        m.scope = ["dir C:\\windows\\inf", "dir C:\\windows\\system32\\spool\\drivers\\x64",
                   "dir C:\\Program Files\\Orvanta", "reg HKLM SOFTWARE\\Orvanta"]
        r = m.run_product("queuepurge", "", "", INF)
        assert r.exit == "0", "%s: the rollback command: exit code" % name
        assert m.pnputil_calls() == '%s /delete-driver "C:\\windows\\inf\\oem90.inf"' % PNPUTIL_START, \
            "%s: the rollback command: pnputil received" % name
        expect_line("%s: the rollback command: the family's driver" % name, FAMILY_DRIVERS[0],
                    m.driver_names("Windows x64"))
        expect_exists("%s: the rollback command: its driver folder" % name, drv_dir / "kqlx424.gpd")
        expect_exists("%s: the rollback command: another package's published INF" % name, inf_dir / "oem89.inf")
    finally:
        shutil.rmtree(m.upath("C:\\Program Files\\Orvanta"), ignore_errors=True)
        for n in ("oem89.inf", "oem90.inf"):
            (inf_dir / n).unlink(missing_ok=True)
        shutil.rmtree(drv_dir, ignore_errors=True)


# An upgrade from 1.0.0 to 1.1.0 that fails after DrvStage, and after
# QueueRefresh, on a machine with a queue of the driver. On Windows,
# RemoveExistingProducts (after InstallValidate) removes 1.0.0 in a
# transaction of its own, with UPGRADINGPRODUCTCODE set, before 1.1.0 is
# installed; Wine's does not set it (README.md), so the test makes those two
# steps itself: 1.0.0 removed with the property, then 1.1.0 installed with
# UPGRADEFOUND naming it, as FindRelatedProducts would. Nothing of an upgrade
# is rolled back by us: the queue, its device, the driver, the monitor and
# the staged package stay, and after QueueRefresh the queue has been
# reinstalled and the monitor DLL copied (to SysWOW64, where the x86
# queuerefresh's copy lands). Neither version stays registered, so the next
# run of 1.1.0 is a fresh install, which CheckPD refuses.
FAIL_UPGRADE_ROWS = [("after-drvstage", "DrvStage"), ("after-queuerefresh", "QueueRefresh")]


@pytest.mark.parametrize("name,action", FAIL_UPGRADE_ROWS, ids=[r[0] for r in FAIL_UPGRADE_ROWS])
def test_fail_upgrade(pkg, name, action):
    """An upgrade failing after DrvStage, QueueRefresh: the queue and the
    staged package stay, no version registered."""
    m = pkg
    msi = fail_package(m, "1.1.0", action)
    no_product(m)
    clean_slate(m)
    drv = FAMILY_DRIVERS[0]
    inf_dir = m.drive_c / "windows" / "inf"
    mon64 = m.drive_c / "windows/system32/zephmon3.dll"
    mon32 = m.drive_c / "windows/syswow64/zephmon3.dll"
    drv_dir = m.drive_c / "windows/system32/spool/drivers/x64/kqlx420"
    try:
        s = checkpd_msiexec(m, "fail-upgrade-%s-v1.log" % name, "/i", "C:\\ca\\pkg\\driver.msi", store=True)
        assert s.exit == "0", "%s: 1.0.0 msiexec exit code" % name
        expect_exists("%s: 1.0.0's staged package" % name, inf_dir / "oem90.inf")
        m.seed_port(PKG_PORT)
        m.seed_driver(drv)
        m.seed_printer("PKG Failed Upgrade", drv, PKG_PORT)
        m.seed_device("PKG0011", "PKG Failed Upgrade", drv)
        m.seed_driver_folder("kqlx420")
        shutil.copy(m.tools / "kmonstub.dll", mon64)
        mon32.write_text("the 1.0.0 copy in SysWOW64\n")
        x = Msi(m, "fail-upgrade-%s-old.log" % name, "/x", "C:\\ca\\pkg\\driver.msi", "UPGRADINGPRODUCTCODE=" + V2_CODE,
                store=True)
        assert x.exit == "0", "%s: 1.0.0 removed as inside an upgrade" % name
        m.clear_standin_logs()
        m.stop_spooler("the failing upgrade")
        s = checkpd_msiexec(m, "fail-upgrade-%s.log" % name, "/i", msi, "FAILAFTER=" + action,
                            "UPGRADEFOUND=" + V1_CODE, traced=True, store=True)
        expect_failed_after(m, name, s, action)
        assert s.prop("PDACCEPTED") == "0", "%s: PDACCEPTED (the queue is there)" % name
        assert not registered(m, V1_CODE), "%s: 1.0.0 registered" % name
        assert not registered(m, V2_CODE), "%s: 1.1.0 registered" % name
        expect_gone("%s: installed INF" % name, m.upath(INF))
        # No rollback of ours in an upgrade: the package stays staged.
        assert m.pnputil_calls() == '%s /add-driver "%s" /install' % (PNPUTIL_START, INF), "%s: pnputil received" % name
        expect_exists("%s: the staged package's published INF" % name, inf_dir / "oem90.inf")
        expect_line("%s: the queue" % name, "PKG Failed Upgrade", m.printer_names())
        expect_line("%s: its device" % name, "PKG Failed Upgrade", m.device_names())
        expect_exists("%s: the driver folder" % name, drv_dir / "kqlx424.gpd")
        assert mon64.read_bytes() == (m.tools / "kmonstub.dll").read_bytes(), \
            "%s: system32\\zephmon3.dll (the monitor the spooler loads) changed" % name
        if action == "QueueRefresh":
            m.expect_left_running("%s: queuerefresh" % name, s.run)
            assert m.printui32_calls() == '/ia /K /h "Windows x64" /v 3 /m "%s" /f "C:\\windows\\inf\\oem90.inf" /q' \
                % drv, "%s: 32-bit printui received (queuerefresh)" % name
            extracted = m.work / "fail-upgrade-files"
            shutil.rmtree(extracted, ignore_errors=True)
            extracted.mkdir(parents=True)
            subprocess.run(["msiextract", "-C", str(extracted), str(m.upath(msi))],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            shipped = sorted(extracted.rglob("zephmon3.dll"))
            assert shipped and shipped[0].read_bytes() == mon32.read_bytes(), \
                "%s: syswow64\\zephmon3.dll is not the package's monitor DLL" % name
        else:
            assert m.printui_calls() + m.printui32_calls() == "", "%s: printui received" % name
            assert mon32.read_text() == "the 1.0.0 copy in SysWOW64\n", "%s: syswow64\\zephmon3.dll" % name
        # Run again, 1.1.0 finds no older product: a fresh install, which
        # CheckPD refuses while the queue is there.
        a = checkpd_msiexec(m, "fail-upgrade-%s-again.log" % name, "/i", "C:\\ca\\pkg\\driver-1.1.msi", store=True)
        assert a.exit == "1603", "%s: 1.1.0 run again: msiexec exit code" % name
        assert a.prop("UPGRADEFOUND") == "", "%s: 1.1.0 run again: UPGRADEFOUND" % name
        assert a.prop("PDACCEPTED") == "0", "%s: 1.1.0 run again: PDACCEPTED" % name
    finally:
        m.del_printer("PKG Failed Upgrade")
        m.reg_import("[-HKEY_LOCAL_MACHINE\\%s\\PKG0011]" % ENUM_PQ)
        mon64.unlink(missing_ok=True)
        mon32.unlink(missing_ok=True)
        shutil.rmtree(drv_dir, ignore_errors=True)


# A removal that fails after each removal action. The installer puts the
# product's files and registration back; nothing undoes what the actions
# before the failure removed (deleted queues cannot be made again), so those
# stay removed and what the later ones would remove stays. A second removal
# then ends well and removes the rest: every action runs again and finds its
# part done or does it.
REMOVAL_PARTS = [("queue", "queuepurge"), ("monitor", "sentrypurge"), ("opos", "retailsweep"),
                 ("logs", "treesweep"), ("settings", "prefsweep")]
FAIL_REMOVAL_ROWS = [
    ("after-queuepurge", "QueuePurge", "queue"),
    ("after-sentrypurge", "SentryPurge", "monitor"),
    ("after-retailsweep", "RetailSweep", "opos"),
    ("after-treesweep", "TreeSweep", "logs"),
    ("after-prefsweep", "PrefSweep", "settings"),
]


def removal_parts(m):
    """Whether each removal action's part is gone (1) or there (0), as
    "queue=0 monitor=1 ..."."""
    d = m.drive_c / "windows"
    gone = {
        "queue": "PKG Fail" not in m.printer_names() and not (d / "system32/spool/drivers/x64/kqlx420").exists()
        and not (d / "inf/oem90.inf").exists(),
        "monitor": "Kestra Language Monitor" not in m.monitor_names() and not (d / "system32/zephmon3.dll").exists(),
        "opos": not any("KQLX420" in l for l in m.reg_dump("HKLM", OPOS32)),
        "logs": not m.upath(LOGS).exists(),
        "settings": any(l.startswith("missing ") for l in m.reg_dump("HKCU", "Software\\Orvanta\\Lumacrest")),
    }
    return " ".join("%s=%d" % (p, gone[p]) for p, _ in REMOVAL_PARTS)


@pytest.mark.parametrize("name,action,part", FAIL_REMOVAL_ROWS, ids=[r[0] for r in FAIL_REMOVAL_ROWS])
def test_fail_removal(pkg, name, action, part):
    """A removal failing after each removal action: the files back, the
    earlier actions' parts removed, the later ones' kept, and a second
    removal ends it."""
    m = pkg
    msi = fail_package(m, "1.0.0", action)
    no_product(m)
    clean_slate(m)
    m.opos_reset()
    try:
        s = checkpd_msiexec(m, "fail-removal-%s-install.log" % name, "/i", msi, store=True)
        assert s.exit == "0", "%s: install msiexec exit code" % name
        seed_driver_in_use(m, "PKG Fail", "oem90.inf")
        # Seeded with every part there: the reading below must see them.
        assert removal_parts(m) == "queue=0 monitor=0 opos=0 logs=0 settings=0", "%s: before the removal" % name
        m.clear_standin_logs()
        r = Msi(m, "fail-removal-%s.log" % name, "/x", msi, "FAILAFTER=" + action, traced=True, store=True)
        expect_failed_after(m, name, r, action)
        # The installer's rollback puts the product's files back; Windows its
        # registration too, Wine 8 not (rollback-order).
        expect_exists("%s: installed INF" % name, m.upath(INF))
        assert not registered(m, V1_CODE), "%s: product registered (Wine)" % name
        ROLLBACK_ORDER.met(m, "package-fail-removal " + name, "removal-registration")
        # Each action up to the failure ran and removed its part; none after.
        want, reached = [], True
        for p, program in REMOVAL_PARTS:
            v = m.trace_prefix(program)
            if reached:
                expect_trace("%s: %s ran" % (name, program), r.trace, v + " start:*", v + " exit code *")
            else:
                assert not any(l.startswith(v + " start:") for l in r.trace), \
                    "%s: %s ran after the failure" % (name, program)
            want.append("%s=%d" % (p, reached))
            if p == part:
                reached = False
        assert removal_parts(m) == " ".join(want), "%s: what is removed" % name
        m.expect_left_running(name, r.run)
        # The removal run again ends well and leaves nothing.
        m.clear_standin_logs()
        a = Msi(m, "fail-removal-%s-again.log" % name, "/x", msi, store=True)
        assert a.exit == "0", "%s: removal run again: msiexec exit code" % name
        assert not registered(m, V1_CODE), "%s: removal run again: product registered" % name
        assert removal_parts(m) == "queue=1 monitor=1 opos=1 logs=1 settings=1", \
            "%s: removal run again: what is removed" % name
        m.expect_left_running("%s: removal run again" % name, a.run)
    finally:
        m.del_printer("PKG Fail")
        m.reg_import("[-HKEY_LOCAL_MACHINE\\%s\\PKG0001]" % ENUM_PQ)
