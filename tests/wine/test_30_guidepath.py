"""guidepath: writes HelpPath = before + language folder + after under a key
of HKLM in the 64-bit view; the folder is "ja" only for the user LCID 0x0411."""
import pytest

from winelib import expect_lines

pytestmark = pytest.mark.needs("guidepath.exe")

HELP = "C:\\Program Files\\Orvanta\\Help\\"
# The arguments: "@" stands for the row's key.
ROWS = [
    # row          Linux locale   LCID Wine makes  seeded arguments                          HelpPath written
    ("japanese",   "ja_JP.UTF-8", "0x0411", True,  ["@", HELP],                          HELP + "ja"),
    ("german",     "de_DE.UTF-8", "0x0407", True,  ["@", HELP],                          HELP + "en"),
    ("english-us", "en_US.UTF-8", "0x0409", True,  ["@", HELP, ""],                      HELP + "en"),
    ("german-at",  "de_AT.UTF-8", "0x0c07", False, ["@", HELP, ""],                      HELP + "en"),
    ("after-text", "ja_JP.UTF-8", "0x0411", True,  ["@", "D:\\Docs\\QLX_", ".chm", "extra argument"],
     "D:\\Docs\\QLX_ja.chm"),
    ("one-arg",    "en_US.UTF-8", "0x0409", True,  ["@"],                                "en"),
]
LCID_SEEN = {}


@pytest.fixture(scope="module")
def seeded(machine):
    """Rows marked seeded start from a key with another value and an old HelpPath."""
    machine.reg_import("\n".join('[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\GuideTest\\%s]\n"Keep"="kept value"\n'
                                 '"HelpPath"="old value"\n' % r[0] for r in ROWS if r[3]))


@pytest.mark.parametrize("name,locale,lcid,seed,args,want", ROWS, ids=[r[0] for r in ROWS])
def test_table(m, seeded, name, locale, lcid, seed, args, want):
    """LCIDs 0x0411, 0x0407, 0x0409, 0x0c07; arguments as given."""
    key = "SOFTWARE\\Orvanta\\GuideTest\\" + name
    key32 = "SOFTWARE\\Wow6432Node\\Orvanta\\GuideTest\\" + name
    # The row means something only if Wine makes the LCID it names.
    if locale not in LCID_SEEN:
        m.locale = locale
        LCID_SEEN[locale] = m.lcid()
        m.locale = "en_US.UTF-8"
    assert LCID_SEEN[locale] == lcid, "%s: Wine gave LCID %s for %s, the row needs %s" % (
        name, LCID_SEEN[locale], locale, lcid)
    m.scope = ["reg HKLM " + key, "reg HKLM " + key32]
    run = m.run_product("guidepath", *[a.replace("@", key) for a in args], locale=locale)
    assert run.exit == "0", "%s: exit code" % name
    expected = ["key " + key, "val %s|HelpPath=sz:%s" % (key, want)]
    if seed:
        expected.append("val %s|Keep=sz:kept value" % key)
    dumps = m.reg_dump_many(("HKLM", key, 64), ("HKLM", key32, 64))
    expect_lines("%s: the key in the 64-bit view" % name, dumps[("HKLM", key, 64)], expected)
    assert dumps[("HKLM", key32, 64)] == ["missing " + key32], "%s: the 32-bit view" % name
