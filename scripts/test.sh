#!/usr/bin/env bash
# Runs every test: the native suite on the simulated machine, the same
# suite under ASan/UBSan, the checks of the Windows binaries (version
# resources included), a second build that must give the same bytes, the
# end-to-end runs under Wine, and signing with a throw-away certificate.
# Ends with one "N passed, N failed" line.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test || exit 1
jobs=$(nproc)
passed=0
failed=0
status=0

# ctest prints "NN% tests passed, F tests failed out of T".
count_ctest() {
    local line t f
    line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -1)
    if [ -z "$line" ]; then failed=$((failed + 1)); return; fi
    f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    t=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + t - f))
    failed=$((failed + f))
}

# A runner printing "N passed, N failed[, N skipped]" last.
count_plain() {
    local line
    line=$(grep -E '^[A-Za-z]*:? ?[0-9]+ passed, [0-9]+ failed' "$1" | tail -1)
    if [ -z "$line" ]; then failed=$((failed + 1)); return; fi
    passed=$((passed + $(sed -E 's/.*[^0-9]?([0-9]+) passed.*/\1/' <<<"$line")))
    failed=$((failed + $(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"$line")))
}

mkdir -p build/logs
for preset in native native-asan; do
    echo "=== $preset ==="
    log=build/logs/$preset.log
    if cmake --preset "$preset" >/dev/null && cmake --build "build/$preset" -j"$jobs" >build/logs/$preset-build.log 2>&1; then
        ctest --test-dir "build/$preset" -j"$jobs" --output-on-failure --timeout 300 2>&1 | tee "$log" | grep -vE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' 
        count_ctest "$log"
    else
        tail -40 build/logs/$preset-build.log
        echo "$preset build failed"
        failed=$((failed + 1))
    fi
done

echo "=== Windows builds ==="
# Unsigned whatever the caller's environment: the second build below must
# match it byte for byte, and the signing check brings its own certificate.
if env -u CA_SIGN_CERT -u CA_SIGN_KEY bash scripts/build.sh >build/logs/windows-build.log 2>&1; then
    bash tests/artifacts/check.sh build/win64/bin build/win32/bin 2>&1 | tee build/logs/artifacts.log
    count_plain build/logs/artifacts.log
    echo "=== Reproducible build ==="
    bash tests/artifacts/reproducible.sh 2>&1 | tee build/logs/reproducible.log
    count_plain build/logs/reproducible.log
    echo "=== Wine ==="
    if [ -f tests/wine/run.sh ]; then
        # The deliverables and the package as they ship (scripts/build.sh fills dist/).
        bash tests/wine/run.sh dist dist/KestraDriverActions.msi 2>&1 | tee build/logs/wine.log
        count_plain build/logs/wine.log
    fi
    echo "=== Signing ==="
    bash tests/artifacts/signing.sh 2>&1 | tee build/logs/signing.log
    count_plain build/logs/signing.log
else
    tail -40 build/logs/windows-build.log
    echo "Windows build failed"
    failed=$((failed + 1))
fi

echo
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] || status=1
exit $status
