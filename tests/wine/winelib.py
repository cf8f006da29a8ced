"""The Wine machine of the suite: one prefix, one wineserver, every Wine call
bounded by a time-out; running the deliverables through the launcher, and
seeding and reading the machine (registry in both views, printers, drivers,
monitors, devices, files, the Spooler's state), and a run's trace.

The session fixture (conftest.py) makes one Machine; the tests use it as `m`.
"""
import json
import os
import re
import shutil
import subprocess
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
HERE = REPO / "tests" / "wine"
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"

# How the system folder's tools begin the command line they receive: their
# full path, quoted (the programs start them by it, never by a search).
PNPUTIL_START = '"C:\\windows\\system32\\pnputil.exe"'
RUNDLL32_START = '"C:\\windows\\system32\\rundll32.exe"'

PRINTERS_KEY = r"SYSTEM\CurrentControlSet\Control\Print\Printers"
ENUM_PQ = r"System\CurrentControlSet\Enum\ROOT\PRINTQUEUE"
PQ_CLASS = "{1ED2BBF9-11F0-4084-B21F-AD83A8E6DCDC}"
OPOS32 = r"SOFTWARE\Wow6432Node\OLEforRetail\ServiceOPOS"
OPOS64 = r"SOFTWARE\OLEforRetail\ServiceOPOS"
SESSION_MANAGER = r"System\CurrentControlSet\Control\Session Manager"

# Look-alikes of the system's tools, under every name a search tries
# (cmd.exe, and pnputil and rundll32 as .com, which cmd.exe takes before
# .exe, and as .exe).
LOOKALIKE_NAMES = ("cmd.exe", "pnputil.com", "pnputil.exe", "rundll32.com", "rundll32.exe")

# Where the launcher writes its report (calaunch.c), in a folder of its own
# that no test's scope names.
LAUNCH_REPORT = "C:\\ca\\launch\\report.json"

# The stand-ins' logs (Windows paths), by the name the comparison gives them.
STANDIN_LOGS = {
    "pnputil": ("CA_PNPUTIL_LOG", "C:\\ca\\logs\\pnputil.log"),
    "printui": ("CA_PRINTUI_LOG", "C:\\ca\\logs\\printui.log"),
    "printui32": ("CA_PRINTUI32_LOG", "C:\\ca\\logs\\printui32.log"),
    "planted": ("CA_PLANTED_LOG", "C:\\ca\\logs\\planted.log"),
}

# The architecture each deliverable ships in.
SHIPPING_ARCH = {
    "queuerefresh.exe": "x86", "treesweep.exe": "x86", "lookupqueue.dll": "x86",
    "queuepurge.exe": "x64", "sentrypurge.exe": "x64", "drvstage.exe": "x64",
    "retailsweep.exe": "x64", "guidepath.exe": "x64", "prefsweep.exe": "x64",
}


def pe_arch(path):
    """x86 or x64 from a PE file's machine field; "unknown" for anything else."""
    try:
        with open(path, "rb") as f:
            data = f.read(4096)
        off = int.from_bytes(data[60:64], "little")
        machine = int.from_bytes(data[off + 4:off + 6], "little")
    except (OSError, ValueError):
        return "unknown"
    return {0x14C: "x86", 0x8664: "x64"}.get(machine, "unknown")


def text(b):
    """A Wine program's output as text: UTF-8 (the Linux locale's charset),
    carriage returns dropped."""
    return b.decode("utf-8", errors="surrogateescape").replace("\r", "")


def reg_str(s):
    """Registry text escaping for a string value."""
    return '"%s"' % s.replace("\\", "\\\\").replace('"', '\\"')


def without_subtree(lines, path):
    """A dump without one key and everything below it."""
    out = []
    for line in lines:
        rest = re.sub(r"^(key|val) ", "", line)
        if rest == path or rest.startswith(path + "\\") or rest.startswith(path + "|"):
            continue
        out.append(line)
    return out


# ---- the registry text the tests seed with, and the dumps they compare ------

REG_ROOTS = {"HKEY_LOCAL_MACHINE": "HKLM", "HKEY_CURRENT_USER": "HKCU"}
_REG_KEY = re.compile(r"^\[(-?)(HKEY_LOCAL_MACHINE|HKEY_CURRENT_USER)\\(.+)\]$")
_REG_VALUE = re.compile(r'^(?:@|"((?:[^"\\]|\\.)*)")=(.*)$')
_REG_STRING = re.compile(r'^"((?:[^"\\]|\\.)*)"$')
_REG_DWORD = re.compile(r"^dword:([0-9a-fA-F]{8})$")


