#!/usr/bin/env bash
# End-to-end runs of the custom actions on Wine's Win32.
#
#   bash tests/wine/run.sh <dir-of-binaries> [<package.msi> | ""]
#
# The folder holds the nine deliverables each in the architecture it ships
# in, as scripts/build.sh leaves them in dist/: the six x64 programs, and
# queuerefresh, treesweep and lookupqueue.dll as x86, which run under WOW64
# (32-bit Wine) in the same 64-bit prefix. Without a package path the suite
# builds the shipping package itself with package/build.sh once all nine
# exist. Whether 32-bit code runs is probed once (again after a time-out):
# where wine32:i386 is installed it must, and a failing probe fails the
# set-up and every case that needs an x86 deliverable; only a machine
# without wine32 reports those cases as skipped, with the reason.
#
# One fresh prefix (Windows 10 reported) and one wineserver per run, with
# exactly one service manager serving the prefix (checked before the first
# case and after every case); every Wine call is bounded by a time-out and
# the server is always shut down.
# Prints one line per case and ends with "N passed, N failed" (", N skipped"
# while some program is not built yet, or without wine32); exits non-zero
# when a case failed or was skipped, or when no case ran.
# Every program run is made again on the simulated machine from a capture
# of the prefix and the end states compared (lib.sh, run_product); its
# programs come from build/native/bin, or the folder CA_SIM_BIN names.
# CA_WINE_KEEP=1 keeps the work folder (prefix, logs) for a look afterwards;
# CA_WINE_ONLY=<glob> runs only the cases whose id matches (one that
# matches none fails the run).
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(cd "$here/../.." && pwd)

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: tests/wine/run.sh <dir-of-binaries> [<package.msi> or empty]" >&2
    exit 2
fi
BINDIR=$(cd "$1" 2>/dev/null && pwd) || { echo "tests/wine/run.sh: no folder $1" >&2; exit 2; }
MSI_GIVEN=${2:-}

# ---- tools on the Linux side ----------------------------------------------

