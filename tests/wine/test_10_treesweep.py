"""treesweep: a file, or the files directly inside a folder and then the
folder. It decides by what the path names on disk; exit 1 is success. The
x86 build runs, under WOW64, and keeps the file-system redirection of its
32-bit process."""
import os
import shutil
import stat

import pytest

from winelib import expect_exists, expect_gone

pytestmark = pytest.mark.needs("treesweep.exe")


def unlock(path):
    for root, dirs, files in os.walk(path):
        for n in dirs + files:
            p = os.path.join(root, n)
            os.chmod(p, os.stat(p).st_mode | stat.S_IWUSR)


# Each row seeds its own folder C:\ca\tree\<row>\ (d: folder, f: file,
# r: read-only file) and names what must be gone and what must stay
# afterwards, relative to it. The argument: "@" stands for the row's
# folder; None for no argument at all.
TREESWEEP_ROWS = [
    # row              seed                                                    argument          exit gone          kept
    ("files-only",    "d:logs f:logs/a.txt f:logs/b.log f:logs/noext",       "@\\logs",        "1", "logs",        ""),
    ("dotted-folder", "d:v1.2 f:v1.2/a.txt f:v1.2/b",                        "@\\v1.2",        "1", "v1.2",        ""),
    ("blank-folder",  "d:with blank|f:with blank/a.txt",                     "@\\with blank",  "1", "with blank",  ""),
    ("empty-folder",  "d:empty",                                             "@\\empty",       "1", "empty",       ""),
    ("subfolder",     "d:top f:top/a.txt d:top/sub f:top/sub/in.txt",        "@\\top",         "0", "top/a.txt",   "top top/sub top/sub/in.txt"),
    ("read-only-in",  "d:ro f:ro/a.txt r:ro/locked.txt",                     "@\\ro",          "0", "ro/a.txt",    "ro ro/locked.txt"),
    ("file-dotted",   "f:report.txt f:other.txt",                            "@\\report.txt",  "1", "report.txt",  "other.txt"),
    ("file-no-dot",   "f:README f:keep.txt",                                 "@\\README",      "1", "README",      "keep.txt"),
    ("file-ro",       "r:locked.txt",                                        "@\\locked.txt",  "0", "",            "locked.txt"),
    ("missing-dot",   "d:here",                                              "@\\nothing.txt", "1", "",            "here"),
    ("missing-plain", "d:here",                                              "@\\nothing",     "1", "",            "here"),
    ("empty-arg",     "d:here f:here/a.txt",                                 "",               "0", "",            "here here/a.txt"),
    ("no-arg",        "d:here f:here/a.txt",                                 None,             "0", "",            "here here/a.txt"),
]


def items(cell):
    """A cell's items: blank-separated, or "|"-separated where a name holds a blank."""
    sep = "|" if "|" in cell else " "
    return [i for i in cell.split(sep) if i]


@pytest.mark.parametrize("name,seed,arg,want,gone,kept", TREESWEEP_ROWS, ids=[r[0] for r in TREESWEEP_ROWS])
def test_table(m, name, seed, arg, want, gone, kept):
    """Exit-code and edge-case rows (the file/folder decision)."""
    wbase = "C:\\ca\\tree\\" + name
    base = m.upath(wbase)
    if base.exists():
        unlock(base)
        shutil.rmtree(base)
    base.mkdir(parents=True)
    for item in items(seed):
        kind, path = item.split(":", 1)
        p = base / path
        if kind == "d":
            p.mkdir(parents=True, exist_ok=True)
        else:
            p.write_text(("data of %s\n" if kind == "f" else "locked %s\n") % item)
            if kind == "r":
                p.chmod(0o444)
    m.scope = ["dir " + wbase]
    run = m.run_product("treesweep", *([] if arg is None else [arg.replace("@", wbase)]))
    try:
        assert run.exit == want, "%s: exit code" % name
        for g in items(gone):
            expect_gone(name, base / g)
        for k in items(kept):
            expect_exists(name, base / k)
    finally:
        unlock(base)


