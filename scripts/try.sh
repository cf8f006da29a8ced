#!/usr/bin/env bash
# Tries a program on a described machine without Windows, or compares two
# machine files: build/native/bin/simtry with the same arguments, once the
# native tree holds simtry and the programs it runs (built here when they
# are missing or out of date; a first run installs what the native tree
# needs and configures it).
#   scripts/try.sh run [--keep <file>] [--trace] <machine.json> <tool> [args...]
#   scripts/try.sh diff [--areas <area>,...] <a.json> <b.json>
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! (
    cd "$top"
    . scripts/preset.sh
    if [ ! -f build/native/build.ninja ]; then
        echo "try.sh: first run: configuring and building build/native (a few minutes)" >&3
        bash scripts/deps.sh native && configure_preset native
    fi
    cmake --build build/native --target simtry
) 3>&2 >"$log" 2>&1; then
    tail -30 "$log" >&2
    echo "try.sh: building simtry failed" >&2
    # run's own failures stand apart from every exit code a tool gives.
    [ "${1:-}" = run ] && exit 125
    exit 2
fi
rm -f "$log"
trap - EXIT
exec "$top/build/native/bin/simtry" "$@"
