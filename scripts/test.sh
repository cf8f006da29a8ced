#!/usr/bin/env bash
# Runs every test: the native suite on the simulated machine, the same
# suite under ASan/UBSan, the checks of the Windows binaries (version
# resources included), a second build that must give the same bytes, the
# end-to-end runs under Wine, and signing with a throw-away certificate.
# Each tree is built once; the sanitizer tree and the reproducibility
# check's second build run beside the Windows builds and the Wine suite
# (which mostly waits), at the lowest priority.
# Shows each stage as it starts, a tenth of a build's steps and each
# finished test entry as they come; prints the seconds of each stage, and
# ends with one "N passed, N failed" line.
#
#   CA_JOBS=<n> scripts/test.sh    at most n jobs at a time (every core by default)
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${CA_JOBS:-$(nproc)}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "CA_JOBS must be a count of jobs, not \"$jobs\"" >&2; exit 1; }
export CA_JOBS=$jobs   # the builds that scripts/build.sh makes take it too
echo "=== tests, $jobs jobs at a time ==="
bash scripts/deps.sh test || exit 1
passed=0
failed=0
status=0
. scripts/preset.sh

# Seconds each stage took, printed before the closing line.
timings=()
stage_time() {   # stage_time <label> <start (SECONDS)>
    timings+=("$1 $((SECONDS - $2)) s")
}

