# Shared helpers of the Wine suite: running Wine, seeding, assertions.
# Sourced by run.sh after it has set WORK, WINEPREFIX, WINE, DRIVE_C.

# ---- running ---------------------------------------------------------------

# Wine reads every Unix file name in the charset of the locale it runs in,
# and takes the code pages and the user's LCID from the locale's name. A
# locale the system lacks leaves the charset ASCII: a file named with, say,
# U+FF3C could then not even be opened. So each locale a run names is
# compiled once into the work folder (localedef, from the sources of the
# locales package) and lent to Wine alone, through LOCPATH.
LOCALES=$WORK/locales
ensure_locale() {   # ll_CC.UTF-8
    [ -d "$LOCALES/$1" ] && return 0
    mkdir -p "$LOCALES"
    localedef -i "${1%%.*}" -f UTF-8 "$LOCALES/$1" >>"$WORK/locales.log" 2>&1 && [ -d "$LOCALES/$1" ]
}

# Every Wine call goes through here, bounded by a time-out. Wine's own
# diagnostics go to a log of the run, not to the report.
# CA_LOCALE is the Linux locale Wine turns into the user's LCID and code
# page; set through env so that bash itself never tries to load it.
# CA_WINE_TRACE=1 writes each call and its duration to standard error.
wine_call() {   # seconds args...
    local secs=$1; shift
    local t0=${EPOCHREALTIME/./} rc
    ensure_locale "${CA_LOCALE:-en_US.UTF-8}" ||
        echo "tests/wine: cannot compile the locale ${CA_LOCALE:-en_US.UTF-8} (see $WORK/locales.log)" >>"$WORK/wine-stderr.log"
    env LOCPATH="$LOCALES" LC_ALL="${CA_LOCALE:-en_US.UTF-8}" timeout "$secs" "$WINE" "$@" 2>>"$WORK/wine-stderr.log"
    rc=$?
    if [ "${CA_WINE_TRACE:-0}" = 1 ]; then
        printf '  [wine %6d ms] %s\n' $(( (${EPOCHREALTIME/./} - t0) / 1000 )) "$*" >&2
    fi
    return "$rc"
}

# The seeding and inspection tool; output without carriage returns.
# winetool names every failure of its own on standard error ("winetool:
# ..."). A start that failed with neither output nor such a line is Wine
# not starting the tool at all (seen once in several full runs: an empty
# registry dump read as a missing key); it is started once more, openly,
# with what Wine said, like the launcher below.
wt() {
    local out rc attempt from said
    for attempt in 1 2; do
        from=$(stat -c %s "$WORK/wine-stderr.log" 2>/dev/null || echo 0)
        out=$(wine_call 60 'C:\ca\tools\winetool.exe' "$@"; printf '\n@@rc %s' "$?")
        rc=${out##*$'\n'@@rc }
        out=${out%$'\n'@@rc *}
        out=${out//$'\r'/}
        while [[ $out == *$'\n' ]]; do out=${out%$'\n'}; done
        said=$(tail -c +$((from + 1)) "$WORK/wine-stderr.log" 2>/dev/null | tr -d '\r')
        if [ -z "$out" ] && [ "$rc" -ne 0 ] && [ "$rc" -ne 124 ] && [ "$attempt" = 1 ] &&
            ! grep -q '^winetool: ' <<<"$said"; then
            # Often called inside $(...): the note goes through a file.
            printf '%s\n' "winetool did not run for: $1 (wine status $rc; Wine said: $(head -c 300 <<<"$said" | tr '\n' ';')); started it again" >>"$WORK/wt-notes.txt"
            continue
        fi
        break
    done
    [ -z "$out" ] || printf '%s\n' "$out"
    return "$rc"
}

# Starts a Windows program through the launcher and records its full exit
# code in RUN_EXIT ("timeout" when it had to be killed) and what it printed
# in RUN_OUT. Runs in C:\ca\run so that the current folder is a known one.
# With CA_LAUNCH_LINE in the environment the launcher runs that exact line.
launch() {   # seconds program args...
    local secs=$1; shift
    local out rc attempt t0=$SECONDS
    for attempt in 1 2; do
        out=$(cd "$DRIVE_C/ca/run" && wine_call "$secs" 'C:\ca\tools\calaunch.exe' "$@" | tr -d '\r')
        rc=$?
        # No output at all: the launcher itself did not run (seen once on a
        # loaded machine, wine status 1 within 0.2 s). Try once more, openly.
        if [ -z "$out" ] && [ "$rc" -ne 0 ] && [ "$rc" -ne 124 ] && [ "$attempt" = 1 ]; then
            note "the launcher did not start for: $* (wine status $rc); started it again"
            continue
        fi
        break
    done
    RUN_SECS=$((SECONDS - t0))
    RUN_OUT=$(grep -v '^@@exit ' <<<"$out")
    RUN_EXIT=$(sed -n 's/^@@exit //p' <<<"$out" | tail -n 1)
    if [ "$rc" -eq 124 ]; then RUN_EXIT=timeout; fi
    [ -n "$RUN_EXIT" ] || RUN_EXIT="none (wine status $rc)"
}

# A product program from the folder under test, by its real name. The same
# run is made on the simulated machine and compared (sim_compare below).
run_product() {   # program args...
    local prog=$1 compared=0; shift
    sim_before && compared=1
    launch "${PRODUCT_TIMEOUT:-90}" "C:\\ca\\bin\\$prog.exe" "$@"
    [ "$compared" = 0 ] || sim_compare "$prog" "$@"
}

# ---- the second machine ----------------------------------------------------
#
# One set-up, two machines: around every run_product the prefix is captured
# (tools/capture.c, one Wine process) over the case's scope, the native
# build of the same program runs with the same arguments on the simulated
# machine loaded from that capture, the prefix is captured again after the
# Wine run, and the two end states are compared over the scope
# (tools/simcompare.py), together with the exit codes and the children
# started (the stand-ins' logs on Wine, process.launches on the simulation).
# Every difference is a named Wine limit (WINE_LIMITS) or fails the case.

# The native programs; CA_SIM_BIN overrides (run.sh checks they are built).
SIM_BIN=${CA_SIM_BIN:-$REPO/build/native/bin}
SIM_TOOL="$REPO/tests/wine/tools/simcompare.py"
# The areas of the machine files compared; the journal, the system facts
# (not changed by any program) and the launches (compared as children) not.
SIM_AREAS=registry,files,spooler,services,devices
# The interpreter itself rather than a wrapper (a pyenv shim costs 0.1 s a
# start, twice a run).
SIM_PYTHON=$(python3 -c 'import sys; print(sys.executable)' 2>/dev/null)

# The registry keys and folders the next runs of a case read and change,
# beside the printers, drivers, monitors, Spooler and print-queue devices
# that are always compared. Items: "reg <HKLM|HKCU> <path>" (64-bit view),
# "reg32 HKLM <path>" (the same path in the 32-bit view), "dir <path>" (with
# everything below it), "folder <path>" (the folder alone).
# run_case empties it before each case.
SIM_SCOPE=()
sim_scope() { SIM_SCOPE=("$@"); }

# The scope file capture.exe and simcompare.py read.
sim_scope_file() {   # file
    local item kind rest root path
    for item in "${SIM_SCOPE[@]}"; do
        kind=${item%% *}; rest=${item#* }
        case $kind in
            reg) printf 'reg %s\n' "$rest" ;;
            reg32)
                root=${rest%% *}; path=${rest#* }
                # The 32-bit view of HKLM\SOFTWARE is SOFTWARE\Wow6432Node.
                printf 'reg %s %s\\Wow6432Node\\%s\n' "$root" "${path%%\\*}" "${path#*\\}" ;;
            dir|folder) printf '%s %s\n' "$kind" "$rest" ;;
            *) return 1 ;;
        esac
    done > "$1"
}

