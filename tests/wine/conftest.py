"""The Wine suite's one fixture for the whole run, and the rules every test
is held to.

The fixture `m` makes the prefix as the suite always has: the helpers built
with the mingw compilers, a fresh prefix in a temporary folder booted under a
server of its own (`wineboot --init`, `winecfg /v win10`), that server ended
and one `wineserver -p` kept for the run, the stand-ins copied in, exactly one
service manager serving the prefix (checked before the first test and after
each), Windows 10 reported, 32-bit Wine probed.

CA_WINE_ONLY=<glob> runs the tests whose id matches (the id is
"<program>-<test>[<row>]", e.g. treesweep-table[files-only], or the pytest
node id); a glob that matches none fails the run.
"""
import fnmatch
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))

import second_machine  # noqa: E402
from winelib import HERE, REPO, SHIPPING_ARCH, WINE, WINESERVER, Machine, SetupError, pe_arch  # noqa: E402

NOTES = []
SETUP = {"machine": None, "error": None, "work": None}


def pytest_addoption(parser):
    parser.addoption("--bindir", default="dist", help="the deliverables, each in its shipping architecture")
    parser.addoption("--msi", default=None, help="the shipping package; empty: the suite builds it")


def case_id(item):
    """The old-style id a glob selects: <program>-<test>[<row>]."""
    module = item.module.__name__.split("_", 2)[-1]
    name = item.name
    row = ""
    if "[" in name:
        name, row = name.split("[", 1)
        row = "[" + row
    return "%s-%s%s" % (module, name[len("test_"):].replace("_", "-"), row)


def pytest_collection_modifyitems(session, config, items):
    glob = os.environ.get("CA_WINE_ONLY", "")
    if not glob:
        if not items:
            raise pytest.UsageError("no test collected (tests/wine/test_*.py)")
        return
    kept = [i for i in items if fnmatch.fnmatchcase(case_id(i), glob) or fnmatch.fnmatchcase(i.nodeid, glob)]
    if not kept:
        # A run that tried nothing proved nothing.
        raise pytest.UsageError("CA_WINE_ONLY=%s selects none of the %d tests" % (glob, len(items)))
    config.hook.pytest_deselected(items=[i for i in items if i not in kept])
    items[:] = kept


def pytest_terminal_summary(terminalreporter):
    if NOTES:
        terminalreporter.write_line("Wine limits met in this run:")
        for n in NOTES:
            terminalreporter.write_line("  - " + n)


# ---- the set-up -------------------------------------------------------------

def run_quiet(args, log, **kw):
    with open(log, "ab") as f:
        return subprocess.run(args, stdout=f, stderr=subprocess.STDOUT, **kw).returncode


def build_helpers(tools, log):
    src = HERE / "tools"
    tools.mkdir(parents=True, exist_ok=True)
    cc = ["x86_64-w64-mingw32-gcc", "-O2", "-s", "-Wall", "-Wextra"]
    cc32 = ["i686-w64-mingw32-gcc", "-O2", "-s", "-Wall", "-Wextra"]
    steps = [
        cc + ["-municode", "-o", tools / "calaunch.exe", src / "calaunch.c"],
        cc + ["-municode", "-o", tools / "winetool.exe", src / "winetool.c", "-lwinspool", "-lsetupapi", "-lcfgmgr32", "-ladvapi32"],
        # With its symbols: a crash of the capture then shows where.
        ["x86_64-w64-mingw32-gcc", "-O2", "-g", "-Wall", "-Wextra", "-o", tools / "capture.exe", src / "capture.c",
         "-lwinspool", "-lsetupapi", "-lcfgmgr32", "-ladvapi32"],
        cc + ["-municode", "-mwindows", "-o", tools / "pnputil.exe", src / "pnputil_standin.c"],
        cc + ["-municode", "-mwindows", '-DCA_STANDIN_LOG_VAR=L"CA_PLANTED_LOG"', "-o", tools / "planted.exe",
              src / "pnputil_standin.c"],
        cc + ["-shared", "-o", tools / "printui.dll", src / "printui_standin.c", "-Wl,--kill-at"],
        cc + ["-shared", "-o", tools / "kmonstub.dll", src / "monitor_standin.c", "-Wl,--kill-at"],
        cc + ["-o", tools / "cptable.exe", src / "cptable.c"],
        # What a 32-bit program reaches: the probe, and printui.dll in SysWOW64.
        cc32 + ["-o", tools / "probe32.exe", src / "probe32.c"],
        cc32 + ["-shared", '-DCA_PRINTUI_LOG_VAR=L"CA_PRINTUI32_LOG"', "-o", tools / "printui32.dll",
                src / "printui_standin.c", "-Wl,--kill-at"],
    ]
    # Each helper on its own; all of them at once.
    procs = [subprocess.Popen([str(a) for a in s], stdout=open(log, "ab"), stderr=subprocess.STDOUT) for s in steps]
    return all(p.wait() == 0 for p in procs)


