#!/usr/bin/env python3
"""The Wine suite's second machine: one set-up, run on Wine and on the simulation.

  simcompare.py prepare <before.json> <sim-in.json> <current-folder>
      The capture of the prefix before a run, as the simulated machine's
      input: the same file, with the current folder the run had on Wine and
      the adjustments for the Wine limits that concern the set-up itself
      (each one printed, one word a line, when it was made).

  simcompare.py args <machine.json> <argument>...
      The arguments in the machine's ANSI code page, each ended by a zero
      byte: what the narrow argv of a program on that machine holds (a
      character the code page lacks becomes '?').

  simcompare.py project <scope-file> <wine-after.json> <children-file> <sim-after.json> <out-folder>
      Both end states over the case's scope, as machine files that simtry
      diff compares (wine.json, sim.json: the printers, drivers, monitors,
      the Spooler's state, the print-queue devices present, and the registry
      keys and folders the scope names, with everything below them), and
      the children each machine started, one line each (wine.children,
      sim.children): on Wine from the stand-ins' logs (<children-file>,
      lines "<stand-in>|<what it received>"), on the simulated machine from
      process.launches, put in the stand-ins' terms.
"""
import json
import sys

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
                raise SystemExit("simcompare: bad scope line: " + line)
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
    out = set()
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if line:
                out.add("child " + line)
    return out


def main(argv):
    if len(argv) == 5 and argv[1] == "prepare":
        m = load(argv[2])
        m.setdefault("files", {})["currentDirectory"] = argv[4]
        normalise_monitors(m)
        # Wine's winspool starts a stopped Spooler for the first spooler call
        # (EnumPrinters, DeleteMonitor, ...), where Windows's fails with 1722:
        # a Spooler a case stopped is, to the program on Wine, one that
        # starts when asked. The simulated machine starts from it running
        # (the Wine limit "spooler-starts-on-demand"), and says so.
        for svc in (m.get("services") or {}).get("services") or []:
            if svc.get("name", "").lower() == "spooler" and svc.get("state") == "STOPPED":
                svc["state"] = "RUNNING"
                print("spooler-starts-on-demand")
        save(m, argv[3])
        return 0
    if len(argv) >= 3 and argv[1] == "args":
        cp = ((load(argv[2]).get("system") or {}).get("ansiCodePage")) or 1252
        for a in argv[3:]:
            sys.stdout.buffer.write(a.encode("cp%d" % cp, errors="replace") + b"\0")
        return 0
    if len(argv) == 7 and argv[1] == "project":
        regs, dirs = read_scope(argv[2])
        wine, sim = load(argv[3]), load(argv[5])
        save(scoped(wine, regs, dirs), argv[6] + "/wine.json")
        save(scoped(sim, regs, dirs), argv[6] + "/sim.json")
        for name, lines in (("wine", wine_children(argv[4])), ("sim", sim_children(sim))):
            with open(argv[6] + "/" + name + ".children", "w", encoding="utf-8") as f:
                f.write("".join(line + "\n" for line in sorted(lines)))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
