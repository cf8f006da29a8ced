#!/usr/bin/env bash
# Captures how Wine converts code pages 1252 and 932 (its copies of
# Windows' own tables, best fit included) as the simulated machine's data:
#
#   bash tests/wine/tools/capture-codepages.sh [out-folder]
#
# writes <out-folder>/cp1252.inc and cp932.inc (default: sim/data, where
# sim/src/codepage.cpp includes them). cptable.exe runs once as a user of
# each code page (the process's ANSI code page follows the Linux locale:
# en_US gives 1252, ja_JP 932) in a fresh prefix of its own. It checks the
# rules the machine relies on against every answer, and stops with
# "cptable: ..." where Wine answers otherwise.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(cd "$here/../../.." && pwd)
[ $# -le 1 ] || { echo "usage: tests/wine/tools/capture-codepages.sh [out-folder]" >&2; exit 2; }
OUTDIR=${1:-$REPO/sim/data}
mkdir -p "$OUTDIR"
OUT=$(cd "$OUTDIR" && pwd)

WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
WORK=$(mktemp -d /tmp/ca-codepages.XXXXXX)
export WINEPREFIX=$WORK/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    timeout 30 "$WINESERVER" -k >/dev/null 2>&1 || true
    timeout 30 "$WINESERVER" -w >/dev/null 2>&1 || true
    rm -rf "$WORK"
}
trap cleanup EXIT

x86_64-w64-mingw32-gcc -O2 -s -Wall -Wextra -o "$WORK/cptable.exe" "$here/cptable.c"
mkdir -p "$WINEPREFIX"
timeout 120 "$WINE" wineboot --init >/dev/null 2>>"$WORK/wine.log"
timeout 30 "$WINESERVER" -k >/dev/null 2>&1 || true
timeout 60 "$WINESERVER" -w
timeout 30 "$WINESERVER" -p

capture() {   # locale code-page
    env LC_ALL="$1" timeout 120 "$WINE" "$WORK/cptable.exe" "Z:${WORK//\//\\}\\cp$2.inc" 2>>"$WORK/wine.log" || {
        cat "$WORK/wine.log" >&2
        exit 1
    }
    grep -q "^// Code page $2 " "$WORK/cp$2.inc" || { echo "locale $1 did not give code page $2" >&2; exit 1; }
    cp "$WORK/cp$2.inc" "$OUT/cp$2.inc"
    echo "captured $OUT/cp$2.inc ($(wc -c <"$OUT/cp$2.inc") bytes)"
}
capture en_US.UTF-8 1252
capture ja_JP.UTF-8 932
