#!/bin/bash
# Prints the benchmark's three tables: (a) the published-INF search and
# (b) the spooler wait, on the simulated machine and under Wine, and (c) the
# deliverables' sizes. Builds what it runs (native, win64 and win32 presets).
# Figures only: it is no part of the test command, and a missed goal is
# printed as MISSED, not turned into a failing exit code.
#
#   bash bench/run.sh            all three tables
#   CA_BENCH_WINE=0 bash bench/run.sh    without the Wine run
set -u
cd "$(dirname "$0")/.."
ROOT=$PWD
. scripts/preset.sh

build() {   # build <preset> [target...]
    local preset=$1; shift
    configure_preset "$preset" >/dev/null || return 1
    if [ $# -gt 0 ]; then
        cmake --build "build/$preset" -j2 --target "$@" >/dev/null || return 1
    else
        cmake --build "build/$preset" -j2 >/dev/null || return 1
    fi
}

echo "== simulated machine"
if build native ca_bench; then
    build/native/bench/ca_bench
else
    echo "native bench: build failed"
fi

build win64 || echo "win64: build failed"
build win32 || echo "win32: build failed"

if [ "${CA_BENCH_WINE:-1}" != 0 ] && [ -x /usr/lib/wine/wine64 ] && [ -f build/win64/bench/ca_bench.exe ]; then
    echo "== Wine"
    WORK=$(mktemp -d /tmp/ca-bench.XXXXXX)
    export WINEPREFIX=$WORK/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    WINE=/usr/lib/wine/wine64
    WINESERVER=/usr/lib/wine/wineserver
    mkdir -p "$WINEPREFIX"
    # Booted without a persistent server (one services.exe per prefix), then
    # kept running so that each program start is cheap.
    if timeout 300 "$WINE" wineboot --init >"$WORK/wineboot.log" 2>&1; then
        timeout 30 "$WINESERVER" -w >/dev/null 2>&1
        (timeout 900 "$WINESERVER" -p >/dev/null 2>&1 &)
        cp build/win64/bench/ca_bench.exe "$WINEPREFIX/drive_c/ca_bench.exe"
        timeout 600 "$WINE" 'C:\ca_bench.exe' 2>/dev/null | tr -d '\r'
    else
        echo "Wine: the prefix could not be made (see $WORK/wineboot.log)"
    fi
    timeout 30 "$WINESERVER" -k >/dev/null 2>&1
    timeout 30 "$WINESERVER" -w >/dev/null 2>&1
    rm -rf "$WORK"
fi

echo "== sizes"
python3 "$ROOT/bench/sizes.py" build/win64 build/win32
exit 0
