# queuepurge: removes the driver's queues and their print-queue devices, the
# driver, its folder below spool\drivers\x64 and its driver-store package
# (through pnputil, given the published copy of the package INF). Exit 0.
# pnputil is started by its full path in the system folder: look-alikes of
# it (and of cmd.exe) in queuepurge's folder and the current folder, or on
# PATH, never run.
#
# Not hosted by Wine, carried by the simulated machine's tests: the job purge
# (Wine's spooler always reports cJobs 0, EnumJobs is a stub and
# PRINTER_CONTROL_PURGE fails with 124), and the driver deletion itself
# (DeletePrinterDriverExA with DPD_DELETE_UNUSED_FILES fails with 87 here).

# What the second machine reads: the published INFs, the driver folders,
# the packages, the folders where look-alikes are planted, and the folder a
# guarded run must not reach.
queuepurge_scope() {
    sim_scope 'dir C:\windows\inf' 'dir C:\windows\system32\spool\drivers\x64' 'dir C:\ca\qp' \
        'dir C:\ca\run' 'dir C:\ca\onpath' 'dir C:\ca\victim'
}

case_queuepurge_removes() {
    queuepurge_scope
    local drv="Kestra QLX420 Cutter (QLX424)" other="Other Receipt Driver" port='C:\ca\ports\qp.prn'
    seed_port "$port"
    seed_driver "$drv"
    seed_driver "$other"
    seed_printer "QP Cutter A" "$drv" "$port"
    seed_printer "QP Cutter B" "$drv" "$port"
    seed_printer "QP Other" "$other" "$port"
    # Wine's AddPrinter makes no device; these stand for the ones Windows keeps.
    seed_device QP0001 "QP Cutter A" "$drv"
    seed_device QP0002 "qp cutter b" "$drv"
    seed_device QP0003 "QP Other" "$other"
    seed_driver_folder kqlx420
    publish_inf queuepurge-removes 'C:\ca\qp\kqlx420.inf' oem71.inf oem70.inf
    clear_standin_logs

    stop_spooler "queuepurge-removes"
    plant_lookalikes where
    local t0=$SECONDS
    # Folder name in upper case: the program lower-cases it. Its trace is
    # read from Wine's debugstr channel.
    traced run_product queuepurge "$drv" KQLX420 'C:\ca\qp\kqlx420.inf'
    local secs=$((SECONDS - t0))
    unplant_lookalikes
    expect_not_planted "queuepurge"

    expect_eq "exit code" "$RUN_EXIT" 0
    expect_left_running "queuepurge"
    local printers devices
    printers=$(printer_names); devices=$(device_names)
    # The other driver's printer and device stay.
    expect_no_line "printers afterwards" "QP Cutter A" "$printers" "QP Other"
    expect_no_line "printers afterwards" "QP Cutter B" "$printers" "QP Other"
    expect_no_line "devices afterwards" "QP Cutter A" "$devices" "QP Other"
    expect_no_line "devices afterwards" "qp cutter b" "$devices" "QP Other"
    expect_gone "driver folder" "$DRIVE_C/windows/system32/spool/drivers/x64/kqlx420"
    expect_eq "pnputil received" "$(pnputil_calls)" "$PNPUTIL_START /delete-driver \"C:\\windows\\inf\\oem71.inf\""
    # Trace of the device removal on standard output.
    expect_line "trace" "[0]: DeviceID=ROOT\\PRINTQUEUE\\QP0001 has been deleted" "$RUN_OUT"
    if ! grep -q 'DeviceID=ROOT\\PRINTQUEUE\\QP0002 has been deleted$' <<<"$RUN_OUT"; then
        case_fail "trace: no line for the removal of QP0002 in: $(tr '\n' ';' <<<"$RUN_OUT" | head -c 800)"
    fi
    # Its trace: each stage's line, in order.
    local v; v=$(trace_prefix queuepurge)
    expect_trace "trace of queuepurge" \
        "$v start: \"$drv\" \"KQLX420\" \"C:\\ca\\qp\\kqlx420.inf\"" \
        "$v spooler stop passes: Spooler stopped: result 1*" \
        "$v spooler start passes: Spooler running: result 1*" \
        "$v printers using the driver: 2 of *" \
        "$v delete queue \"QP Cutter A\": result 1, error 0" \
        "$v remove device \"ROOT\\PRINTQUEUE\\QP0001\" of queue \"QP Cutter A\": result 1, error 0" \
        "$v delete queue \"QP Cutter B\": result 1, error 0" \
        "$v remove device \"ROOT\\PRINTQUEUE\\QP0002\" of queue \"QP Cutter B\": result 1, error 0" \
        "$v spooler stop passes: Spooler stopped: result 1*" \
        "$v spooler start passes: Spooler running: result 1*" \
        "$v delete driver \"$drv\" (Windows x64): result *" \
        "$v delete driver folder \"C:\\windows\\system32\\spool\\drivers\\x64\\kqlx420\" (3 files deleted): result 1, error 0" \
        "$v spooler stop passes: Spooler stopped: result 1*" \
        "$v spooler start passes: Spooler running: result 1*" \
        "$v driver-store package: \"C:\\ca\\qp\\kqlx420.inf\" is published as \"C:\\windows\\inf\\oem71.inf\"" \
        "$v run $PNPUTIL_START /delete-driver \"C:\\windows\\inf\\oem71.inf\": result 1, error 0" \
        "$v pnputil.exe ended: exit code 0 (done)" \
        "$v exit code 0"
    # Three spooler restarts hold the run for at least six seconds.
    [ "$secs" -ge 6 ] || case_fail "the run took ${secs}s, three restarts take at least 6s"
    if wt list-drivers "Windows x64" | grep -Fxq "$drv"; then
        note "queuepurge: the driver stays listed: DeletePrinterDriverExA(DPD_DELETE_UNUSED_FILES) fails with 87 under Wine"
    fi
}

