# The sample driver package, installed and removed by Wine's msiexec: CheckPD
# called by the real installer engine (PDACCEPTED read back from the verbose
# log), drvstage and guidepath on install, queuerefresh on upgrade, and the
# five removal actions on removal, each checked on the machine afterwards;
# and a failure after each of them (the test variant of the package, which
# fails right after the action that FAILAFTER names), with what the
# installer's rollback, and ours, leave on the machine.
#
# The package is the shipping one: x64 programs, and queuerefresh,
# treesweep and lookupqueue.dll as x86. Wine's msiexec calls the x86 CheckPD
# in its 32-bit custom-action server, so the companion product's key is
# looked for in the 32-bit view of the registry (Wow6432Node), as on
# Windows; the install case shows a key in the 64-bit view is not seen.

ALL_NINE="queuepurge.exe sentrypurge.exe drvstage.exe retailsweep.exe guidepath.exe prefsweep.exe queuerefresh.exe treesweep.exe lookupqueue.dll"
FAMILY_DRIVERS=("Kestra QLX420 Cutter (QLX424)" "Kestra QLX420 TearBar (QLX421)")
INSTALLED='C:\Program Files\Orvanta\Kestra QLX420'
V1_CODE='{3B7F2C10-5E4A-4D1B-8C6F-2A9E0D7B4C01}'
V2_CODE='{3B7F2C10-5E4A-4D1B-8C6F-2A9E0D7B4C02}'
UNINSTALL_KEY='SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall'
PKG_READY=""

# Builds (or takes) version 1.0.0 and builds version 1.1.0 of the package.
package_ready() {
    if [ -n "$PKG_READY" ]; then
        [ "$PKG_READY" = yes ] && return 0
        case_fail "no package to run (its build failed in an earlier case)"
        return 1
    fi
    PKG_READY=no
    mkdir -p "$DRIVE_C/ca/pkg"
    if [ -n "$MSI_GIVEN" ]; then
        cp "$MSI_GIVEN" "$DRIVE_C/ca/pkg/driver.msi" || { case_fail "cannot read $MSI_GIVEN"; return 1; }
    elif ! bash "$REPO/package/build.sh" "$BINDIR" "$BINDIR" "$DRIVE_C/ca/pkg/driver.msi" >"$WORK/package-1.0.log" 2>&1; then
        case_fail "package/build.sh failed: $(tail -n 5 "$WORK/package-1.0.log" | tr '\n' ';')"
        return 1
    fi
    if ! PRODUCT_VERSION=1.1.0 PRODUCT_CODE=${V2_CODE//[\{\}]/} \
            bash "$REPO/package/build.sh" "$BINDIR" "$BINDIR" "$DRIVE_C/ca/pkg/driver-1.1.msi" >"$WORK/package-1.1.log" 2>&1; then
        case_fail "package/build.sh (1.1.0) failed: $(tail -n 5 "$WORK/package-1.1.log" | tr '\n' ';')"
        return 1
    fi
    PKG_READY=yes
}

# msiexec through the launcher (its full exit code), verbose log kept.
msiexec_run() {   # log-name args...
    local log=$1; shift
    rm -f "$DRIVE_C/ca/logs/$log"
    launch 300 msiexec "$@" /qn '/l*v' "C:\\ca\\logs\\$log"
    MSI_LOG="$DRIVE_C/ca/logs/$log"
}

# The last value the engine recorded for a property in the verbose log.
log_property() {   # name
    tr -d '\r' < "$MSI_LOG" 2>/dev/null | sed -n "s/^Property([SC]): $1 = //p" | tail -n 1
}

product_registered() {   # product code -> yes/no
    if reg_dump HKLM "$UNINSTALL_KEY\\$1" 64 | grep -q '^missing '; then echo no; else echo yes; fi
}

# No printer of the driver family and no trace of the product: the state
# every package case starts from.
package_clean_slate() {
    local line name driver
    while IFS='|' read -r name driver _; do
        [ -n "$name" ] || continue
        case ",$(printf '%s,' "${FAMILY_DRIVERS[@]}" | tr 'A-Z' 'a-z')" in
            *",$(tr 'A-Z' 'a-z' <<<"$driver"),"*) del_printer "$name" ;;
        esac
    done <<<"$(wt list-printers)"
    reg_import <<REG
[-HKEY_CURRENT_USER\\Software\\Orvanta]
[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta]
[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Orvanta]
REG
    # The package's INF as the driver store published it, by earlier cases
    # or by the pnputil stand-in's store (CA_PNPUTIL_STORE).
    local inf
    for inf in "$DRIVE_C/windows/inf/"oem*.inf; do
        [ -f "$inf" ] && cmp -s "$inf" "$REPO/package/payload/kqlx420.inf" && rm -f "$inf"
    done
    clear_standin_logs
}

#  row        | PD_NAME         | what the machine holds                                        | PDACCEPTED
PACKAGE_BLOCK_ROWS=(
  "driver     | QLX420-Cutter   | printer:kestra qlx420 tearbar (qlx421)                        | 0"
  "connection | qlx420          | connection:qlx424                                             | 0"
  "companion  | VELMORETLX      | companion                                                     | 0"
)

# CheckPD answers 0: the install is refused before anything is installed.
case_package_blocked() {
    package_ready || return
    local row name pd holds want
    for row in "${PACKAGE_BLOCK_ROWS[@]}"; do
        IFS='|' read -r name pd holds want <<<"$row"
        name=$(trim "$name"); pd=$(trim "$pd"); holds=$(trim "$holds"); want=$(trim "$want")
        package_clean_slate
        case $holds in
            printer:*)
                seed_port 'C:\ca\ports\pkg.prn'
                seed_driver "${holds#printer:}"
                seed_printer "PKG Conflict" "${holds#printer:}" 'C:\ca\ports\pkg.prn' ;;
            connection:*)
                reg_import <<REG