def reg_unescape(s, line):
    """A .reg string's text: \\ and \" are its only escapes."""
    out, i = [], 0
    while i < len(s):
        if s[i] == "\\":
            if i + 1 >= len(s) or s[i + 1] not in "\\\"":
                raise AssertionError("seeding: an escape the registry text does not have (test harness): %s" % line)
            i += 1
        out.append(s[i])
        i += 1
    return "".join(out)


def reg_ops(body, view=64):
    """Registry text, as regedit reads it (without the header line), as the
    operations winetool reg-import makes: "[key]" creates the key, "[-key]"
    deletes it with everything below it (a missing key is already gone),
    and below a "[key]" each "name"="text", @="text" (the default value),
    "name"=dword:XXXXXXXX or "name"=- sets or deletes a value. Any other
    line is a mistake of the suite, never skipped."""
    ops, key = [], None
    for line in body.split("\n"):
        line = line.rstrip("\r")
        if not line.strip():
            continue
        k = _REG_KEY.match(line)
        if k:
            root, path = REG_ROOTS[k.group(2)], k.group(3)
            ops.append({"op": "delete-key" if k.group(1) else "create-key", "root": root, "path": path, "view": view})
            key = None if k.group(1) else (root, path)
            continue
        v = _REG_VALUE.match(line)
        if not v or key is None:
            raise AssertionError("seeding: a line of the registry text the suite does not read (test harness): %s"
                                 % line)
        op = {"root": key[0], "path": key[1], "view": view,
              "name": "" if v.group(1) is None else reg_unescape(v.group(1), line)}
        data, st, dw = v.group(2), _REG_STRING.match(v.group(2)), _REG_DWORD.match(v.group(2))
        if st:
            op.update(op="set-value", type="sz", data=reg_unescape(st.group(1), line))
        elif dw:
            op.update(op="set-value", type="dword", data=int(dw.group(1), 16))
        elif data == "-":
            op.update(op="delete-value")
        else:
            raise AssertionError("seeding: a value the suite does not read (test harness): %s" % line)
        ops.append(op)
    return ops


def value_text(v):
    """A value of winetool's reg-dump as the line shows it: sz:<text>,
    expand:<text>, dword:<number>, multi:[<string>][<string>]... (each string
    in brackets, the empty ones too), type<N>:<hex> for anything else."""
    t = v["type"]
    if t in ("sz", "expand"):
        return "%s:%s" % (t, v["data"])
    if t == "dword":
        return "dword:%d" % v["data"]
    if t == "multi":
        return "multi:" + "".join("[%s]" % x for x in v["data"])
    return "%s:%s" % (t, v["hex"])


def dump_lines(dump):
    """One dump of winetool's reg-dump as the lines the tests compare: "key
    <path>" for the key and each key below it, "val <path>|<name>=<data>"
    for each value ("@" the default), "missing <path>" for a key that does
    not exist, and "unreadable <path>: error N" for a key (or a key's
    values) that could not be read, which no expected listing holds."""
    if dump["missing"]:
        return ["missing " + dump["path"]]
    lines = []
    for k in dump["keys"]:
        if "values" in k:
            lines.append("key " + k["path"])
            for v in k["values"]:
                lines.append("val %s|%s=%s" % (k["path"], v["name"] or "@", value_text(v)))
        if "error" in k:
            lines.append("unreadable %s: error %d" % (k["path"], k["error"]))
    return sorted(lines)


def launch_code(report, rc):
    """The exit code a launch reports, as the tests compare it: the decimal
    code, "start-failed <error>", "query-failed <error>", "timeout" (the
    launcher had to be killed), or "none (...)" when there is no report or
    no readable one."""
    if rc == 124:
        return "timeout"
    if report is None:
        return "none (wine status %d)" % rc
    try:
        doc = json.loads(report.decode("utf-8"))
    except ValueError:
        return "none (wine status %d; a report that is no JSON document: %r)" % (rc, report[:200])
    for key, shown in (("exit", "%d"), ("startFailed", "start-failed %d"), ("queryFailed", "query-failed %d")):
        if isinstance(doc, dict) and isinstance(doc.get(key), int):
            return shown % doc[key]
    return "none (wine status %d; a report without an exit code: %r)" % (rc, report[:200])


