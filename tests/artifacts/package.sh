#!/usr/bin/env bash
# Checks the built package: its product version, manufacturer and name
# against CMakeLists.txt, each deliverable it carries byte for byte against
# the folder it was built from, and when it runs each of its custom
# actions: the conditions of its InstallExecuteSequence, read with msiinfo,
# are evaluated for every kind of run the package meets, in sequence order
# up to the error action that ends a refused run, and each action must run
# in exactly the runs that the table of package/README.md gives it, with
# the CustomAction type the table gives. Six of the eight programs run as
# LocalSystem, and a standard user can start a repair of the per-machine
# product at any time: a repair starts none of them. Each rollback action
# comes right before the action it undoes, after InstallFiles, and only in
# runs where that action runs.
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
  "downgrade       | NEWERFOUND={NEWER}"
  "upgrade         | PDACCEPTED=0 UPGRADEFOUND={OLD}"
  "removal         | Installed=1 REMOVE=ALL"
  "old-removal     | Installed=1 REMOVE=ALL UPGRADINGPRODUCTCODE={NEW}"
  "repair          | Installed=1 REINSTALL=ALL REINSTALLMODE=omus"
  "repair-forced   | Installed=1 REINSTALL=ALL REINSTALLMODE=amus UPGRADEFOUND={X} NEWERFOUND={X}"
)
# install-refused is a fresh install on a machine where CheckPD finds a
# driver of the family; downgrade is an install of this package where a
# newer version of the product is installed (FindRelatedProducts sets
# NEWERFOUND, before CheckPD). old-removal is the removal of the older
# product that RemoveExistingProducts runs inside an upgrade: the queues,
# driver and settings stay for the new version. repair-forced is a repair
# by a user who also passes the two properties the package lets a user set
# (SecureCustomProperties); it must run what a repair runs.
#
# Which action runs in which run is the table of package/README.md (the
# page for installer engineers), read from there: one row per custom
# action, its CustomAction type, and "yes" or "-" under each run of
# RUN_ROWS but repair-forced. A run ends at the first error action (type
# 19) whose condition holds: the actions after it are not reached, and the
# table says "-" for them. For a rollback action (type with 256), "yes"
# means that the run writes it into its rollback script.
PAGE=$repo/package/README.md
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

# The page's table: its header names the runs, each row an action.
runs_header=$(grep -m1 -E '^\| action \| type \| ' "$PAGE" 2>/dev/null)
if [ -z "$runs_header" ]; then
    bad "package/README.md" "no table whose header begins '| action | type |'"
    finish package
fi
read -r -a page_runs <<<"$(tr -d '|' <<<"$runs_header" | sed -E 's/^ *action +type +//')"
want_runs=$(for run_row in "${RUN_ROWS[@]}"; do trim "${run_row%%|*}"; done | grep -vx repair-forced | tr '\n' ' ')
[ "${page_runs[*]} " = "$want_runs" ] && ok "the page's table has a column for each run: ${page_runs[*]}" ||
    bad "package/README.md" "the table's runs are '${page_runs[*]}', expected '$want_runs'"
ACTION_ROWS=()
while IFS= read -r line; do
    # | `Action` | type | yes | - | ...
    IFS='|' read -r -a cells <<<"${line#|}"
    action=$(trim "${cells[0]}"); action=${action//\`/}
    type=$(trim "${cells[1]}")
    runs=""
    for ((i = 0; i < ${#page_runs[@]}; i++)); do
        case $(trim "${cells[$((i + 2))]:-}") in
            yes) runs="$runs ${page_runs[$i]}" ;;
            -) ;;
            *) bad "package/README.md" "row $action: '${cells[$((i + 2))]:-}' under ${page_runs[$i]} is neither yes nor -" ;;
        esac
    done
    ACTION_ROWS+=("$action | $type | $(trim "$runs")")
done < <(awk -v h="$runs_header" '$0 == h { on = 1; next } on && $0 == "" { exit } on' "$PAGE" | grep -E '^\| `[A-Za-z]+` \|')

# Every custom action of the package has its row on the page, and every
# row is an action of the package.
listed=$(for row in "${ACTION_ROWS[@]}"; do trim "${row%%|*}"; done | sort)
[ -n "$listed" ] && [ "$listed" = "$actions" ] && ok "the page's table names the package's $(wc -l <<<"$actions") custom actions" ||
    bad "package" "custom actions $(echo $actions) / the page's rows $(echo $listed)"

custom_actions=$(msiinfo export "$msi" CustomAction | tr -d '\r' | tail -n +4)
# The sequence in the order the installer walks it, and the error actions.
ordered=$(sort -t$'\t' -k3,3n <<<"$sequence")
errors=$(awk -F'\t' '$2 == 19 { print $1 }' <<<"$custom_actions")
seq_of() { awk -F'\t' -v a="$1" '$1 == a { print $3 }' <<<"$sequence"; }

# Per run: the actions it reaches and runs, walking the sequence until an
# error action whose condition holds ends it.
declare -A RAN=()
for run_row in "${RUN_ROWS[@]}"; do
    run=$(trim "${run_row%%|*}"); props=$(trim "${run_row#*|}")
    ran=" "
    while IFS=$'\t' read -r action cond _; do
        got=$(msi_condition "$cond" "$props")
        case $got in
            1) ran="$ran$action " ;;
            0) continue ;;
            *) bad "$action" "cannot read its condition '$cond': ${got#\?}"; continue ;;
        esac
        grep -Fxq -- "$action" <<<"$errors" && break
    done <<<"$ordered"
    RAN[$run]=$ran
