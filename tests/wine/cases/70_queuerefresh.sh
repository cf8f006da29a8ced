# queuerefresh: reinstalls the driver of its printers from the published copy
# of the package INF through printui, copies the monitor DLL to
# system32\zephmon3.dll with the spooler stopped, and remaps PrintSpeed for two
# models. Exit 1 after a run, 0 for a wrong argument count.
#
# The x86 build runs, under WOW64: IsWow64Process answers TRUE, so the
# command names "Windows x64"; it starts rundll32 by its full path in the
# system folder, with printui.dll named by its full path too, and those
# names reach the 32-bit rundll32.exe and printui.dll (the stand-in in
# SysWOW64); and it keeps the redirection of its 32-bit process, so the
# copy named system32\zephmon3.dll lands in SysWOW64 while System32's file
# stays as it was.
#
# Not hosted by Wine, carried by the simulated machine's tests: the job
# purge (Wine's spooler reports cJobs 0 and cannot queue jobs, and
# PRINTER_CONTROL_PURGE fails with 124), the order of stop and start passes.

# What the second machine reads: the published INFs, the package and the new
# DLL, the monitor DLL in both system folders, the printers' PrintSpeed.
queuerefresh_scope() {
    sim_scope 'dir C:\windows\inf' 'dir C:\ca\qr' 'dir C:\ca\run' 'dir C:\ca\onpath' \
        'dir C:\windows\system32\zephmon3.dll' 'dir C:\windows\syswow64\zephmon3.dll' "reg HKLM $PRINTERS_KEY"
}

# An old monitor DLL in each system folder; a run that copies nothing leaves both.
seed_old_monitors() {
    queuerefresh_scope
    printf 'old monitor\n' > "$DRIVE_C/windows/system32/zephmon3.dll"
    printf 'old monitor\n' > "$DRIVE_C/windows/syswow64/zephmon3.dll"
}
expect_old_monitors() {   # what
    expect_eq "$1: system32\\zephmon3.dll" "$(cat "$DRIVE_C/windows/system32/zephmon3.dll")" "old monitor"
    expect_eq "$1: syswow64\\zephmon3.dll" "$(cat "$DRIVE_C/windows/syswow64/zephmon3.dll")" "old monitor"
}

case_queuerefresh_upgrade() {
    local drv="Kestra QLX600R (QLX647R)" port='C:\ca\ports\qr.prn'
    seed_port "$port"
    seed_driver "$drv"
    seed_driver "Other Receipt Driver"
    seed_printer "QR Speed One" "$drv" "$port"
    seed_printer "QR Speed Two" "$drv" "$port"
    seed_printer "QR Speed Zero" "$drv" "$port"
    seed_printer "QR Speed Three" "$drv" "$port"
    seed_printer "QR Other" "Other Receipt Driver" "$port"
    set_print_speed "QR Speed One" 1; set_print_speed "QR Speed Two" 2
    set_print_speed "QR Speed Zero" 0; set_print_speed "QR Speed Three" 3
    set_print_speed "QR Other" 1
    publish_inf queuerefresh-upgrade 'C:\ca\qr\kqlx600.inf' oem61.inf oem60.inf
    mkdir -p "$DRIVE_C/ca/qr"
    head -c 3000 /dev/urandom > "$DRIVE_C/ca/qr/zephmon3-new.dll"
    seed_old_monitors
    clear_standin_logs
    stop_spooler "queuerefresh-upgrade"

    run_product queuerefresh "$drv" 'C:\ca\qr\kqlx600.inf' 'C:\ca\qr\zephmon3-new.dll'

    expect_eq "exit code" "$RUN_EXIT" 1
    expect_left_running "queuerefresh"
    expect_eq "32-bit printui received" "$(printui32_calls)" \
        "/ia /K /h \"Windows x64\" /v 3 /m \"$drv\" /f \"C:\\windows\\inf\\oem61.inf\" /q"
    expect_eq "64-bit printui received" "$(printui_calls)" ""
    if ! cmp -s "$DRIVE_C/ca/qr/zephmon3-new.dll" "$DRIVE_C/windows/syswow64/zephmon3.dll"; then
        case_fail "syswow64\\zephmon3.dll is not a copy of the new monitor DLL"
    fi
    expect_eq "system32\\zephmon3.dll (not redirected to)" "$(cat "$DRIVE_C/windows/system32/zephmon3.dll")" "old monitor"
    expect_eq "PrintSpeed of QR Speed One" "$(print_speed "QR Speed One")" "dword:2"
    expect_eq "PrintSpeed of QR Speed Two" "$(print_speed "QR Speed Two")" "dword:3"
    expect_eq "PrintSpeed of QR Speed Zero" "$(print_speed "QR Speed Zero")" "dword:0"
    expect_eq "PrintSpeed of QR Speed Three" "$(print_speed "QR Speed Three")" "dword:3"
    expect_eq "PrintSpeed of QR Other (other driver)" "$(print_speed "QR Other")" "dword:1"
    expect_not_planted "queuerefresh"
}