def standin_records(name, data):
    """The command lines a stand-in's log records: each line of it one JSON
    document {"commandLine": ...} (tools/pnputil_standin.c,
    printui_standin.c). A line that is none fails the test."""
    out = []
    for line in data.decode("utf-8", errors="surrogateescape").split("\n"):
        if not line:
            continue
        try:
            out.append(json.loads(line)["commandLine"])
        except (ValueError, KeyError, TypeError):
            raise AssertionError("the %s stand-in's log holds a line that is no record of it: got %r, expected "
                                 "{\"commandLine\": ...}" % (name, line[:300]))
    return out


class SetupError(Exception):
    """The suite's set-up failed: every test then fails with it."""


class Run:
    """One run through the launcher: its full exit code ("timeout" when it had
    to be killed), what it printed, how long it took, and (when traced) the
    strings the programs wrote to the debugger meanwhile."""

    def __init__(self, exit, out, secs, trace=None):
        self.exit, self.out, self.secs, self.trace = exit, out, secs, trace


class Machine:
    def __init__(self, work, bindir, msi_given, notes):
        self.work = Path(work)
        self.bindir = Path(bindir)
        self.msi_given = msi_given
        self.notes = notes
        self.prefix = self.work / "prefix"
        self.drive_c = self.prefix / "drive_c"
        self.tools = self.work / "tools"
        self.locales = self.work / "locales"
        self.stderr_log = self.work / "wine-stderr.log"
        self.trace_calls = os.environ.get("CA_WINE_TRACE", "0") == "1"
        self.locale = "en_US.UTF-8"
        self.seeded_ports = set()
        self.held = None
        self.wt_said = []   # winetool's own lines on standard error, of its last call
        self.x86_skip = "not probed"
        self.x86_broken = False
        self.env = dict(os.environ)
        self.env.update({
            "WINEPREFIX": str(self.prefix), "WINEARCH": "win64", "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            # A folder in front of every program's PATH, as a folder on the
            # system PATH that standard users can write to is; empty but
            # while a test plants look-alikes there.
            "WINEPATH": "C:\\ca\\onpath",
        })
        for var, winpath in STANDIN_LOGS.values():
            self.env[var] = winpath
        self.second = None   # set by conftest: second_machine.SecondMachine
        self.scope = []

    # ---- paths ---------------------------------------------------------

    def upath(self, winpath):
        """The Unix path of a C: path given in Windows form."""
        p = re.sub(r"^[Cc]:", "", winpath)
        return Path(str(self.drive_c) + p.replace("\\", "/"))

    def trace_prefix(self, program):
        """Every line of a program begins "<program> <version>:", the
        version being the project's."""
        if not hasattr(self, "_version"):
            self._version = subprocess.run(["bash", str(REPO / "scripts" / "project-info.sh"), "version"],
                                           stdout=subprocess.PIPE, text=True).stdout.strip()
        return "%s %s:" % (program, self._version)

    def note(self, line):
        self.notes.append(line)

    # ---- running Wine ----------------------------------------------------

    def ensure_locale(self, name):
        """Wine reads every Unix file name in the charset of the locale it
        runs in, and takes the code pages and the user's LCID from the
        locale's name; a locale the system lacks leaves the charset ASCII. So
        each locale a run names is compiled once into the work folder and
        lent to Wine alone, through LOCPATH."""
        if (self.locales / name).is_dir():
            return True
        self.locales.mkdir(parents=True, exist_ok=True)
        with open(self.work / "locales.log", "ab") as log:
            subprocess.run(["localedef", "-i", name.split(".")[0], "-f", "UTF-8", str(self.locales / name)],
                           stdout=log, stderr=log)
        return (self.locales / name).is_dir()

    def wine_env(self, locale=None, extra=None):
        locale = locale or self.locale
        if not self.ensure_locale(locale):
            with open(self.stderr_log, "a") as f:
                f.write("tests/wine: cannot compile the locale %s (see locales.log)\n" % locale)
        env = dict(self.env)
        env["LOCPATH"] = str(self.locales)
        env["LC_ALL"] = locale
        if extra:
            env.update(extra)
        return env

    def wine_call(self, secs, args, locale=None, extra=None, cwd=None, stderr=None, stdout=subprocess.PIPE):
        """One Wine call bounded by `timeout`; Wine's own diagnostics go to
        the run's log (or `stderr`). Returns (status, output bytes)."""
        t0 = time.monotonic()
        env = self.wine_env(locale, extra)
        with open(stderr or self.stderr_log, "ab") as err:
            p = subprocess.run(["timeout", str(secs), WINE, *args], env=env, cwd=cwd, stdout=stdout, stderr=err)
        if self.trace_calls:
            print("  [wine %6d ms] %s" % ((time.monotonic() - t0) * 1000, " ".join(args)), flush=True)
        return p.returncode, (p.stdout or b"")

    def log_size(self):
        try:
            return self.stderr_log.stat().st_size
        except OSError:
            return 0

    def wt(self, *args):
        """The seeding and inspection tool: (status, output without carriage
        returns). winetool names every failure of its own on standard error
        ("winetool: ..."). A start that failed with neither output nor such a
        line is Wine not starting the tool at all (seen once in several full
        runs: an empty registry dump read as a missing key); it is started
        once more, openly, with what Wine said."""
        for attempt in (1, 2):
            at = self.log_size()
            rc, out = self.wine_call(60, ["C:\\ca\\tools\\winetool.exe", *args])
            out = text(out).rstrip("\n")
            with open(self.stderr_log, "rb") as f:
                f.seek(at)
                said = text(f.read())
            own = [l for l in said.split("\n") if l.startswith("winetool: ")]
            if not out and rc not in (0, 124) and attempt == 1 and not own:
                self.note("winetool did not run for: %s (wine status %d; Wine said: %s); started it again"
                          % (args[0], rc, said[:300].replace("\n", ";")))
                continue
            self.wt_said = own
            return rc, out

    def wt_json(self, what, *args):
        """A verb of winetool that answers: its JSON document. A tool that
        failed, or answered anything but one document, fails the test with
        what it said."""
        rc, out = self.wt(*args)
        assert rc == 0, "%s: winetool %s ended with %d: %s" % (what, args[0], rc, ";".join(self.wt_said) or out[:300])
        try:
            return json.loads(out)
        except ValueError as e:
            raise AssertionError("%s: winetool %s answered no JSON document (%s): got %r"
                                 % (what, args[0], e, out[:300]))

    def wt_ok(self, what, *args):
        rc, out = self.wt(*args)
        assert rc == 0, "%s: winetool %s ended with %d" % (what, args[0], rc)
        return out

    def launch(self, secs, *args, line=None, extra=None, locale=None, traced=False):
        """Starts a Windows program through the launcher (its full exit code),
        in C:\\ca\\run so that the current folder is a known one. With `line`
        the launcher runs that exact command line (CA_LAUNCH_LINE)."""
        env = dict(extra or {})
        if line is not None:
            env["CA_LAUNCH_LINE"] = line
        if traced:
            env["WINEDEBUG"] = "+debugstr"
        env["CA_LAUNCH_REPORT"] = LAUNCH_REPORT
        report = self.upath(LAUNCH_REPORT)
        report.parent.mkdir(parents=True, exist_ok=True)
        at = self.log_size()
        t0 = time.monotonic()
        for attempt in (1, 2):
            if report.exists():
                report.unlink()
            rc, out = self.wine_call(secs, ["C:\\ca\\tools\\calaunch.exe", *args], locale=locale, extra=env,
                                     cwd=self.drive_c / "ca" / "run")
            out = text(out)
            said = report.read_bytes() if report.exists() else None
            # No report and no output at all: the launcher itself did not run
            # (seen once on a loaded machine, wine status 1 within 0.2 s).
            # Once more, openly.
            if said is None and not out.strip("\n") and rc not in (0, 124) and attempt == 1:
                self.note("the launcher did not start for: %s (wine status %d); started it again" % (" ".join(args), rc))
                continue
            break
        code = launch_code(said, rc)
        lines = out.rstrip("\n").split("\n") if out.strip("\n") else []
        trace = None
        if traced:
            with open(self.stderr_log, "rb") as f:
                f.seek(at)
                trace = decode_trace(f.read())
        return Run(code, "\n".join(lines), int(time.monotonic() - t0), trace)

    def run_product(self, prog, *args, locale=None, extra=None, traced=False, timeout=90):
        """A deliverable from the folder under test, by its real name, in its
        shipping architecture; the same run is made on the simulated machine
        and the end states compared (second_machine.py)."""
        before = self.second.before(self.scope, locale=locale)
        run = self.launch(timeout, "C:\\ca\\bin\\%s.exe" % prog, *args, locale=locale, extra=extra, traced=traced)
        self.second.compare(before, prog, list(args), run, locale=locale)
        return run

    # ---- the registry ------------------------------------------------------

    def reg_import(self, body, what="seeding"):
        """Imports registry text (as regedit reads it, without the header
        line; reg_ops) through winetool reg-import, in the 64-bit view as
        regedit writes it: a write that fails fails the test with its key and
        error."""
        self.reg_apply(reg_ops(body), what)

    def reg_apply(self, ops, what):
        if not ops:
            return
        self.work.joinpath("seed").mkdir(exist_ok=True)
        path = self.work / "seed" / ("seed.%d.json" % time.monotonic_ns())
        # ASCII, every other character as its \u escape: the tool reads the
        # units as written.
        path.write_text(json.dumps({"ops": ops}, ensure_ascii=True), encoding="ascii")
        try:
            rc, out = self.wt("reg-import", "Z:" + str(path).replace("/", "\\"))
        finally:
            path.unlink()
        try:
            doc = json.loads(out)
        except ValueError:
            doc = {}
        failed = doc.get("failed") if isinstance(doc, dict) else None
        if failed:
            raise AssertionError("%s: winetool reg-import: %s %s\\%s%s failed with error %d (after %d of %d operations)"
                                 % (what, failed["op"], failed["root"], failed["path"],
                                    "|" + failed["name"] if failed.get("name") is not None else "", failed["error"],
                                    doc.get("done", 0), len(ops)))
        assert rc == 0 and doc.get("done") == len(ops), \
            "%s: winetool reg-import ended with %d: got %r, expected {'done': %d}: %s" \
            % (what, rc, out[:300], len(ops), ";".join(self.wt_said))

    def reg_dump(self, root, path, view=64):
        """Sorted lines of one key tree in one registry view (winetool
        reg-dump, dump_lines)."""
        return self.reg_dump_many((root, path, view))[(root, path, view)]

    def reg_dump_many(self, *keys):
        """Several dumps in one Wine call: {(root, path, view): sorted lines}."""
        args = []
        for root, path, view in keys:
            args += [root, path, str(view)]
        doc = self.wt_json("registry dump", "reg-dump", *args)
        got = [(d["root"], d["path"], d["view"]) for d in doc["dumps"]]
        want = [(r, p, int(v)) for r, p, v in keys]
        assert got == want, "registry dump: winetool answered for %s, expected %s" % (got, want)
        return {(r, p, v): dump_lines(d) for (r, p, v), d in zip(keys, doc["dumps"])}

    def reg_delete(self, key, value=None, must_exist=True):
        """Deletes a key with everything below it, or one value of it, in the
        64-bit view (winetool reg-import); with must_exist, one that is not
        there fails the test."""
        root, _, path = key.partition("\\")
        op = {"op": "delete-value" if value is not None else "delete-key", "root": root, "path": path, "view": 64,
              "mustExist": must_exist}
        if value is not None:
            op["name"] = value
        self.reg_apply([op], "deleting %s%s" % (key, "|" + value if value is not None else ""))

    # ---- spooler, devices, monitors --------------------------------------

    def seed_port(self, port):
        """Added once per run."""
        if port in self.seeded_ports:
            return
        (self.drive_c / "ca" / "ports").mkdir(parents=True, exist_ok=True)
        rc, _ = self.wt("add-port", port)
        assert rc == 0, "seeding: cannot add port %s" % port
        self.seeded_ports.add(port)

    def seed_driver(self, name):
        src = self.drive_c / "ca" / "drvsrc"
        src.mkdir(parents=True, exist_ok=True)
        (src / "kdrv.dll").write_text("driver payload\n")
        dll = "C:\\ca\\drvsrc\\kdrv.dll"
        rc, _ = self.wt("add-driver", name, "Windows x64", dll, dll, dll)
        assert rc == 0, "seeding: cannot add driver %s" % name

    def seed_printer(self, name, driver, port):
        rc, _ = self.wt("add-printer", name, driver, port)
        assert rc == 0, "seeding: cannot add printer %s" % name

    def del_printer(self, name):
        self.wt("del-printer", name)

    def set_print_speed(self, printer, value):
        self.reg_import('[HKEY_LOCAL_MACHINE\\%s\\%s\\PrinterDriverData]\n"PrintSpeed"=dword:%08x'
                        % (PRINTERS_KEY, printer, value))

    def print_speed(self, printer):
        """"dword:N", or "none"."""
        for line in self.reg_dump("HKLM", "%s\\%s\\PrinterDriverData" % (PRINTERS_KEY, printer)):
            if "|PrintSpeed=" in line:
                return line.rsplit("=", 1)[1]
        return "none"

    def publish_inf(self, tag, inf, published, longer):
        """A package INF whose bytes no other test uses, its published copy,
        and a copy one byte longer published before it."""
        src = self.upath(inf)
        src.parent.mkdir(parents=True, exist_ok=True)
        data = (REPO / "package" / "payload" / "kqlx420.inf").read_bytes() + ("; case %s\r\n" % tag).encode()
        src.write_bytes(data)
        (self.drive_c / "windows" / "inf" / longer).write_bytes(data + b"x")
        (self.drive_c / "windows" / "inf" / published).write_bytes(data)

    def seed_device(self, instance, friendly, description):
        self.reg_import('[HKEY_LOCAL_MACHINE\\%s\\%s]\n"ClassGUID"="%s"\n"FriendlyName"=%s\n"DeviceDesc"=%s'
                        % (ENUM_PQ, instance, PQ_CLASS, reg_str(friendly), reg_str(description)))

    def del_device(self, instance):
        self.reg_delete("HKLM\\%s\\%s" % (ENUM_PQ, instance))

    def seed_driver_folder(self, name):
        d = self.drive_c / "windows" / "system32" / "spool" / "drivers" / "x64" / name
        d.mkdir(parents=True, exist_ok=True)
        (d / "kqlx424.gpd").write_text("gpd\n")
        (d / "kqlx421.gpd").write_text("gpd\n")
        (d / "kqlx420.ini").write_text("ini\n")

    def printers(self):
        """The spooler's printers: [{"name", "driver", "port"}]."""
        return self.wt_json("printers", "list-printers")["printers"]

    def printer_names(self):
        return [p["name"] for p in self.printers()]

    def device_names(self):
        """The friendly names of the print-queue devices ("<none>" for a
        device without one)."""
        return [d["friendlyName"] if d["friendlyName"] is not None else "<none>"
                for d in self.wt_json("devices", "list-devices")["devices"]]

    def monitor_names(self):
        return [x["name"] for x in self.wt_json("monitors", "list-monitors")["monitors"]]

    def driver_names(self, environment="Windows x64"):
        return self.wt_json("drivers", "list-drivers", environment)["drivers"]

    def version_seen(self):
        """What a program without a manifest sees: {"seen": "<major>.<minor>",
        "win10": <VerifyVersionInfo grants 10.0>}."""
        return self.wt_json("version", "version")

    def lcid(self):
        """The user's LCID in the locale of this machine's runs, as 0xNNNN."""
        return "0x%04x" % self.wt_json("lcid", "lcid")["lcid"]

    def add_monitor(self, name, dll):
        rc, _ = self.wt("add-monitor", name, "Windows x64", dll)
        assert rc == 0, "seeding: AddMonitorA refused the stand-in monitor"

    def opos_reset(self):
        self.reg_import("[-HKEY_LOCAL_MACHINE\\%s]\n[-HKEY_LOCAL_MACHINE\\%s]" % (OPOS32, OPOS64))

    def spooler_state(self):
        """The Spooler's state once it has settled: pending states are waited
        out, 20 s at most, and whatever it is then is the answer. Wine's
        winspool starts the Spooler for some calls (EnumMonitors,
        EnumPrinters), so a test that expects it stopped asks before any."""
        state = ""
        for _ in range(40):
            rc, out = self.wt("service-state", "Spooler")
            try:
                state = json.loads(out)["state"] if rc == 0 else ""
            except (ValueError, KeyError, TypeError):
                state = ""
            if not state:
                # Shown as what the Spooler was found: the check that reads
                # it then fails with what winetool said.
                state = "(winetool service-state ended with %d: %s)" % (rc, ";".join(self.wt_said) or out[:200])
            if not state.endswith("-pending"):
                break
            time.sleep(0.5)
        return state

    def stop_spooler(self, what):
        """Stops the Spooler before a run that must leave it running. A stop
        is refused while the service is still starting (1061), so it is asked
        again once the state has settled, three times at most."""
        for _ in range(3):
            if self.spooler_state() == "stopped":
                return
            self.wt("service-stop", "Spooler")
        state = self.spooler_state()
        assert state == "stopped", \
            "the Spooler could not be stopped before %s: got '%s', expected 'stopped'" % (what, state)

    def expect_left_running(self, what, run):
        """A program that restarts the Spooler leaves it running, however long
        the run took."""
        state = self.spooler_state()
        assert state == "running", \
            "%s: Spooler afterwards: got '%s', expected 'running' (run took %ss)" % (what, state, run.secs)

    # ---- the stand-ins and look-alikes ----------------------------------

    def standin_log(self, name):
        return self.upath(STANDIN_LOGS[name][1])

    def _calls(self, name):
        """What a stand-in received, one command line a line."""
        try:
            data = self.standin_log(name).read_bytes()
        except OSError:
            return ""
        return "\n".join(standin_records(name, data))

    def pnputil_calls(self):
        return self._calls("pnputil")

    def printui_calls(self):
        return self._calls("printui")

    def printui32_calls(self):
        """What the 32-bit stand-in in SysWOW64 received."""
        return self._calls("printui32")

    def clear_standin_logs(self):
        for name in STANDIN_LOGS:
            try:
                self.standin_log(name).unlink()
            except FileNotFoundError:
                pass

    def plant_lookalikes(self, where):
        """In the program's folder and the current folder (where), or in the
        folder WINEPATH puts at the front of every program's PATH (onpath)."""
        dirs = {"where": ["ca/bin", "ca/run"], "onpath": ["ca/onpath"]}[where]
        for d in dirs:
            (self.drive_c / d).mkdir(parents=True, exist_ok=True)
            for n in LOOKALIKE_NAMES:
                shutil.copy(self.tools / "planted.exe", self.drive_c / d / n)

    def unplant_lookalikes(self):
        for d in ("ca/bin", "ca/run", "ca/onpath"):
            for n in LOOKALIKE_NAMES:
                try:
                    (self.drive_c / d / n).unlink()
                except FileNotFoundError:
                    pass

    def expect_not_planted(self, what):
        planted = self._calls("planted")
        assert not planted, "%s: a look-alike outside the system folder ran: %s" % (what, planted.replace("\n", ";"))

    # ---- another program's reader; deletions at the next restart ----------

    def hold_file(self, winpath):
        """Holds the file open without sharing its deletion (winetool hold),
        in a Wine process of its own, until release_held. False when the
        reader did not say it holds it within 10 s."""
        out = self.work / "hold.out"
        stop = self.drive_c / "ca" / "run" / "hold.stop"
        for p in (out, stop):
            if p.exists():
                p.unlink()
        env = self.wine_env()
        self.held = (subprocess.Popen(["timeout", "90", WINE, "C:\\ca\\tools\\winetool.exe", "hold", winpath,
                                       "C:\\ca\\run\\hold.stop"], env=env, stdout=open(out, "wb"),
                                      stderr=open(self.stderr_log, "ab")), stop)
        for _ in range(200):
            # Its answer {"held": <path>} is written in one piece once it holds it.
            said = text(out.read_bytes())
            if said.endswith("\n"):
                try:
                    return json.loads(said).get("held") == winpath
                except ValueError:
                    return False
            time.sleep(0.05)
        return False

    def release_held(self):
        if not self.held:
            return
        proc, stop = self.held
        stop.touch()
        proc.wait()
        self.held = None
        stop.unlink()

    def pending_renames(self):
        """The Session Manager's moves and deletions at the next restart, as
        winetool reg-dump shows the value; empty when there are none."""
        for line in self.reg_dump("HKLM", SESSION_MANAGER):
            m = re.match(r"^val [^|]*\|PendingFileRenameOperations=(.*)$", line)
            if m:
                return m.group(1)
        return ""

    def clear_pending_renames(self):
        self.reg_delete("HKLM\\" + SESSION_MANAGER, "PendingFileRenameOperations", must_exist=False)

    # ---- the service managers --------------------------------------------

    def service_manager_pids(self):
        """Process ids of the service managers (services.exe) that serve this
        run's prefix."""
        pids = []
        want = ("WINEPREFIX=%s" % self.prefix).encode()
        pat = re.compile(rb"\\windows\\system32\\services\.exe", re.I)
        for d in os.listdir("/proc"):
            if not d.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % d, "rb") as f:
                    if not pat.search(f.read()):
                        continue
                with open("/proc/%s/environ" % d, "rb") as f:
                    if want not in f.read().split(b"\0"):
                        continue
            except OSError:
                continue
            pids.append(d)
        return pids

    def one_service_manager(self):
        """None when exactly one service manager serves the prefix (a second
        one only starting up and about to give way is waited out, 5 s at
        most); else what was found."""
        pids = []
        for _ in range(10):
            pids = self.service_manager_pids()
            if len(pids) == 1:
                return None
            time.sleep(0.5)
        return "%d services.exe serve the prefix, expected exactly 1 (pids: %s)" % (len(pids), " ".join(pids))


