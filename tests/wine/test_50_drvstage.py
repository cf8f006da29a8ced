"""drvstage: has pnputil add and install the driver package; the syntax
depends on the Windows version its manifest lets it see. pnputil's answer
goes to the trace. Exit 1 always.

The stand-in pnputil.exe in system32 records the command line it receives:
drvstage starts it by its full path, which begins that line, with no
cmd.exe in between, so '%' and '!' reach it as they are and a closing
backslash is doubled for its argument split."""
import shutil

import pytest

from winelib import PNPUTIL_START, expect_exists, expect_trace

pytestmark = pytest.mark.needs("drvstage.exe")

SYNTAX = "Windows 10 build 14393 or later: yes, so pnputil's /add-driver syntax"
PKG = "C:\\ca\\pkg\\kqlx420.inf"
ADD_PKG = '%s /add-driver "%s" /install' % (PNPUTIL_START, PKG)

# What follows pnputil's path on the line it receives; None: nothing started.
WIN10_ROWS = [
    ("blank-path", ["C:\\ca\\Driver Package\\kqlx420.inf"], '/add-driver "C:\\ca\\Driver Package\\kqlx420.inf" /install'),
    ("extra-args", [PKG, "/force", "more"], '/add-driver "%s" /install' % PKG),
    ("ampersand", ["C:\\ca\\R&D (x64)\\kqlx420.inf"], '/add-driver "C:\\ca\\R&D (x64)\\kqlx420.inf" /install'),
    ("no-arg", [], '/add-driver "" /install'),
    ("quote", ['C:\\ca\\a"b.inf'], None),
    ("percent", ["C:\\ca\\%PATH%\\kqlx420.inf"], '/add-driver "C:\\ca\\%PATH%\\kqlx420.inf" /install'),
    ("bang", ["C:\\ca\\wow!\\kqlx420.inf"], '/add-driver "C:\\ca\\wow!\\kqlx420.inf" /install'),
    ("backslash", ["C:\\ca\\pkg\\"], '/add-driver "C:\\ca\\pkg\\\\" /install'),
    ("tab", ["C:\\ca\\tab\there\\kqlx420.inf"], None),
]


@pytest.mark.parametrize("name,args,want", WIN10_ROWS, ids=[r[0] for r in WIN10_ROWS])
def test_win10(m, name, args, want):
    """Windows 10 syntax through the manifest; % ! and a closing backslash
    reach pnputil as they are; a quote or control character refused; each
    stage in the trace: the start, the syntax, pnputil's start with the line
    it got and how it ended (or the refusal), the exit code."""
    v = m.trace_prefix("drvstage")
    if want is None:
        received, lines = "", [v + " package path cannot go on pnputil's command line: nothing started"]
    else:
        received = PNPUTIL_START + " " + want
        lines = ["%s run %s: result 1, error 0" % (v, received), v + " pnputil.exe ended: exit code 0 (done)"]
    m.clear_standin_logs()
    run = m.run_product("drvstage", *args, traced=True)
    assert run.exit == "1", "%s: exit code" % name
    assert m.pnputil_calls() == received, "%s: pnputil received" % name
    m.expect_not_planted(name)
    expect_trace("%s: trace" % name, run.trace, v + " start:*", "%s %s" % (v, SYNTAX), *lines, v + " exit code 1")


@pytest.mark.not_compared("winetool only: what the rows above ran on")
def test_win10_manifest(m):
    """The same machine shows a program without the Windows 10 declaration
    version 6.2: the syntax of the rows above came from drvstage's own
    manifest."""
    seen = m.version_seen()
    assert seen == {"seen": "6.2", "win10": False}, \
        "a program without the manifest sees: got %s, expected {'seen': '6.2', 'win10': False}" % seen