[HKEY_CURRENT_USER\\Software\\Orvanta\\Lumacrest\\PrinterConnections\\Shop Counter]
"PrinterModel"="${holds#connection:}"
REG
                ;;
            companion)
                reg_import <<<'[HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\Orvanta\Tessaline]' ;;
        esac
        sim_checkpd_before
        msiexec_run "blocked-$name.log" /i 'C:\ca\pkg\driver.msi' "PD_NAME=$pd"
        sim_checkpd_compare
        expect_eq "$name: PDACCEPTED" "$(log_property PDACCEPTED)" "$want"
        # CheckPD's decision in the verbose log names what it found.
        tr -d '\r' < "$MSI_LOG" | grep -F "$(trace_prefix lookupqueue) CheckPD: PD_NAME \"$pd\" takes the " |
            grep -F '; found: ' | grep -qF "; PDACCEPTED = \"$want\"" ||
            case_fail "$name: no line of CheckPD's decision with what it found in the verbose log"
        expect_eq "$name: msiexec exit code" "$RUN_EXIT" 1603
        expect_gone "$name: installed INF" "$(upath "$INSTALLED\\Driver\\kqlx420.inf")"
        expect_eq "$name: pnputil received" "$(pnputil_calls)" ""
        expect_eq "$name: product registered" "$(product_registered "$V1_CODE")" no
        del_printer "PKG Conflict"
    done
}

# What pnputil and the driver's own setup would have left once the driver is
# in use: a published INF, the driver with a queue and its device, the
# driver folder, the language monitor, OPOS registrations, a log folder and
# the settings utility's key.
seed_driver_in_use() {   # printer published-inf
    local drv="${FAMILY_DRIVERS[0]}"
    seed_port 'C:\ca\ports\pkg.prn'
    seed_driver "$drv"
    seed_printer "$1" "$drv" 'C:\ca\ports\pkg.prn'
    seed_device PKG0001 "$1" "$drv"
    seed_driver_folder kqlx420
    cp "$(upath "$INSTALLED\\Driver\\kqlx420.inf")" "$DRIVE_C/windows/inf/$2"
    cp "$TOOLS/kmonstub.dll" "$DRIVE_C/windows/system32/zephmon3.dll"
    printf 'a 32-bit file of the same name\n' > "$DRIVE_C/windows/syswow64/zephmon3.dll"
    # A case before may have left the monitor (package-old-removal keeps it).
    grep -Fxq "Kestra Language Monitor" <<<"$(monitor_names)" ||
        wt add-monitor "Kestra Language Monitor" "Windows x64" zephmon3.dll >/dev/null ||
        case_fail "seeding: AddMonitorA refused the monitor"
    mkdir -p "$(upath 'C:\ProgramData\Orvanta\KQLX420Logs')"
    printf 'log\n' > "$(upath 'C:\ProgramData\Orvanta\KQLX420Logs')/monitor.log"
    printf 'log\n' > "$(upath 'C:\ProgramData\Orvanta\KQLX420Logs')/spool.log"
    reg_import <<REG
[HKEY_LOCAL_MACHINE\\$OPOS32\\POSPrinter]
"KestraQLX420"="KQLX420"
"Keep"="OtherPrinter"

[HKEY_LOCAL_MACHINE\\$OPOS32\\POSPrinter\\KQLX420]
@="Orvanta.KestraQLX420.POSPrinter"

[HKEY_LOCAL_MACHINE\\$OPOS32\\POSPrinter\\OtherPrinter]
@="Other.POSPrinter"

[HKEY_CURRENT_USER\\Software\\Orvanta\\Lumacrest\\Layouts\\Receipt]
"Width"=dword:00000050

[HKEY_CURRENT_USER\\Software\\Orvanta\\Keep]
"stay"="1"
REG
}

