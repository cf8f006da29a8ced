#!/usr/bin/env bash
# Runs every test: the native suite on the simulated machine, the same
# suite under ASan/UBSan, the checks of the Windows binaries (version
# resources included), a second build that must give the same bytes, the
# end-to-end runs under Wine, and signing with a throw-away certificate.
# Each tree is built once; the sanitizer tree and the reproducibility
# check's second build run beside the Windows builds and the Wine suite
# (which mostly waits), at the lowest priority.
# Prints the seconds of each stage, and ends with one "N passed, N failed" line.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test || exit 1
jobs=$(nproc)
passed=0
failed=0
status=0
. scripts/preset.sh

# Seconds each stage took, printed before the closing line.
timings=()
stage_time() {   # stage_time <label> <start (SECONDS)>
    timings+=("$1 $((SECONDS - $2)) s")
}

# The native suites are counted by GoogleTest test, not by ctest entry (an
# entry runs a whole test suite, or one sweep test). ctest keeps every
# entry's output in LastTest.log, whatever -j; the figures come from
# gtest's last "[  PASSED  ] N tests." and "[  FAILED  ] N tests, listed
# below:" lines in each. Every test the build listed (the lists ctest read,
# gtest_groups/*.tests.cmake) is in the figure: one that no summary counts
# (its entry crashed, timed out or never ran) is a failure, and an entry
# that failed (ctest's own list of them, as LastTest.log says "Test Passed."
# even of an entry it could not start) or passed without a summary is at
# least one. The entries must be those of ctest's own summary line.
# Also adds up the fault sweep's totals, which each entry prints for itself.
count_native() {
    local preset=$1 console=$2 testlog=$3 line entries ctestfailed figures p g x n listed unknown f
    line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$console" | tail -1)
    if [ -z "$line" ] || [ ! -f "$testlog" ]; then
        echo "$preset: ctest gave no results"
        failed=$((failed + 1))
        return
    fi
    entries=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
    ctestfailed=$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")
    figures=$(sed -nE '/^The following tests FAILED:/,$ s/^[[:space:]]+[0-9]+ - (.*) \([^)]*\)$/\1/p' "$console" |
        awk '
        function done() {
            if (name == "") return
            if (pass < 0) pass = 0
            P += pass; G += fail; N++
            if (fail == 0 && (status != "passed" || !summary || name in bad)) X++
            name = ""
        }
        FILENAME != ARGV[2] { bad[$0] = 1; next }
        /^[0-9]+\/[0-9]+ Testing: / { done(); name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name)
                                       pass = -1; fail = 0; summary = 0; status = ""; inout = 0; next }
        name != "" && /^Output:$/ { inout = 1; next }
        inout && /^<end of output>$/ { inout = 0; next }
        inout && /^\[  PASSED  \] [0-9]+ tests?\.$/ { pass = $4; summary = 1; next }
        inout && /^\[  FAILED  \] [0-9]+ tests?, listed below:$/ { fail = $4; summary = 1; next }
        inout && /^fault sweep \(.*\) \[.*\]: / {
            label = $0; sub(/ \[.*/, "", label); sub(/^fault sweep /, "", label)
            rest = $0; sub(/^[^]]*\]: /, "", rest)
            k = split(rest, v, /[^0-9]+/); j = 0
            for (i = 1; i <= k; i++) if (v[i] != "") S[label, ++j] += v[i]
            E[label]++
            next
        }
        inout && /^fault sweep level 2 \(.*\): [0-9]+ of [0-9]+ runs, / {
            label = $0; sub(/^fault sweep level 2 \(/, "", label); sub(/\): [0-9]+ of [0-9]+ runs, .*/, "", label)
            rest = $0; sub(/^fault sweep level 2 \(.*\): /, "", rest)
            split(rest, v, / of | runs, /)
            scenario = rest; sub(/^[0-9]+ of [0-9]+ runs, /, "", scenario)
            key = label SUBSEP scenario
            if (!(key in R) || v[1] + 0 > R[key]) R[key] = v[1] + 0
            BOUND[label] = v[2] + 0
            next
        }
        !inout && name != "" && /^Test Passed\.$/ { status = "passed"; next }
        END {
            done()
            print P + 0, G + 0, X + 0, N + 0
            for (l in E)
                printf "fault sweep %s, %d entries: %d clean runs; level 1: %d runs, %d faults landed; level 2: %d runs, %d faults landed, %d newly reached calls beyond the bound; %d findings\n", l, E[l], S[l,1], S[l,3], S[l,4], S[l,6], S[l,7], S[l,8], S[l,9]
            # The level-2 runs of every scenario against the bound (reaching
            # it fails the scenario), the highest first.
            for (l in BOUND) {
                printf "fault sweep %s, level 2 runs a scenario against the bound of %d:\n", l, BOUND[l]
                n = 0
                for (key in R) {
                    split(key, kv, SUBSEP)
                    if (kv[1] == l) { n++; cnt[n] = R[key]; nm[n] = kv[2] }
                }
                for (i = 1; i <= n; i++)
                    for (j = i + 1; j <= n; j++)
                        if (cnt[j] > cnt[i] || (cnt[j] == cnt[i] && nm[j] < nm[i])) {
                            t = cnt[i]; cnt[i] = cnt[j]; cnt[j] = t
                            t = nm[i]; nm[i] = nm[j]; nm[j] = t
                        }
                for (i = 1; i <= n; i++) printf "  %4d of %d  %s\n", cnt[i], BOUND[l], nm[i]
            }
        }' - "$testlog")
    read -r p g x n <<<"$(head -1 <<<"$figures")"
    tail -n +2 <<<"$figures"
    listed=$(sed -nE 's/^include\("(.*)\.include\.cmake"\)$/\1.tests.cmake/p' "build/$preset/tests/CTestTestfile.cmake" |
        while IFS= read -r list; do sed -nE 's/^# Made from .*: ([0-9]+) tests\.$/\1/p' "$list" 2>/dev/null; done |
        awk '{s += $1} END {print s + 0}')
    unknown=$((listed - p - g))
    if [ "$unknown" -lt 0 ]; then
        echo "$preset: $((p + g)) tests counted, only $listed listed"
        unknown=0
        x=$((x + 1))
    elif [ "$unknown" -gt 0 ]; then
        echo "$preset: $unknown of the $listed tests listed were never counted (an entry crashed, timed out or never ran)"
    fi
    f=$((g + (unknown > x ? unknown : x)))
    [ "$f" -ge "$ctestfailed" ] || f=$ctestfailed
    if [ "$n" -ne "$entries" ]; then
        echo "$preset: LastTest.log holds $n entries, ctest ran $entries"
        f=$((f + 1))
    fi
    echo "$preset: $((p + f)) tests in $entries ctest entries: $p passed, $f failed"
    passed=$((passed + p))
    failed=$((failed + f))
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

