#!/usr/bin/env python3
"""The Wine suite's second machine: one set-up, run on Wine and on the simulation.

Around every run of a deliverable the prefix is captured (tools/capture.c,
one Wine process) over the test's scope, the native build of the same
program runs with the same arguments on the simulated machine loaded from
that capture, the prefix is captured again after the Wine run, and both end
states are compared over the scope (simtry diff), together with the exit
codes and the children started (the stand-ins' logs on Wine,
process.launches on the simulation). Every difference is a named Wine limit
(WINE_LIMITS, each with its reason; tests/wine/README.md lists them) or fails
the test.

  second_machine.py prepare <before.json> <sim-in.json> <current-folder>
      The capture as the simulated machine's input (tools/capture-examples.sh).
"""
import json
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

from winelib import standin_records

ATTR_KEPT = 0x1 | 0x2 | 0x4   # read-only, hidden, system: what the programs look at


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def save(m, path):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(m, f, ensure_ascii=False, indent=1)


def read_scope(path):
    """Registry items (root, names), and folders: (path, with what is below)."""
    regs, dirs = [], []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if not line or line.startswith("#"):
                continue
            kind, _, rest = line.partition(" ")
            if kind == "reg":
                root, _, p = rest.partition(" ")
                regs.append((root.upper(), [x for x in p.split("\\") if x]))
            elif kind in ("dir", "folder"):
                dirs.append((rest.rstrip("\\").lower(), kind == "dir"))
            else:
                raise SystemExit("second_machine: bad scope line: " + line)
    return regs, dirs


def normalise_monitors(m):
    """Wine's EnumMonitors names every monitor's environment "Windows NT
    x86", also on a 64-bit prefix where it was added for "Windows x64"; a
    monitor of 64-bit Windows is one of "Windows x64" (the Wine limit
    "monitor-environment")."""
    if ((m.get("system") or {}).get("osVersion") or {}).get("windows64Bit", True):
        for mon in (m.get("spooler") or {}).get("monitors") or []:
            if mon.get("environment") == "Windows NT x86":
                mon["environment"] = "Windows x64"


def child(keys, name):
    for k, v in (keys or {}).items():
        if k.lower() == name.lower():
            return k, v
    return None, None


def scoped_registry(m, regs):
    """The keys the scope names with everything below them, under their
    parents (bare keys), as the machine file nests them."""
    out = {}
    reg = m.get("registry") or {}
    for root, parts in regs:
        if not parts:
            continue
        key = reg.get(root) or {}
        chain = []
        for p in parts:
            name, key = child(key.get("keys"), p)
            if key is None:
                break
            chain.append(name)
        if key is None:
            continue
        at = out.setdefault(root, {})
        for name in chain[:-1]:
            at = at.setdefault("keys", {}).setdefault(name, {})
        at.setdefault("keys", {})[chain[-1]] = key
    return out


def scoped_files(m, dirs):
    entries = []
    for e in (m.get("files") or {}).get("entries") or []:
        p = e["path"].lower()
        if not any(p == d or (whole and p.startswith(d + "\\")) for d, whole in dirs):
            continue
        e = dict(e)
        e.pop("inUse", None)
        a = e.get("attributes", 0) & ATTR_KEPT
        if a or not e.get("folder"):
            e["attributes"] = a
        else:
            e.pop("attributes", None)
        entries.append(e)
    return {"entries": entries}


def scoped(m, regs, dirs):
    normalise_monitors(m)
    sp = m.get("spooler") or {}
    spooler = {"printers": [{k: p[k] for k in ("name", "driver", "port") if k in p} for p in sp.get("printers") or []],
               "drivers": [{k: d[k] for k in ("name", "environment") if k in d} for d in sp.get("drivers") or []],
               "monitors": sp.get("monitors") or []}
    services = [{"name": "Spooler", "state": s.get("state")} for s in (m.get("services") or {}).get("services") or []
                if s.get("name", "").lower() == "spooler"]
    devs = m.get("devices") or {}
    removed = {r.get("instanceId", "").upper() for r in devs.get("removed") or []}
    devices = [{k: d[k] for k in ("instanceId", "classGuid", "friendlyName", "description") if k in d}
               for d in devs.get("devices") or []
               if d.get("present", True) and d.get("instanceId", "").upper() not in removed]
    return {"registry": scoped_registry(m, regs), "spooler": spooler, "services": {"services": services},
            "files": scoped_files(m, dirs), "devices": {"devices": devices}}