case_package_install_remove() {
    package_ready || return
    package_clean_slate
    opos_reset
    # A connection of the model family: the product branch never reads it.
    reg_import <<'REG'
[HKEY_CURRENT_USER\Software\Orvanta\Lumacrest\PrinterConnections\Shop Counter]
"PrinterModel"="QLX424"
REG
    # The companion product's key in the 64-bit view only: the x86 CheckPD
    # looks in the 32-bit view and does not see it.
    reg_import <<<'[HKEY_LOCAL_MACHINE\SOFTWARE\Orvanta\Tessaline]'
    plant_lookalikes where
    sim_checkpd_before
    traced msiexec_run install.log /i 'C:\ca\pkg\driver.msi' PD_NAME=velmoreTLX-2
    sim_checkpd_compare
    expect_eq "install: PDACCEPTED" "$(log_property PDACCEPTED)" 1
    # CheckPD's decision in the verbose log, and each program's stages in
    # the trace (Wine's debugstr channel).
    local lq dv gp decision
    lq=$(trace_prefix lookupqueue); dv=$(trace_prefix drvstage); gp=$(trace_prefix guidepath)
    decision="$lq CheckPD: PD_NAME \"velmoreTLX-2\" takes the velmoreTLX branch; none of its 10 tests found one; PDACCEPTED = \"1\""
    if ! tr -d '\r' < "$MSI_LOG" | grep -qF -- "$decision"; then
        case_fail "install: no line of CheckPD's decision in the verbose log; its CheckPD lines: $(tr -d '\r' < "$MSI_LOG" | grep -F CheckPD | head -c 800 | tr '\n' ';')"
    fi
    expect_trace "install: trace of CheckPD" \
        "$lq CheckPD: PD_NAME \"velmoreTLX-2\": result 1, error 0" \
        "$lq CheckPD: test 1 of 10, a printer uses the driver \"Kestra QLX200 Cutter (QLX243)\": 0" \
        "$lq CheckPD: test 10 of 10, the companion product's key HKLM\\Software\\Orvanta\\Tessaline: 0" \
        "$lq CheckPD: set PDACCEPTED \"1\": result 1, error 0" \
        "$decision"
    expect_trace "install: trace of drvstage" \
        "$dv start: \"$INSTALLED\\Driver\\kqlx420.inf\"" \
        "$dv Windows 10 build 14393 or later: yes, so pnputil's /add-driver syntax" \
        "$dv run $PNPUTIL_START /add-driver \"$INSTALLED\\Driver\\kqlx420.inf\" /install: result 1, error 0" \
        "$dv exit code 1"
    expect_trace "install: trace of guidepath" \
        "$gp start:*" \
        "$gp user locale 0x0409: help folder \"en\"" \
        "$gp open or create HKLM\\SOFTWARE\\Orvanta\\Kestra QLX420 (64-bit view): result 1, error 0" \
        "$gp set HelpPath \"$INSTALLED\\Help\\en\": result 1, error 0" \
        "$gp exit code 0"
    expect_eq "install: msiexec exit code" "$RUN_EXIT" 0
    expect_exists "install: INF" "$(upath "$INSTALLED\\Driver\\kqlx420.inf")"
    expect_eq "install: product registered" "$(product_registered "$V1_CODE")" yes
    expect_eq "install: pnputil received (drvstage)" "$(pnputil_calls)" \
        "$PNPUTIL_START /add-driver \"$INSTALLED\\Driver\\kqlx420.inf\" /install"
    expect_line "install: HelpPath (guidepath)" "val SOFTWARE\\Orvanta\\Kestra QLX420|HelpPath=sz:$INSTALLED\\Help\\en" \
        "$(reg_dump HKLM 'SOFTWARE\Orvanta\Kestra QLX420' 64)"
    expect_eq "install: printui received (no queuerefresh)" "$(printui_calls)$(printui32_calls)" ""

    seed_driver_in_use "PKG Cutter" oem80.inf
    # Another driver's printer and device, which the removal leaves: what
    # shows that the listings afterwards answered.
    seed_driver "Other Receipt Driver"
    seed_printer "PKG Bystander" "Other Receipt Driver" 'C:\ca\ports\pkg.prn'
    seed_device PKG0009 "PKG Bystander" "Other Receipt Driver"
    local opos_before
    opos_before=$(reg_dump HKLM "$OPOS32" 64)
    clear_standin_logs
    stop_spooler "msiexec /x"
    traced msiexec_run remove.log /x 'C:\ca\pkg\driver.msi'
    unplant_lookalikes
    expect_eq "remove: msiexec exit code" "$RUN_EXIT" 0
    # Each of the five removal actions traced its run to its end.
    local program
    for program in queuepurge sentrypurge retailsweep treesweep prefsweep; do
        expect_trace "remove: trace of $program" "$(trace_prefix $program) start:*" "$(trace_prefix $program) exit code *"
    done
    expect_left_running "package removal"
    expect_eq "remove: product registered" "$(product_registered "$V1_CODE")" no
    expect_gone "remove: installed INF" "$(upath "$INSTALLED\\Driver\\kqlx420.inf")"
    # queuepurge
    expect_no_line "remove: printers (queuepurge)" "PKG Cutter" "$(printer_names)" "PKG Bystander"
    expect_no_line "remove: devices (queuepurge)" "PKG Cutter" "$(device_names)" "PKG Bystander"
    expect_gone "remove: driver folder (queuepurge)" "$DRIVE_C/windows/system32/spool/drivers/x64/kqlx420"
    expect_eq "remove: pnputil received (queuepurge)" "$(pnputil_calls)" "$PNPUTIL_START /delete-driver \"C:\\windows\\inf\\oem80.inf\""
    # sentrypurge
    expect_no_line "remove: monitors (sentrypurge)" "Kestra Language Monitor" "$(monitor_names)" "Local Port"
    expect_gone "remove: monitor DLL (sentrypurge)" "$DRIVE_C/windows/system32/zephmon3.dll"
    expect_exists "remove: SysWOW64's file of that name (sentrypurge)" "$DRIVE_C/windows/syswow64/zephmon3.dll"
    # retailsweep
    expect_text "remove: OPOS registrations (retailsweep)" "$(reg_dump HKLM "$OPOS32" 64)" \
        "$(without_subtree "$(grep -Fxv "val $OPOS32\\POSPrinter|KestraQLX420=sz:KQLX420" <<<"$opos_before")" "$OPOS32\\POSPrinter\\KQLX420")"
    # treesweep
    expect_gone "remove: log folder (treesweep)" "$(upath 'C:\ProgramData\Orvanta\KQLX420Logs')"
    expect_exists "remove: its parent" "$(upath 'C:\ProgramData\Orvanta')"
    # prefsweep
    expect_eq "remove: settings key (prefsweep)" "$(reg_dump HKCU 'Software\Orvanta\Lumacrest' 64)" 'missing Software\Orvanta\Lumacrest'
    expect_line "remove: sibling of the settings key" 'val Software\Orvanta\Keep|stay=sz:1' "$(reg_dump HKCU 'Software\Orvanta' 64)"
    expect_not_planted "package"
    # pnputil would have taken the published copy away.
    rm -f "$DRIVE_C/windows/inf/oem80.inf"
    del_printer "PKG Bystander"
    reg_import <<<"[-HKEY_LOCAL_MACHINE\\$ENUM_PQ\\PKG0009]"
}

# Version 1.1.0 over 1.0.0 with a queue of the driver: the new package is
# staged (drvstage) and queuerefresh reinstalls the queue's driver from its
# published copy; the old product goes without its removal actions.
case_package_upgrade() {
    package_ready || return
    package_clean_slate
    sim_checkpd_before
    msiexec_run upgrade-v1.log /i 'C:\ca\pkg\driver.msi'
    sim_checkpd_compare
    expect_eq "1.0.0: msiexec exit code" "$RUN_EXIT" 0
    expect_eq "1.0.0: PDACCEPTED" "$(log_property PDACCEPTED)" 1
    seed_port 'C:\ca\ports\pkg.prn'
    seed_driver "${FAMILY_DRIVERS[0]}"
    seed_printer "PKG Upgrade" "${FAMILY_DRIVERS[0]}" 'C:\ca\ports\pkg.prn'
    cp "$(upath "$INSTALLED\\Driver\\kqlx420.inf")" "$DRIVE_C/windows/inf/oem81.inf"
    rm -f "$DRIVE_C/windows/system32/zephmon3.dll" "$DRIVE_C/windows/syswow64/zephmon3.dll"
    clear_standin_logs
    stop_spooler "the 1.1.0 upgrade"

    sim_checkpd_before
    msiexec_run upgrade-v2.log /i 'C:\ca\pkg\driver-1.1.msi'
    sim_checkpd_compare
    expect_eq "1.1.0: msiexec exit code" "$RUN_EXIT" 0
    expect_left_running "package"
    # The queue is there, so CheckPD answers 0; an upgrade is not refused.
    expect_eq "1.1.0: PDACCEPTED" "$(log_property PDACCEPTED)" 0
    expect_eq "1.1.0: UPGRADEFOUND" "$(log_property UPGRADEFOUND)" "$V1_CODE"
    expect_eq "1.0.0 registered afterwards" "$(product_registered "$V1_CODE")" no
    expect_eq "1.1.0 registered afterwards" "$(product_registered "$V2_CODE")" yes
    # The script runs DrvStage, then QueueRefresh (each listed once when
    # scheduled and once when run).
    local ran
    ran=$(tr -d '\r' < "$MSI_LOG" | sed -n 's/^Action ended [0-9:]*: \(DrvStage\|QueueRefresh\)\. Return value \([0-9]*\)\./\1=\2/p' | tr '\n' ' ')
    expect_eq "1.1.0: actions run" "$ran" "DrvStage=1 QueueRefresh=1 DrvStage=1 QueueRefresh=1 "
    expect_line "pnputil received (drvstage)" \
        "$PNPUTIL_START /add-driver \"$INSTALLED\\Driver\\kqlx420.inf\" /install" "$(pnputil_calls)"

    # Wine's RemoveExistingProducts removes 1.0.0 without setting
    # UPGRADINGPRODUCTCODE, so 1.0.0's removal actions take the queue before
    # queuerefresh looks for it (tests/wine/README.md). What the queue gets
    # from queuerefresh is carried by the direct queuerefresh cases; that an
    # upgrade's removal of 1.0.0 keeps the queue, by package-old-removal.
}