# On Windows 8.1 the package is deleted by the published file name alone
# ("-d"); with no printer of the driver, stages 5 to 9 still run.
case_queuepurge_win81() {
    queuepurge_scope
    local drv="Kestra QLX420 TearBar (QLX421)"
    seed_driver_folder KQLX421
    publish_inf queuepurge-win81 'C:\ca\qp\kqlx421.inf' oem73.inf oem72.inf
    clear_standin_logs
    wine_call 60 winecfg /v win81 >/dev/null 2>&1 || { case_fail "winecfg /v win81 failed"; return; }
    stop_spooler "queuepurge-win81"
    plant_lookalikes onpath
    run_product queuepurge "$drv" kqlx421 'C:\ca\qp\kqlx421.inf'
    local code=$RUN_EXIT
    unplant_lookalikes
    expect_not_planted "queuepurge (Windows 8.1)"
    expect_left_running "queuepurge (Windows 8.1)"
    wine_call 60 winecfg /v win10 >/dev/null 2>&1 || case_fail "winecfg /v win10 failed"
    expect_eq "exit code" "$code" 0
    expect_eq "pnputil received" "$(pnputil_calls)" "$PNPUTIL_START -d \"oem73.inf\""
    expect_gone "driver folder" "$DRIVE_C/windows/system32/spool/drivers/x64/KQLX421"
}