SIM_STANDINS=(pnputil:CA_PNPUTIL_LOG printui:CA_PRINTUI_LOG printui32:CA_PRINTUI32_LOG planted:CA_PLANTED_LOG)
SIM_RUNS=0
SIM_DIR=""
declare -A SIM_LOG_AT=()

# What capture.exe and Wine said go to the run's folder, so that a failed
# capture names its cause.
capture() {   # windows-path-of-output log
    local t0=${EPOCHREALTIME/./} rc
    ensure_locale "${CA_LOCALE:-en_US.UTF-8}" || echo "capture: cannot compile the locale ${CA_LOCALE:-en_US.UTF-8}" >>"$2"
    env LOCPATH="$LOCALES" LC_ALL="${CA_LOCALE:-en_US.UTF-8}" timeout 60 "$WINE" 'C:\ca\tools\capture.exe' "$1" \
        '@C:\ca\cmp\scope.txt' >>"$2" 2>&1
    rc=$?
    if [ "${CA_WINE_TRACE:-0}" = 1 ]; then
        printf '  [wine %6d ms] capture.exe %s\n' $(( (${EPOCHREALTIME/./} - t0) / 1000 )) "$1" >&2
    fi
    return "$rc"
}

# Before a run: the scope, the stand-ins' log sizes, the capture.
sim_before() {
    local pair var log
    SIM_RUNS=$((SIM_RUNS + 1))
    SIM_DIR=$WORK/cmp/$SIM_RUNS
    mkdir -p "$SIM_DIR" "$DRIVE_C/ca/cmp"
    if ! sim_scope_file "$DRIVE_C/ca/cmp/scope.txt"; then
        case_fail "second machine: a scope item is neither reg, reg32, dir nor folder: ${SIM_SCOPE[*]} (test harness)"
        return 1
    fi
    cp "$DRIVE_C/ca/cmp/scope.txt" "$SIM_DIR/scope.txt"
    for pair in "${SIM_STANDINS[@]}"; do
        var=${pair#*:}; log=$(upath "${!var}")
        SIM_LOG_AT[${pair%%:*}]=$(stat -c %s "$log" 2>/dev/null || echo 0)
    done
    if ! capture 'C:\ca\cmp\before.json' "$SIM_DIR/capture.log"; then
        case_fail "second machine: cannot capture the prefix before the run: $(grep -v '^ *[0-9]* 0x\|^0x' "$SIM_DIR/capture.log" | head -c 1500 | tr '\n' ';')"
        return 1
    fi
    mv "$DRIVE_C/ca/cmp/before.json" "$SIM_DIR/before.json"
}

# Cases that run no deliverable through run_product, so that nothing of
# them runs on the simulated machine; README.md ("Not compared on the
# simulated machine") gives each reason.
SIM_NOT_COMPARED=(
  "harness-*"   # the harness's own checks: no deliverable runs
)
sim_not_compared() {   # case-id
    local glob
    for glob in "${SIM_NOT_COMPARED[@]}"; do
        # shellcheck disable=SC2053
        [[ $1 == $glob ]] && return 0
    done
    return 1
}

# A text as an extended regular expression that matches just it.
ere_quote() { sed 's/[][\.*^$+?(){}|/]/\\&/g' <<<"$1"; }

# Named Wine limits: a difference between the machines that one of these
# matches is noted (under "Wine limits met"), not failed; README.md lists
# each with its reason. wine_limit <id> <program> <line>: the line is an
# extended regular expression for a whole difference line, in which @1
# stands for the program's first argument, taken literally. (Two limits
# concern the set-up and are applied by simcompare.py prepare:
# spooler-starts-on-demand and monitor-environment.)
WINE_LIMITS=()
wine_limit() { WINE_LIMITS+=("$1"$'\037'"$2"$'\037'"$3"); }

wine_limit driver-stays-listed queuepurge 'printer driver removed: "@1" \(Windows x64\)'

# The comparison after the Wine run: simtry diff of the two end states over
# the scope (Wine's first, so "removed" reads "on Wine, not on the simulated
# machine"), and the exit codes and children compared here.
sim_compare() {   # program args...
    local prog=$1; shift
    local d=$SIM_DIR pair name var log from sim_exit rc line rule id lprog lre matched adjusted arg1
    local -a diffs=()
    if [ ! -x "$SIM_BIN/$prog" ]; then
        case_fail "second machine: no native build of $prog in $SIM_BIN"
        return
    fi
    if ! capture 'C:\ca\cmp\after.json' "$d/capture.log"; then
        case_fail "second machine: cannot capture the prefix after the run: $(grep -v '^ *[0-9]* 0x\|^0x' "$d/capture.log" | head -c 1500 | tr '\n' ';')"
        return
    fi
    mv "$DRIVE_C/ca/cmp/after.json" "$d/after.json"
    : > "$d/children.txt"
    for pair in "${SIM_STANDINS[@]}"; do
        name=${pair%%:*}; var=${pair#*:}; log=$(upath "${!var}")
        from=${SIM_LOG_AT[$name]:-0}
        [ -f "$log" ] || continue
        # A case may empty a log between runs; then all of it is new.
        [ "$(stat -c %s "$log")" -ge "$from" ] || from=0
        tail -c +$((from + 1)) "$log" | tr -d '\r' | sed "s/^/$name|/" >> "$d/children.txt"
    done
    if ! adjusted=$("$SIM_PYTHON" "$SIM_TOOL" prepare "$d/before.json" "$d/sim-in.json" 'C:\ca\run'); then
        case_fail "second machine: cannot prepare the simulated machine from the capture"
        return
    fi
    [ -z "$adjusted" ] || note "Wine limit $adjusted ($prog $*): the Spooler was stopped before the run; the simulated machine starts it running"
    cp "$d/sim-in.json" "$d/sim-out.json"
    # The arguments as the program's narrow argv holds them on Windows: in
    # the machine's ANSI code page (Wine hands the command line on in
    # UTF-16; the native program takes its argv's bytes as they come).
    local -a simargs=()
    if ! mapfile -d '' -t simargs < <("$SIM_PYTHON" "$SIM_TOOL" args "$d/sim-in.json" "$@"); then
        case_fail "second machine: cannot put the arguments in the machine's code page"
        return
    fi
    CA_SIM_MACHINE="$d/sim-out.json" CA_SIM_EXIT_CODE_FILE="$d/sim.exit" timeout 60 "$SIM_BIN/$prog" "${simargs[@]}" \
        >"$d/sim.out" 2>"$d/sim.err"
    rc=$?
    sim_exit=$(cat "$d/sim.exit" 2>/dev/null)
    if [ -z "$sim_exit" ] || [ -s "$d/sim.err" ]; then
        case_fail "second machine: $prog did not run to its end on the simulated machine (status $rc): $(head -c 600 "$d/sim.err" | tr '\n' ';')"
        return
    fi
    if ! "$SIM_PYTHON" "$SIM_TOOL" project "$d/scope.txt" "$d/after.json" "$d/children.txt" "$d/sim-out.json" "$d"; then
        case_fail "second machine: cannot project the end states onto the scope"
        return
    fi
    "$SIM_BIN/simtry" diff --areas "$SIM_AREAS" "$d/wine.json" "$d/sim.json" >"$d/diff.txt" 2>&1
    rc=$?
    if [ "$rc" -gt 1 ]; then
        case_fail "second machine: simtry diff failed ($rc): $(head -c 600 "$d/diff.txt" | tr '\n' ';')"
        return
    fi
    mapfile -t diffs < "$d/diff.txt"
    [ "$RUN_EXIT" = "$sim_exit" ] || diffs+=("exit code: $RUN_EXIT on Wine, $sim_exit on the simulated machine")
    while IFS= read -r line; do diffs+=("started on Wine only: $line"); done < <(LC_ALL=C comm -23 "$d/wine.children" "$d/sim.children")
    while IFS= read -r line; do diffs+=("started on the simulated machine only: $line"); done < <(LC_ALL=C comm -13 "$d/wine.children" "$d/sim.children")
    arg1=$(ere_quote "${1:-}")
    for line in "${diffs[@]}"; do
        matched=""
        for rule in "${WINE_LIMITS[@]}"; do
            IFS=$'\037' read -r id lprog lre <<<"$rule"
            [ "$lprog" = "$prog" ] || continue
            lre=${lre//@1/"$arg1"}
            if LIMIT_RE="^($lre)\$" awk 'BEGIN { re = ENVIRON["LIMIT_RE"] } $0 ~ re { found = 1 } END { exit !found }' <<<"$line"; then
                matched=$id
                break
            fi
        done
        if [ -n "$matched" ]; then
            note "Wine limit $matched ($prog $*): $line"
        else
            case_fail "$prog $*: the machines differ (Wine -> simulated machine): $line"
        fi
    done
}

# CheckPD of the installer DLL on the second machine. msiexec calls it
# before any action that changes the machine (after FindRelatedProducts and
# ValidateProductID), so the prefix captured before msiexec is the machine
# it decides on; what it reads is the printers and the Orvanta keys. Its
# decision lines in the verbose log, and whether it succeeded, are compared
# with a run of checkpd (CheckPD hosted as a 32-bit process, as the DLL
# ships) on the capture, given the one property it reads, PD_NAME, with the
# value the session had (the command line's, else the package's own). The rest of an msiexec
# session is not compared (README.md, "Not compared on the simulated
# machine").
sim_checkpd_before() {
    sim_scope 'reg HKCU Software\Orvanta' 'reg HKLM SOFTWARE\Orvanta' 'reg32 HKLM SOFTWARE\Orvanta'
    sim_before
}

sim_checkpd_compare() {   # (after msiexec_run; MSI_LOG set)
    local d=$SIM_DIR adjusted line prefix pd
    prefix="$(trace_prefix lookupqueue) CheckPD"
    pd=$(log_property PD_NAME)
    set -- "PD_NAME=$pd"
    if ! adjusted=$("$SIM_PYTHON" "$SIM_TOOL" prepare "$d/before.json" "$d/sim-out.json" 'C:\ca\run'); then
        case_fail "second machine: cannot prepare the simulated machine from the capture"
        return
    fi
    [ -z "$adjusted" ] || note "Wine limit $adjusted (CheckPD $*): the Spooler was stopped before msiexec; the simulated machine starts it running"
    CA_SIM_MACHINE="$d/sim-out.json" CA_SIM_EXIT_CODE_FILE="$d/sim.exit" timeout 60 "$SIM_BIN/checkpd" "$@" \
        >"$d/sim.out" 2>"$d/sim.err"
    if [ ! -s "$d/sim.exit" ] || [ -s "$d/sim.err" ]; then
        case_fail "second machine: checkpd did not run to its end: $(head -c 600 "$d/sim.err" | tr '\n' ';')"
        return
    fi
    {
        tr -d '\r' < "$MSI_LOG" | grep -F -- "$prefix"
        tr -d '\r' < "$MSI_LOG" | sed -n 's/^Action ended [0-9:]*: CheckPD\. Return value \([0-9]*\)\./\1/p' |
            sed 's/^1$/CheckPD succeeded/; s/^[02-9][0-9]*$/CheckPD failed/'
    } | LC_ALL=C sort > "$d/wine.children"
    {
        sed -n 's/^installer log: //p' "$d/sim.out" | grep -F -- "$prefix"
        if [ "$(cat "$d/sim.exit")" = 0 ]; then echo "CheckPD succeeded"; else echo "CheckPD failed"; fi
    } | LC_ALL=C sort > "$d/sim.children"
    while IFS= read -r line; do
        case_fail "CheckPD $*: the machines differ: on Wine only: $line"
    done < <(LC_ALL=C comm -23 "$d/wine.children" "$d/sim.children")
    while IFS= read -r line; do
        case_fail "CheckPD $*: the machines differ: on the simulated machine only: $line"
    done < <(LC_ALL=C comm -13 "$d/wine.children" "$d/sim.children")
    [ -s "$d/wine.children" ] || case_fail "CheckPD $*: the verbose log holds no line of CheckPD"
}

# ---- the programs' trace ---------------------------------------------------

# Every line of a program begins "<program> <version>:", the version being
# the project's.
TRACE_VERSION=$(bash "$REPO/scripts/project-info.sh" version)
trace_prefix() { printf '%s %s:' "$1" "$TRACE_VERSION"; }

# Runs one command of this suite (run_product, msiexec_run, ...) with Wine's
# debugstr channel on, which writes every OutputDebugStringA string to the
# standard error of the process that made it, and keeps in TRACE_LINES the
# strings the programs wrote meanwhile, one a line, as they wrote them.
traced() {   # command args...
    local log="$WORK/wine-stderr.log" from
    from=$(( $(stat -c %s "$log" 2>/dev/null || echo 0) + 1 ))
    WINEDEBUG=+debugstr "$@"
    TRACE_LINES=$(tail -c +"$from" "$log" 2>/dev/null | trace_decode)
}

# Wine's form of a string on the channel, back to the string: what follows
# the first double quote, up to the closing one (and the "..." of a string
# Wine shortened), with its escapes undone.
trace_decode() {
    perl -ne '
        next unless /:debugstr:/ && s/^[^"]*"//;
        s/"(\.\.\.)?\s*$//;
        s/\\(x([0-9a-fA-F]{2})|.)/defined $2 ? chr(hex $2) : $1 eq "n" ? "\n" : $1 eq "r" ? "\r" : $1 eq "t" ? "\t" : $1/ge;
        print "$_\n";'
}

# Each line given is in TRACE_LINES, after the one before it: a line that
# ends in "*" stands for every line that begins with the rest.
expect_trace() {   # what line...
    local what=$1 want n=0 at
    shift
    for want in "$@"; do
        at=$(tail -n +$((n + 1)) <<<"$TRACE_LINES" | WANT=$want awk '
            BEGIN { w = ENVIRON["WANT"]; prefix = substr(w, length(w)) == "*"; if (prefix) w = substr(w, 1, length(w) - 1) }
            (prefix && index($0, w) == 1) || (!prefix && $0 == w) { print NR; exit }')
        if [ -z "$at" ]; then
            case_fail "$what: no line '$want' after line $n of the trace: $(head -c 1500 <<<"$TRACE_LINES" | tr '\n' ';')"
            return 1
        fi
        n=$((n + at))
    done
}

# ---- seeding ---------------------------------------------------------------

# Imports registry text (without the header line) given on standard input.
reg_import() {
    local file="$WORK/seed.$$.$RANDOM.reg"
    { printf 'Windows Registry Editor Version 5.00\r\n\r\n'; sed 's/$/\r/'; } > "$file"
    wine_call 60 regedit /S "Z:${file//\//\\}"
    local rc=$?
    rm -f "$file"
    [ "$rc" -eq 0 ] || case_fail "seeding: regedit /S ended with $rc"
    return "$rc"
}

# Sorted dump of one key tree in one registry view (see winetool reg-dump).
reg_dump() {   # HKLM|HKCU path 32|64
    wt reg-dump "$@" | sort
}

# Several dumps in one Wine call: fills the associative array DUMPS, keyed
# "<root> <path> <view>", each value sorted like reg_dump's.
declare -A DUMPS=()
reg_dump_many() {   # root path view [root path view]...
    DUMPS=()
    local out key="" line
    out=$(wt reg-dump "$@")
    if [ $# -eq 3 ]; then
        DUMPS["$1 $2 $3"]=$(sort <<<"$out")
        return
    fi
    while IFS= read -r line; do
        if [[ $line == "@@dump "* ]]; then
            key=${line#@@dump }
            DUMPS[$key]=""
        elif [ -n "$key" ]; then
            DUMPS[$key]+="$line"$'\n'
        fi
    done <<<"$out"
    for key in "${!DUMPS[@]}"; do
        DUMPS[$key]=$(printf '%s' "${DUMPS[$key]}" | sort)
    done
}

# A dump without one key and everything below it.
without_subtree() {   # dump path
    SUBTREE="$2" awk 'BEGIN { p = ENVIRON["SUBTREE"] } {
        line = $0; sub(/^(key|val) /, "", line)
        if (line == p || index(line, p "\\") == 1 || index(line, p "|") == 1) next
        print
    }' <<<"$1"
}

# Unix path of a C: path given in Windows form.
upath() {
    local p=${1#[Cc]:}
    printf '%s' "$DRIVE_C${p//\\//}"
}

# Registry text escaping for a string value.
reg_str() {
    local s=${1//\\/\\\\}
    printf '"%s"' "${s//\"/\\\"}"
}

# Splits a table cell's surrounding blanks off.
trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; printf '%s' "${s%"${s##*[![:space:]]}"}"; }

# ---- spooler, files and stand-ins -------------------------------------------

PRINTERS_KEY='SYSTEM\CurrentControlSet\Control\Print\Printers'

# Printers, drivers and ports through the seeding tool.
declare -A SEEDED_PORTS=()
seed_port() {   # port-path (added once per run)
    [ -n "${SEEDED_PORTS[$1]:-}" ] && return 0
    mkdir -p "$DRIVE_C/ca/ports"
    wt add-port "$1" >/dev/null || { case_fail "seeding: cannot add port $1"; return 1; }
    SEEDED_PORTS[$1]=1
}
seed_driver() {   # name
    mkdir -p "$DRIVE_C/ca/drvsrc"
    printf 'driver payload\n' > "$DRIVE_C/ca/drvsrc/kdrv.dll"
    wt add-driver "$1" "Windows x64" 'C:\ca\drvsrc\kdrv.dll' 'C:\ca\drvsrc\kdrv.dll' 'C:\ca\drvsrc\kdrv.dll' >/dev/null ||
        case_fail "seeding: cannot add driver $1"
}
seed_printer() {   # name driver port
    wt add-printer "$1" "$2" "$3" >/dev/null || case_fail "seeding: cannot add printer $1"
}
set_print_speed() {   # printer dword
    reg_import <<REG
[HKEY_LOCAL_MACHINE\\$PRINTERS_KEY\\$1\\PrinterDriverData]
"PrintSpeed"=dword:$(printf '%08x' "$2")
REG
}
print_speed() {   # printer -> "dword:N" or "none"
    local line
    line=$(reg_dump HKLM "$PRINTERS_KEY\\$1\\PrinterDriverData" 64 | grep -F "|PrintSpeed=")
    if [ -n "$line" ]; then printf '%s' "${line##*=}"; else printf 'none'; fi
}

# A package INF whose bytes no other case uses, its published copy, and a
# copy one byte longer published before it.
publish_inf() {   # tag package-inf-windows-path published-name longer-name
    local src; src=$(upath "$2")
    mkdir -p "$(dirname "$src")"
    { cat "$REPO/package/payload/kqlx420.inf"; printf '; case %s\r\n' "$1"; } > "$src"
    { cat "$src"; printf 'x'; } > "$DRIVE_C/windows/inf/$4"
    cp "$src" "$DRIVE_C/windows/inf/$3"
}

printui_calls() { cat "$(upath "$CA_PRINTUI_LOG")" 2>/dev/null; }
# What the 32-bit stand-in in SysWOW64 received (a 32-bit rundll32.exe
# reaches that one).
printui32_calls() { cat "$(upath "$CA_PRINTUI32_LOG")" 2>/dev/null; }

del_printer() {   # name
    wt del-printer "$1" >/dev/null 2>&1
}

PNPUTIL_LOG_U() { upath "$CA_PNPUTIL_LOG"; }
PLANTED_LOG_U() { upath "$CA_PLANTED_LOG"; }

# What the stand-in received, one line per run.
pnputil_calls() { cat "$(PNPUTIL_LOG_U)" 2>/dev/null; }
clear_standin_logs() { rm -f "$(PNPUTIL_LOG_U)" "$(PLANTED_LOG_U)" "$(upath "$CA_PRINTUI_LOG")" "$(upath "$CA_PRINTUI32_LOG")"; }

# How the system folder's tools begin the command line they receive: their
# full path, quoted (the programs start them by it, never by a search).
PNPUTIL_START='"C:\windows\system32\pnputil.exe"'
RUNDLL32_START='"C:\windows\system32\rundll32.exe"'

# Look-alikes of the system's tools where a search would find them before
# the system folder, under every name a search tries (cmd.exe, and pnputil
# and rundll32 as .com, which cmd.exe takes before .exe, and as .exe): the
# program's folder and the current folder (where), or the folder that
# WINEPATH puts at the front of every program's PATH (onpath). Each one
# records that it ran (expect_not_planted).
LOOKALIKE_NAMES=(cmd.exe pnputil.com pnputil.exe rundll32.com rundll32.exe)
ONPATH_U=$DRIVE_C/ca/onpath
plant_lookalikes() {   # where|onpath
    local dirs=() d n
    case $1 in
        where) dirs=("$DRIVE_C/ca/bin" "$DRIVE_C/ca/run") ;;
        onpath) dirs=("$ONPATH_U") ;;
    esac
    for d in "${dirs[@]}"; do
        mkdir -p "$d"
        for n in "${LOOKALIKE_NAMES[@]}"; do cp "$TOOLS/planted.exe" "$d/$n"; done
    done
}
unplant_lookalikes() {
    local d n
    for d in "$DRIVE_C/ca/bin" "$DRIVE_C/ca/run" "$ONPATH_U"; do
        for n in "${LOOKALIKE_NAMES[@]}"; do rm -f "$d/$n"; done
    done
}

expect_not_planted() {   # what
    if [ -s "$(PLANTED_LOG_U)" ]; then
        case_fail "$1: a look-alike outside the system folder ran: $(tr '\n' ';' < "$(PLANTED_LOG_U)")"
    fi
}

ENUM_PQ='System\CurrentControlSet\Enum\ROOT\PRINTQUEUE'
PQ_CLASS='{1ED2BBF9-11F0-4084-B21F-AD83A8E6DCDC}'

seed_device() {   # instance friendly-name description
    reg_import <<REG
[HKEY_LOCAL_MACHINE\\$ENUM_PQ\\$1]
"ClassGUID"="$PQ_CLASS"
"FriendlyName"=$(reg_str "$2")
"DeviceDesc"=$(reg_str "$3")
REG
}

# A seeded device that a case leaves behind, removed with its key.
del_device() {   # instance
    wine_call 30 reg delete "HKLM\\$ENUM_PQ\\$1" /f >/dev/null 2>&1 || case_fail "clean-up: cannot delete device $1"
}

device_names() { wt list-devices | cut -d'|' -f2; }
printer_names() { wt list-printers | cut -d'|' -f1; }

seed_driver_folder() {   # folder-name-on-disk
    local d="$DRIVE_C/windows/system32/spool/drivers/x64/$1"
    mkdir -p "$d"
    printf 'gpd\n' > "$d/kqlx424.gpd"; printf 'gpd\n' > "$d/kqlx421.gpd"; printf 'ini\n' > "$d/kqlx420.ini"
}

monitor_names() { wt list-monitors | cut -d'|' -f1; }

# The Spooler's state once it has settled: pending states are waited out,
# 20 s at most, and whatever it is then is the answer. Note: Wine's winspool
# starts the Spooler for some calls (EnumMonitors, EnumPrinters), so a case
# that expects it stopped asks before any such call.
spooler_state() {
    local state i
    for ((i = 0; i < 40; i++)); do
        state=$(wt service-state Spooler)
        case $state in *-pending) sleep 0.5 ;; *) break ;; esac
    done
    printf '%s' "$state"
}

# "The Spooler is left running" after a program that restarts it: a program
# that ends leaves it running, or the case fails, however long the run took.
# A start already under way when the program ended is waited out above.
expect_left_running() {   # what
    local state; state=$(spooler_state)
    [ "$state" = running ] ||
        case_fail "$1: Spooler afterwards: got '$state', expected 'running' (run took ${RUN_SECS:-?}s)"
}

# Stops the Spooler before a run that must leave it running, so that the
# check afterwards shows the program's own start. A stop is refused while
# the service is still starting (1061), so it is asked again once the state
# has settled, three times at most; a Spooler that will not stop fails the
# case, since the check afterwards would then show nothing.
stop_spooler() {   # what-runs-next
    local state i
    for i in 1 2 3; do
        state=$(spooler_state)
        [ "$state" = stopped ] && return 0
        wt service-stop Spooler >/dev/null 2>&1
    done
    state=$(spooler_state)
    [ "$state" = stopped ] && return 0
    case_fail "the Spooler could not be stopped before $1: got '$state', expected 'stopped'"
    return 1
}

# Process ids of the service managers (services.exe) that serve this run's
# prefix, one a line.
service_manager_pids() {
    local f d
    # One grep reads every command line (a process per /proc entry cost a
    # few tenths of a second per call); processes come and go meanwhile, and
    # one that is gone is simply not listed. The pattern is written so that
    # grep's own command line does not match it.
    while IFS= read -r f; do
        d=${f%/cmdline}
        { tr '\0' '\n' <"$d/environ"; } 2>/dev/null | grep -Fxq "WINEPREFIX=$WINEPREFIX" || continue
        printf '%s\n' "${d#/proc/}"
    done < <(grep -liaE '[\]windows[\]system32[\]services[.]exe' /proc/[0-9]*/cmdline 2>/dev/null)
}

# Exactly one service manager serves the prefix. A second one that is only
# starting up and about to give way is waited out, 5 s at most. On failure
# SERVICE_MANAGERS_SEEN says what was found.
SERVICE_MANAGERS_SEEN=""
expect_one_service_manager() {
    local pids n i
    for ((i = 0; i < 10; i++)); do
        pids=$(service_manager_pids)
        n=$(grep -c . <<<"$pids")
        [ "$n" -eq 1 ] && return 0
        sleep 0.5
    done
    SERVICE_MANAGERS_SEEN="$n services.exe serve the prefix, expected exactly 1 (pids: $(tr '\n' ' ' <<<"$pids"))"
    return 1
}

OPOS32='SOFTWARE\Wow6432Node\OLEforRetail\ServiceOPOS'
OPOS64='SOFTWARE\OLEforRetail\ServiceOPOS'

opos_reset() {
    reg_import <<REG
[-HKEY_LOCAL_MACHINE\\$OPOS32]
[-HKEY_LOCAL_MACHINE\\$OPOS64]
REG
}

# ---- assertions ------------------------------------------------------------

CASE_MSGS=()
case_fail() { CASE_MSGS+=("$*"); }

expect_eq() {   # what got expected
    if [ "$2" != "$3" ]; then
        case_fail "$1: got '$2', expected '$3'"
    fi
}

# Multi-line comparison; names the lines missing and the lines extra.
expect_text() {   # what got expected
    if [ "$2" != "$3" ]; then
        local missing extra
        missing=$(comm -23 <(printf '%s\n' "$3" | sort) <(printf '%s\n' "$2" | sort) | tr '\n' ';')
        extra=$(comm -13 <(printf '%s\n' "$3" | sort) <(printf '%s\n' "$2" | sort) | tr '\n' ';')
        case_fail "$1 differs: expected but absent [${missing}] present but not expected [${extra}]"
    fi
}

expect_line() {   # what line text
    if ! grep -Fxq -- "$2" <<<"$3"; then
        case_fail "$1: expected the line '$2', got: $(head -c 600 <<<"$3" | tr '\n' ';')"
    fi
}

# A line's absence proves something only where the listing is an answer:
# each absence check names a line the same listing must hold (a printer,
# device or monitor that stays, an action that ran), so that a tool that
# failed or listed nothing fails the check instead of passing it.
expect_no_line() {   # what line text line-that-must-be-there
    if [ $# -ne 4 ] || [ -z "$4" ]; then
        case_fail "$1: an absence check without a line that shows the listing answered (test harness)"
        return
    fi
    if ! grep -Fxq -- "$4" <<<"$3"; then
        case_fail "$1: the listing lacks '$4', so it proves nothing about '$2': got: $(head -c 600 <<<"$3" | tr '\n' ';')"
    elif grep -Fxq -- "$2" <<<"$3"; then
        case_fail "$1: did not expect the line '$2'"
    fi
}

expect_exists() {   # what unix-path
    [ -e "$2" ] || case_fail "$1: expected $2 to exist, it is gone"
}

expect_gone() {   # what unix-path
    [ ! -e "$2" ] || case_fail "$1: expected $2 to be gone, it is still there"
}

# Another program's reader: holds the file open without sharing its
# deletion (winetool hold) until release_held, in a Wine process of its own
# started in the background. Fails when the reader did not say it holds it
# within 10 s.
HELD_PID=""
hold_file() {   # windows-path
    local out="$WORK/hold.out" i
    rm -f "$out" "$DRIVE_C/ca/run/hold.stop"
    wine_call 90 'C:\ca\tools\winetool.exe' hold "$1" 'C:\ca\run\hold.stop' >"$out" &
    HELD_PID=$!
    for i in $(seq 1 200); do
        grep -q '^held' "$out" 2>/dev/null && return 0
        sleep 0.05
    done
    return 1
}
release_held() {
    [ -n "$HELD_PID" ] || return 0
    : >"$DRIVE_C/ca/run/hold.stop"
    wait "$HELD_PID" 2>/dev/null
    HELD_PID=""
    rm -f "$DRIVE_C/ca/run/hold.stop"
}

# The Session Manager's moves and deletions at the next restart, as
# winetool reg-dump shows the value ("multi:[<source>][<target>]...", an
# empty target for a deletion); empty when there are none.
SESSION_MANAGER='System\CurrentControlSet\Control\Session Manager'
pending_renames() {
    reg_dump HKLM "$SESSION_MANAGER" 64 | sed -n 's/^val [^|]*|PendingFileRenameOperations=//p'
}
clear_pending_renames() {
    wine_call 60 reg delete 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations /f \
        >/dev/null 2>&1 || true
}

# ---- architectures ---------------------------------------------------------

# x86 or x64 from a PE file's machine field; "unknown" for anything else.
pe_arch() {   # file
    local off machine
    off=$(od -A n -t u4 -j 60 -N 4 "$1" 2>/dev/null | tr -d ' ')
    [ -n "$off" ] || { printf unknown; return; }
    machine=$(od -A n -t x2 -j $((off + 4)) -N 2 "$1" 2>/dev/null | tr -d ' ')
    case $machine in 014c) printf x86 ;; 8664) printf x64 ;; *) printf unknown ;; esac
}

# The architecture a deliverable ships in; empty for any other file.
shipping_arch() {   # file name
    case $1 in
        queuerefresh.exe|treesweep.exe|lookupqueue.dll) printf x86 ;;
        queuepurge.exe|sentrypurge.exe|drvstage.exe|retailsweep.exe|guidepath.exe|prefsweep.exe) printf x64 ;;
    esac
}

# Whether the set-up installed 32-bit Wine (scripts/deps.sh test does).
wine32_installed() {
    dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"
}

# Runs the 32-bit probe: X86_SKIP is empty when 32-bit programs run under
# WOW64 here, else the reason they do not. A probe that timed out is started
# once more, openly (reported under "Wine limits met"); a second time-out is
# the answer. Where the set-up installed 32-bit Wine it must run: a probe
# that fails there sets X86_BROKEN to 1, and the x86 cases then fail
# instead of being skipped.
X86_SKIP="not probed"
X86_BROKEN=0
probe_x86() {
    launch 60 'C:\ca\tools\probe32.exe'
    if [ "$RUN_EXIT" = timeout ]; then
        note "probe32.exe timed out after 60 s; started it again"
        launch 60 'C:\ca\tools\probe32.exe'
    fi
    case $RUN_EXIT in
        32) X86_SKIP="" ;;
        1) X86_SKIP="32-bit programs run here, but not under WOW64" ;;
        *) X86_SKIP="this machine cannot run 32-bit Windows programs (probe32.exe ended with: $RUN_EXIT; it needs a kernel that runs 32-bit code and wine32:i386)" ;;
    esac
    X86_BROKEN=0
    if [ -n "$X86_SKIP" ] && wine32_installed; then X86_BROKEN=1; fi
}

