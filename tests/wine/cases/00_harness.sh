# The suite's own instruments, checked on this Wine before any product runs:
# the launcher must hand back full 32-bit exit codes, the stand-ins must see
# the command they are given (pnputil through cmd.exe; rundll32 started by
# its full path, as the programs start it: cmd.exe does not wait for a
# windowed program such as rundll32, so a log read after it could still be
# empty), and the seeding tool must read both registry views.

case_harness_exit_codes() {
    local code
    for code in 0 1 2 1603 3010 259; do
        launch 60 'C:\windows\system32\cmd.exe' /c exit "$code"
        expect_eq "cmd /c exit $code" "$RUN_EXIT" "$code"
    done
}

case_harness_standins() {
    clear_standin_logs
    CA_LAUNCH_LINE='C:\windows\system32\cmd.exe /C pnputil /add-driver "C:\a b\x.inf" /install' launch 60 '(line from CA_LAUNCH_LINE)'
    expect_eq "pnputil stand-in" "$(pnputil_calls)" 'pnputil /add-driver "C:\a b\x.inf" /install'
    CA_LAUNCH_LINE='C:\windows\system32\rundll32.exe printui.dll,PrintUIEntry /ia /m "A & B" /q' launch 60 '(line from CA_LAUNCH_LINE)'
    expect_eq "printui stand-in" "$(printui_calls)" '/ia /m "A & B" /q'
    expect_eq "32-bit printui stand-in (64-bit cmd.exe)" "$(printui32_calls)" ''
    clear_standin_logs
}

# The 32-bit rundll32.exe reaches the stand-in in SysWOW64, never the
# 64-bit one: the x86 queuerefresh relies on that.
case_harness_standins32() {
    clear_standin_logs
    CA_LAUNCH_LINE='C:\windows\syswow64\rundll32.exe printui.dll,PrintUIEntry /ia /m "A & B" /q' launch 60 '(line from CA_LAUNCH_LINE)'
    expect_eq "32-bit printui stand-in" "$(printui32_calls)" '/ia /m "A & B" /q'
    expect_eq "64-bit printui stand-in" "$(printui_calls)" ''
    clear_standin_logs
}

case_harness_views() {
    reg_import <<'REG'
[HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\OrvHarness]
"view"="32"

[HKEY_LOCAL_MACHINE\SOFTWARE\OrvHarness]
"view"="64"
REG
    expect_line "32-bit view" 'val SOFTWARE\OrvHarness|view=sz:32' "$(reg_dump HKLM 'SOFTWARE\OrvHarness' 32)"
    expect_line "64-bit view" 'val SOFTWARE\OrvHarness|view=sz:64' "$(reg_dump HKLM 'SOFTWARE\OrvHarness' 64)"
}

# The simulated machine converts names with the data captured from this
# Wine (sim/data, tests/wine/tools/capture-codepages.sh): it must still
# convert exactly so, every code point and every byte sequence.
case_harness_codepages() {
    local cp locale out
    for cp in 1252 932; do
        locale=en_US.UTF-8
        [ "$cp" = 932 ] && locale=ja_JP.UTF-8
        out=$DRIVE_C/ca/logs/cp$cp.inc
        rm -f "$out"
        CA_LOCALE=$locale wine_call 60 'C:\ca\tools\cptable.exe' "C:\\ca\\logs\\cp$cp.inc" >/dev/null
        if [ ! -f "$out" ]; then
            case_fail "cptable wrote nothing for code page $cp"
        elif ! diff -q <(grep -v '^//' "$REPO/sim/data/cp$cp.inc") <(grep -v '^//' "$out") >/dev/null; then
            case_fail "code page $cp converts otherwise than sim/data/cp$cp.inc holds: $(diff <(grep -v '^//' "$REPO/sim/data/cp$cp.inc") <(grep -v '^//' "$out") | head -c 400 | tr '\n' ';')"
        fi
    done
}

add_case harness-exit-codes "" case_harness_exit_codes "launcher reports full exit codes (1603 is not 67)"
add_case harness-standins   "" case_harness_standins   "pnputil and printui stand-ins record what they are given (pnputil through cmd.exe)"
add_case harness-standins32 "x86" case_harness_standins32 "the 32-bit rundll32.exe reaches the 32-bit printui stand-in in SysWOW64"
add_case harness-views      "" case_harness_views      "seeding tool reads both registry views"
add_case harness-codepages  "" case_harness_codepages  "code pages 1252 and 932 convert as the simulated machine's data says"
