"""prefsweep: removes one key with everything below it, in the 64-bit view;
exit 0, or the Win32 error of the first failing call."""
import pytest

from winelib import expect_lines, without_subtree

pytestmark = pytest.mark.needs("prefsweep.exe")

ROOT_NAMES = {"HKCU": "HKEY_CURRENT_USER", "HKLM": "HKEY_LOCAL_MACHINE"}


def settings_tree(root, parent, name):
    """A settings tree three levels deep with values at each level, and a
    sibling that must survive; the key is <parent>\\<name>."""
    r = ROOT_NAMES[root]
    return ('[{r}\\{p}\\{n}]\n"Version"="2.1"\n@="settings"\n\n'
            '[{r}\\{p}\\{n}\\PrinterConnections\\Conn1]\n"PrinterModel"="QLX424"\n\n'
            '[{r}\\{p}\\{n}\\PrinterConnections\\Conn2\\Deeper\\Deepest]\n"Count"=dword:00000007\n\n'
            '[{r}\\{p}\\{n}\\Layouts]\n\n'
            '[{r}\\{p}\\Keep]\n"stay"="1"\n\n').format(r=r, p=parent, n=name)


def view_path(root, view, parent):
    """The registry path of a parent in a view, as regedit and winetool see it."""
    if root == "HKLM" and view == 32:
        return "SOFTWARE\\Wow6432Node\\" + parent.split("\\", 1)[1]
    return parent


# Seeded and removed keys: (root, view, parent, name). The name argument None
# leaves it off the command line.
ROWS = [
    ("hkcu-default", "HKCU", "Software\\OrvPS1", None, [("HKCU", 64, "Software\\OrvPS1", "Lumacrest")], "0",
     [("HKCU", 64, "Software\\OrvPS1", "Lumacrest")]),
    ("hkcu-lower", "hkcu", "Software\\OrvPS2", "", [("HKCU", 64, "Software\\OrvPS2", "Lumacrest")], "0",
     [("HKCU", 64, "Software\\OrvPS2", "Lumacrest")]),
    ("hklm-views", "HKLM", "SOFTWARE\\OrvPS3", "Target",
     [("HKLM", 64, "SOFTWARE\\OrvPS3", "Target"), ("HKLM", 32, "SOFTWARE\\OrvPS3", "Target")], "0",
     [("HKLM", 64, "SOFTWARE\\OrvPS3", "Target")]),
    ("spelled-root", "HKEY_CURRENT_USER", "Software\\OrvPS4", None,
     [("HKCU", 64, "Software\\OrvPS4", "Lumacrest"), ("HKLM", 64, "Software\\OrvPS4", "Lumacrest")], "0",
     [("HKLM", 64, "Software\\OrvPS4", "Lumacrest")]),
    ("empty-root", "", "SOFTWARE\\OrvPS5", "Target",
     [("HKCU", 64, "SOFTWARE\\OrvPS5", "Target"), ("HKLM", 64, "SOFTWARE\\OrvPS5", "Target")], "0",
     [("HKLM", 64, "SOFTWARE\\OrvPS5", "Target")]),
    ("no-parent", "HKCU", "Software\\OrvPSNone", None, [("HKCU", 64, "Software\\OrvPS6", "Lumacrest")], "0", []),
    ("no-target", "HKCU", "Software\\OrvPS7", "Absent", [("HKCU", 64, "Software\\OrvPS7", "Lumacrest")], "2", []),
    ("leaf-target", "HKCU", "Software\\OrvPS8", "Keep", [("HKCU", 64, "Software\\OrvPS8", "Lumacrest")], "0",
     [("HKCU", 64, "Software\\OrvPS8", "Keep")]),
]


def dump_keys(seeded):
    return [(r, view_path(r, v, p), 64) for r, v, p, _ in seeded]


@pytest.fixture(scope="module")
def seeded(machine):
    """Every row's keys seeded at once, then dumped at once: the state each
    row's run starts from."""
    machine.reg_import("\n".join(settings_tree(r, view_path(r, v, p), n) for row in ROWS for r, v, p, n in row[4]))
    keys = [k for row in ROWS for k in dump_keys(row[4])]
    return machine.reg_dump_many(*keys)


@pytest.mark.parametrize("name,root,parent,target,seed,want,removed", ROWS, ids=[r[0] for r in ROWS])
def test_table(m, seeded, name, root, parent, target, seed, want, removed):
    """Roots, views, missing parent (0), missing key (2), deep trees."""
    # The second machine reads the parents seeded and the one named, in both
    # roots and views.
    m.scope = ["reg HKCU " + parent, "reg HKLM " + parent, "reg32 HKLM " + parent]
    m.scope += ["%s %s %s" % ("reg32" if v == 32 else "reg", r, p) for r, v, p, _ in seed]
    run = m.run_product("prefsweep", root, parent, *([] if target is None else [target]))
    assert run.exit == want, "%s: exit code" % name
    # Every seeded parent is compared whole: the removed key is gone with its
    # subtree, everything else (siblings, the other view, the other root) stays.
    after = m.reg_dump_many(*dump_keys(seed))
    for r, v, p, _ in seed:
        path = view_path(r, v, p)
        expected = seeded[(r, path, 64)]
        for rr, rv, rp, rn in removed:
            if rr == r and view_path(rr, rv, rp) == path:
                expected = without_subtree(expected, path + "\\" + rn)
        expect_lines("%s: %s %d-bit view of %s" % (name, r, v, path), after[(r, path, 64)], expected)


def test_wide(m):
    """A tree whose middle key has many children: each child removed shifts
    the next one to index 0, and all forty must go."""
    m.reg_import("\n".join('[HKEY_CURRENT_USER\\Software\\OrvPSWide\\Lumacrest\\Conns\\C%d\\Sub]\n"n"=dword:%08x\n'
                           % (i, i) for i in range(1, 41)))
    subs = [l for l in m.reg_dump("HKCU", "Software\\OrvPSWide\\Lumacrest\\Conns")
            if l.startswith("key ") and l.endswith("\\Sub")]
    assert len(subs) == 40, "seeded children"
    m.scope = ["reg HKCU Software\\OrvPSWide"]
    run = m.run_product("prefsweep", "HKCU", "Software\\OrvPSWide")
    assert run.exit == "0", "exit code"
    expect_lines("parent afterwards", m.reg_dump("HKCU", "Software\\OrvPSWide"), ["key Software\\OrvPSWide"])