# ---- the programs' trace ------------------------------------------------

_ESCAPE = re.compile(rb"\\(x([0-9a-fA-F]{2})|.)")


def _unescape(m):
    if m.group(2) is not None:
        return bytes([int(m.group(2), 16)])
    c = m.group(1)
    return {b"n": b"\n", b"r": b"\r", b"t": b"\t"}.get(c, c)


def decode_trace(data):
    """Wine's debugstr channel (every OutputDebugStringA string on the
    standard error of the process that made it) back to the strings, one a
    line: what follows the first double quote, up to the closing one (and
    the "..." of a string Wine shortened), with its escapes undone."""
    out = []
    for line in data.split(b"\n"):
        if b":debugstr:" not in line or b'"' not in line:
            continue
        s = line.split(b'"', 1)[1]
        s = re.sub(rb'"(\.\.\.)?\s*$', b"", s)
        out.append(_ESCAPE.sub(_unescape, s))
    return b"\n".join(out).decode("utf-8", errors="surrogateescape").split("\n") if out else []


def expect_trace(what, lines, *wants):
    """Each line given is in the trace, after the one before it: a line that
    ends in "*" stands for every line that begins with the rest."""
    n = 0
    for want in wants:
        prefix = want.endswith("*")
        w = want[:-1] if prefix else want
        for i in range(n, len(lines)):
            if (prefix and lines[i].startswith(w)) or (not prefix and lines[i] == w):
                n = i + 1
                break
        else:
            raise AssertionError("%s: no line '%s' after line %d of the trace: %s"
                                 % (what, want, n, ";".join(lines)[:1500]))


