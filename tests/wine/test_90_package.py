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

    def __init__(self, m, log, *args, traced=False):
        path = m.drive_c / "ca" / "logs" / log
        path.unlink(missing_ok=True)
        self.run = m.launch(300, "msiexec", *args, "/qn", "/l*v", "C:\\ca\\logs\\" + log, traced=traced)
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


def checkpd_msiexec(m, log, *args, traced=False):
    """msiexec /i, its CheckPD compared on the simulated machine from the
    capture made before the session."""
    m.scope = ["reg HKCU Software\\Orvanta", "reg HKLM SOFTWARE\\Orvanta", "reg32 HKLM SOFTWARE\\Orvanta"]
    before = m.second.before(m.scope)
    s = Msi(m, log, *args, traced=traced)
    m.second.checkpd(before, "\n".join(s.log), s.prop("PD_NAME"), m.trace_prefix("lookupqueue"))
    return s


def registered(m, code):
    return not any(l.startswith("missing ") for l in m.reg_dump("HKLM", UNINSTALL_KEY + "\\" + code))


def clean_slate(m):
    """No printer of the driver family and no trace of the product: the state
    every package test starts from."""
    family = {d.lower() for d in FAMILY_DRIVERS}
    for line in m.wt("list-printers")[1].split("\n"):
        parts = line.split("|")
        if len(parts) > 1 and parts[0] and parts[1].lower() in family:
            m.del_printer(parts[0])
    m.reg_import("[-HKEY_CURRENT_USER\\Software\\Orvanta]\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta]\n"
                 "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Orvanta]")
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
