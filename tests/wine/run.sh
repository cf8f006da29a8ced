#!/usr/bin/env bash
# The Wine suite: pytest tables (test_*.py, conftest.py, winelib.py,
# second_machine.py) on one Wine prefix. This script only installs what the
# suite needs and starts it.
#
#   bash tests/wine/run.sh <dir-of-binaries> [<package.msi> | ""]
#
# The folder holds the nine deliverables each in the architecture it ships
# in, as scripts/build.sh leaves them in dist/. Without a package path the
# suite builds the shipping package itself with package/build.sh. The suite
# itself is tests/wine/test_*.py, its one fixture for the whole run (the
# prefix, the helpers, the 32-bit probe) tests/wine/conftest.py; this script
# only installs what it needs and starts it. pytest prints each test's result
# as it finishes and ends with its summary line ("N passed", failures,
# errors, skips); the status is non-zero when a test failed, erred or was
# skipped (a skipped test proved nothing), or when none ran.
# CA_WINE_ONLY=<glob>, CA_WINE_TRACE=1, CA_WINE_KEEP=1, CA_SIM_BIN=<folder>:
# see tests/wine/README.md. Other pytest options go after a "--".
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ $# -lt 1 ]; then
    echo "usage: tests/wine/run.sh <dir-of-binaries> [<package.msi> or empty] [-- <pytest options>]" >&2
    exit 2
fi
BINDIR=$(cd "$1" 2>/dev/null && pwd) || { echo "tests/wine/run.sh: no folder $1" >&2; exit 2; }
shift
MSI_GIVEN=""
if [ $# -gt 0 ] && [ "$1" != -- ]; then MSI_GIVEN=$1; shift; fi
[ "${1:-}" != -- ] || shift
# The suite runs in its own folder: a package path as given from here.
case $MSI_GIVEN in ""|/*) ;; *) MSI_GIVEN=$PWD/$MSI_GIVEN ;; esac

ensure_packages() {
    local need=()
    [ -x /usr/lib/wine/wine64 ] || need+=(wine64)
    command -v wixl >/dev/null || need+=(wixl)
    command -v msibuild >/dev/null || need+=(msitools)
    command -v x86_64-w64-mingw32-gcc >/dev/null || need+=(gcc-mingw-w64-x86-64)
    command -v i686-w64-mingw32-gcc >/dev/null || need+=(gcc-mingw-w64-i686)
    /usr/bin/python3 -c 'import pytest' 2>/dev/null || need+=(python3-pytest)
    # The sources localedef compiles the suite's locales from (winelib.py, ensure_locale).
    [ -f /usr/share/i18n/charmaps/UTF-8.gz ] || need+=(locales)
    [ ${#need[@]} -eq 0 ] && return 0
    local sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    echo "installing ${need[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    # Only refresh the package lists when the install cannot find a package.
    "${sudo_cmd[@]}" apt-get install -y "${need[@]}" >/dev/null 2>&1 ||
        { "${sudo_cmd[@]}" apt-get update >/dev/null 2>&1 &&
          "${sudo_cmd[@]}" apt-get install -y "${need[@]}" >/dev/null 2>&1; }
}
if ! ensure_packages; then
    echo "tests/wine/run.sh: cannot install wine64, wixl, msitools, python3-pytest and locales" >&2
    echo "0 passed, 1 failed"
    exit 1
fi

echo "Wine suite: binaries from $BINDIR"
# Debian's pytest, with the interpreter it belongs to; Wine's diagnostics
# stay in the run's own log. Unbuffered, so that each test's result shows
# as it finishes also when the output goes to a pipe (the test command's tee).
cd "$here" || exit 2
exec env PYTHONUTF8=1 PYTHONDONTWRITEBYTECODE=1 PYTHONUNBUFFERED=1 /usr/bin/python3 -m pytest -c "$here/pytest.ini" --rootdir "$here" -v -rfEs --color=no \
    --bindir="$BINDIR" --msi="$MSI_GIVEN" "$@" "$here"