# ---- assertions that name what they compare --------------------------------

def expect_lines(what, got, expected):
    """Two listings equal as sets of lines; names the lines missing and extra."""
    got, expected = sorted(got), sorted(expected)
    if got != expected:
        missing = [l for l in expected if l not in got]
        extra = [l for l in got if l not in expected]
        raise AssertionError("%s differs: expected but absent [%s] present but not expected [%s]"
                             % (what, ";".join(missing), ";".join(extra)))


def expect_line(what, line, listing):
    assert line in listing, "%s: expected the line '%s', got: %s" % (what, line, ";".join(listing)[:600])


def expect_no_line(what, line, listing, must):
    """A line's absence proves something only where the listing is an
    answer: each absence check names a line the same listing must hold (a
    printer, device or monitor that stays, an action that ran), so that a
    tool that failed or listed nothing fails the check instead of passing."""
    assert must, "%s: an absence check without a line that shows the listing answered (test harness)" % what
    assert must in listing, "%s: the listing lacks '%s', so it proves nothing about '%s': got: %s" \
        % (what, must, line, ";".join(listing)[:600])
    assert line not in listing, "%s: did not expect the line '%s'" % (what, line)


def expect_exists(what, path):
    assert os.path.lexists(path), "%s: expected %s to exist, it is gone" % (what, path)


def expect_gone(what, path):
    assert not os.path.lexists(path), "%s: expected %s to be gone, it is still there" % (what, path)