# What RemoveExistingProducts does on Windows inside an upgrade: 1.0.0 is
# removed with UPGRADINGPRODUCTCODE set to the new product's code. The
# product goes, and none of the five removal actions runs: the queue, its
# device, the driver folder, the monitor, the OPOS registrations, the log
# folder and the settings key all stay for the new version.
case_package_old_removal() {
    package_ready || return
    package_clean_slate
    opos_reset
    sim_checkpd_before
    msiexec_run old-removal-install.log /i 'C:\ca\pkg\driver.msi'
    sim_checkpd_compare
    expect_eq "install: msiexec exit code" "$RUN_EXIT" 0
    seed_driver_in_use "PKG Kept" oem83.inf
    local opos_before
    opos_before=$(reg_dump HKLM "$OPOS32" 64)
    clear_standin_logs
    msiexec_run old-removal.log /x 'C:\ca\pkg\driver.msi' "UPGRADINGPRODUCTCODE=$V2_CODE"
    expect_eq "removal: msiexec exit code" "$RUN_EXIT" 0
    expect_eq "removal: UPGRADINGPRODUCTCODE" "$(log_property UPGRADINGPRODUCTCODE)" "$V2_CODE"
    expect_eq "1.0.0 registered afterwards" "$(product_registered "$V1_CODE")" no
    expect_gone "removal: installed INF" "$(upath "$INSTALLED\\Driver\\kqlx420.inf")"
    local ran action
    ran=$(tr -d '\r' < "$MSI_LOG" | sed -n 's/^Action ended [0-9:]*: \([A-Za-z]*\)\. Return value [0-9]*\./\1/p')
    expect_line "removal: RemoveFiles ran" RemoveFiles "$ran"
    for action in QueuePurge SentryPurge RetailSweep TreeSweep PrefSweep; do
        expect_no_line "removal: $action did not run" "$action" "$ran" RemoveFiles
    done
    expect_line "the queue stays" "PKG Kept" "$(printer_names)"
    expect_line "its device stays" "PKG Kept" "$(device_names)"
    expect_exists "the driver folder stays" "$DRIVE_C/windows/system32/spool/drivers/x64/kqlx420"
    expect_line "the monitor stays" "Kestra Language Monitor" "$(monitor_names)"
    expect_exists "the monitor DLL stays" "$DRIVE_C/windows/system32/zephmon3.dll"
    expect_text "the OPOS registrations stay" "$(reg_dump HKLM "$OPOS32" 64)" "$opos_before"
    expect_exists "the log folder's files stay" "$(upath 'C:\ProgramData\Orvanta\KQLX420Logs')/spool.log"
    expect_line "the settings key stays" 'val Software\Orvanta\Lumacrest\Layouts\Receipt|Width=dword:80' \
        "$(reg_dump HKCU 'Software\Orvanta\Lumacrest' 64)"
    expect_eq "pnputil received" "$(pnputil_calls)" ""
    del_printer "PKG Kept"
    rm -f "$DRIVE_C/windows/inf/oem83.inf"
}

# A repair of the installed product, as any standard user may start it
# (msiexec /fa {ProductCode}): none of the package's custom actions runs, and the state
# that the removal actions would take away stays.
case_package_repair() {
    package_ready || return
    package_clean_slate
    sim_checkpd_before
    msiexec_run repair-install.log /i 'C:\ca\pkg\driver.msi'
    sim_checkpd_compare
    expect_eq "install: msiexec exit code" "$RUN_EXIT" 0
    seed_driver_in_use "PKG Repair" oem82.inf
    clear_standin_logs
    # What msiexec /fa {ProductCode} asks for; Wine's msiexec does not take
    # a product code after /f, so the same repair is asked through the
    # package with the two properties /fa stands for.
    msiexec_run repair.log /i 'C:\ca\pkg\driver.msi' REINSTALL=ALL REINSTALLMODE=amus
    expect_eq "repair: msiexec exit code" "$RUN_EXIT" 0
    # The log is that of a repair that reached the file copy, so that the
    # absence of the actions below means something.
    expect_eq "repair: REINSTALL" "$(log_property REINSTALL)" ALL
    local ran
    ran=$(tr -d '\r' < "$MSI_LOG" | sed -n 's/^Action ended [0-9:]*: \([A-Za-z]*\)\. Return value [0-9]*\./\1/p' | tr '\n' ' ')
    expect_line "repair: InstallFiles ran" InstallFiles "$(tr ' ' '\n' <<<"$ran")"
    local action
    for action in CheckPD DrvStage GuidePath QueueRefresh QueuePurge SentryPurge RetailSweep TreeSweep PrefSweep; do
        expect_no_line "repair: $action did not run" "$action" "$(tr ' ' '\n' <<<"$ran")" InstallFiles
    done
    expect_eq "repair: pnputil received" "$(pnputil_calls)" ""
    expect_eq "repair: printui received" "$(printui_calls)$(printui32_calls)" ""
    expect_line "repair: the queue stays" "PKG Repair" "$(printer_names)"
    expect_exists "repair: the log folder's files stay" "$(upath 'C:\ProgramData\Orvanta\KQLX420Logs')/spool.log"
    expect_line "repair: the monitor stays" "Kestra Language Monitor" "$(monitor_names)"
    msiexec_run repair-remove.log /x 'C:\ca\pkg\driver.msi'
    expect_eq "remove after the repair: msiexec exit code" "$RUN_EXIT" 0
    rm -f "$DRIVE_C/windows/inf/oem82.inf"
}