def after_first_token(line):
    """The rest of a command line after its first token and the blanks after
    it, the first token taken as the runtime takes argv[0]."""
    i = 0
    if line.startswith('"'):
        j = line.find('"', 1)
        i = len(line) if j < 0 else j + 1
    else:
        while i < len(line) and line[i] not in " \t":
            i += 1
    while i < len(line) and line[i] in " \t":
        i += 1
    return line[i:]


def rundll32_tail(line):
    """What rundll32 hands the entry point: the text after "<dll>,<entry>"
    and the blanks that follow it (the dll name may be quoted)."""
    rest = after_first_token(line)
    i, quoted = 0, False
    while i < len(rest):
        c = rest[i]
        if c == '"':
            quoted = not quoted
        elif c in " \t" and not quoted:
            break
        i += 1
    while i < len(rest) and rest[i] in " \t":
        i += 1
    return rest[i:]


def sim_children(m):
    out = set()
    windir = ((m.get("system") or {}).get("windowsDirectory") or "C:\\Windows").lower()
    for l in (m.get("process") or {}).get("launches") or []:
        if not l.get("started"):
            continue
        image = (l.get("image") or "").lower()
        line = l.get("commandLine") or ""
        if image == windir + "\\system32\\pnputil.exe":
            out.add("child pnputil|" + line)
        elif image == windir + "\\system32\\rundll32.exe":
            out.add("child printui|" + rundll32_tail(line))
        elif image == windir + "\\syswow64\\rundll32.exe":
            out.add("child printui32|" + rundll32_tail(line))
        else:
            out.add("child other|%s|%s" % (image, line))
    return out


def wine_children(path):
    return {"child " + line for line in load(path)}


def prepare(m, current_folder):
    """The capture of the prefix before a run, as the simulated machine's
    input: the current folder the run had on Wine, and the adjustments for
    the Wine limits that concern the set-up itself (their names returned)."""
    m.setdefault("files", {})["currentDirectory"] = current_folder
    normalise_monitors(m)
    made = []
    # Wine's winspool starts a stopped Spooler for the first spooler call
    # (EnumPrinters, DeleteMonitor, ...), where Windows's fails with 1722: a
    # Spooler a test stopped is, to the program on Wine, one that starts
    # when asked. The simulated machine starts from it running (the Wine
    # limit "spooler-starts-on-demand"), and says so.
    for svc in (m.get("services") or {}).get("services") or []:
        if svc.get("name", "").lower() == "spooler" and svc.get("state") == "STOPPED":
            svc["state"] = "RUNNING"
            made.append("spooler-starts-on-demand")
    return made


def args_in_codepage(m, args):
    """The arguments as the narrow argv of a program on that machine holds
    them: in its ANSI code page (a character the code page lacks becomes
    '?'); Wine hands the command line on in UTF-16."""
    cp = ((m.get("system") or {}).get("ansiCodePage")) or 1252
    return [a.encode("cp%d" % cp, errors="replace") for a in args]


class Limit:
    """A named Wine limit: a whole difference line of one program, as a
    regular expression in which @1 stands for the program's first argument,
    taken literally."""

    def __init__(self, name, program, line, reason):
        self.name, self.program, self.line, self.reason = name, program, line, reason

    def matches(self, program, args, diff):
        if program != self.program:
            return False
        pattern = self.line.replace("@1", re.escape(args[0] if args else ""))
        return re.fullmatch(pattern, diff) is not None


# Each difference one of these matches is noted (under "Wine limits met"),
# not failed. Two more concern the set-up and are made in prepare() and
# normalise_monitors(): spooler-starts-on-demand and monitor-environment.
WINE_LIMITS = [
    Limit("driver-stays-listed", "queuepurge", r'printer driver removed: "@1" \(Windows x64\)',
          "DeletePrinterDriverExA(DPD_DELETE_UNUSED_FILES) fails with 87 on Wine, so the driver stays "
          "listed; the simulated machine deletes it as Windows does"),
]


