# sentrypurge: removes a language monitor and its DLL from the system folder,
# restarting the spooler around it; the Spooler service is left running.

SYS32() { printf '%s' "$DRIVE_C/windows/system32"; }

case_sentrypurge_removes() {
    cp "$TOOLS/kmonstub.dll" "$(SYS32)/kqlxlm.dll"
    wt add-monitor "Kestra Language Monitor" "Windows x64" kqlxlm.dll >/dev/null ||
        { case_fail "seeding: AddMonitorA refused the stand-in monitor"; return; }
    expect_line "seeded monitors" "Kestra Language Monitor" "$(monitor_names)"
    stop_spooler "sentrypurge-removes"
    sim_scope 'dir C:\windows\system32\kqlxlm.dll'
    # The monitor name in other letter case: the program lower-cases it.
    run_product sentrypurge kqlxlm.dll "KESTRA Language MONITOR"
    expect_eq "exit code" "$RUN_EXIT" 0
    expect_left_running "sentrypurge"
    local after; after=$(monitor_names)
    # Wine's own monitor stays: the listing answered.
    expect_no_line "monitors afterwards" "Kestra Language Monitor" "$after" "Local Port"
    expect_gone "monitor DLL" "$(SYS32)/kqlxlm.dll"
}

# Without the DLL the run ends before touching the spooler: the monitor stays
# registered. (That the Spooler is not stopped or started here is carried by
# the simulated machine's journal: under Wine the Spooler's state also moves
# when Wine's own winspool wants it, so "still stopped" proves nothing.)
case_sentrypurge_no_dll() {
    cp "$TOOLS/kmonstub.dll" "$(SYS32)/kqlxgone.dll"
    wt add-monitor "Kestra Gone Monitor" "Windows x64" kqlxgone.dll >/dev/null ||
        { case_fail "seeding: AddMonitorA refused the stand-in monitor"; return; }
    rm -f "$(SYS32)/kqlxgone.dll"
    sim_scope 'dir C:\windows\system32\kqlxgone.dll'
    local t0=$SECONDS
    run_product sentrypurge kqlxgone.dll "Kestra Gone Monitor"
    local secs=$((SECONDS - t0))
    expect_eq "exit code" "$RUN_EXIT" 0
    expect_line "monitors afterwards" "Kestra Gone Monitor" "$(monitor_names)"
    # A restart pass sleeps 1 s twice; a run that skips them is quick.
    [ "$secs" -lt 4 ] || note "sentrypurge without its DLL took ${secs}s (no restart expected; the machine may be loaded)"
}

# A reader of another program holds the DLL without sharing its deletion:
# the monitor goes, the DLL stays and is marked for deletion at the next
# restart in the Session Manager's PendingFileRenameOperations (Wine keeps
# the mark as Windows does), and the trace says so. Wine 8's setupapi has
# no SetupWriteTextLog: the program starts and runs all the same, its lines
# on the debugger's channel alone.
case_sentrypurge_held() {
    local dll='C:\windows\system32\kqlxheld.dll' pending
    cp "$TOOLS/kmonstub.dll" "$(SYS32)/kqlxheld.dll"
    wt add-monitor "Kestra Held Monitor" "Windows x64" kqlxheld.dll >/dev/null ||
        { case_fail "seeding: AddMonitorA refused the stand-in monitor"; return; }
    clear_pending_renames
    if ! hold_file "$dll"; then
        case_fail "seeding: the reader did not hold $dll: $(head -c 300 "$WORK/hold.out" 2>/dev/null)"
        release_held
        return
    fi
    sim_scope "dir $dll" "reg HKLM $SESSION_MANAGER"
    traced run_product sentrypurge kqlxheld.dll "Kestra Held Monitor"
    pending=$(pending_renames)
    release_held
    expect_eq "exit code" "$RUN_EXIT" 0
    expect_left_running "sentrypurge"
    expect_no_line "monitors afterwards" "Kestra Held Monitor" "$(monitor_names)" "Local Port"
    expect_exists "monitor DLL, held while it ran" "$(SYS32)/kqlxheld.dll"
    expect_eq "deletions at the next restart" "$pending" "multi:[\\??\\$dll][]"
    local v; v=$(trace_prefix sentrypurge)
    expect_trace "trace of sentrypurge" "$v start: \"kqlxheld.dll\" \"Kestra Held Monitor\"" \
        "$v delete monitor \"kestra held monitor\" (Windows x64): result 1, error 0" \
        "$v delete monitor DLL \"$dll\": result 0, error 32 *" \
        "$v mark monitor DLL \"$dll\" for deletion at the next restart: result 1, error 0" \
        "$v exit code 0"
    [ ! -e "$DRIVE_C/windows/inf/setupapi.app.log" ] ||
        case_fail "setupapi.app.log exists, but Wine 8's setupapi has no SetupWriteTextLog to write it"
    clear_pending_renames
    rm -f "$(SYS32)/kqlxheld.dll"
}

#  row        | arguments (";"-separated)                        | why nothing happens
SENTRYPURGE_NOOP_ROWS=(
  "one-arg    | kqlxkeep.dll                                     | one argument too few"
  "three-args | kqlxkeep.dll;Kestra Keep Monitor;extra           | one argument too many"
  "path-name  | ..\\system32\\kqlxkeep.dll;Kestra Keep Monitor    | the DLL name holds a path"
)

case_sentrypurge_noop() {
    cp "$TOOLS/kmonstub.dll" "$(SYS32)/kqlxkeep.dll"
    wt add-monitor "Kestra Keep Monitor" "Windows x64" kqlxkeep.dll >/dev/null ||
        { case_fail "seeding: AddMonitorA refused the stand-in monitor"; return; }
    local row name args why
    local -a argv
    sim_scope 'dir C:\windows\system32\kqlxkeep.dll'
    for row in "${SENTRYPURGE_NOOP_ROWS[@]}"; do
        IFS='|' read -r name args why <<<"$row"
        name=$(trim "$name"); why=$(trim "$why")
        IFS=';' read -r -a argv <<<"$(trim "$args")"
        run_product sentrypurge "${argv[@]}"
        expect_eq "$name: exit code" "$RUN_EXIT" 0
        expect_line "$name ($why): monitors" "Kestra Keep Monitor" "$(monitor_names)"
        expect_exists "$name ($why): monitor DLL" "$(SYS32)/kqlxkeep.dll"
    done
}

add_case sentrypurge-removes "sentrypurge.exe" case_sentrypurge_removes "monitor added for real, removed with its DLL, Spooler left running"
add_case sentrypurge-held    "sentrypurge.exe" case_sentrypurge_held    "a reader holds the DLL: the monitor goes, the DLL is marked for deletion at the next restart"
add_case sentrypurge-no-dll  "sentrypurge.exe" case_sentrypurge_no_dll  "DLL absent: the monitor stays registered"
add_case sentrypurge-noop    "sentrypurge.exe" case_sentrypurge_noop    "wrong argument counts and a DLL name with a path touch nothing (${#SENTRYPURGE_NOOP_ROWS[@]} rows)"
