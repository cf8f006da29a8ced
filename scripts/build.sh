#!/usr/bin/env bash
# Builds every deliverable into dist/ (or the folder given): the x64 programs,
# the x86 programs and lookupqueue.dll, and the sample driver package.
#
#   scripts/build.sh [<output folder>]
#
# With CA_SIGN_CERT and CA_SIGN_KEY set (README "Signing") the nine binaries
# are Authenticode-signed before the package is built from them, and the
# package is signed last; without them the build is unsigned and says so.
# Two builds of one commit give the same unsigned bytes (SOURCE_DATE_EPOCH,
# see scripts/source-date-epoch.sh, stands for the time).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-dist}
bash scripts/deps.sh build
SOURCE_DATE_EPOCH=$(bash scripts/source-date-epoch.sh)
export SOURCE_DATE_EPOCH

signing=no
if [ -n "${CA_SIGN_CERT:-}" ] || [ -n "${CA_SIGN_KEY:-}" ]; then
    [ -n "${CA_SIGN_CERT:-}" ] && [ -n "${CA_SIGN_KEY:-}" ] ||
        { echo "scripts/build.sh: set both CA_SIGN_CERT and CA_SIGN_KEY, or neither" >&2; exit 1; }
    signing=yes
fi

jobs=${CA_JOBS:-$(nproc)}   # at most this many jobs at a time
. scripts/preset.sh
for preset in win64 win32; do
    configure_preset "$preset" >/dev/null
    cmake --build "build/$preset" -j"$jobs"
done
rm -rf "$out" && mkdir -p "$out"
# Each deliverable of the table in the architecture it ships in.
source scripts/deliverables.sh
for row in "${DELIVERABLE_ROWS[@]}"; do
    read -r name file arch _ <<<"$row"
    from=build/win64/bin/$file
    [ "$arch" = x86 ] && from=build/win32/bin/$file
    [ -f "$from" ] || { echo "scripts/build.sh: deliverable $name was not built: $from is missing" >&2; exit 1; }
    cp "$from" "$out/"
done
binaries=("$out"/*.exe "$out"/*.dll)
msi=$out/KestraDriverActions.msi
if [ "$signing" = yes ]; then
    # The package carries the binaries as they are now: sign them first.
    bash scripts/sign.sh "${binaries[@]}"
fi
[ -f package/build.sh ] || { echo "scripts/build.sh: package/build.sh is missing: no package can be built" >&2; exit 1; }
bash package/build.sh "$out" "$out" "$msi"
[ "$signing" = yes ] && bash scripts/sign.sh "$msi"
if [ "$signing" = yes ]; then
    echo "signed build: ${#binaries[@]} binaries and the package, certificate $CA_SIGN_CERT"
else
    echo "unsigned build: CA_SIGN_CERT and CA_SIGN_KEY are not set"
fi
ls -l "$out"