class MsiLimit:
    """A named limit of Wine's installer engine that a package test meets:
    the test checks what Wine does at exactly the places the rule names
    (its `allows`), notes each under "Wine limits met", and checks the rest
    as on Windows; a place the rule does not name is a test-harness error."""

    def __init__(self, name, reason, allows):
        self.name, self.reason, self.allows = name, reason, allows

    def met(self, m, where, place):
        assert place in self.allows, "Wine limit %s has no place '%s' (test harness)" % (self.name, place)
        m.note("Wine limit %s (%s): %s" % (self.name, where, self.allows[place]))


ROLLBACK_ORDER = MsiLimit(
    "rollback-order",
    "Wine 8's msiexec runs every rollback custom action of the script, also one whose place the failed run "
    "never reached, and only after it has undone the standard actions, so the installed files are gone when "
    "a rollback action runs (Windows writes a rollback action into the rollback script when the run reaches "
    "it and runs that script backwards); the rollback of a removal puts the product's files back but not its "
    "registration; and a run that a custom action failed ends with 1627, not 1603",
    {
        "unreached-rollback-ran": "GuidePathRollback ran, though the run failed before GuidePath",
        "rollback-after-files": "the rollback ran after the installed files were gone; the staged package stayed",
        "removal-registration": "the product's files came back, its registration not",
    })

# The exit code of an msiexec run that a custom action failed: 1603
# (ERROR_INSTALL_FAILURE) on Windows, 1627 (ERROR_FUNCTION_FAILED) on Wine 8
# (rollback-order), which the launcher reads in full.
FAILED_RUN_EXIT = "1627"

# The areas of the machine files compared; the journal, the system facts
# (not changed by any program) and the launches (compared as children) not.
AREAS = "registry,files,spooler,services,devices"


def _capture_error(log):
    """What capture.exe said, without the lines of a backtrace."""
    try:
        lines = Path(log).read_text(errors="replace").split("\n")
    except OSError:
        return ""
    keep = [l for l in lines if not re.match(r"^ *[0-9]* 0x|^0x", l)]
    return ";".join(keep)[:1500]


def scope_lines(scope):
    """The scope items as capture.exe reads them: "reg <HKLM|HKCU> <path>"
    (64-bit view), "reg32 HKLM <path>" (the same path in the 32-bit view,
    below SOFTWARE\\Wow6432Node), "dir <path>" (with everything below it),
    "folder <path>" (the folder alone)."""
    out = []
    for item in scope:
        kind, _, rest = item.partition(" ")
        if kind == "reg":
            out.append("reg " + rest)
        elif kind == "reg32":
            root, _, path = rest.partition(" ")
            first, _, tail = path.partition("\\")
            out.append("reg %s %s\\Wow6432Node\\%s" % (root, first, tail if tail else first))
        elif kind in ("dir", "folder"):
            out.append(item)
        else:
            raise AssertionError("second machine: a scope item is neither reg, reg32, dir nor folder: %s "
                                 "(test harness)" % " ".join(scope))
    return out