# Queues of another driver whose names begin with the driver's queues'
# names keep their devices. A device named exactly as a queue goes with it;
# one whose name only begins with the queue's goes only when no queue of its
# own name exists. The other driver's devices come first in the class.
# "POS Receipt"'s device went with its queue (Windows may take it), so every
# deletion pass asks for it again; the spooler lists the queues in name
# order, so "POS Receipt" is the last target and all three passes run:
# the first removes "POS Backup"'s own device, the second the leftover of a
# copy of "POS Backup" that no longer exists.
case_queuepurge_prefixes() {
    queuepurge_scope
    local drv="Kestra QLX420 Cutter (QLX424)" other="Other Receipt Driver" port='C:\ca\ports\qp.prn'
    seed_port "$port"
    seed_driver "$drv"
    seed_driver "$other"
    seed_printer "POS Backup" "$drv" "$port"
    seed_printer "POS Receipt" "$drv" "$port"
    seed_printer "POS Receipt 2" "$other" "$port"
    seed_printer "pos backup (copy 1)" "$other" "$port"
    seed_device QP0020 "POS Receipt 2" "$other"
    seed_device QP0021 "pos backup (copy 1)" "$other"
    seed_device QP0022 "POS Backup" "$drv"
    seed_device QP0023 "POS Backup (Copy 2)" "$drv"
    seed_driver_folder kqlx420
    publish_inf queuepurge-prefixes 'C:\ca\qp\kqlx420.inf' oem77.inf oem76.inf
    clear_standin_logs

    traced run_product queuepurge "$drv" kqlx420 'C:\ca\qp\kqlx420.inf'

    expect_eq "exit code" "$RUN_EXIT" 0
    local printers devices
    printers=$(printer_names); devices=$(device_names)
    expect_line "printers afterwards" "POS Receipt 2" "$printers"
    expect_line "printers afterwards" "pos backup (copy 1)" "$printers"
    expect_no_line "printers afterwards" "POS Receipt" "$printers" "POS Receipt 2"
    expect_no_line "printers afterwards" "POS Backup" "$printers" "pos backup (copy 1)"
    expect_line "devices afterwards (its queue stays)" "POS Receipt 2" "$devices"
    expect_line "devices afterwards (its queue stays)" "pos backup (copy 1)" "$devices"
    expect_no_line "devices afterwards" "POS Backup" "$devices" "pos backup (copy 1)"
    expect_no_line "devices afterwards" "POS Backup (Copy 2)" "$devices" "pos backup (copy 1)"
    local v; v=$(trace_prefix queuepurge)
    local kept1="$v device \"ROOT\\PRINTQUEUE\\QP0021\" \"pos backup (copy 1)\" left alone for queue \"POS Backup\": queue \"pos backup (copy 1)\" stays"
    local kept2="$v device \"ROOT\\PRINTQUEUE\\QP0020\" \"POS Receipt 2\" left alone for queue \"POS Receipt\": queue \"POS Receipt 2\" stays"
    expect_trace "trace of queuepurge" \
        "$v delete queue \"POS Backup\": result 1, error 0" \
        "$kept1" \
        "$v remove device \"ROOT\\PRINTQUEUE\\QP0022\" of queue \"POS Backup\": result 1, error 0" \
        "$v delete queue \"POS Receipt\": result 1, error 0" \
        "$kept2" \
        "$v no device of queue \"POS Receipt\" among *" \
        "$kept1" \
        "$v no device is named \"POS Backup\"; device \"ROOT\\PRINTQUEUE\\QP0023\" \"POS Backup (Copy 2)\" begins with it and no local queue has its name" \
        "$v remove device \"ROOT\\PRINTQUEUE\\QP0023\" of queue \"POS Backup\": result 1, error 0" \
        "$kept2" \
        "$kept1" \
        "$kept2" \
        "$v spooler stop passes: *"
    del_printer "POS Receipt 2"
    del_printer "pos backup (copy 1)"
    del_device QP0020
    del_device QP0021
}

# pnputil refuses the deletion as Windows does while a device still uses the
# package (0xE000023D): the trace names the answer and that the package may
# stay in the driver store; the exit code stays 0.
case_queuepurge_refused() {
    queuepurge_scope
    local drv="Kestra QLX420 Peeler (QLX426)" v
    v=$(trace_prefix queuepurge)
    seed_driver_folder kqlx426
    publish_inf queuepurge-refused 'C:\ca\qp\kqlx426.inf' oem77.inf oem76.inf
    clear_standin_logs
    stop_spooler "queuepurge-refused"
    CA_PNPUTIL_EXIT=0xE000023D traced run_product queuepurge "$drv" kqlx426 'C:\ca\qp\kqlx426.inf'
    expect_eq "exit code" "$RUN_EXIT" 0
    expect_left_running "queuepurge (pnputil refuses)"
    expect_eq "pnputil received" "$(pnputil_calls)" "$PNPUTIL_START /delete-driver \"C:\\windows\\inf\\oem77.inf\""
    expect_trace "trace of queuepurge" \
        "$v start: \"$drv\" \"kqlx426\" \"C:\\ca\\qp\\kqlx426.inf\"" \
        "$v driver-store package: \"C:\\ca\\qp\\kqlx426.inf\" is published as \"C:\\windows\\inf\\oem77.inf\"" \
        "$v run $PNPUTIL_START /delete-driver \"C:\\windows\\inf\\oem77.inf\": result 1, error 0" \
        "$v pnputil.exe ended: exit code 0xE000023D (*" \
        "$v driver-store package: \"C:\\windows\\inf\\oem77.inf\" may stay in the driver store: pnputil's own lines are in %SystemRoot%\\INF\\setupapi.dev.log" \
        "$v exit code 0"
}