# run_ctest <preset>: the tree's tests, ctest's console in build/logs/<preset>.log.
run_ctest() {
    # Never the figures of an earlier run: ctest writes LastTest.log afresh.
    rm -f "build/$1/Testing/Temporary/LastTest.log"
    ctest --test-dir "build/$1" -j"$jobs" --output-on-failure --timeout 300 >"build/logs/$1.log" 2>&1
}
# show_ctest <preset>: prints that console without the passed entries, and counts.
show_ctest() {
    grep -vE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' "build/logs/$1.log"
    count_native "$1" "build/logs/$1.log" "build/$1/Testing/Temporary/LastTest.log"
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
# the tree was not built: its tests are counted from their log (show_ctest).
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
    run_ctest native-asan
    echo "native-asan tests $((SECONDS - begin)) s" >>build/logs/native-asan.times
}

echo "=== native ==="
start=$SECONDS
if configure_preset native >/dev/null; then
    stage_time "native configure" "$start"
    start=$SECONDS
    if cmake --build build/native -j"$jobs" >build/logs/native-build.log 2>&1; then
        stage_time "native build" "$start"
        start=$SECONDS
        run_ctest native
        show_ctest native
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

echo "=== Windows builds ==="
start=$SECONDS
# Unsigned whatever the caller's environment: the second build below must
# match it byte for byte, and the signing check brings its own certificate.
if env -u CA_SIGN_CERT -u CA_SIGN_KEY bash scripts/build.sh >build/logs/windows-build.log 2>&1; then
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
        bash tests/wine/run.sh dist dist/KestraDriverActions.msi 2>&1 | tee build/logs/wine.log
        count_plain build/logs/wine.log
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
    show_ctest native-asan
else
    failed=$((failed + 1))
fi

echo
echo "stage times: $(printf '%s, ' "${timings[@]}" | sed 's/, $//'); all $SECONDS s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] || status=1
exit $status