# The native suites are counted by GoogleTest test, not by ctest entry:
# scripts/count_tests.py adds up the reports each entry writes, and ends
# with "<preset>: N tests in N ctest entries: N passed, N failed".
count_native() {   # count_native <preset>
    local line
    python3 scripts/count_tests.py "$1" "build/$1" "build/$1/test-results/ctest.xml" >"build/logs/$1-count.log" 2>&1
    cat "build/logs/$1-count.log"
    line=$(tail -1 "build/logs/$1-count.log")
    if [[ ! $line =~ ([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]]; then
        echo "$1: the tests could not be counted"
        failed=$((failed + 1))
        return
    fi
    passed=$((passed + BASH_REMATCH[1]))
    failed=$((failed + BASH_REMATCH[2]))
}

# A runner printing "N passed, N failed[, N skipped]" last; a skip counts
# as a failure.
count_plain() {
    local line
    line=$(grep -E '^[A-Za-z]*:? ?[0-9]+ passed, [0-9]+ failed' "$1" | tail -1)
    if [ -z "$line" ]; then failed=$((failed + 1)); return; fi
    # Whole figures: "63 passed" counts 63, "artifacts: 7 passed" counts 7.
    passed=$((passed + $(sed -E 's/.*(^|[^0-9])([0-9]+) passed.*/\2/' <<<"$line")))
    failed=$((failed + $(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"$line")))
    # A case skipped is a case that proved nothing: it fails the run.
    if [[ $line =~ ,\ ([0-9]+)\ skipped ]] && [ "${BASH_REMATCH[1]}" -gt 0 ]; then
        echo "$1: ${BASH_REMATCH[1]} skipped, counted as failed"
        failed=$((failed + BASH_REMATCH[1]))
    fi
}

# pytest's own summary line ("== 80 passed, 2 failed, 1 skipped, 1 error
# in 190.2s =="), the last in the log: passed count as passed; failed,
# errors (a fixture or a check after the test that failed) and skips (a test
# that proved nothing) as failed. No summary line at all (the suite did not
# start, or selected nothing) is one failure.
count_pytest() {
    local line n what
    line=$(grep -E '^=+ .*[0-9]+ (passed|failed|errors?|skipped|deselected).* in [0-9.]+s' "$1" | tail -1)
    if [ -z "$line" ] || ! grep -qE '[0-9]+ (passed|failed|errors?|skipped)' <<<"$line"; then
        echo "$1: no pytest summary line with a test in it"
        failed=$((failed + 1))
        return
    fi
    n=$(grep -oE '[0-9]+ passed' <<<"$line" | grep -oE '^[0-9]+')
    passed=$((passed + ${n:-0}))
    for what in failed 'errors?' skipped; do
        n=$(grep -oE "[0-9]+ $what" <<<"$line" | grep -oE '^[0-9]+')
        [ -n "$n" ] || continue
        [ "$what" = failed ] || echo "$1: $n ${what%s\?}, counted as failed"
        failed=$((failed + n))
    done
}

# run_ctest <preset>: the tree's tests; prints ctest's console without its
# "Start N:" lines, a line per finished entry and the output of a failed one.
run_ctest() {
    # Never the reports of an earlier run: a test they show would count.
    rm -rf "build/$1/test-results"
    ctest --test-dir "build/$1" -j"$jobs" --output-on-failure --timeout 300 \
        --output-junit "$PWD/build/$1/test-results/ctest.xml" 2>&1 |
        grep --line-buffered -vE '^ +Start +[0-9]+: '
}
# progress <label> <log>: keeps a build's output (its standard input) in
# <log> and prints a line whenever another tenth of its steps is done.
progress() {
    tee "$2" | awk -v label="$1" '
        match($0, /^\[[0-9]+\/[0-9]+\]/) {
            split(substr($0, 2, RLENGTH - 2), k, "/")
            tenth = int(10 * k[1] / k[2])
            if (k[2] != total || tenth != last) { printf "%s: %d of %d steps\n", label, k[1], k[2]; fflush() }
            total = k[2]; last = tenth
        }'
}
# in_background <name> <command...>: runs the command at the lowest
# priority, its output in build/logs/<name>.log and its seconds in
# build/logs/<name>.seconds; the pid is left in bg_pid.
in_background() {
    local name=$1
    shift
    rm -f "build/logs/$name.seconds"
    (
        begin=$SECONDS
        renice -n 19 -p "$BASHPID" >/dev/null
        "$@" >"build/logs/$name.log" 2>&1
        rc=$?
        echo $((SECONDS - begin)) >"build/logs/$name.seconds"
        exit $rc
    ) &
    bg_pid=$!
}
background_time() {   # background_time <label> <name>
    timings+=("$1 $(cat "build/logs/$2.seconds" 2>/dev/null || echo '?') s")
}

mkdir -p build/logs

# asan_tree: configures, builds and tests the sanitizer tree; its stage
# times go to build/logs/native-asan.times, one per line. Non-zero only when
# the tree was not built: its tests are counted afterwards (count_native).
asan_tree() {
    local begin=$SECONDS
    : >build/logs/native-asan.times
    if ! configure_preset native-asan >build/logs/native-asan-configure.log 2>&1; then
        cat build/logs/native-asan-configure.log
        echo "native-asan configuration failed"
        return 1
    fi
    echo "native-asan configure $((SECONDS - begin)) s" >>build/logs/native-asan.times
    begin=$SECONDS
    if ! cmake --build build/native-asan -j"$jobs" >build/logs/native-asan-build.log 2>&1; then
        tail -40 build/logs/native-asan-build.log
        echo "native-asan build failed"
        return 1
    fi
    echo "native-asan build $((SECONDS - begin)) s" >>build/logs/native-asan.times
    begin=$SECONDS
    run_ctest native-asan >build/logs/native-asan.log
    echo "native-asan tests $((SECONDS - begin)) s" >>build/logs/native-asan.times
}

echo "=== native ==="
start=$SECONDS
echo "native: configuring"
if configure_preset native >/dev/null; then
    stage_time "native configure" "$start"
    start=$SECONDS
    echo "native: building"
    if cmake --build build/native -j"$jobs" 2>&1 | progress "native build" build/logs/native-build.log; then
        stage_time "native build" "$start"
        start=$SECONDS
        echo "native: testing"
        run_ctest native | tee build/logs/native.log
        count_native native
        stage_time "native tests" "$start"
    else
        tail -40 build/logs/native-build.log
        echo "native build failed"
        failed=$((failed + 1))
    fi
else
    echo "native configuration failed"
    failed=$((failed + 1))
fi

# The sanitizer tree is built and tested beside everything that follows, at
# the lowest priority: the Windows builds and the Wine suite (which mostly
# waits on Wine) are served first whenever they want a core.
in_background native-asan-tree asan_tree
asan_pid=$bg_pid
echo "native-asan: configured, built and tested beside the stages below"

echo "=== Windows builds ==="
start=$SECONDS
# Unsigned whatever the caller's environment: the second build below must
# match it byte for byte, and the signing check brings its own certificate.
if env -u CA_SIGN_CERT -u CA_SIGN_KEY bash scripts/build.sh 2>&1 | progress "Windows build" build/logs/windows-build.log; then
    bash tests/artifacts/check.sh dist build/win64 build/win32 2>&1 | tee build/logs/artifacts.log
    count_plain build/logs/artifacts.log
    stage_time "Windows builds and artifact check" "$start"
    echo "=== Package conditions ==="
    bash tests/artifacts/package.sh dist/KestraDriverActions.msi 2>&1 | tee build/logs/package.log
    count_plain build/logs/package.log
    # The Wine suite mostly waits on Wine and leaves the cores nearly idle:
    # the reproducibility check's second build runs beside it, at the
    # lowest priority, so that Wine is served first whenever it wants a core.
    in_background reproducible bash tests/artifacts/reproducible.sh
    repro_pid=$bg_pid
    echo "=== Wine ==="
    start=$SECONDS
    if [ -f tests/wine/run.sh ]; then
        # The deliverables and the package as they ship (scripts/build.sh fills dist/).
        # pytest prints each test's result as it finishes.
        bash tests/wine/run.sh dist dist/KestraDriverActions.msi 2>&1 | tee build/logs/wine.log
        count_pytest build/logs/wine.log
    else
        echo "tests/wine/run.sh is missing: the Wine suite did not run"
        failed=$((failed + 1))
    fi
    stage_time "Wine" "$start"
    echo "=== Reproducible build ==="
    wait "$repro_pid"
    cat build/logs/reproducible.log
    count_plain build/logs/reproducible.log
    background_time "reproducible build (beside Wine)" reproducible
    echo "=== Signing ==="
    start=$SECONDS
    bash tests/artifacts/signing.sh 2>&1 | tee build/logs/signing.log
    count_plain build/logs/signing.log
    stage_time "signing" "$start"
else
    tail -40 build/logs/windows-build.log
    echo "Windows build failed"
    failed=$((failed + 1))
fi

echo "=== native-asan ==="
# What the sanitizer tree had left to do after the stages above.
wait_start=$SECONDS
wait "$asan_pid"
asan_rc=$?
cat build/logs/native-asan-tree.log
while IFS= read -r line; do timings+=("$line (beside the stages above)"); done <build/logs/native-asan.times
stage_time "native-asan wait after the other stages" "$wait_start"
if [ "$asan_rc" -eq 0 ]; then
    # The entries that passed were counted; the rest show their output.
    grep -vE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' build/logs/native-asan.log
    count_native native-asan
else
    failed=$((failed + 1))
fi

echo
echo "stage times: $(printf '%s, ' "${timings[@]}" | sed 's/, $//'); all $SECONDS s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] || status=1
exit $status