# ---- cases -----------------------------------------------------------------

PASSED=0; FAILED=0; SKIPPED=0
NOTES=()

note() { NOTES+=("$*"); }

# Cases register themselves in order: add_case <id> "<needs>" <function> <title>
CASE_LIST=()
add_case() { CASE_LIST+=("$1"$'\037'"$2"$'\037'"$3"$'\037'"$4"); }

run_all_cases() {
    local entry id needs fn title selected=0
    for entry in "${CASE_LIST[@]}"; do
        IFS=$'\037' read -r id needs fn title <<<"$entry"
        # CA_WINE_ONLY=<glob> runs a subset while working on one program.
        # shellcheck disable=SC2053
        [[ $id == ${CA_WINE_ONLY:-*} ]] || continue
        selected=$((selected + 1))
        run_case "$id" "$needs" "$fn" "$title"
    done
    # A run that tried nothing proved nothing.
    if [ "$selected" -eq 0 ]; then
        if [ -n "${CA_WINE_ONLY:-}" ]; then
            printf 'FAIL  %-28s %s\n' setup "CA_WINE_ONLY=$CA_WINE_ONLY selects none of the ${#CASE_LIST[@]} cases"
        else
            printf 'FAIL  %-28s %s\n' setup "no case registered (tests/wine/cases/*.sh)"
        fi
        FAILED=$((FAILED + 1))
    fi
}