done

for row in "${ACTION_ROWS[@]}"; do
    IFS='|' read -r action type want <<<"$row"
    action=$(trim "$action"); type=$(trim "$type"); want=$(trim "$want")
    got_type=$(awk -F'\t' -v a="$action" '$1 == a { print $2 }' <<<"$custom_actions")
    [ "$got_type" = "$type" ] && ok "$action is of type $type" ||
        bad "$action" "CustomAction type $got_type, the page says $type"
    if ! grep -q -P "^\Q$action\E\t" <<<"$sequence"; then
        bad "$action" "not in InstallExecuteSequence"
        continue
    fi
    runs=""
    for run_row in "${RUN_ROWS[@]}"; do
        run=$(trim "${run_row%%|*}")
        [ "$run" = repair-forced ] && continue
        [[ ${RAN[$run]} == *" $action "* ]] && runs="$runs $run"
    done
    runs=$(trim "$runs")
    [ "$runs" = "$want" ] && ok "$action runs in: ${want:-no run of this table}" ||
        bad "$action" "its condition and the error actions before it run it in '$runs', the page says '$want'"
done

# A repair with the properties a user may pass runs what a repair runs.
[ "${RAN[repair-forced]}" = "${RAN[repair]}" ] && ok "a repair with UPGRADEFOUND and NEWERFOUND passed runs what a repair runs" ||
    bad "repair-forced" "runs '${RAN[repair-forced]}', a repair '${RAN[repair]}'"

# A rollback action <Action>Rollback undoes <Action>: it is written into
# the script just before that action (so only a run that reached the
# action rolls it back), after InstallFiles (the rollback script runs
# backwards, so the package's files are still there when it runs), and
# never in a run where <Action> does not run.
files_seq=$(seq_of InstallFiles)
while IFS=$'\t' read -r action type _; do
    (( (type & 1024) && (type & 256) )) || continue
    undone=${action%Rollback}
    rb_seq=$(seq_of "$action"); undone_seq=$(seq_of "$undone")
    if [ "$undone" = "$action" ] || [ -z "$undone_seq" ]; then
        bad "$action" "a rollback action that names no action of the sequence (<Action>Rollback)"
        continue
    fi
    between=$(awk -F'\t' -v lo="$rb_seq" -v hi="$undone_seq" '$3 > lo && $3 < hi { print $1 }' <<<"$sequence" | tr '\n' ' ')
    [ -n "$files_seq" ] && [ "$files_seq" -lt "$rb_seq" ] && [ "$rb_seq" -lt "$undone_seq" ] && [ -z "$between" ] &&
        ok "$action comes right before $undone ($rb_seq < $undone_seq) and after InstallFiles ($files_seq)" ||
        bad "$action" "at $rb_seq: must come after InstallFiles ($files_seq) and right before $undone ($undone_seq); between them: $between"
    for run_row in "${RUN_ROWS[@]}"; do
        run=$(trim "${run_row%%|*}")
        if [[ ${RAN[$run]} == *" $action "* ]] && [[ ${RAN[$run]} != *" $undone "* ]]; then
            bad "$action" "written into the script of a $run run, in which $undone does not run"
        fi
    done
done <<<"$custom_actions"

finish package
