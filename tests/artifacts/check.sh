#!/usr/bin/env bash
# Checks the Windows binaries as shipped: architecture, GUI subsystem (no
# console), manifest, exports of the DLL, and that only system DLLs are
# imported. Usage: check.sh <win64-bin-dir> <win32-bin-dir>
set -uo pipefail
w64=$1
w32=$2
passed=0
failed=0
skipped=0
ok() { passed=$((passed + 1)); echo "ok   $1"; }
bad() { failed=$((failed + 1)); echo "FAIL $1: $2"; }

system_dlls='^(KERNEL32|ADVAPI32|WINSPOOL\.DRV|SETUPAPI|CFGMGR32|MSI|msvcrt|USER32)(\.dll)?$'
win10='8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a'

check_image() {   # file arch(x64|x86) kind(exe|dll) win10(0|1)
    local f=$1 arch=$2 kind=$3 needs10=$4 name
    name=$(basename "$f")
    if [ ! -f "$f" ]; then
        skipped=$((skipped + 1))
        echo "skip $name ($arch): not built"
        return
    fi
    local dump fmt
    dump=$(x86_64-w64-mingw32-objdump -p "$f")
    fmt=$(grep -m1 'file format' <<<"$dump")
    if [ "$arch" = x64 ]; then
        [[ $fmt == *pei-x86-64* ]] && ok "$name is x64" || bad "$name" "expected x64, got $fmt"
    else
        [[ $fmt == *pei-i386* ]] && ok "$name is x86" || bad "$name" "expected x86, got $fmt"
    fi
    # A runtime error ends the process through our own runtime pieces: the
    # linker map beside the build must show none of the library's verbose
    # terminate handler, demangler, throw helpers or floating-point printf.
    local map pulled
    map=$(dirname "$f")/../map/${name%.*}.map
    if [ -f "$map" ]; then
        pulled=$(grep -oE '\((vterminate|cp-demangle|functexcept|new_op|[a-z0-9_-]*mingw_pformat)\.o\)' "$map" | sort -u | tr '\n' ' ')
        [ -z "$pulled" ] && ok "$name links our runtime error path" || bad "$name" "links the library's $pulled"
    fi
    local imports foreign
    imports=$(grep 'DLL Name:' <<<"$dump" | awk '{print $3}')
    foreign=$(grep -viE "$system_dlls" <<<"$imports" || true)
    [ -z "$foreign" ] && ok "$name imports only system DLLs" || bad "$name" "imports $(echo $foreign)"
    if [ "$kind" = exe ]; then
        grep -q 'Subsystem.*(Windows GUI)' <<<"$dump" && ok "$name has no console" ||
            bad "$name" "subsystem is $(grep Subsystem <<<"$dump")"
        local manifest
        manifest=$(strings -a "$f" | tr -d '\r')
        grep -q 'level="asInvoker"' <<<"$manifest" && ok "$name manifest asks asInvoker" ||
            bad "$name" "no asInvoker manifest"
        if [ "$needs10" = 1 ]; then
            local ids
            ids=$(grep -o 'supportedOS Id="{[^}]*}"' <<<"$manifest" | tr '\n' ' ')
            [ "$ids" = 'supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}" supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}" supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}" supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}" ' ] &&
                ok "$name manifest declares Windows 7, 8, 8.1 and 10" || bad "$name" "supportedOS entries: $ids"
        fi
    else
        local exports
        exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | grep -E '^\s+\[ *[0-9]+\]' | sed -E 's/^\s+\[ *[0-9]+\] //' | sort | tr '\n' ' ')
        [ "$exports" = "CheckPD _IsInstalledVelmoreTLX@0 _LookupQueueDriverName@4 _QueryConectionInfo@4 " ] &&
            ok "$name exports exactly the four functions" || bad "$name" "exports: $exports"
    fi
}

for p in queuepurge:1 drvstage:1 sentrypurge:0 retailsweep:0 guidepath:0 prefsweep:0; do
    check_image "$w64/${p%%:*}.exe" x64 exe "${p#*:}"
done
for p in queuerefresh treesweep; do
    check_image "$w32/$p.exe" x86 exe 0
done
check_image "$w32/lookupqueue.dll" x86 dll 0
check_image "$w64/lookupqueue.dll" x64 dll 0

echo "artifacts: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
