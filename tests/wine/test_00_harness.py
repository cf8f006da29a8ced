"""The suite's own instruments, checked on this Wine before any product runs:
the launcher must hand back full 32-bit exit codes, the stand-ins must see
the command they are given (pnputil through cmd.exe; rundll32 started by its
full path, as the programs start it: cmd.exe does not wait for a windowed
program such as rundll32, so a log read after it could still be empty), the
seeding tool must read both registry
views and carry every character both ways (its JSON), and the simulated
machine's code-page data must match this Wine."""
import pytest

from winelib import REPO, expect_lines

pytestmark = pytest.mark.not_compared("the harness's own checks: no deliverable runs")


@pytest.mark.parametrize("code", ["0", "1", "2", "1603", "3010", "259"])
def test_exit_codes(m, code):
    """The launcher reports full exit codes (1603 is not 67)."""
    run = m.launch(60, "C:\\windows\\system32\\cmd.exe", "/c", "exit", code)
    assert run.exit == code, "cmd /c exit %s: got '%s', expected '%s'" % (code, run.exit, code)


def test_standins(m):
    """The pnputil and printui stand-ins record what they are given (pnputil
    through cmd.exe)."""
    m.clear_standin_logs()
    m.launch(60, "(line from CA_LAUNCH_LINE)",
             line='C:\\windows\\system32\\cmd.exe /C pnputil /add-driver "C:\\a b\\x.inf" /install')
    assert m.pnputil_calls() == 'pnputil /add-driver "C:\\a b\\x.inf" /install'
    m.launch(60, "(line from CA_LAUNCH_LINE)",
             line='C:\\windows\\system32\\rundll32.exe printui.dll,PrintUIEntry /ia /m "A & B" /q')
    assert m.printui_calls() == '/ia /m "A & B" /q'
    assert m.printui32_calls() == "", "32-bit printui stand-in (64-bit rundll32.exe)"
    m.clear_standin_logs()


@pytest.mark.needs("x86")
def test_standins32(m):
    """The 32-bit rundll32.exe reaches the stand-in in SysWOW64, never the
    64-bit one: the x86 queuerefresh relies on that."""
    m.clear_standin_logs()
    m.launch(60, "(line from CA_LAUNCH_LINE)",
             line='C:\\windows\\syswow64\\rundll32.exe printui.dll,PrintUIEntry /ia /m "A & B" /q')
    assert m.printui32_calls() == '/ia /m "A & B" /q', "32-bit printui stand-in"
    assert m.printui_calls() == "", "64-bit printui stand-in"
    m.clear_standin_logs()


def test_views(m):
    """The seeding tool reads both registry views."""
    m.reg_import('[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\OrvHarness]\n"view"="32"\n\n'
                 '[HKEY_LOCAL_MACHINE\\SOFTWARE\\OrvHarness]\n"view"="64"')
    assert "val SOFTWARE\\OrvHarness|view=sz:32" in m.reg_dump("HKLM", "SOFTWARE\\OrvHarness", 32), "32-bit view"
    assert "val SOFTWARE\\OrvHarness|view=sz:64" in m.reg_dump("HKLM", "SOFTWARE\\OrvHarness", 64), "64-bit view"


# What the seeding tool must carry both ways, each character as it is:
# (row, key name, value name, text). A key name cannot hold a backslash.
ROUND_TRIP = [
    ("quote-backslash", 'q"k', 'a"b\\c', 'x"y\\z\\'),
    ("controls", "c\tk", "tab\there", "line\nbreak\r\x01\x1f\x7f"),
    ("non-ascii", "caf\u00e9 \u8868", "\uff3c\u00a5", "\u8868\u30bd\u80fd \U0001f600 \u00e9"),
    ("lone-surrogate", "s\udc80k", "half\udcff", "\udc80 alone"),
]


@pytest.mark.parametrize("key,name,data", [r[1:] for r in ROUND_TRIP], ids=[r[0] for r in ROUND_TRIP])
def test_round_trip(m, key, name, data):
    """Every character a test seeds comes back from the dump as it was (a
    string, a list and the default value), in the JSON both ways."""
    # The key is read from its parent's dump: a name on Wine's command line
    # comes from Linux bytes, where a lone surrogate has no form.
    parent = "SOFTWARE\\OrvHarnessJson"
    path = parent + "\\" + key
    m.reg_apply([{"op": "set-value", "root": "HKLM", "path": path, "view": 64, "name": name, "type": "sz",
                  "data": data},
                 {"op": "set-value", "root": "HKLM", "path": path, "view": 64, "name": "", "type": "expand",
                  "data": data},
                 {"op": "set-value", "root": "HKLM", "path": path, "view": 64, "name": "list", "type": "multi",
                  "data": [name, "", data]}], "seeding")
    try:
        expect_lines("the dump of %r" % path, m.reg_dump("HKLM", parent),
                     ["key " + parent, "key " + path, "val %s|%s=sz:%s" % (path, name, data), "val %s|@=expand:%s" % (path, data),
                      "val %s|list=multi:[%s][][%s]" % (path, name, data)])
    finally:
        m.reg_delete("HKLM\\" + parent)


def test_failed_seeding(m):
    """A registry operation that fails fails the test, naming the key and
    the error (here a key that must exist and does not)."""
    with pytest.raises(AssertionError) as failed:
        m.reg_delete("HKLM\\SOFTWARE\\OrvHarnessNoSuchKey")
    assert "delete-key HKLM\\SOFTWARE\\OrvHarnessNoSuchKey failed with error 2" in str(failed.value), \
        "got '%s', expected the operation, key and error 2" % failed.value


def test_start_failed(m):
    """A program that cannot be started is reported as such, with its error."""
    run = m.launch(60, "C:\\ca\\tools\\no-such-program.exe")
    assert run.exit == "start-failed 2", "got '%s', expected 'start-failed 2'" % run.exit


@pytest.mark.parametrize("cp,locale", [("1252", "en_US.UTF-8"), ("932", "ja_JP.UTF-8")])
def test_codepages(m, cp, locale):
    """The simulated machine converts names with the data captured from this
    Wine (sim/data, tools/capture-codepages.sh): it must still convert
    exactly so, every code point and every byte sequence."""
    out = m.drive_c / "ca" / "logs" / ("cp%s.inc" % cp)
    if out.exists():
        out.unlink()
    m.wine_call(60, ["C:\\ca\\tools\\cptable.exe", "C:\\ca\\logs\\cp%s.inc" % cp], locale=locale)
    assert out.is_file(), "cptable wrote nothing for code page %s" % cp

    def body(path):
        return [l for l in path.read_text(encoding="utf-8", errors="surrogateescape").split("\n")
                if not l.startswith("//")]
    want, got = body(REPO / "sim" / "data" / ("cp%s.inc" % cp)), body(out)
    if want != got:
        first = next(i for i in range(max(len(want), len(got)))
                     if i >= len(want) or i >= len(got) or want[i] != got[i])
        raise AssertionError("code page %s converts otherwise than sim/data/cp%s.inc holds: first at line %d: "
                             "expected '%s', got '%s'" % (cp, cp, first + 1, want[first] if first < len(want) else "",
                                                          got[first] if first < len(got) else ""))
