#!/usr/bin/env bash
# Checks the built package: its product version, manufacturer and name
# against CMakeLists.txt, each deliverable it carries byte for byte against
# the folder it was built from, and when it runs each of its custom actions: the
# conditions of its InstallExecuteSequence, read with msiinfo, are evaluated
# for every kind of run the package meets, and each action must run in
# exactly the runs of the table below. Six of the eight programs run as
# LocalSystem, and a standard user can start a repair of the per-machine
# product at any time: a repair starts none of them.
# Usage: package.sh <package.msi> [<folder of the deliverables it carries>]
# (the folder defaults to the package's own, as scripts/build.sh leaves dist/)
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
msi=${1:-}
bindir=${2:-$(dirname "${msi:-.}")}
. "$here/tally.sh"

# The properties the installer has set in each kind of run (name=value,
# blank-separated; a property not named is not set).
#  run             | properties
RUN_ROWS=(
  "install         | PDACCEPTED=1"
  "install-refused | PDACCEPTED=0"
  "upgrade         | PDACCEPTED=0 UPGRADEFOUND={OLD}"
  "old-removal     | Installed=1 REMOVE=ALL UPGRADINGPRODUCTCODE={NEW}"
  "removal         | Installed=1 REMOVE=ALL"
  "repair          | Installed=1 REINSTALL=ALL REINSTALLMODE=omus"
  "repair-forced   | Installed=1 REINSTALL=ALL REINSTALLMODE=amus UPGRADEFOUND={X} NEWERFOUND={X}"
)
# The runs each custom action of the package runs in. old-removal is the
# removal of the older product that RemoveExistingProducts runs inside an
# upgrade: the queues, driver and settings stay for the new version. In an
# install-refused run BlockConflictingDriver ends the run before the
# actions after it are reached; the table says what their conditions allow.
# repair-forced is a repair by a user who also passes the two properties
# the package lets a user set (SecureCustomProperties).
#  action                 | runs in
ACTION_ROWS=(
  "BlockNewerVersion      | "
  "CheckPD                | install install-refused upgrade"
  "BlockConflictingDriver | install-refused"
  "DrvStage               | install install-refused upgrade"
  "QueueRefresh           | upgrade"
  "GuidePath              | install install-refused upgrade"
  "QueuePurge             | removal"
  "SentryPurge            | removal"
  "RetailSweep            | removal"
  "TreeSweep              | removal"
  "PrefSweep              | removal"
)

