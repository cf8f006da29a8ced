# drvstage: has pnputil add and install the driver package; the syntax
# depends on the Windows version its manifest lets it see. pnputil's
# answer goes to the trace. Exit 1 always.
#
# The stand-in pnputil.exe in system32 writes the command line it receives
# to C:\ca\logs\pnputil.log: drvstage starts it by its full path, which
# begins that line, with no cmd.exe in between, so '%' and '!' reach it as
# they are and a closing backslash is doubled for its argument split.

DRVSTAGE_SYNTAX_LINE="Windows 10 build 14393 or later: yes, so pnputil's /add-driver syntax"

#  row          | arguments (";"-separated)                       | what follows pnputil's path on the line it receives ("-" = nothing started)
DRVSTAGE_WIN10_ROWS=(
  "blank-path   | C:\\ca\\Driver Package\\kqlx420.inf             | /add-driver \"C:\\ca\\Driver Package\\kqlx420.inf\" /install"
  "extra-args   | C:\\ca\\pkg\\kqlx420.inf;/force;more            | /add-driver \"C:\\ca\\pkg\\kqlx420.inf\" /install"
  "ampersand    | C:\\ca\\R&D (x64)\\kqlx420.inf                  | /add-driver \"C:\\ca\\R&D (x64)\\kqlx420.inf\" /install"
  "no-arg       |                                                 | /add-driver \"\" /install"
  "quote        | C:\\ca\\a\"b.inf                                 | -"
  "percent      | C:\\ca\\%PATH%\\kqlx420.inf                      | /add-driver \"C:\\ca\\%PATH%\\kqlx420.inf\" /install"
  "bang         | C:\\ca\\wow!\\kqlx420.inf                        | /add-driver \"C:\\ca\\wow!\\kqlx420.inf\" /install"
  "backslash    | C:\\ca\\pkg\\                                     | /add-driver \"C:\\ca\\pkg\\\\\" /install"
  "tab          | C:\\ca\\tab$(printf '\t')here\\kqlx420.inf      | -"
)

# Each row's trace, read from Wine's debugstr channel, holds each stage's
# line: the start, the syntax, pnputil's start with the line it got and how
# it ended (or the refusal), the exit code.
drvstage_rows() {
    local row name args want v started
    local -a argv
    v=$(trace_prefix drvstage)
    for row in "${DRVSTAGE_WIN10_ROWS[@]}"; do
        IFS='|' read -r name args want <<<"$row"
        name=$(trim "$name"); args=$(trim "$args"); want=$(trim "$want")
        local -a lines
        if [ "$want" = - ]; then
            want=""
            lines=("$v package path cannot go on pnputil's command line: nothing started")
        else
            want="$PNPUTIL_START $want"
            lines=("$v run $want: result 1, error 0" "$v pnputil.exe ended: exit code 0 (done)")
        fi
        argv=()
        [ -n "$args" ] && IFS=';' read -r -a argv <<<"$args"
        clear_standin_logs
        traced run_product drvstage "${argv[@]}"
        expect_eq "$name: exit code" "$RUN_EXIT" 1
        expect_eq "$name: pnputil received" "$(pnputil_calls)" "$want"
        expect_not_planted "$name"
        expect_trace "$name: trace" "$v start:*" "$v $DRVSTAGE_SYNTAX_LINE" "${lines[@]}" "$v exit code 1"
    done
}

case_drvstage_win10() {
    drvstage_rows
    # The same machine shows a program without the Windows 10 declaration
    # version 6.2: the syntax above came from drvstage's own manifest.
    expect_eq "a program without the manifest sees" "$(wt version)" "seen=6.2 win10=0"
}

case_drvstage_win81() {
    wine_call 60 winecfg /v win81 >/dev/null 2>&1 || { case_fail "winecfg /v win81 failed"; return; }
    clear_standin_logs
    run_product drvstage 'C:\ca\Driver Package\kqlx420.inf'
    local got81=$RUN_EXIT calls81
    calls81=$(pnputil_calls)
    wine_call 60 winecfg /v win10 >/dev/null 2>&1 || case_fail "winecfg /v win10 failed"
    expect_eq "exit code" "$got81" 1
    expect_eq "pnputil received" "$calls81" "$PNPUTIL_START -i -a \"C:\\ca\\Driver Package\\kqlx420.inf\""
}

#  row       | pnputil's exit code | drvstage's line for it, after pnputil's start (Wine's own text for 1)
DRVSTAGE_ANSWER_ROWS=(
  "restart    | 3010 | pnputil.exe ended: exit code 3010 (done, and Windows must restart to finish)"
  "no-device  | 259  | pnputil.exe ended: exit code 259 (no device matched the package, or the devices it matched have a better or newer driver)"
  "failure    | 1    | pnputil.exe ended: exit code 1 (*"
)