def test_spelling(m):
    """The folder is named in other letter case than on disk: Windows paths
    are case-blind, and the file/folder decision must be too."""
    base = m.upath("C:\\ca\\tree\\Spelling")
    shutil.rmtree(base, ignore_errors=True)
    (base / "Inner Dir").mkdir(parents=True)
    (base / "Inner Dir" / "one.dat").write_text("a\n")
    (base / "Inner Dir" / "two").write_text("b\n")
    m.scope = ["dir C:\\ca\\tree\\Spelling"]
    run = m.run_product("treesweep", "C:\\CA\\TREE\\SPELLING\\inner dir")
    assert run.exit == "1", "exit code"
    expect_gone("folder named in upper case", base / "Inner Dir")
    expect_exists("its parent", base)


# A path under the system folder reaches SysWOW64's twin, Sysnative the real
# System32. Gone and kept are relative to C:\windows.
WOW64_ROWS = [
    ("system32-folder", "C:\\windows\\system32\\CaTwin", "1", "syswow64/CaTwin",
     "system32/CaTwin/a.dll system32/CaTwin/b"),
    ("system32-file", "C:\\windows\\system32\\CaTwin\\a.dll", "1", "syswow64/CaTwin/a.dll",
     "system32/CaTwin/a.dll syswow64/CaTwin/b"),
    ("sysnative-folder", "C:\\windows\\Sysnative\\CaTwin", "1", "system32/CaTwin",
     "syswow64/CaTwin/a.dll syswow64/CaTwin/b"),
]


@pytest.mark.parametrize("name,arg,want,gone,kept", WOW64_ROWS, ids=[r[0] for r in WOW64_ROWS])
def test_wow64(m, name, arg, want, gone, kept):
    """system32 reaches SysWOW64's twin, Sysnative the real one."""
    win = m.drive_c / "windows"
    m.scope = ["dir C:\\windows\\system32\\CaTwin", "dir C:\\windows\\syswow64\\CaTwin"]
    for d in ("system32", "syswow64"):
        shutil.rmtree(win / d / "CaTwin", ignore_errors=True)
        (win / d / "CaTwin").mkdir(parents=True)
        (win / d / "CaTwin" / "a.dll").write_text(d + "\n")
        (win / d / "CaTwin" / "b").write_text(d + "\n")
    try:
        run = m.run_product("treesweep", arg)
        assert run.exit == want, "%s: exit code" % name
        for g in gone.split():
            expect_gone(name, win / g)
        for k in kept.split():
            expect_exists(name, win / k)
    finally:
        for d in ("system32", "syswow64"):
            shutil.rmtree(win / d / "CaTwin", ignore_errors=True)


def test_chain(m):
    """Every folder from C:\\ down to the path is held and taken only as the
    child of the one held before it, by the final path Windows gives for
    both. Under WOW64 the folder held as System32 is SysWOW64, and the
    spooler's folder the redirector leaves in the real System32 is no child
    of it: refused, nothing deleted on either side."""
    win = m.drive_c / "windows"
    rel = "spool/drivers/w32x86/CaTwin"
    for d in ("system32", "syswow64"):
        shutil.rmtree(win / d / rel, ignore_errors=True)
        (win / d / rel).mkdir(parents=True)
        (win / d / rel / "a.dll").write_text(d + "\n")
    m.scope = ["dir C:\\windows\\system32\\spool\\drivers\\w32x86\\CaTwin",
               "dir C:\\windows\\syswow64\\spool\\drivers\\w32x86\\CaTwin"]
    try:
        run = m.run_product("treesweep", "C:\\windows\\system32\\spool\\drivers\\w32x86\\CaTwin")
        assert run.exit == "0", "spool folder below a redirected System32: exit code"
        for d in ("system32", "syswow64"):
            expect_exists("spool folder below a redirected System32", win / d / rel / "a.dll")
    finally:
        for d in ("system32", "syswow64"):
            shutil.rmtree(win / d / rel, ignore_errors=True)


