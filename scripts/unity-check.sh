#!/usr/bin/env bash
# Checks that the native tree's unity sources (CA_UNITY_BUILD: the test
# suites, the JSON areas of the simulated machine) bind every name as their
# files do each on its own. In one unity source the files' file-local names
# meet: two of one signature stop the build, but two of different
# signatures are overloads, and a call could quietly reach the other file's
# helper; a file's `using namespace` or macro reaches the files after it.
#
#   scripts/unity-check.sh
#
# Compiles the objects of the native tree twice in a temporary folder,
# unoptimised, once as unity sources and once file by file, each function in
# a section of its own, and compares, function by function, its machine
# code and the functions and data it refers to (its relocations). Prints
# what differs and ends with "N passed, N failed" (one check per unity
# source). Not part of the test command (it costs two compilations of the
# native tree, about three minutes of two cores).
set -uo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$repo/tests/artifacts/tally.sh"
bash "$repo/scripts/deps.sh" test || exit 1

work=$(mktemp -d /tmp/ca-unity.XXXXXX)
[ "${CA_UNITY_KEEP:-0}" = 1 ] && echo "work folder kept: $work" >&2 || trap 'rm -rf "$work"' EXIT
jobs=${CA_JOBS:-$(nproc)}
for mode in ON OFF; do
    # Unoptimised: nothing inlined, every call stays a call to its symbol.
    if ! cmake -S "$repo" -B "$work/$mode" -G Ninja -DCA_TARGET=native -DCMAKE_BUILD_TYPE= \
            -DCMAKE_C_FLAGS="-O0 -ffunction-sections -fdata-sections" \
            -DCMAKE_CXX_FLAGS="-O0 -ffunction-sections -fdata-sections" \
            -DCA_UNITY_BUILD=$mode -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$work/$mode.log" 2>&1; then
        tail -n 20 "$work/$mode.log"
        bad "configure" "cmake failed with CA_UNITY_BUILD=$mode"
        finish unity-check
    fi
    # Objects only: what is compared is in them.
    mapfile -t objects < <(sed -nE 's/^ *"command": ".* -o ([^ ]+\.o) .*/\1/p' "$work/$mode/compile_commands.json")
    if [ ${#objects[@]} -eq 0 ] || ! ninja -C "$work/$mode" -j"$jobs" "${objects[@]}" >>"$work/$mode.log" 2>&1; then
        grep -E 'error|FAILED' "$work/$mode.log" | head -n 20
        bad "compile" "the objects did not compile with CA_UNITY_BUILD=$mode"
        finish unity-check
    fi
done

# Every function of an object, one line each: "<function> <code> <symbol>
# <symbol> ...": its machine code (the bytes of its section .text.<function>,
# relocated fields still zero) and the symbols its relocations name. A
# file-local function or datum is named through its own section
# (.text.<name>, .rodata.<name>).
references() {
    { objdump -s -w "$1"; echo "@@relocations"; objdump -rw "$1"; } | awk '
        /^@@relocations$/ { part = 2; fn = ""; next }
        part != 2 && /^Contents of section / {
            s = $4; sub(/:$/, "", s)
            fn = s ~ /^\.text\./ ? substr(s, 7) : ""
            if (fn != "") code[fn] = code[fn] ""
            next
        }
        part != 2 && fn != "" && /^ [0-9a-f]+ / {
            for (i = 2; i <= 5 && $i ~ /^[0-9a-f]+$/; i++) code[fn] = code[fn] $i
            next
        }
        part == 2 && /^RELOCATION RECORDS FOR \[/ {
            s = $4; sub(/^\[/, "", s); sub(/\]:$/, "", s)
            fn = s ~ /^\.text\./ ? substr(s, 7) : ""
            next
        }
        part == 2 && fn != "" && /^[0-9a-f]+ +R_/ {
            s = $3; sub(/[-+]0x[0-9a-f]+$/, "", s)
            if (s ~ /^\./) { if (!match(s, /\._Z/)) next; s = substr(s, RSTART + 1) }
            refs[fn] = refs[fn] " " s
        }
        END { for (f in code) print f " =" code[f] refs[f] }' |
        # A unity source has one static initialiser for all its files.
        grep -vE '^(_GLOBAL__sub_I_[^ ]*|_Z41__static_initialization_and_destruction_0ii) ' | sort
}

# The object of each source in the file-by-file tree.
declare -A object_of
while IFS=$'\t' read -r file output; do
    object_of[$file]=$output
done < <(awk '/"command":/ { o = $0; sub(/.* -o /, "", o); sub(/ .*/, "", o) }
                /"file":/ { f = $0; sub(/^ *"file": "/, "", f); sub(/"$/, "", f); print f "\t" o }' "$work/OFF/compile_commands.json")

units=0
while IFS= read -r unity_object; do
    unity_source=$work/ON/${unity_object%.o}
    [ -f "$unity_source" ] || continue
    units=$((units + 1))
    references "$work/ON/$unity_object" >"$work/unity.refs"
    if [ ! -s "$work/unity.refs" ]; then
        bad "$unity_object" "objdump found no function in it"
        continue
    fi
    diffs=()
    while IFS= read -r src; do
        obj=${object_of[$src]:-}
        if [ -z "$obj" ]; then
            diffs+=("${src#"$repo/"}: no object in the file-by-file tree")
            continue
        fi
        references "$work/OFF/$obj" >"$work/alone.refs"
        # Each function the file defines refers to the same symbols in the
        # unity source: "<function>: <symbol> alone / <symbol> in the unity source".
        while IFS= read -r line; do
            diffs+=("${src#"$repo/"}: $line")
        done < <(awk '
            FILENAME == ARGV[1] { u[$1] = $0; next }
            {
                if (!($1 in u)) { print $1 ": not in the unity source"; next }
                if (u[$1] == $0) next
                n = split(u[$1], w, " ")
                out = w[2] == $2 ? "" : " its code differs;"
                delete a; delete b
                for (i = 3; i <= NF; i++) a[$i] = 1
                for (i = 3; i <= n; i++) b[w[i]] = 1
                for (k in a) if (!(k in b)) out = out " " k " alone;"
                for (k in b) if (!(k in a)) out = out " " k " in the unity source;"
                print $1 ":" (out == "" ? " names the same symbols in another order" : out)
            }' "$work/unity.refs" "$work/alone.refs" | c++filt)
    done < <(sed -nE 's/^#include "(.*)"$/\1/p' "$unity_source")
    if [ ${#diffs[@]} -eq 0 ]; then
        ok "${unity_object}: every function binds as in its own file"
    else
        printf '  %s\n' "${diffs[@]}"
        bad "$unity_object" "${#diffs[@]} functions bind otherwise in the unity source"
    fi
done < <(sed -nE 's/^ *"command": ".* -o ([^ ]+\/Unity\/unity_[^ ]*\.o) .*/\1/p' "$work/ON/compile_commands.json")
[ "$units" -gt 0 ] || bad "unity sources" "the tree has none (CA_UNITY_BUILD=ON)"
finish unity-check