# The stand-in answers 3010, 259 and 1 in turn, as the real pnputil does
# (a restart needed, no device took the package, a failure): the trace
# names each answer and its meaning, says a restart is needed after 3010,
# and points at setupapi.dev.log after the failure; the exit code stays 1.
case_drvstage_answers() {
    local row name code want v
    v=$(trace_prefix drvstage)
    for row in "${DRVSTAGE_ANSWER_ROWS[@]}"; do
        IFS='|' read -r name code want <<<"$row"
        name=$(trim "$name"); code=$(trim "$code"); want=$(trim "$want")
        local -a lines=("$v $want")
        case $code in
            3010) lines+=("$v restart needed: pnputil.exe has done its work, and Windows must restart to finish it") ;;
            1) lines+=("$v the driver package may not be in the driver store: pnputil's own lines are in %SystemRoot%\\INF\\setupapi.dev.log") ;;
        esac
        clear_standin_logs
        CA_PNPUTIL_EXIT=$code traced run_product drvstage 'C:\ca\pkg\kqlx420.inf'
        expect_eq "$name: exit code" "$RUN_EXIT" 1
        expect_eq "$name: pnputil received" "$(pnputil_calls)" \
            "$PNPUTIL_START /add-driver \"C:\\ca\\pkg\\kqlx420.inf\" /install"
        expect_trace "$name: trace" "$v start:*" "$v $DRVSTAGE_SYNTAX_LINE" \
            "$v run $PNPUTIL_START /add-driver \"C:\\ca\\pkg\\kqlx420.inf\" /install: result 1, error 0" \
            "${lines[@]}" "$v exit code 1"
    done
}

# Look-alikes of pnputil (and cmd.exe) in drvstage's folder and the current
# folder, then in a folder at the front of PATH: the system's pnputil runs,
# none of them.
case_drvstage_lookalikes() {
    local where
    for where in where onpath; do
        plant_lookalikes "$where"
        clear_standin_logs
        sim_scope 'dir C:\ca\run' 'dir C:\ca\onpath'
        run_product drvstage 'C:\ca\pkg\kqlx420.inf'
        unplant_lookalikes
        expect_eq "$where: exit code" "$RUN_EXIT" 1
        expect_eq "$where: the system's pnputil received" "$(pnputil_calls)" \
            "$PNPUTIL_START /add-driver \"C:\\ca\\pkg\\kqlx420.inf\" /install"
        expect_not_planted "$where"
    done
}

# A package folder whose name holds '%' (legal in a Windows path): pnputil
# gets the exact path of the INF that is there.
case_drvstage_percent_folder() {
    local folder='Kestra 50% off' got path
    mkdir -p "$DRIVE_C/ca/$folder"
    printf '[Version]\r\nSignature="$Windows NT$"\r\n' > "$DRIVE_C/ca/$folder/kqlx420.inf"
    clear_standin_logs
    sim_scope "dir C:\\ca\\$folder"
    run_product drvstage "C:\\ca\\$folder\\kqlx420.inf"
    got=$(pnputil_calls)
    expect_eq "exit code" "$RUN_EXIT" 1
    expect_eq "pnputil received" "$got" "$PNPUTIL_START /add-driver \"C:\\ca\\$folder\\kqlx420.inf\" /install"
    # The path as pnputil received it (the second quoted text) names the
    # package INF on the disk.
    path=${got#"$PNPUTIL_START"}; path=${path#*\"}; path=${path%%\"*}
    path=${path#C:\\}
    if [ -z "$path" ]; then
        case_fail "the received path: got none, expected the package INF's"
    else
        expect_exists "the received path" "$DRIVE_C/${path//\\//}"
    fi
    rm -rf "$DRIVE_C/ca/$folder"
}

add_case drvstage-win10 "drvstage.exe" case_drvstage_win10 "Windows 10 syntax through the manifest; % ! and a closing backslash reach pnputil as they are; a quote or control character refused; each stage in the trace (${#DRVSTAGE_WIN10_ROWS[@]} rows)"
add_case drvstage-answers "drvstage.exe" case_drvstage_answers "pnputil answers 3010, 259 and 1 in turn: each answer and its meaning in the trace, a restart needed after 3010, exit 1 throughout"
add_case drvstage-win81 "drvstage.exe" case_drvstage_win81 "old syntax when the prefix reports Windows 8.1"
add_case drvstage-lookalikes "drvstage.exe" case_drvstage_lookalikes "look-alikes of pnputil and cmd.exe in its folder, the current folder and on PATH never run"
add_case drvstage-percent-folder "drvstage.exe" case_drvstage_percent_folder "a package folder named with %: pnputil gets the exact path"