# run_case <id> "<deliverables needed>" <function> <title>; the word x86
# among the needs stands for 32-bit Wine itself.
run_case() {
    local id=$1 needs=$2 fn=$3 title=$4 d missing=()
    for d in $needs; do
        [ "$d" = x86 ] || [ -f "$BINDIR/$d" ] || missing+=("$d")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        printf 'SKIP  %-28s %s (not built: %s)\n' "$id" "$title" "${missing[*]}"
        SKIPPED=$((SKIPPED + 1))
        return
    fi
    if [ -n "$X86_SKIP" ]; then
        for d in $needs; do
            if [ "$d" = x86 ] || [ "$(pe_arch "$BINDIR/$d")" = x86 ]; then
                if [ "$X86_BROKEN" = 1 ]; then
                    printf 'FAIL  %-28s %s (not run: 32-bit Wine is installed but does not run: %s)\n' "$id" "$title" "$X86_SKIP"
                    FAILED=$((FAILED + 1))
                else
                    printf 'SKIP  %-28s %s (needs 32-bit Wine: %s)\n' "$id" "$title" "$X86_SKIP"
                    SKIPPED=$((SKIPPED + 1))
                fi
                return
            fi
        done
    fi
    CASE_MSGS=()
    SIM_SCOPE=()
    local t0=$SECONDS runs0=$SIM_RUNS
    if declare -F "$fn" >/dev/null; then
        "$fn"
    else
        case_fail "no case function $fn"
    fi
    local secs=$((SECONDS - t0))
    # A case that ran no program on the second machine is one that cannot
    # (SIM_NOT_COMPARED), or a mistake.
    if [ "$SIM_RUNS" = "$runs0" ] && ! sim_not_compared "$id"; then
        case_fail "no run of a deliverable was compared on the simulated machine, and the case is not listed in SIM_NOT_COMPARED (test harness)"
    fi
    # Nothing a case ran may leave the prefix with a second service manager.
    expect_one_service_manager || case_fail "afterwards: $SERVICE_MANAGERS_SEEN"
    if [ ${#CASE_MSGS[@]} -eq 0 ]; then
        printf 'PASS  %-28s %s (%ss)\n' "$id" "$title" "$secs"
        PASSED=$((PASSED + 1))
    else
        printf 'FAIL  %-28s %s (%ss)\n' "$id" "$title" "$secs"
        printf '        %s\n' "${CASE_MSGS[@]}"
        FAILED=$((FAILED + 1))
    fi
}
