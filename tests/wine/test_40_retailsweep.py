"""retailsweep: in the 32-bit view only, deletes the device keys of one OPOS
category whose default value names the service (case-blind, whole text),
then the category's values that name a deleted key exactly. Exit 0 always."""
import pytest

from winelib import OPOS32, OPOS64, expect_lines, without_subtree

pytestmark = pytest.mark.needs("retailsweep.exe")

REFS = {"RefExact": "QLX-Exact", "RefOtherCase": "qlx-othercase", "RefKept": "QLX-NoDefault"}


def opos_category(serviceopos, category):
    """One category with every kind of device key and referring value."""
    c = "HKEY_LOCAL_MACHINE\\%s\\%s" % (serviceopos, category)
    return ('[{c}]\n"RefExact"="QLX-Exact"\n"RefOtherCase"="qlx-othercase"\n"RefKept"="QLX-NoDefault"\n'
            '"Unrelated"="something else"\n\n'
            '[{c}\\QLX-Exact]\n@="Orvanta.QLX.SO"\n"Port"="COM3"\n\n'
            '[{c}\\QLX-OtherCase]\n@="ORVANTA.qlx.so"\n\n'
            '[{c}\\QLX-NoDefault]\n"Port"="COM4"\n\n'
            '[{c}\\QLX-Longer]\n@="Orvanta.QLX.SO.2"\n\n'
            '[{c}\\QLX-Prefix]\n@="Orvanta.QLX"\n').format(c=c)


def opos_expected(dump, category_path, keys, values):
    """The dump of a seeded category minus the keys and values a run removes."""
    for k in keys:
        dump = without_subtree(dump, category_path + "\\" + k)
    for v in values:
        dump = [l for l in dump if l != "val %s|%s=sz:%s" % (category_path, v, REFS[v])]
    return dump


@pytest.fixture
def opos(m):
    m.opos_reset()
    m.scope = ["reg HKLM " + OPOS32, "reg HKLM " + OPOS64]
    return m


def test_main(opos):
    """Matching keys and referring values removed, 32-bit view only: both
    views and a second category seeded alike; only the 32-bit POSPrinter
    category changes."""
    m = opos
    m.reg_import("\n".join([opos_category(OPOS32, "POSPrinter"), opos_category(OPOS32, "LineDisplay"),
                            opos_category(OPOS64, "POSPrinter")]))
    before32, before64 = m.reg_dump("HKLM", OPOS32), m.reg_dump("HKLM", OPOS64)
    assert len([l for l in before32 if l.startswith("key ") and "\\QLX-" in l]) == 10, \
        "seeded device keys (32-bit view)"
    run = m.run_product("retailsweep", "Orvanta.QLX.SO", "POSPrinter")
    assert run.exit == "0", "exit code"
    expect_lines("32-bit view", m.reg_dump("HKLM", OPOS32),
                 opos_expected(before32, OPOS32 + "\\POSPrinter", ["QLX-Exact", "QLX-OtherCase"], ["RefExact"]))
    expect_lines("64-bit view (never touched)", m.reg_dump("HKLM", OPOS64), before64)


NOOP_ROWS = [
    ("three-args", ["Orvanta.QLX.SO", "POSPrinter", "extra"], "one argument too many"),
    ("one-arg", ["Orvanta.QLX.SO"], "one argument too few"),
    ("no-match", ["Orvanta.Other.SO", "POSPrinter"], "no device key names the service"),
    ("no-category", ["Orvanta.QLX.SO", "Scanner"], "the category key does not exist"),
    ("empty-service", ["", "POSPrinter"], "empty service name"),
    ("empty-categ", ["Orvanta.QLX.SO", ""], "empty category name"),
]


@pytest.fixture(scope="module")
def noop_seeded(machine):
    """One category seeded for all the rows, none of which changes it."""
    machine.opos_reset()
    machine.reg_import(opos_category(OPOS32, "POSPrinter"))
    return machine.reg_dump("HKLM", OPOS32)


@pytest.mark.parametrize("name,args,why", NOOP_ROWS, ids=[r[0] for r in NOOP_ROWS])
def test_noop(m, noop_seeded, name, args, why):
    """Argument counts, empty names, no match, no category: nothing changes."""
    m.scope = ["reg HKLM " + OPOS32, "reg HKLM " + OPOS64]
    before = noop_seeded
    run = m.run_product("retailsweep", *args)
    assert run.exit == "0", "%s: exit code" % name
    expect_lines("%s (%s): 32-bit view" % (name, why), m.reg_dump("HKLM", OPOS32), before)


def test_refused(opos):
    """A matching device key that has a subkey of its own cannot be deleted:
    the run stops there (keys are listed in name order: QLX-Exact comes
    before QLX-OtherCase), so the matching key after it and every referring
    value stay."""
    m = opos
    m.reg_import(opos_category(OPOS32, "POSPrinter") +
                 '\n[HKEY_LOCAL_MACHINE\\%s\\POSPrinter\\QLX-Exact\\Settings]\n"Speed"=dword:00000002\n' % OPOS32)
    before = m.reg_dump("HKLM", OPOS32)
    run = m.run_product("retailsweep", "Orvanta.QLX.SO", "POSPrinter")
    assert run.exit == "0", "exit code"
    expect_lines("32-bit view", m.reg_dump("HKLM", OPOS32), before)