# Names a standard user gives files in the folder the package sweeps. A
# narrow listing (FindFirstFileA) best-fits each name to the ANSI code page:
# U+FF3C comes back as '\', U+FF0F as '/', and in code page 932 U+00A5 as the
# byte of '\'; put after the folder, such a name leaves it. treesweep lists
# and deletes in UTF-16, so each file goes as itself, and the files the
# narrow names would reach stay: at C:\, in C:\windows and beside the folder.
NAME_ROWS = [
    ("fullwidth-backslash", "en_US.UTF-8", "\uff3c"),
    ("fullwidth-slash", "en_US.UTF-8", "\uff0f"),
    ("yen-sign-932", "ja_JP.UTF-8", "\u00a5"),
]


@pytest.mark.parametrize("name,locale,sep", NAME_ROWS, ids=[r[0] for r in NAME_ROWS])
def test_names(m, name, locale, sep):
    """Names a narrow listing best-fits into paths: each file goes as itself,
    nothing outside the folder. The swept folder is four below C:\\."""
    wbase = "C:\\ca\\names\\" + name
    base = m.upath(wbase)
    victims = [m.drive_c / ("ca-victim-%s.txt" % name), m.drive_c / "windows" / ("ca-victim-%s.ini" % name),
               base / "victim.txt"]
    shutil.rmtree(base, ignore_errors=True)
    (base / "logs").mkdir(parents=True)
    for v in victims:
        v.write_text("victim %s\n" % name)
    up = ".." + sep
    planted = [
        up * 4 + "ca-victim-%s.txt" % name,
        up * 4 + "windows" + sep + "ca-victim-%s.ini" % name,
        up + "victim.txt",
        "C\uff1a" + sep + "victim.txt",   # U+FF1A: a colon once best-fitted
        "\u8868\u30bd\u80fd.log",         # no form in code page 1252: '?' once narrow
        "\U0001f5a8.log",                 # no form in any ANSI code page
        "a.log",
    ]
    for p in planted:
        (base / "logs" / p).write_text("planted\n")
    m.scope = ["dir " + wbase, "dir C:\\ca-victim-%s.txt" % name, "dir C:\\windows\\ca-victim-%s.ini" % name]
    try:
        run = m.run_product("treesweep", wbase + "\\logs", locale=locale)
        assert run.exit == "1", "%s: exit code" % name
        expect_gone("%s: the swept folder" % name, base / "logs")
        for v in victims:
            expect_exists("%s: a file a narrow name would reach" % name, v)
    finally:
        for v in victims:
            if v.exists():
                v.unlink()
        shutil.rmtree(base, ignore_errors=True)


TRAIL_ROWS = [(ch, end) for ch in ("\u8868", "\u30bd", "\u80fd") for end in ("", "\\")]


@pytest.mark.parametrize("ch,end", TRAIL_ROWS,
                         ids=["%s%s" % (c, "-closing-backslash" if e else "") for c, e in TRAIL_ROWS])
def test_trail_byte(m, ch, end):
    """A folder whose name ends in a double-byte character with the trail
    byte 0x5C in code page 932 (表 0x95 0x5C, ソ 0x83 0x5C, 能 0x94 0x5C),
    named with and without a closing backslash, on a Japanese machine: that
    byte is part of the character, never a separator to strip."""
    what = ch + (" with a closing backslash" if end else "")
    wbase = "C:\\ca\\tree\\trail\\" + ch
    base = m.upath(wbase)
    beside = m.upath(wbase + "x")
    shutil.rmtree(base, ignore_errors=True)
    shutil.rmtree(beside, ignore_errors=True)
    base.mkdir(parents=True)
    beside.mkdir(parents=True)
    (base / "a.log").write_text("a\n")
    (base / "b").write_text("b\n")
    (beside / "keep.log").write_text("k\n")
    m.scope = ["dir C:\\ca\\tree\\trail"]
    try:
        run = m.run_product("treesweep", wbase + end, locale="ja_JP.UTF-8")
        assert run.exit == "1", "%s: exit code" % what
        expect_gone(what, base)
        expect_exists("%s: the folder beside it" % what, beside / "keep.log")
    finally:
        shutil.rmtree(m.upath("C:\\ca\\tree\\trail"), ignore_errors=True)
