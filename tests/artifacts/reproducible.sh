#!/usr/bin/env bash
# Two builds of one commit must give the same bytes. Builds the Windows
# deliverables a second time, from a copy of this tree in another folder,
# three days later by the clock (faketime), in another time zone and without
# a compiler cache, and compares every built program,
# DLL and package with those of the build already made in this tree
# (dist/, build/win64/bin, build/win32/bin: run scripts/build.sh first, unsigned).
#
#   tests/artifacts/reproducible.sh
#
# Prints one line per file and ends with "N passed, N failed".
set -uo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$repo/tests/artifacts/tally.sh"

folders=(dist build/win64/bin build/win32/bin)
files=()
for d in "${folders[@]}"; do
    for f in "$repo/$d"/*.exe "$repo/$d"/*.dll "$repo/$d"/*.msi; do
        [ -f "$f" ] && files+=("${f#"$repo/"}")
    done
done
if [ ${#files[@]} -eq 0 ]; then
    bad "first build" "nothing built in ${folders[*]}"
    finish reproducible
fi

work=$(mktemp -d /tmp/ca-repro.XXXXXX)
trap 'rm -rf "$work"' EXIT
second=$work/another/checkout
mkdir -p "$second"
# The tree as it is now (committed or not), without its builds and history.
tar -C "$repo" --exclude=./build --exclude=./dist --exclude=./.git -cf - . | tar -C "$second" -xf -
# The copy has no history to take the commit time from: give it this tree's.
epoch=$(bash "$repo/scripts/source-date-epoch.sh")
# The compiler makes every object of the second build itself: an object
# from ccache would be the first build's, compared with itself.
if ! env -u CA_SIGN_CERT -u CA_SIGN_KEY SOURCE_DATE_EPOCH="$epoch" TZ=Pacific/Chatham CCACHE_DISABLE=1 \
        faketime -f '+3d' bash "$second/scripts/build.sh" >"$work/build.log" 2>&1; then
    tail -n 30 "$work/build.log"
    bad "second build" "scripts/build.sh failed in $second"
    finish reproducible
fi

# The clock the second build saw really was another.
later=$(TZ=Pacific/Chatham faketime -f '+3d' date +%s)
[ $((later - $(date +%s))) -ge 259000 ] && ok "second build ran three days later by its clock" ||
    bad "second build" "faketime gave no later clock ($later)"

for f in "${files[@]}"; do
    if [ ! -f "$second/$f" ]; then
        bad "$f" "the second build made no such file"
        continue
    fi
    a=$(sha256sum < "$repo/$f" | cut -d' ' -f1)
    b=$(sha256sum < "$second/$f" | cut -d' ' -f1)
    if [ "$a" = "$b" ]; then
        ok "$f same bytes in both builds"
    else
        bad "$f" "second build sha256 $b, expected $a (first build; $(cmp "$repo/$f" "$second/$f" | sed 's/.*: //'))"
    fi
done
finish reproducible