def restart_server():
    """Ends the server (and with it every Wine process of the prefix), waits
    until it is gone, and starts one persistent server; the prefix's
    services then come up once, with the first program."""
    subprocess.run(["timeout", "30", WINESERVER, "-k"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if subprocess.run(["timeout", "60", WINESERVER, "-w"], stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL).returncode != 0:
        return False
    return subprocess.run(["timeout", "30", WINESERVER, "-p"]).returncode == 0


def make_prefix(m):
    """The prefix is booted under a server of its own, which then goes:
    booting under an already persistent server leaves a second services.exe
    behind, and the two managers answer service queries in turn (a Spooler
    seen RUNNING, START_PENDING and STOPPED by turns, every restart slow)."""
    m.prefix.mkdir(parents=True)
    if not m.ensure_locale("en_US.UTF-8"):
        raise SetupError("cannot compile the locale en_US.UTF-8: " + (m.work / "locales.log").read_text())
    boot = m.work / "wineboot.log"
    env = m.wine_env()
    # Output to a file: the background services started here inherit it.
    for secs, args in ((300, ["wineboot", "--init"]), (60, ["winecfg", "/v", "win10"])):
        if run_quiet(["timeout", str(secs), WINE, *args], boot, env=env) != 0:
            raise SetupError("cannot make the Wine prefix: " + boot.read_text(errors="replace")[-2000:])
    if not restart_server():
        raise SetupError("cannot make the Wine prefix: the server did not restart")
    c = m.drive_c
    for d in ("ca/bin", "ca/tools", "ca/run", "ca/logs"):
        (c / d).mkdir(parents=True, exist_ok=True)
    for f in ("calaunch.exe", "winetool.exe", "capture.exe", "cptable.exe", "probe32.exe"):
        shutil.copy(m.tools / f, c / "ca" / "tools")
    # Stand-ins for what Wine lacks.
    shutil.copy(m.tools / "pnputil.exe", c / "windows" / "system32" / "pnputil.exe")
    shutil.copy(m.tools / "printui.dll", c / "windows" / "system32" / "printui.dll")
    shutil.copy(m.tools / "printui32.dll", c / "windows" / "syswow64" / "printui.dll")
    # Start the Spooler once, so that its first start (the slowest) does not
    # fall into a program's three-second wait.
    run_quiet(["timeout", "60", WINE, "C:\\ca\\tools\\winetool.exe", "service-start", "Spooler"], boot, env=env)
    for f in list(m.bindir.glob("*.exe")) + list(m.bindir.glob("*.dll")):
        shutil.copy(f, c / "ca" / "bin")


def wine32_installed():
    p = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "wine32:i386"], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, text=True)
    return "install ok installed" in p.stdout


def probe_x86(m):
    """Whether 32-bit programs run under WOW64 here. A probe that timed out
    is started once more, openly; a second time-out is the answer. Where
    the set-up installed 32-bit Wine it must run."""
    run = m.launch(60, "C:\\ca\\tools\\probe32.exe")
    if run.exit == "timeout":
        m.note("probe32.exe timed out after 60 s; started it again")
        run = m.launch(60, "C:\\ca\\tools\\probe32.exe")
    if run.exit == "32":
        m.x86_skip = ""
    elif run.exit == "1":
        m.x86_skip = "32-bit programs run here, but not under WOW64"
    else:
        m.x86_skip = ("this machine cannot run 32-bit Windows programs (probe32.exe ended with: %s; it needs a "
                      "kernel that runs 32-bit code and wine32:i386)" % run.exit)
    m.x86_broken = bool(m.x86_skip) and wine32_installed()