# 1.0.0 where 1.1.0 is installed: FindRelatedProducts sets NEWERFOUND and
# BlockNewerVersion ends the run before CheckPD and before anything is
# installed; 1.1.0 stays as it was.
case_package_downgrade() {
    package_ready || return
    package_no_product
    package_clean_slate
    sim_checkpd_before
    msiexec_run downgrade-v2.log /i 'C:\ca\pkg\driver-1.1.msi'
    sim_checkpd_compare
    expect_eq "1.1.0: msiexec exit code" "$RUN_EXIT" 0
    msiexec_run downgrade.log /i 'C:\ca\pkg\driver.msi'
    expect_eq "1.0.0: msiexec exit code" "$RUN_EXIT" 1603
    expect_eq "1.0.0: NEWERFOUND" "$(log_property NEWERFOUND)" "$V2_CODE"
    local ran
    ran=$(tr -d '\r' < "$MSI_LOG" | sed -n 's/^Action ended [0-9:]*: \([A-Za-z]*\)\. Return value [0-9]*\./\1/p')
    expect_line "1.0.0: BlockNewerVersion ran" BlockNewerVersion "$ran"
    expect_no_line "1.0.0: CheckPD did not run" CheckPD "$ran" BlockNewerVersion
    expect_no_line "1.0.0: InstallFiles did not run" InstallFiles "$ran" BlockNewerVersion
    expect_eq "1.1.0 registered afterwards" "$(product_registered "$V2_CODE")" yes
    expect_eq "1.0.0 registered afterwards" "$(product_registered "$V1_CODE")" no
    expect_exists "1.1.0's INF stays" "$(upath "$INSTALLED\\Driver\\kqlx420.inf")"
    msiexec_run downgrade-remove.log /x 'C:\ca\pkg\driver-1.1.msi'
    expect_eq "1.1.0 removed: msiexec exit code" "$RUN_EXIT" 0
}

# ---- a failure at every point --------------------------------------------