ensure_packages() {
    local need=()
    [ -x /usr/lib/wine/wine64 ] || need+=(wine64)
    command -v wixl >/dev/null || need+=(wixl)
    command -v msibuild >/dev/null || need+=(msitools)
    command -v x86_64-w64-mingw32-gcc >/dev/null || need+=(gcc-mingw-w64-x86-64)
    command -v i686-w64-mingw32-gcc >/dev/null || need+=(gcc-mingw-w64-i686)
    # The sources localedef compiles the suite's locales from (lib.sh, ensure_locale).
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
    echo "tests/wine/run.sh: cannot install wine64, wixl, msitools and locales" >&2
    echo "0 passed, 1 failed"
    exit 1
fi

WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
WORK=$(mktemp -d /tmp/ca-wine.XXXXXX)
export WINEPREFIX=$WORK/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
DRIVE_C=$WINEPREFIX/drive_c
TOOLS=$WORK/tools

shutdown_wine() {
    timeout 30 "$WINESERVER" -k >/dev/null 2>&1
    timeout 30 "$WINESERVER" -w >/dev/null 2>&1
    if [ "${CA_WINE_KEEP:-0}" = 1 ]; then
        echo "work folder kept: $WORK" >&2
    else
        rm -rf "$WORK"
    fi
}
trap shutdown_wine EXIT
trap 'exit 130' INT TERM

# shellcheck source=lib.sh
. "$here/lib.sh"

# ---- our Windows-side helpers ----------------------------------------------

build_helpers() {
    local cc="x86_64-w64-mingw32-gcc -O2 -s -Wall -Wextra" cc32="i686-w64-mingw32-gcc -O2 -s -Wall -Wextra"
    local src=$here/tools
    mkdir -p "$TOOLS"
    $cc -municode -o "$TOOLS/calaunch.exe" "$src/calaunch.c" &&
    $cc -o "$TOOLS/winetool.exe" "$src/winetool.c" -lwinspool -lsetupapi -lcfgmgr32 -ladvapi32 &&
    # With its symbols: a crash of the capture then shows where.
    x86_64-w64-mingw32-gcc -O2 -g -Wall -Wextra -o "$TOOLS/capture.exe" "$src/capture.c" -lwinspool -lsetupapi -lcfgmgr32 -ladvapi32 &&
    $cc -municode -mwindows -o "$TOOLS/pnputil.exe" "$src/pnputil_standin.c" &&
    $cc -municode -mwindows -DCA_STANDIN_LOG_VAR=L\"CA_PLANTED_LOG\" -o "$TOOLS/planted.exe" "$src/pnputil_standin.c" &&
    $cc -shared -o "$TOOLS/printui.dll" "$src/printui_standin.c" -Wl,--kill-at &&
    $cc -shared -o "$TOOLS/kmonstub.dll" "$src/monitor_standin.c" -Wl,--kill-at &&
    $cc -o "$TOOLS/cptable.exe" "$src/cptable.c" &&
    # What a 32-bit program reaches: the probe, and printui.dll in SysWOW64.
    $cc32 -o "$TOOLS/probe32.exe" "$src/probe32.c" &&
    $cc32 -shared -DCA_PRINTUI_LOG_VAR=L\"CA_PRINTUI32_LOG\" -o "$TOOLS/printui32.dll" "$src/printui_standin.c" -Wl,--kill-at
}

# The prefix is booted under a server of its own, which then goes: booting
# under an already persistent server leaves a second services.exe behind,
# and the two managers answer service queries in turn (a Spooler seen
# RUNNING, START_PENDING and STOPPED by turns, every restart slow).
make_prefix() {
    mkdir -p "$WINEPREFIX"
    # The prefix's own locale, and every program's unless a case says otherwise.
    ensure_locale en_US.UTF-8 || { cat "$WORK/locales.log"; return 1; }
    # Output to a file: the background services started here inherit it.
    env LOCPATH="$LOCALES" LC_ALL=en_US.UTF-8 timeout 300 "$WINE" wineboot --init >"$WORK/wineboot.log" 2>&1 || return 1
    env LOCPATH="$LOCALES" LC_ALL=en_US.UTF-8 timeout 60 "$WINE" winecfg /v win10 >>"$WORK/wineboot.log" 2>&1 || return 1
    restart_server || return 1
    mkdir -p "$DRIVE_C/ca/bin" "$DRIVE_C/ca/tools" "$DRIVE_C/ca/run" "$DRIVE_C/ca/logs"
    cp "$TOOLS/calaunch.exe" "$TOOLS/winetool.exe" "$TOOLS/capture.exe" "$TOOLS/cptable.exe" "$DRIVE_C/ca/tools/"
    # Stand-ins for what Wine lacks.
    cp "$TOOLS/pnputil.exe" "$DRIVE_C/windows/system32/pnputil.exe"
    cp "$TOOLS/printui.dll" "$DRIVE_C/windows/system32/printui.dll"
    cp "$TOOLS/printui32.dll" "$DRIVE_C/windows/syswow64/printui.dll"
    cp "$TOOLS/probe32.exe" "$DRIVE_C/ca/tools/"
    # Start the Spooler once, so that its first start (the slowest) does not
    # fall into a program's three-second wait.
    env LOCPATH="$LOCALES" LC_ALL=en_US.UTF-8 timeout 60 "$WINE" 'C:\ca\tools\winetool.exe' service-start Spooler >>"$WORK/wineboot.log" 2>&1
    local f
    for f in "$BINDIR"/*.exe "$BINDIR"/*.dll; do
        [ -f "$f" ] && cp "$f" "$DRIVE_C/ca/bin/"
    done
    return 0
}

# Ends the server (and with it every Wine process of the prefix), waits until
# it is gone, and starts one persistent server; the prefix's services then
# come up once, with the first program.
restart_server() {
    timeout 30 "$WINESERVER" -k >/dev/null 2>&1
    timeout 60 "$WINESERVER" -w >/dev/null 2>&1 || return 1
    timeout 30 "$WINESERVER" -p
}

echo "Wine suite: binaries from $BINDIR"
# The deliverables as they ship: an x64 build of an x86 deliverable (or the
# other way round) would make the cases' expectations wrong.
for f in "$BINDIR"/*.exe "$BINDIR"/*.dll; do
    [ -f "$f" ] || continue
    name=$(basename "$f")
    want=$(shipping_arch "$name")
    [ -n "$want" ] || continue
    got=$(pe_arch "$f")
    if [ "$got" != "$want" ]; then
        echo "FAIL  setup                        $name is $got, it ships as $want (run the suite on dist/ from scripts/build.sh)"
        echo "0 passed, 1 failed"
        exit 1
    fi
done

# The second machine: every run of a program is made again by its native
# build on the simulated machine (lib.sh, sim_compare).
missing_native=()
for f in "$BINDIR"/*.exe; do
    [ -f "$f" ] || continue
    name=$(basename "$f" .exe)
    [ -n "$(shipping_arch "$name.exe")" ] || continue
    [ -x "$SIM_BIN/$name" ] || missing_native+=("$name")
done
[ -x "$SIM_BIN/simtry" ] || missing_native+=(simtry)
[ -n "$SIM_PYTHON" ] || missing_native+=(python3)
if [ ${#missing_native[@]} -gt 0 ]; then
    echo "FAIL  setup                        the second machine lacks ${missing_native[*]} (in $SIM_BIN: cmake --preset native && cmake --build build/native, or set CA_SIM_BIN)"
    echo "0 passed, 1 failed"
    exit 1
fi

if ! build_helpers >"$WORK/helpers.log" 2>&1; then
    cat "$WORK/helpers.log" >&2
    echo "FAIL  setup                        cannot build the helpers"
    echo "0 passed, 1 failed"
    exit 1
fi
if ! make_prefix; then
    tail -n 20 "$WORK/wineboot.log" >&2
    echo "FAIL  setup                        cannot make the Wine prefix"
    echo "0 passed, 1 failed"
    exit 1
fi

# Tell the stand-ins where to write.
export CA_PNPUTIL_LOG='C:\ca\logs\pnputil.log'
export CA_PRINTUI_LOG='C:\ca\logs\printui.log'
export CA_PRINTUI32_LOG='C:\ca\logs\printui32.log'
export CA_PLANTED_LOG='C:\ca\logs\planted.log'
# A folder in front of every program's PATH, as a folder on the system PATH
# that standard users can write to is; empty but while a case plants
# look-alikes there (plant_lookalikes onpath).
export WINEPATH='C:\ca\onpath'
# The user locale of every program unless a case says otherwise (0x0409);
# see wine_call.
CA_LOCALE=en_US.UTF-8

if ! expect_one_service_manager; then
    echo "FAIL  setup                        ${SERVICE_MANAGERS_SEEN}"
    echo "0 passed, 1 failed"
    exit 1
fi

version_line=$(wt version)
if [ "$version_line" != "seen=6.2 win10=0" ]; then
    # winetool declares no Windows 10 support: on a Windows 10 prefix it sees 6.2.
    echo "FAIL  setup                        prefix does not report Windows 10 as expected (winetool: $version_line)"
    echo "0 passed, 1 failed"
    exit 1
fi

# Can this machine run 32-bit code? Without wine32 every case that needs an
# x86 deliverable is skipped with the reason; with it, a probe that fails is
# a broken set-up.
probe_x86
if [ "$X86_BROKEN" = 1 ]; then
    printf 'FAIL  %-28s %s\n' setup "wine32:i386 is installed, but 32-bit programs do not run: $X86_SKIP"
    FAILED=$((FAILED + 1))
elif [ -n "$X86_SKIP" ]; then
    echo "x86 deliverables: cases skipped, $X86_SKIP"
fi

for f in "$here"/cases/*.sh; do
    # shellcheck source=/dev/null
    . "$f"
done

run_all_cases

if [ -s "$WORK/wt-notes.txt" ]; then mapfile -t -O "${#NOTES[@]}" NOTES <"$WORK/wt-notes.txt"; fi
if [ ${#NOTES[@]} -gt 0 ]; then
    echo "Wine limits met in this run:"
    printf '  - %s\n' "${NOTES[@]}"
fi
if [ "$SKIPPED" -gt 0 ]; then
    echo "$PASSED passed, $FAILED failed, $SKIPPED skipped"
else
    echo "$PASSED passed, $FAILED failed"
fi
# A skipped case proved nothing.
[ "$FAILED" -eq 0 ] && [ "$SKIPPED" -eq 0 ] && [ "$PASSED" -gt 0 ]