#  row         | arguments (";"-separated)                                           | why nothing happens
QUEUEPURGE_NOOP_ROWS=(
  "two-args    | Kestra QLX420 Cutter (QLX424);kqlxkeep                              | one argument too few"
  "four-args   | Kestra QLX420 Cutter (QLX424);kqlxkeep;C:\\ca\\qp\\keep.inf;extra    | one argument too many"
)

# Wrong argument counts touch nothing. (No Spooler restart either: the
# simulated machine's journal carries that; Wine moves the Spooler's state on
# its own.)
case_queuepurge_noop() {
    queuepurge_scope
    local drv="Kestra QLX420 Cutter (QLX424)" port='C:\ca\ports\qp.prn'
    seed_port "$port"
    seed_driver "$drv"
    seed_printer "QP Keep" "$drv" "$port"
    seed_device QP0010 "QP Keep" "$drv"
    seed_driver_folder kqlxkeep
    publish_inf queuepurge-noop 'C:\ca\qp\keep.inf' oem75.inf oem74.inf
    local row name args why
    local -a argv
    for row in "${QUEUEPURGE_NOOP_ROWS[@]}"; do
        IFS='|' read -r name args why <<<"$row"
        name=$(trim "$name"); why=$(trim "$why")
        IFS=';' read -r -a argv <<<"$(trim "$args")"
        clear_standin_logs
        run_product queuepurge "${argv[@]}"
        expect_eq "$name: exit code" "$RUN_EXIT" 0
        expect_line "$name ($why): printers" "QP Keep" "$(printer_names)"
        expect_line "$name ($why): devices" "QP Keep" "$(device_names)"
        expect_exists "$name ($why): driver folder" "$DRIVE_C/windows/system32/spool/drivers/x64/kqlxkeep"
        expect_eq "$name ($why): pnputil received" "$(pnputil_calls)" ""
    done
    del_printer "QP Keep"
}

# The folder argument climbs out of the driver directory: refused. The
# package INF has no published copy: pnputil is not started. The printer of
# the driver still goes; another driver's printer stays.
case_queuepurge_guarded() {
    queuepurge_scope
    local drv="Kestra QLX420 Guard (QLX429)" other="Other Receipt Driver" port='C:\ca\ports\qp.prn'
    seed_port "$port"
    seed_driver "$drv"
    seed_driver "$other"
    seed_printer "QP Guard" "$drv" "$port"
    seed_printer "QP Guard Bystander" "$other" "$port"
    mkdir -p "$DRIVE_C/ca/victim"; printf 'keep me\n' > "$DRIVE_C/ca/victim/file.txt"
    clear_standin_logs
    run_product queuepurge "$drv" '..\..\..\..\..\..\ca\victim' 'C:\ca\qp\never-published.inf'
    expect_eq "exit code" "$RUN_EXIT" 0
    expect_no_line "printers afterwards" "QP Guard" "$(printer_names)" "QP Guard Bystander"
    expect_exists "folder outside the driver directory" "$DRIVE_C/ca/victim/file.txt"
    expect_eq "pnputil received" "$(pnputil_calls)" ""
    del_printer "QP Guard Bystander"
}

add_case queuepurge-removes "queuepurge.exe" case_queuepurge_removes "queues, devices, driver folder, pnputil /delete-driver; other printer kept; no look-alike in its or the current folder runs"
add_case queuepurge-win81   "queuepurge.exe" case_queuepurge_win81   "Windows 8.1: pnputil -d with the file name; no printers, stages still run; no look-alike on PATH runs"
add_case queuepurge-prefixes "queuepurge.exe" case_queuepurge_prefixes "another driver's queues named like the driver's keep their devices; a queue's own device and a leftover go"
add_case queuepurge-refused "queuepurge.exe" case_queuepurge_refused "pnputil refuses the deletion (0xE000023D, a device still uses the package): the answer and that the package may stay, in the trace"
add_case queuepurge-noop    "queuepurge.exe" case_queuepurge_noop    "two or four arguments: nothing touched (${#QUEUEPURGE_NOOP_ROWS[@]} rows)"
add_case queuepurge-guarded "queuepurge.exe" case_queuepurge_guarded "folder outside the driver directory refused; no published INF, no pnputil"