class SecondMachine:
    def __init__(self, machine, sim_bin):
        self.m = machine
        self.sim_bin = Path(sim_bin)
        self.runs = 0

    def before(self, scope, locale=None):
        """Before a run: the scope, the stand-ins' log sizes, the capture."""
        m = self.m
        self.runs += 1
        d = m.work / "cmp" / str(self.runs)
        d.mkdir(parents=True, exist_ok=True)
        (m.drive_c / "ca" / "cmp").mkdir(parents=True, exist_ok=True)
        lines = scope_lines(scope)
        body = "".join(l + "\n" for l in lines)
        (m.drive_c / "ca" / "cmp" / "scope.txt").write_text(body, encoding="utf-8")
        (d / "scope.txt").write_text(body, encoding="utf-8")
        sizes = {}
        for name in STANDINS:
            try:
                sizes[name] = m.standin_log(name).stat().st_size
            except OSError:
                sizes[name] = 0
        if not self._capture("before", d, locale):
            raise AssertionError("second machine: cannot capture the prefix before the run: "
                                 + self.capture_failure + "; " + _capture_error(d / "capture.log"))
        return d, sizes

    def _capture(self, name, d, locale):
        """True once capture.exe wrote the state; otherwise what went wrong
        is left in self.capture_failure (Wine's status, how long it took)."""
        m = self.m
        log_path = d / "capture.log"
        for attempt in (1, 2):
            t0 = time.monotonic()
            at = log_path.stat().st_size if log_path.exists() else 0
            with open(log_path, "ab") as log:
                rc, _ = m.wine_call(60, ["C:\\ca\\tools\\capture.exe", "C:\\ca\\cmp\\%s.json" % name,
                                         "@C:\\ca\\cmp\\scope.txt"], locale=locale, stdout=log, stderr=log_path)
            said = log_path.stat().st_size > at
            # Wine answering 1 at once with not a word from capture.exe is a
            # start Wine never made (seen in parallel full runs: "wine status
            # 1 after 0.0 s"), the kind winetool and the launcher meet too; it
            # is started once more, openly, as they do.
            if rc == 1 and not said and time.monotonic() - t0 < 5 and attempt == 1:
                m.note("capture.exe did not start for the %s state (wine status 1 after %.1f s, no output); "
                       "started it again" % (name, time.monotonic() - t0))
                continue
            break
        if rc != 0:
            self.capture_failure = "wine status %d after %.1f s%s" % (
                rc, time.monotonic() - t0, " (the 60 s bound)" if rc == 124 else "")
            return False
        shutil.move(str(m.drive_c / "ca" / "cmp" / ("%s.json" % name)), str(d / ("%s.json" % name)))
        return True

    def _native(self, prog, args, d, machine_file):
        exit_file = d / "sim.exit"
        env = dict(os.environ, CA_SIM_MACHINE=str(machine_file), CA_SIM_EXIT_CODE_FILE=str(exit_file))
        with open(d / "sim.out", "wb") as out, open(d / "sim.err", "wb") as err:
            p = subprocess.run(["timeout", "60", str(self.sim_bin / prog), *args], env=env, stdout=out, stderr=err)
        code = exit_file.read_text().strip() if exit_file.exists() else ""
        err = (d / "sim.err").read_bytes()
        return p.returncode, code, err

    def compare(self, before, prog, args, run, locale=None):
        """After the Wine run: simtry diff of the two end states over the scope
        (Wine's first, so "removed" reads "on Wine, not on the simulated
        machine"), the exit codes and the children."""
        m = self.m
        d, sizes = before
        if not (self.sim_bin / prog).is_file():
            raise AssertionError("second machine: no native build of %s in %s" % (prog, self.sim_bin))
        if not self._capture("after", d, locale):
            raise AssertionError("second machine: cannot capture the prefix after the run: "
                                 + self.capture_failure + "; " + _capture_error(d / "capture.log"))
        children = []
        for name in STANDINS:
            log = m.standin_log(name)
            if not log.exists():
                continue
            data = log.read_bytes()
            # A test may empty a log between runs; then all of it is new.
            start = sizes[name] if len(data) >= sizes[name] else 0
            children += ["%s|%s" % (name, line) for line in standin_records(name, data[start:])]
        save(children, d / "children.json")
        machine = load(d / "before.json")
        for made in prepare(machine, "C:\\ca\\run"):
            m.note("Wine limit %s (%s %s): the Spooler was stopped before the run; the simulated machine starts "
                   "it running" % (made, prog, " ".join(args)))
        save(machine, d / "sim-in.json")
        save(machine, d / "sim-out.json")
        rc, sim_exit, err = self._native(prog, args_in_codepage(machine, args), d, d / "sim-out.json")
        if not sim_exit or err:
            raise AssertionError("second machine: %s did not run to its end on the simulated machine (status %d): %s"
                                 % (prog, rc, err[:600].decode(errors="replace").replace("\n", ";")))
        regs, dirs = read_scope(d / "scope.txt")
        wine, sim = load(d / "after.json"), load(d / "sim-out.json")
        save(scoped(wine, regs, dirs), d / "wine.json")
        save(scoped(sim, regs, dirs), d / "sim.json")
        wine_kids, sim_kids = wine_children(d / "children.json"), sim_children(sim)
        p = subprocess.run([str(self.sim_bin / "simtry"), "diff", "--areas", AREAS, str(d / "wine.json"),
                            str(d / "sim.json")], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        (d / "diff.txt").write_bytes(p.stdout)
        if p.returncode > 1:
            raise AssertionError("second machine: simtry diff failed (%d): %s"
                                 % (p.returncode, p.stdout[:600].decode(errors="replace").replace("\n", ";")))
        diffs = [l for l in p.stdout.decode("utf-8", errors="replace").split("\n") if l]
        if run.exit != sim_exit:
            diffs.append("exit code: %s on Wine, %s on the simulated machine" % (run.exit, sim_exit))
        diffs += ["started on Wine only: " + l for l in sorted(wine_kids - sim_kids)]
        diffs += ["started on the simulated machine only: " + l for l in sorted(sim_kids - wine_kids)]
        failed = []
        for line in diffs:
            limit = next((l for l in WINE_LIMITS if l.matches(prog, args, line)), None)
            if limit:
                m.note("Wine limit %s (%s %s): %s" % (limit.name, prog, " ".join(args), line))
            else:
                failed.append("%s %s: the machines differ (Wine -> simulated machine): %s" % (prog, " ".join(args), line))
        assert not failed, "\n".join(failed)

    def checkpd(self, before, msi_log_text, pd_name, lq_prefix):
        """CheckPD of the installer DLL. msiexec calls it before any action
        that changes the machine (after FindRelatedProducts and
        ValidateProductID), so the prefix captured before msiexec is the
        machine it decides on. Its decision lines in the verbose log, and
        whether it succeeded, are compared with a run of checkpd (CheckPD
        hosted as a 32-bit process, as the DLL ships) on the capture, given
        the one property it reads, PD_NAME, with the value the session had.
        The rest of an msiexec session is not compared (README.md)."""
        m = self.m
        d, _ = before
        prefix = lq_prefix + " CheckPD"
        arg = "PD_NAME=" + pd_name
        machine = load(d / "before.json")
        for made in prepare(machine, "C:\\ca\\run"):
            m.note("Wine limit %s (CheckPD %s): the Spooler was stopped before msiexec; the simulated machine "
                   "starts it running" % (made, arg))
        save(machine, d / "sim-out.json")
        _, code, err = self._native("checkpd", [arg.encode()], d, d / "sim-out.json")
        if not code or err:
            raise AssertionError("second machine: checkpd did not run to its end: %s"
                                 % err[:600].decode(errors="replace").replace("\n", ";"))
        lines = msi_log_text.split("\n")
        wine = [l for l in lines if prefix in l]
        for l in lines:
            r = re.match(r"^Action ended [0-9:]*: CheckPD\. Return value ([0-9]*)\.$", l)
            if r:
                wine.append("CheckPD succeeded" if r.group(1) == "1" else "CheckPD failed")
        out = (d / "sim.out").read_text(errors="replace").split("\n")
        sim = [l[len("installer log: "):] for l in out if l.startswith("installer log: ") and prefix in l]
        sim.append("CheckPD succeeded" if code == "0" else "CheckPD failed")
        (d / "wine.children").write_text("".join(l + "\n" for l in sorted(wine)))
        (d / "sim.children").write_text("".join(l + "\n" for l in sorted(sim)))
        failed = ["CheckPD %s: the machines differ: on Wine only: %s" % (arg, l) for l in sorted(set(wine) - set(sim))]
        failed += ["CheckPD %s: the machines differ: on the simulated machine only: %s" % (arg, l)
                   for l in sorted(set(sim) - set(wine))]
        if not wine:
            failed.append("CheckPD %s: the verbose log holds no line of CheckPD" % arg)
        assert not failed, "\n".join(failed)


STANDINS = ("pnputil", "printui", "printui32", "planted")


def main(argv):
    if len(argv) == 5 and argv[1] == "prepare":
        m = load(argv[2])
        for made in prepare(m, argv[4]):
            print(made)
        save(m, argv[3])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