def test_win81(m):
    """The old syntax when the prefix reports Windows 8.1."""
    rc, _ = m.wine_call(60, ["winecfg", "/v", "win81"])
    assert rc == 0, "winecfg /v win81 failed"
    try:
        m.clear_standin_logs()
        run = m.run_product("drvstage", "C:\\ca\\Driver Package\\kqlx420.inf")
        calls = m.pnputil_calls()
    finally:
        rc, _ = m.wine_call(60, ["winecfg", "/v", "win10"])
    assert rc == 0, "winecfg /v win10 failed"
    assert run.exit == "1", "exit code"
    assert calls == '%s -i -a "C:\\ca\\Driver Package\\kqlx420.inf"' % PNPUTIL_START, "pnputil received"


# drvstage's line for pnputil's answer, after its start (Wine's own text for 1).
ANSWER_ROWS = [
    ("restart", "3010", "pnputil.exe ended: exit code 3010 (done, and Windows must restart to finish)"),
    ("no-device", "259", "pnputil.exe ended: exit code 259 (no device matched the package, or the devices it "
                         "matched have a better or newer driver)"),
    ("failure", "1", "pnputil.exe ended: exit code 1 (*"),
]


@pytest.mark.parametrize("name,code,want", ANSWER_ROWS, ids=[r[0] for r in ANSWER_ROWS])
def test_answers(m, name, code, want):
    """The stand-in answers 3010, 259 and 1 in turn, as the real pnputil does
    (a restart needed, no device took the package, a failure): the trace
    names each answer and its meaning, says a restart is needed after 3010,
    and points at setupapi.dev.log after the failure; the exit code stays 1."""
    v = m.trace_prefix("drvstage")
    lines = ["%s %s" % (v, want)]
    if code == "3010":
        lines.append(v + " restart needed: pnputil.exe has done its work, and Windows must restart to finish it")
    elif code == "1":
        lines.append(v + " the driver package may not be in the driver store: pnputil's own lines are in "
                         "%SystemRoot%\\INF\\setupapi.dev.log")
    m.clear_standin_logs()
    run = m.run_product("drvstage", PKG, extra={"CA_PNPUTIL_EXIT": code}, traced=True)
    assert run.exit == "1", "%s: exit code" % name
    assert m.pnputil_calls() == ADD_PKG, "%s: pnputil received" % name
    expect_trace("%s: trace" % name, run.trace, v + " start:*", "%s %s" % (v, SYNTAX),
                 "%s run %s: result 1, error 0" % (v, ADD_PKG), *lines, v + " exit code 1")


@pytest.mark.parametrize("where", ["where", "onpath"])
def test_lookalikes(m, where):
    """Look-alikes of pnputil and cmd.exe in drvstage's folder and the current
    folder (where), then in a folder at the front of PATH (onpath): the
    system's pnputil runs, none of them."""
    m.plant_lookalikes(where)
    m.clear_standin_logs()
    m.scope = ["dir C:\\ca\\run", "dir C:\\ca\\onpath"]
    try:
        run = m.run_product("drvstage", PKG)
    finally:
        m.unplant_lookalikes()
    assert run.exit == "1", "%s: exit code" % where
    assert m.pnputil_calls() == ADD_PKG, "%s: the system's pnputil received" % where
    m.expect_not_planted(where)


def test_percent_folder(m):
    """A package folder whose name holds '%' (legal in a Windows path):
    pnputil gets the exact path of the INF that is there."""
    folder = "Kestra 50% off"
    d = m.drive_c / "ca" / folder
    d.mkdir(parents=True, exist_ok=True)
    (d / "kqlx420.inf").write_bytes(b'[Version]\r\nSignature="$Windows NT$"\r\n')
    m.clear_standin_logs()
    m.scope = ["dir C:\\ca\\" + folder]
    try:
        run = m.run_product("drvstage", "C:\\ca\\%s\\kqlx420.inf" % folder)
        got = m.pnputil_calls()
        assert run.exit == "1", "exit code"
        assert got == '%s /add-driver "C:\\ca\\%s\\kqlx420.inf" /install' % (PNPUTIL_START, folder), "pnputil received"
        # The path as pnputil received it (the second quoted text) names the
        # package INF on the disk.
        path = got[len(PNPUTIL_START):].split('"')[1]
        assert path, "the received path: got none, expected the package INF's"
        expect_exists("the received path", m.upath(path))
    finally:
        shutil.rmtree(d, ignore_errors=True)