# Wrong argument counts: nothing is touched, exit 0.
case_queuerefresh_argcount() {
    local drv="Kestra QLX600R (QLX647R)"
    set_print_speed "QR Speed One" 1
    seed_old_monitors
    clear_standin_logs
    local -a rows=("2" "4")
    local n
    for n in "${rows[@]}"; do
        if [ "$n" = 2 ]; then
            run_product queuerefresh "$drv" 'C:\ca\qr\kqlx600.inf'
        else
            run_product queuerefresh "$drv" 'C:\ca\qr\kqlx600.inf' 'C:\ca\qr\zephmon3-new.dll' extra
        fi
        expect_eq "$n arguments: exit code" "$RUN_EXIT" 0
        expect_eq "$n arguments: printui received" "$(printui_calls)$(printui32_calls)" ""
        expect_old_monitors "$n arguments"
        expect_eq "$n arguments: PrintSpeed of QR Speed One" "$(print_speed "QR Speed One")" "dword:1"
    done
}

# A driver no printer uses, and one that differs only in letter case: no
# reinstall, no copy; exit 1.
case_queuerefresh_no_targets() {
    seed_old_monitors
    set_print_speed "QR Speed One" 1
    local drv
    for drv in "Kestra QLX500R (QLX543R)" "kestra QLX600R (QLX647R)"; do
        clear_standin_logs
        run_product queuerefresh "$drv" 'C:\ca\qr\kqlx600.inf' 'C:\ca\qr\zephmon3-new.dll'
        expect_eq "$drv: exit code" "$RUN_EXIT" 1
        expect_eq "$drv: printui received" "$(printui_calls)$(printui32_calls)" ""
        expect_old_monitors "$drv"
        expect_eq "$drv: PrintSpeed of QR Speed One" "$(print_speed "QR Speed One")" "dword:1"
    done
}

# A driver name that would leave the quotes of printui's /m option: the
# reinstall is refused, the rest of the run goes on as without a match.
case_queuerefresh_hostile_name() {
    local drv='Kestra "QLX" %PATH%' port='C:\ca\ports\qr.prn'
    seed_port "$port"
    seed_driver "$drv"
    seed_printer "QR Hostile" "$drv" "$port"
    publish_inf queuerefresh-hostile 'C:\ca\qr\hostile.inf' oem63.inf oem62.inf
    seed_old_monitors
    clear_standin_logs
    run_product queuerefresh "$drv" 'C:\ca\qr\hostile.inf' 'C:\ca\qr\zephmon3-new.dll'
    expect_eq "exit code" "$RUN_EXIT" 1
    expect_left_running "queuerefresh"
    expect_eq "printui received" "$(printui_calls)$(printui32_calls)" ""
    if ! cmp -s "$DRIVE_C/ca/qr/zephmon3-new.dll" "$DRIVE_C/windows/syswow64/zephmon3.dll"; then
        case_fail "the DLL copy must still run: syswow64\\zephmon3.dll was not replaced"
    fi
    expect_eq "system32\\zephmon3.dll" "$(cat "$DRIVE_C/windows/system32/zephmon3.dll")" "old monitor"
}

