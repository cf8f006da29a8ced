# The pass/fail tally the artifact checks share (sourced): one line per
# check, and a closing "<label>: N passed, N failed" that scripts/test.sh reads.
passed=0
failed=0
ok() { passed=$((passed + 1)); echo "ok   $1"; }
bad() { failed=$((failed + 1)); echo "FAIL $1: $2"; }
# Prints the closing line and ends the script, failing when a check failed.
finish() { echo "$1: $passed passed, $failed failed"; [ "$failed" -eq 0 ]; exit; }