def set_up(config):
    bindir = Path(config.getoption("--bindir")).resolve()
    if not bindir.is_dir():
        raise SetupError("no folder %s" % bindir)
    msi = config.getoption("--msi")
    # The deliverables as they ship: an x64 build of an x86 deliverable (or
    # the other way round) would make the tests' expectations wrong.
    for f in sorted(bindir.iterdir()):
        want = SHIPPING_ARCH.get(f.name)
        if want and pe_arch(f) != want:
            raise SetupError("%s is %s, it ships as %s (run the suite on dist/ from scripts/build.sh)"
                             % (f.name, pe_arch(f), want))
    # The second machine: every run of a program is made again by its
    # native build on the simulated machine.
    sim_bin = Path(os.environ.get("CA_SIM_BIN") or REPO / "build" / "native" / "bin")
    missing = [f.stem for f in sorted(bindir.glob("*.exe")) if f.name in SHIPPING_ARCH
               and not os.access(sim_bin / f.stem, os.X_OK)]
    if not os.access(sim_bin / "simtry", os.X_OK):
        missing.append("simtry")
    if missing:
        raise SetupError("the second machine lacks %s (in %s: cmake --preset native && cmake --build build/native, "
                         "or set CA_SIM_BIN)" % (" ".join(missing), sim_bin))
    work = Path(tempfile.mkdtemp(prefix="ca-wine."))
    SETUP["work"] = work
    m = Machine(work, bindir, msi, NOTES)
    # The servers started and ended here, and at the end, are the prefix's.
    os.environ["WINEPREFIX"] = str(m.prefix)
    m.second = second_machine.SecondMachine(m, sim_bin)
    if not build_helpers(m.tools, work / "helpers.log"):
        raise SetupError("cannot build the helpers: " + (work / "helpers.log").read_text(errors="replace")[-2000:])
    make_prefix(m)
    seen = m.one_service_manager()
    if seen:
        raise SetupError(seen)
    try:
        version = m.version_seen()
    except AssertionError as e:
        raise SetupError("cannot read the version the prefix reports: %s" % e)
    # winetool declares no Windows 10 support: on a Windows 10 prefix it sees 6.2.
    if version != {"seen": "6.2", "win10": False}:
        raise SetupError("prefix does not report Windows 10 as expected: winetool got %s, expected "
                         "{'seen': '6.2', 'win10': False}" % version)
    probe_x86(m)
    return m


@pytest.fixture(scope="session")
def machine(request):
    if SETUP["error"] is None and SETUP["machine"] is None:
        try:
            SETUP["machine"] = set_up(request.config)
        except SetupError as e:
            SETUP["error"] = str(e)
    if SETUP["error"]:
        pytest.fail("setup: " + SETUP["error"], pytrace=False)
    return SETUP["machine"]


def pytest_sessionfinish(session):
    if SETUP["work"] is None:
        return
    subprocess.run(["timeout", "30", WINESERVER, "-k"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["timeout", "30", WINESERVER, "-w"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if os.environ.get("CA_WINE_KEEP", "0") == "1":
        print("\nwork folder kept: %s" % SETUP["work"], file=sys.stderr)
    else:
        shutil.rmtree(SETUP["work"], ignore_errors=True)


@pytest.fixture
def m(machine, request):
    """The machine for one test: its needs checked (the deliverables built,
    32-bit Wine where one ships as x86), an empty scope for the second
    machine, and afterwards: a deliverable's run compared on the simulated
    machine (unless the test is marked not_compared, with its reason), and
    exactly one service manager serving the prefix."""
    mark = request.node.get_closest_marker("needs")
    needs = list(mark.args) if mark else []
    missing = [d for d in needs if d != "x86" and not (machine.bindir / d).is_file()]
    if missing:
        pytest.skip("not built: %s" % " ".join(missing))
    if machine.x86_skip and any(d == "x86" or pe_arch(machine.bindir / d) == "x86" for d in needs):
        if machine.x86_broken:
            pytest.fail("not run: 32-bit Wine is installed but does not run: %s" % machine.x86_skip, pytrace=False)
        pytest.skip("needs 32-bit Wine: %s" % machine.x86_skip)
    machine.scope = []
    machine.locale = "en_US.UTF-8"
    runs = machine.second.runs
    yield machine
    machine.locale = "en_US.UTF-8"
    problems = []
    if machine.second.runs == runs and request.node.get_closest_marker("not_compared") is None:
        problems.append("no run of a deliverable was compared on the simulated machine, and the test is not "
                        "marked not_compared (test harness)")
    seen = machine.one_service_manager()
    if seen:
        problems.append("afterwards: " + seen)
    assert not problems, "\n".join(problems)