# A driver with one printer, the package INF C:\ca\qr\<tag>.inf with its
# published copy (and a copy one byte longer before it), and a new monitor
# DLL: what a run that reinstalls needs.
seed_reinstall() {   # driver tag printer published-name longer-name
    queuerefresh_scope
    local port='C:\ca\ports\qr.prn'
    seed_port "$port"
    seed_driver "$1"
    seed_printer "$3" "$1" "$port"
    publish_inf "$2" "C:\\ca\\qr\\$2.inf" "$4" "$5"
    mkdir -p "$DRIVE_C/ca/qr"
    printf 'new monitor\n' > "$DRIVE_C/ca/qr/zephmon3-new.dll"
}

# Look-alikes of rundll32 (and cmd.exe) in queuerefresh's folder and the
# current folder, then in a folder at the front of PATH: the system's
# 32-bit rundll32 and printui.dll run, none of them.
case_queuerefresh_lookalikes() {
    local drv="Kestra QLX700R (QLX747R)" where
    seed_reinstall "$drv" qr-lookalikes "QR Look" oem65.inf oem64.inf
    for where in where onpath; do
        plant_lookalikes "$where"
        clear_standin_logs
        run_product queuerefresh "$drv" 'C:\ca\qr\qr-lookalikes.inf' 'C:\ca\qr\zephmon3-new.dll'
        unplant_lookalikes
        expect_eq "$where: exit code" "$RUN_EXIT" 1
        expect_eq "$where: 32-bit printui received" "$(printui32_calls)" \
            "/ia /K /h \"Windows x64\" /v 3 /m \"$drv\" /f \"C:\\windows\\inf\\oem65.inf\" /q"
        expect_not_planted "$where"
    done
    expect_left_running "queuerefresh"
    del_printer "QR Look"
}

# What cmd.exe would have expanded ('%', '!') reaches printui.dll as it is.
case_queuerefresh_percent_name() {
    local drv='Kestra 100% !Q! (QLX748R)'
    seed_reinstall "$drv" qr-percent "QR Percent" oem67.inf oem66.inf
    clear_standin_logs
    run_product queuerefresh "$drv" 'C:\ca\qr\qr-percent.inf' 'C:\ca\qr\zephmon3-new.dll'
    expect_eq "exit code" "$RUN_EXIT" 1
    expect_eq "32-bit printui received" "$(printui32_calls)" \
        "/ia /K /h \"Windows x64\" /v 3 /m \"$drv\" /f \"C:\\windows\\inf\\oem67.inf\" /q"
    expect_left_running "queuerefresh"
    del_printer "QR Percent"
}

add_case queuerefresh-upgrade   "queuerefresh.exe" case_queuerefresh_upgrade   "32-bit printui reinstall command (Windows x64), monitor DLL copied into SysWOW64, PrintSpeed 1->2 2->3 0,3 kept"
add_case queuerefresh-argcount  "queuerefresh.exe" case_queuerefresh_argcount  "two or four arguments: exit 0, nothing touched"
add_case queuerefresh-no-target "queuerefresh.exe" case_queuerefresh_no_targets "no printer of the driver (or only in other case): no reinstall, no copy"
add_case queuerefresh-hostile   "queuerefresh.exe" case_queuerefresh_hostile_name "driver name with a quote: reinstall refused, copy still made"
add_case queuerefresh-lookalikes "queuerefresh.exe" case_queuerefresh_lookalikes "look-alikes of rundll32 and cmd.exe in its folder, the current folder and on PATH never run"
add_case queuerefresh-percent-name "queuerefresh.exe" case_queuerefresh_percent_name "a driver name with % and ! reaches printui as it is"