# The test variant of a version of the package (package/build.sh with
# FAIL_AFTER), built once per run: FAIL_MSI is its path in the prefix.
declare -A FAIL_PKG_BUILT=()
fail_package() {   # 1.0.0|1.1.0 action
    local key="$1-$2" code=$V1_CODE log
    FAIL_MSI="C:\\ca\\pkg\\fail-$key.msi"
    [ -n "${FAIL_PKG_BUILT[$key]:-}" ] && return 0
    [ "$1" = 1.1.0 ] && code=$V2_CODE
    log="$WORK/package-fail-$key.log"
    if ! FAIL_AFTER=$2 PRODUCT_VERSION=$1 PRODUCT_CODE=${code//[\{\}]/} \
            bash "$REPO/package/build.sh" "$BINDIR" "$BINDIR" "$(upath "$FAIL_MSI")" >"$log" 2>&1; then
        case_fail "package/build.sh (FAIL_AFTER=$2, $1) failed: $(tail -n 5 "$log" | tr '\n' ';')"
        return 1
    fi
    FAIL_PKG_BUILT[$key]=1
}

# No version of the product installed: a case before may leave one (the
# upgrade case leaves 1.1.0), and a fresh install would then meet a newer
# version or an older one.
package_no_product() {
    if [ "$(product_registered "$V2_CODE")" = yes ]; then
        msiexec_run no-product-1.1.log /x 'C:\ca\pkg\driver-1.1.msi'
        [ "$RUN_EXIT" = 0 ] || case_fail "clean-up: removing 1.1.0 ended with $RUN_EXIT"
    fi
    if [ "$(product_registered "$V1_CODE")" = yes ]; then
        msiexec_run no-product-1.0.log /x 'C:\ca\pkg\driver.msi'
        [ "$RUN_EXIT" = 0 ] || case_fail "clean-up: removing 1.0.0 ended with $RUN_EXIT"
    fi
}

# msiexec with the pnputil stand-in keeping its driver store: drvstage's
# /add-driver publishes the package INF as oem90.inf, /delete-driver takes
# that copy away again.
msiexec_store() {   # log-name args...
    export CA_PNPUTIL_STORE=1
    msiexec_run "$@"
    unset CA_PNPUTIL_STORE
}

# The exit code of an msiexec run that a custom action failed. Windows
# ends such a run with 1603 (ERROR_INSTALL_FAILURE); Wine 8's msiexec with
# 1627 (ERROR_FUNCTION_FAILED), which the launcher reads in full.
FAILED_RUN_EXIT=1627

# The run failed right where it was asked to: FailAfter ran once, right
# after the action it follows (each action is listed once when the script
# is written and once when it runs).
expect_failed_after() {   # what action
    local ran
    expect_eq "$1: msiexec exit code" "$RUN_EXIT" "$FAILED_RUN_EXIT"
    ran=$(tr -d '\r' < "$MSI_LOG" | sed -n 's/^Action ended [0-9:]*: \([A-Za-z]*\)\. Return value [0-9]*\./\1/p' |
        grep -Fx -e "$2" -e FailAfter | tail -n 2 | tr '\n' ' ')
    expect_eq "$1: the last actions run" "$ran" "$2 FailAfter "
    expect_trace "$1: trace of the failure" "failafter: failing the installation after $2"
}

# A fresh install that fails after DrvStage, and after GuidePath. The
# installer takes its files and its registration back; our rollback takes
# back the driver package DrvStage staged (queuepurge with no driver and no
# folder: the published copy alone goes) and, after GuidePath, the help
# path's key. A driver of the family installed without a queue, which
# CheckPD lets through, another driver's published INF and a sibling key
# of the help path stay: the rollback reaches nothing it did not make.
#
# Wine 8 runs the rollback script otherwise than Windows (README.md,
# "rollback-order"): every rollback action of the script, also one whose
# place the run never reached, and only after it has taken the installed
# files away. So on Wine the rollback's queuepurge finds no package INF to
# compare with and the staged copy stays; the case then runs that rollback
# command as Windows runs it, with the package's INF still in its folder,
# on the machine the failed install left (compared with the simulated
# machine): the published copy is asked away, nothing else.
#  row             | action
PACKAGE_FAIL_INSTALL_ROWS=(
  "after-drvstage  | DrvStage"
  "after-guidepath | GuidePath"
)
case_package_fail_install() {
    package_ready || return
    local row name action qp ps gp inf_u
    qp=$(trace_prefix queuepurge); ps=$(trace_prefix prefsweep); gp=$(trace_prefix guidepath)
    inf_u=$(upath "$INSTALLED\\Driver\\kqlx420.inf")
    for row in "${PACKAGE_FAIL_INSTALL_ROWS[@]}"; do
        IFS='|' read -r name action <<<"$row"
        name=$(trim "$name"); action=$(trim "$action")
        fail_package 1.0.0 "$action" || return
        package_no_product
        package_clean_slate
        seed_driver "${FAMILY_DRIVERS[0]}"
        seed_driver_folder kqlx420
        printf '; another driver package\r\n' > "$DRIVE_C/windows/inf/oem89.inf"
        reg_import <<<'[HKEY_LOCAL_MACHINE\SOFTWARE\Orvanta\Keep]
"stay"="1"'
        sim_checkpd_before
        traced msiexec_store "fail-install-$name.log" /i "$FAIL_MSI" "FAILAFTER=$action"
        sim_checkpd_compare
        expect_eq "$name: PDACCEPTED" "$(log_property PDACCEPTED)" 1
        expect_failed_after "$name" "$action"
        expect_eq "$name: product registered" "$(product_registered "$V1_CODE")" no
        expect_gone "$name: installed INF" "$inf_u"
        if [ "$action" = GuidePath ]; then
            expect_trace "$name: guidepath wrote the help path" \
                "$gp set HelpPath \"$INSTALLED\\Help\\en\": result 1, error 0" \
                "failafter: failing the installation after GuidePath" \
                "$ps start: \"HKLM\" \"SOFTWARE\\Orvanta\" \"Kestra QLX420\"" \
                "$ps delete \"Kestra QLX420\" below it with its subtree: result 1, error 0"
        else
            expect_trace "$name: Wine ran GuidePath's rollback too, which found nothing to remove" \
                "failafter: failing the installation after DrvStage" \
                "$ps start: \"HKLM\" \"SOFTWARE\\Orvanta\" \"Kestra QLX420\"" \
                "$ps exit code 2"
            note "Wine limit rollback-order (package-fail-install $name): GuidePathRollback ran, though the run failed before GuidePath"
        fi
        # The rollback of DrvStage ran last, when Wine had taken the
        # package's INF away already.
        expect_trace "$name: DrvStage's rollback" \
            "$qp start: \"\" \"\" \"$INSTALLED\\Driver\\kqlx420.inf\"" \
            "$qp driver-store package: no published INF has the bytes of \"$INSTALLED\\Driver\\kqlx420.inf\": nothing to delete" \
            "$qp exit code 0"
        expect_eq "$name: pnputil received" "$(pnputil_calls)" \
            "$PNPUTIL_START /add-driver \"$INSTALLED\\Driver\\kqlx420.inf\" /install"
        expect_exists "$name: the staged package's published INF (Wine)" "$DRIVE_C/windows/inf/oem90.inf"
        note "Wine limit rollback-order (package-fail-install $name): the rollback ran after the installed files were gone; the staged package stayed"
        expect_eq "$name: the help path's key" "$(reg_dump HKLM 'SOFTWARE\Orvanta\Kestra QLX420' 64)" 'missing SOFTWARE\Orvanta\Kestra QLX420'
        expect_line "$name: its sibling" 'val SOFTWARE\Orvanta\Keep|stay=sz:1' "$(reg_dump HKLM 'SOFTWARE\Orvanta' 64)"
        expect_line "$name: the family's driver installed before" "${FAMILY_DRIVERS[0]}" "$(wt list-drivers "Windows x64")"
        expect_exists "$name: its driver folder" "$DRIVE_C/windows/system32/spool/drivers/x64/kqlx420/kqlx424.gpd"
        expect_left_running "$name: the rollback's queuepurge"

        # DrvStage's rollback as Windows runs it: the INF in its folder.
        mkdir -p "$(dirname "$inf_u")"
        cp "$REPO/package/payload/kqlx420.inf" "$inf_u"
        clear_standin_logs
        sim_scope 'dir C:\windows\inf' 'dir C:\windows\system32\spool\drivers\x64' 'dir C:\Program Files\Orvanta' 'reg HKLM SOFTWARE\Orvanta'
        run_product queuepurge "" "" "$INSTALLED\\Driver\\kqlx420.inf"
        expect_eq "$name: the rollback command: exit code" "$RUN_EXIT" 0
        expect_eq "$name: the rollback command: pnputil received" "$(pnputil_calls)" \
            "$PNPUTIL_START /delete-driver \"C:\\windows\\inf\\oem90.inf\""
        expect_line "$name: the rollback command: the family's driver" "${FAMILY_DRIVERS[0]}" "$(wt list-drivers "Windows x64")"
        expect_exists "$name: the rollback command: its driver folder" "$DRIVE_C/windows/system32/spool/drivers/x64/kqlx420/kqlx424.gpd"
        expect_exists "$name: the rollback command: another package's published INF" "$DRIVE_C/windows/inf/oem89.inf"
        rm -rf "$(upath 'C:\Program Files\Orvanta')"
        rm -f "$DRIVE_C/windows/inf/oem89.inf" "$DRIVE_C/windows/inf/oem90.inf"
        rm -rf "$DRIVE_C/windows/system32/spool/drivers/x64/kqlx420"
    done
}

# An upgrade from 1.0.0 to 1.1.0 that fails after DrvStage, and after
# QueueRefresh, on a machine with a queue of the driver. On Windows,
# RemoveExistingProducts (after InstallValidate) removes 1.0.0 in a
# transaction of its own, with UPGRADINGPRODUCTCODE set, before 1.1.0 is
# installed; Wine's does not set it (README.md), so the case makes those
# two steps itself: 1.0.0 removed with the property, then 1.1.0 installed
# with UPGRADEFOUND naming it, as FindRelatedProducts would. Nothing of an
# upgrade is rolled back by us: the queue, its device, the driver, the
# monitor and the staged package stay, and after QueueRefresh the queue has
# been reinstalled and the monitor DLL copied (to SysWOW64, where the x86
# queuerefresh's copy lands). Neither version stays registered, so the
# next run of 1.1.0 is a fresh install, which CheckPD refuses.
#  row                 | action
PACKAGE_FAIL_UPGRADE_ROWS=(
  "after-drvstage      | DrvStage"
  "after-queuerefresh  | QueueRefresh"
)
case_package_fail_upgrade() {
    package_ready || return
    local row name action drv="${FAMILY_DRIVERS[0]}" extracted
    for row in "${PACKAGE_FAIL_UPGRADE_ROWS[@]}"; do
        IFS='|' read -r name action <<<"$row"
        name=$(trim "$name"); action=$(trim "$action")
        fail_package 1.1.0 "$action" || return
        package_no_product
        package_clean_slate
        sim_checkpd_before
        msiexec_store "fail-upgrade-$name-v1.log" /i 'C:\ca\pkg\driver.msi'
        sim_checkpd_compare
        expect_eq "$name: 1.0.0 msiexec exit code" "$RUN_EXIT" 0
        expect_exists "$name: 1.0.0's staged package" "$DRIVE_C/windows/inf/oem90.inf"
        seed_port 'C:\ca\ports\pkg.prn'
        seed_driver "$drv"
        seed_printer "PKG Failed Upgrade" "$drv" 'C:\ca\ports\pkg.prn'
        seed_device PKG0011 "PKG Failed Upgrade" "$drv"
        seed_driver_folder kqlx420
        cp "$TOOLS/kmonstub.dll" "$DRIVE_C/windows/system32/zephmon3.dll"
        printf 'the 1.0.0 copy in SysWOW64\n' > "$DRIVE_C/windows/syswow64/zephmon3.dll"
        msiexec_store "fail-upgrade-$name-old.log" /x 'C:\ca\pkg\driver.msi' "UPGRADINGPRODUCTCODE=$V2_CODE"
        expect_eq "$name: 1.0.0 removed as inside an upgrade" "$RUN_EXIT" 0
        clear_standin_logs
        stop_spooler "the failing upgrade"
        sim_checkpd_before
        traced msiexec_store "fail-upgrade-$name.log" /i "$FAIL_MSI" "FAILAFTER=$action" "UPGRADEFOUND=$V1_CODE"
        sim_checkpd_compare
        expect_failed_after "$name" "$action"
        expect_eq "$name: PDACCEPTED (the queue is there)" "$(log_property PDACCEPTED)" 0
        expect_eq "$name: 1.0.0 registered" "$(product_registered "$V1_CODE")" no
        expect_eq "$name: 1.1.0 registered" "$(product_registered "$V2_CODE")" no
        expect_gone "$name: installed INF" "$(upath "$INSTALLED\\Driver\\kqlx420.inf")"
        # No rollback of ours in an upgrade: the package stays staged.
        expect_eq "$name: pnputil received" "$(pnputil_calls)" \
            "$PNPUTIL_START /add-driver \"$INSTALLED\\Driver\\kqlx420.inf\" /install"
        expect_exists "$name: the staged package's published INF" "$DRIVE_C/windows/inf/oem90.inf"
        expect_line "$name: the queue" "PKG Failed Upgrade" "$(printer_names)"
        expect_line "$name: its device" "PKG Failed Upgrade" "$(device_names)"
        expect_exists "$name: the driver folder" "$DRIVE_C/windows/system32/spool/drivers/x64/kqlx420/kqlx424.gpd"
        if ! cmp -s "$TOOLS/kmonstub.dll" "$DRIVE_C/windows/system32/zephmon3.dll"; then
            case_fail "$name: system32\\zephmon3.dll (the monitor the spooler loads) changed"
        fi
        if [ "$action" = QueueRefresh ]; then
            expect_left_running "$name: queuerefresh"
            expect_eq "$name: 32-bit printui received (queuerefresh)" "$(printui32_calls)" \
                "/ia /K /h \"Windows x64\" /v 3 /m \"$drv\" /f \"C:\\windows\\inf\\oem90.inf\" /q"
            extracted=$WORK/fail-upgrade-files
            rm -rf "$extracted"; mkdir -p "$extracted"
            msiextract -C "$extracted" "$(upath "$FAIL_MSI")" >/dev/null 2>&1
            if ! cmp -s "$(find "$extracted" -name zephmon3.dll | head -n 1)" "$DRIVE_C/windows/syswow64/zephmon3.dll"; then
                case_fail "$name: syswow64\\zephmon3.dll is not the package's monitor DLL"
            fi
        else
            expect_eq "$name: printui received" "$(printui_calls)$(printui32_calls)" ""
            expect_eq "$name: syswow64\\zephmon3.dll" "$(cat "$DRIVE_C/windows/syswow64/zephmon3.dll")" "the 1.0.0 copy in SysWOW64"
        fi
        # Run again, 1.1.0 finds no older product: a fresh install, which
        # CheckPD refuses while the queue is there.
        sim_checkpd_before
        msiexec_store "fail-upgrade-$name-again.log" /i 'C:\ca\pkg\driver-1.1.msi'
        sim_checkpd_compare
        expect_eq "$name: 1.1.0 run again: msiexec exit code" "$RUN_EXIT" 1603
        expect_eq "$name: 1.1.0 run again: UPGRADEFOUND" "$(log_property UPGRADEFOUND)" ""
        expect_eq "$name: 1.1.0 run again: PDACCEPTED" "$(log_property PDACCEPTED)" 0
        del_printer "PKG Failed Upgrade"
        del_device PKG0011
        rm -f "$DRIVE_C/windows/system32/zephmon3.dll" "$DRIVE_C/windows/syswow64/zephmon3.dll"
        rm -rf "$DRIVE_C/windows/system32/spool/drivers/x64/kqlx420"
    done
}

# A removal that fails after each removal action. The installer puts the
# product's files and registration back; nothing undoes what the actions
# before the failure removed (deleted queues cannot be made again), so
# those stay removed and what the later ones would remove stays. A second
# removal then ends well and removes the rest: every action runs again and
# finds its part done or does it.
#  row               | action      | what it removes
PACKAGE_FAIL_REMOVAL_ROWS=(
  "after-queuepurge  | QueuePurge  | queue"
  "after-sentrypurge | SentryPurge | monitor"
  "after-retailsweep | RetailSweep | opos"
  "after-treesweep   | TreeSweep   | logs"
  "after-prefsweep   | PrefSweep   | settings"
)

# Whether each removal action's part is gone (1) or there (0), as
# "queue=0 monitor=1 ...".
removal_parts() {
    local q m o l st
    q=1; grep -Fxq "PKG Fail" <<<"$(printer_names)" && q=0
    [ -e "$DRIVE_C/windows/system32/spool/drivers/x64/kqlx420" ] && q=0
    [ -e "$DRIVE_C/windows/inf/oem90.inf" ] && q=0
    m=1; grep -Fxq "Kestra Language Monitor" <<<"$(monitor_names)" && m=0
    [ -e "$DRIVE_C/windows/system32/zephmon3.dll" ] && m=0
    o=1; grep -Fq "KQLX420" <<<"$(reg_dump HKLM "$OPOS32" 64)" && o=0
    l=1; [ -e "$(upath 'C:\ProgramData\Orvanta\KQLX420Logs')" ] && l=0
    st=1; grep -q '^missing ' <<<"$(reg_dump HKCU 'Software\Orvanta\Lumacrest' 64)" || st=0
    printf 'queue=%s monitor=%s opos=%s logs=%s settings=%s' "$q" "$m" "$o" "$l" "$st"
}

case_package_fail_removal() {
    package_ready || return
    local row name action part want p reached program
    local parts=(queue monitor opos logs settings) programs=(queuepurge sentrypurge retailsweep treesweep prefsweep)
    for row in "${PACKAGE_FAIL_REMOVAL_ROWS[@]}"; do
        IFS='|' read -r name action part <<<"$row"
        name=$(trim "$name"); action=$(trim "$action"); part=$(trim "$part")
        fail_package 1.0.0 "$action" || return
        package_no_product
        package_clean_slate
        opos_reset
        sim_checkpd_before
        msiexec_store "fail-removal-$name-install.log" /i "$FAIL_MSI"
        sim_checkpd_compare
        expect_eq "$name: install msiexec exit code" "$RUN_EXIT" 0
        seed_driver_in_use "PKG Fail" oem90.inf
        # Seeded with every part there: the reading below must see them.
        expect_eq "$name: before the removal" "$(removal_parts)" "queue=0 monitor=0 opos=0 logs=0 settings=0"
        clear_standin_logs
        traced msiexec_store "fail-removal-$name.log" /x "$FAIL_MSI" "FAILAFTER=$action"
        expect_failed_after "$name" "$action"
        # The installer's rollback puts the product's files back; Windows
        # its registration too, Wine 8 not (README.md, "rollback-order").
        expect_exists "$name: installed INF" "$(upath "$INSTALLED\\Driver\\kqlx420.inf")"
        expect_eq "$name: product registered (Wine)" "$(product_registered "$V1_CODE")" no
        note "Wine limit rollback-order (package-fail-removal $name): the product's files came back, its registration not"
        # Each action up to the failure ran and removed its part; none after.
        want=""; reached=1
        for p in "${!parts[@]}"; do
            program=${programs[$p]}
            if [ "$reached" = 1 ]; then
                expect_trace "$name: $program ran" "$(trace_prefix "$program") start:*" "$(trace_prefix "$program") exit code *"
            elif grep -qF "$(trace_prefix "$program") start:" <<<"$TRACE_LINES"; then
                case_fail "$name: $program ran after the failure"
            fi
            want+="${want:+ }${parts[$p]}=$reached"
            [ "${parts[$p]}" = "$part" ] && reached=0
        done
        expect_eq "$name: what is removed" "$(removal_parts)" "$want"
        expect_left_running "$name"
        # The removal run again ends well and leaves nothing.
        clear_standin_logs
        msiexec_store "fail-removal-$name-again.log" /x "$FAIL_MSI"
        expect_eq "$name: removal run again: msiexec exit code" "$RUN_EXIT" 0
        expect_eq "$name: removal run again: product registered" "$(product_registered "$V1_CODE")" no
        expect_eq "$name: removal run again: what is removed" "$(removal_parts)" "queue=1 monitor=1 opos=1 logs=1 settings=1"
        expect_left_running "$name: removal run again"
        del_printer "PKG Fail"
        reg_import <<<"[-HKEY_LOCAL_MACHINE\\$ENUM_PQ\\PKG0001]"
    done
}

add_case package-blocked        "$ALL_NINE" case_package_blocked        "CheckPD by msiexec answers 0: install refused (${#PACKAGE_BLOCK_ROWS[@]} rows)"
add_case package-install-remove "$ALL_NINE" case_package_install_remove "install (CheckPD 1, drvstage, guidepath) and removal (five actions)"
add_case package-repair         "$ALL_NINE" case_package_repair         "repair (msiexec /fa) of the installed product: no custom action runs"
add_case package-old-removal    "$ALL_NINE" case_package_old_removal    "1.0.0 removed inside an upgrade (UPGRADINGPRODUCTCODE set): no removal action runs"
add_case package-upgrade        "$ALL_NINE" case_package_upgrade        "upgrade 1.0.0 -> 1.1.0: drvstage, then queuerefresh"
add_case package-downgrade      "$ALL_NINE" case_package_downgrade      "1.0.0 where 1.1.0 is installed: BlockNewerVersion ends it before CheckPD, 1.1.0 stays"
add_case package-fail-install   "$ALL_NINE" case_package_fail_install   "fresh install failing after DrvStage, GuidePath: rolled back (in Wine's order), and DrvStage's rollback as Windows runs it takes the staged package (${#PACKAGE_FAIL_INSTALL_ROWS[@]} rows)"
add_case package-fail-upgrade   "$ALL_NINE" case_package_fail_upgrade   "upgrade failing after DrvStage, QueueRefresh: the queue and the staged package stay, no version registered (${#PACKAGE_FAIL_UPGRADE_ROWS[@]} rows)"
add_case package-fail-removal   "$ALL_NINE" case_package_fail_removal   "removal failing after each removal action: files back, the earlier actions' parts removed, the later ones' kept, a second removal ends it (${#PACKAGE_FAIL_REMOVAL_ROWS[@]} rows)"
