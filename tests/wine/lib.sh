# Shared helpers of the Wine suite: running Wine, seeding, assertions.
# Sourced by run.sh after it has set WORK, WINEPREFIX, WINE, DRIVE_C.

# ---- running ---------------------------------------------------------------

# Every Wine call goes through here, bounded by a time-out. Wine's own
# diagnostics go to a log of the run, not to the report.
wine_call() {   # seconds args...
    local secs=$1; shift
    timeout "$secs" "$WINE" "$@" 2>>"$WORK/wine-stderr.log"
}

# The seeding and inspection tool; output without carriage returns.
wt() {
    wine_call 60 'C:\ca\tools\winetool.exe' "$@" | tr -d '\r'
    return "${PIPESTATUS[0]}"
}

# Starts a Windows program through the launcher and records its full exit
# code in RUN_EXIT ("timeout" when it had to be killed) and what it printed
# in RUN_OUT. Runs in C:\ca\run so that the current folder is a known one.
launch() {   # seconds program args...
    local secs=$1; shift
    local out rc
    out=$(cd "$DRIVE_C/ca/run" && wine_call "$secs" 'C:\ca\tools\calaunch.exe' "$@" | tr -d '\r')
    rc=$?
    RUN_OUT=$(grep -v '^@@exit ' <<<"$out")
    RUN_EXIT=$(sed -n 's/^@@exit //p' <<<"$out" | tail -n 1)
    if [ "$rc" -eq 124 ]; then RUN_EXIT=timeout; fi
    [ -n "$RUN_EXIT" ] || RUN_EXIT="none (wine status $rc)"
}

# A product program from the folder under test, by its real name.
run_product() {   # program args...
    local prog=$1; shift
    launch "${PRODUCT_TIMEOUT:-90}" "C:\\ca\\bin\\$prog.exe" "$@"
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

expect_no_line() {   # what line text
    if grep -Fxq -- "$2" <<<"$3"; then
        case_fail "$1: did not expect the line '$2'"
    fi
}

expect_exists() {   # what unix-path
    [ -e "$2" ] || case_fail "$1: expected $2 to exist, it is gone"
}

expect_gone() {   # what unix-path
    [ ! -e "$2" ] || case_fail "$1: expected $2 to be gone, it is still there"
}

# ---- cases -----------------------------------------------------------------

PASSED=0; FAILED=0; SKIPPED=0
NOTES=()

note() { NOTES+=("$*"); }

# Cases register themselves in order: add_case <id> "<needs>" <function> <title>
CASE_LIST=()
add_case() { CASE_LIST+=("$1"$'\037'"$2"$'\037'"$3"$'\037'"$4"); }

run_all_cases() {
    local entry id needs fn title
    for entry in "${CASE_LIST[@]}"; do
        IFS=$'\037' read -r id needs fn title <<<"$entry"
        run_case "$id" "$needs" "$fn" "$title"
    done
}

# run_case <id> "<deliverables needed>" <function> <title>
run_case() {
    local id=$1 needs=$2 fn=$3 title=$4 d missing=()
    for d in $needs; do
        [ -f "$BINDIR/$d" ] || missing+=("$d")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        printf 'SKIP  %-28s %s (not built: %s)\n' "$id" "$title" "${missing[*]}"
        SKIPPED=$((SKIPPED + 1))
        return
    fi
    CASE_MSGS=()
    local t0=$SECONDS
    "$fn"
    local secs=$((SECONDS - t0))
    if [ ${#CASE_MSGS[@]} -eq 0 ]; then
        printf 'PASS  %-28s %s (%ss)\n' "$id" "$title" "$secs"
        PASSED=$((PASSED + 1))
    else
        printf 'FAIL  %-28s %s (%ss)\n' "$id" "$title" "$secs"
        printf '        %s\n' "${CASE_MSGS[@]}"
        FAILED=$((FAILED + 1))
    fi
}
