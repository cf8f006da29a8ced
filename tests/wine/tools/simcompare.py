#!/usr/bin/env python3
"""The Wine suite's second machine: one set-up, run on Wine and on the simulation.

  simcompare.py prepare <before.json> <sim-in.json> <current-folder>
      The capture of the prefix before a run, as the simulated machine's
      input: the same file, with the current folder the run had on Wine.

  simcompare.py lines <machine.json> <scope-file> [<children-file>]
      One line per fact of a machine file over the case's scope, sorted:
      printers, drivers, monitors, the Spooler's state, print-queue devices,
      and the registry keys and folders the scope names (at and below them),
      and the children started. Both machines' end states go through here,
      so that what is compared is the same projection of either. Names of
      keys, values and files are compared without regard to case (Windows
      does, and the simulation may keep a parent in the spelling a program
      used). Children: a Wine machine's come from the stand-ins' logs
      (<children-file>, lines "<stand-in>|<what it received>"), a simulated
      machine's from process.launches.
"""
import hashlib
import json
import sys

ATTR_KEPT = 0x1 | 0x2 | 0x4   # read-only, hidden, system: what the programs look at


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def read_scope(path):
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
            elif kind == "dir":
                dirs.append(rest.rstrip("\\").lower())
            else:
                raise SystemExit("simcompare: bad scope line: " + line)
    return regs, dirs


def child(key, name):
    for k, v in (key.get("keys") or {}).items():
        if k.lower() == name.lower():
            return v
    return None


def value_text(v):
    t = v.get("type", "REG_SZ")
    if "hex" in v:
        return "%s:hex:%s" % (t, v["hex"].lower())
    return "%s:%s" % (t, v.get("data"))


def key_lines(key, path, out):
    out.add("key " + path.lower())
    for name, v in (key.get("values") or {}).items():
        out.add("val %s|%s=%s" % (path.lower(), name.lower(), value_text(v)))
    for name, sub in (key.get("keys") or {}).items():
        key_lines(sub, path + "\\" + name, out)


def registry_lines(m, regs, out):
    reg = m.get("registry") or {}
    for root, parts in regs:
        key = reg.get(root) or {}
        for p in parts:
            key = child(key, p) if key is not None else None
        if key is not None and parts:
            key_lines(key, root + "\\" + "\\".join(parts), out)


def content(e):
    """A file's bytes as their size and digest (the machine file holds them
    as text when printable, else as hex)."""
    data = bytes.fromhex(e["hex"]) if "hex" in e else e.get("text", "").encode("latin-1")
    return "%d bytes sha256 %s" % (len(data), hashlib.sha256(data).hexdigest()[:16])


def files_lines(m, dirs, out):
    for e in (m.get("files") or {}).get("entries") or []:
        p = e["path"].lower()
        if not any(p == d or p.startswith(d + "\\") for d in dirs):
            continue
        attrs = e.get("attributes", 0) & ATTR_KEPT
        if e.get("link"):
            out.add("link %s|%s" % (p, e.get("target", "")))
        elif e.get("folder"):
            out.add("folder %s|attributes=%d" % (p, attrs))
        else:
            out.add("file %s|attributes=%d|%s" % (p, attrs, content(e)))


def spooler_lines(m, out):
    sp = m.get("spooler") or {}
    for p in sp.get("printers") or []:
        out.add("printer %s|driver=%s|port=%s" % (p.get("name"), p.get("driver"), p.get("port")))
    for d in sp.get("drivers") or []:
        out.add("driver %s|%s" % (d.get("environment"), d.get("name")))
    for mon in sp.get("monitors") or []:
        out.add("monitor %s|%s" % (mon.get("name"), mon.get("dll")))
    for s in (m.get("services") or {}).get("services") or []:
        if s.get("name", "").lower() == "spooler":
            out.add("service Spooler|" + s.get("state", ""))
    devs = m.get("devices") or {}
    removed = {r.get("instanceId", "").upper() for r in devs.get("removed") or []}
    for d in devs.get("devices") or []:
        if not d.get("present", True) or d.get("instanceId", "").upper() in removed:
            continue
        out.add("device %s|friendly=%s|description=%s" % (
            d.get("instanceId", "").upper(), d.get("friendlyName", "<none>"), d.get("description", "<none>")))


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


def sim_children(m, out):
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


def wine_children(path, out):
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if line:
                out.add("child " + line)


def main(argv):
    if len(argv) == 5 and argv[1] == "prepare":
        m = load(argv[2])
        m.setdefault("files", {})["currentDirectory"] = argv[4]
        # Wine's winspool starts a stopped Spooler for the first spooler call
        # (EnumPrinters, DeleteMonitor, ...), where Windows's fails with 1722:
        # a Spooler a case stopped is, to the program on Wine, one that
        # starts when asked. The simulated machine starts from it running
        # (the Wine limit "spooler-starts-on-demand"), and says so.
        # Wine's EnumMonitors names every monitor's environment "Windows NT
        # x86", also on a 64-bit prefix where it was added for "Windows x64";
        # a monitor of 64-bit Windows is one of "Windows x64" (the Wine limit
        # "monitor-environment"). The lines below leave the environment out.
        if ((m.get("system") or {}).get("osVersion") or {}).get("windows64Bit"):
            for mon in (m.get("spooler") or {}).get("monitors") or []:
                if mon.get("environment") == "Windows NT x86":
                    mon["environment"] = "Windows x64"
        for svc in (m.get("services") or {}).get("services") or []:
            if svc.get("name", "").lower() == "spooler" and svc.get("state") == "STOPPED":
                svc["state"] = "RUNNING"
                print("spooler-starts-on-demand")
        with open(argv[3], "w", encoding="utf-8") as f:
            json.dump(m, f, ensure_ascii=False, indent=1)
        return 0
    if len(argv) in (4, 5) and argv[1] == "lines":
        m = load(argv[2])
        regs, dirs = read_scope(argv[3])
        out = set()
        registry_lines(m, regs, out)
        files_lines(m, dirs, out)
        spooler_lines(m, out)
        if len(argv) == 5:
            wine_children(argv[4], out)
        else:
            sim_children(m, out)
        for line in sorted(out):
            print(line)
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