# Windows Installer conditions, as far as the package uses them: property
# names, "strings", integers, NOT, AND, OR, parentheses, = <> ~= ~<>
# (~ folds case). A property stands for true when it has a value. Prints
# 1 or 0, or "?<what>" for anything it cannot read.
msi_condition() {   # condition properties
    awk -v cond="$1" -v props="$2" '
        function tok(   c, s) {
            while (substr(cond, p, 1) == " ") p++
            c = substr(cond, p, 1)
            if (c == "") return ""
            if (c == "\"") { s = index(substr(cond, p + 1), "\""); if (!s) bad = "open quote"
                             t = substr(cond, p, s + 1); p += s + 1; return t }
            if (substr(cond, p, 3) == "~<>") { p += 3; return "~<>" }
            if (substr(cond, p, 2) == "~=" || substr(cond, p, 2) == "<>") { t = substr(cond, p, 2); p += 2; return t }
            if (c == "=" || c == "(" || c == ")") { p++; return c }
            if (match(substr(cond, p), /^[A-Za-z_][A-Za-z0-9_.]*|^[0-9]+/)) { t = substr(cond, p, RLENGTH); p += RLENGTH; return t }
            bad = "character " c; p++; return c
        }
        function next_tok() { cur = tok() }
        function value(t) {
            if (t ~ /^"/) return substr(t, 2, length(t) - 2)
            if (t ~ /^[0-9]+$/) return t
            if (t == "" || t == "(" || t == ")" || t == "AND" || t == "OR" || t == "NOT") { bad = "operand " t; return "" }
            return (t in prop) ? prop[t] : ""
        }
        function factor(   a, b, op) {
            if (cur == "NOT") { next_tok(); return !factor() }
            if (cur == "(") { next_tok(); a = expr(); if (cur != ")") bad = "missing )"; next_tok(); return a }
            a = value(cur); next_tok()
            if (cur == "=" || cur == "<>" || cur == "~=" || cur == "~<>") {
                op = cur; next_tok(); b = value(cur); next_tok()
                if (op ~ /^~/) { a = toupper(a); b = toupper(b) }
                return (op ~ /=$/) ? (a == b) : (a != b)
            }
            return a != ""
        }
        function term(   v) { v = factor(); while (cur == "AND") { next_tok(); v = factor() && v }; return v }
        function expr(   v) { v = term(); while (cur == "OR") { next_tok(); v = term() || v }; return v }
        BEGIN {
            n = split(props, kv, " ")
            for (i = 1; i <= n; i++) { eq = index(kv[i], "="); prop[substr(kv[i], 1, eq - 1)] = substr(kv[i], eq + 1) }
            if (cond == "") { print 1; exit }
            p = 1; next_tok(); v = expr()
            if (cur != "") bad = "text after the end: " cur
            print (bad != "") ? "?" bad : v
        }'
}

trim() { sed -E 's/^ +| +$//g' <<<"$1"; }

# The evaluator itself, on conditions of the same shapes.
#  condition                                          | properties            | want
EVAL_ROWS=(
  'NOT Installed                                      |                       | 1'
  'NOT Installed                                      | Installed=1           | 0'
  'REMOVE ~= "ALL" AND NOT UPGRADINGPRODUCTCODE       | REMOVE=all            | 1'
  'REMOVE ~= "ALL" AND NOT UPGRADINGPRODUCTCODE       | REMOVE=ALL UPGRADINGPRODUCTCODE=x | 0'
  'REMOVE = "ALL"                                     | REMOVE=all            | 0'
  'A OR B AND NOT C                                   | B=1 C=1               | 0'
  'A OR (B AND NOT C)                                 | A=1 C=1               | 1'
  'X <> "0"                                           |                       | 1'
  'PDACCEPTED = "0" AND Installed                     | PDACCEPTED=0          | 0'
  'A AND                                              | A=1                   | ?operand '
)
for row in "${EVAL_ROWS[@]}"; do
    IFS='|' read -r cond props want <<<"$row"
    cond=$(trim "$cond"); props=$(trim "$props"); want=$(sed -E 's/^ +//' <<<"$want")
    got=$(msi_condition "$cond" "$props")
    [ "$got" = "$want" ] && ok "condition evaluator: $cond with {$props}" ||
        bad "condition evaluator" "$cond with {$props}: got '$got', expected '$want'"
done

if [ -z "$msi" ] || [ ! -f "$msi" ]; then
    bad "package" "no package to check: '$msi'"
    finish package
fi
sequence=$(msiinfo export "$msi" InstallExecuteSequence | tr -d '\r' | tail -n +4)
actions=$(msiinfo export "$msi" CustomAction | tr -d '\r' | tail -n +4 | cut -f1 | sort)
if [ -z "$sequence" ] || [ -z "$actions" ]; then
    bad "package" "msiinfo read no InstallExecuteSequence or CustomAction rows from $msi"
    finish package
fi

# Who and what the package says it is: the release facts of CMakeLists.txt.
properties=$(msiinfo export "$msi" Property | tr -d '\r' | tail -n +4)
for fact in "ProductVersion version" "Manufacturer company" "ProductName product"; do
    read -r property name <<<"$fact"
    want=$(bash "$repo/scripts/project-info.sh" "$name")
    got=$(awk -F'\t' -v p="$property" '$1 == p { print $2 }' <<<"$properties")
    [ -n "$want" ] && [ "$got" = "$want" ] && ok "package $property is '$want'" ||
        bad "package $property" "got '$got', expected '$want' (CMakeLists.txt)"
done

# Every deliverable of the table, in the Binary row that driver.wxs names
# for its file, is the file of that name in the folder, byte for byte.
source "$repo/scripts/deliverables.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for row in "${DELIVERABLE_ROWS[@]}"; do
    read -r _ file _ <<<"$row"
    id=$(sed -n "s|.*<Binary Id=\"\([A-Za-z0-9_]*\)\" SourceFile=\"\$(var.BinDir[0-9]*)/$file\"/>.*|\1|p" "$repo/package/driver.wxs")
    if [ -z "$id" ]; then
        bad "package carries $file" "driver.wxs has no Binary row for it"
    elif ! msiinfo extract "$msi" "Binary.$id" > "$work/$file" 2>/dev/null || [ ! -s "$work/$file" ]; then
        bad "package carries $file" "no stream Binary.$id in $msi"
    elif [ ! -f "$bindir/$file" ]; then
        bad "package carries $file" "no $bindir/$file to compare with"
    elif cmp -s "$work/$file" "$bindir/$file"; then
        ok "package carries $file as $bindir holds it (Binary.$id)"
    else
        bad "package carries $file" "Binary.$id differs from $bindir/$file"
    fi
done

# Every custom action of the package has its row above, and every row is an
# action of the package.
listed=$(for row in "${ACTION_ROWS[@]}"; do trim "${row%%|*}"; done | sort)
[ "$listed" = "$actions" ] && ok "the table names the package's $(wc -l <<<"$actions") custom actions" ||
    bad "package" "custom actions $(echo $actions) / table rows $(echo $listed)"

for row in "${ACTION_ROWS[@]}"; do
    action=$(trim "${row%%|*}"); want=$(trim "${row#*|}")
    if ! cond_line=$(grep -m1 -P "^\Q$action\E\t" <<<"$sequence"); then
        bad "$action" "not in InstallExecuteSequence"
        continue
    fi
    cond=$(cut -f2 <<<"$cond_line")
    runs=""
    for run_row in "${RUN_ROWS[@]}"; do
        run=$(trim "${run_row%%|*}"); props=$(trim "${run_row#*|}")
        got=$(msi_condition "$cond" "$props")
        case $got in
            1) runs="$runs $run" ;;
            0) ;;
            *) bad "$action" "cannot read its condition '$cond': ${got#\?}"; continue 2 ;;
        esac
    done
    runs=$(trim "$runs")
    [ "$runs" = "$want" ] && ok "$action runs in: ${want:-no run of its own (an error action)}" ||
        bad "$action" "condition '$cond' runs it in '$runs', expected '$want'"
done

finish package
