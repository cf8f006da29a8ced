#!/usr/bin/env bash
# Builds every deliverable into dist/: the x64 programs, the x86 programs
# and lookupqueue.dll, and the sample driver package.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh build
jobs=$(nproc)
for preset in win64 win32; do
    cmake --preset "$preset" >/dev/null
    cmake --build "build/$preset" -j"$jobs"
done
rm -rf dist && mkdir -p dist
for p in queuepurge sentrypurge drvstage retailsweep guidepath prefsweep; do
    [ -f "build/win64/bin/$p.exe" ] && cp "build/win64/bin/$p.exe" dist/
done
for p in queuerefresh.exe treesweep.exe lookupqueue.dll; do
    [ -f "build/win32/bin/$p" ] && cp "build/win32/bin/$p" dist/
done
if [ -f package/build.sh ]; then
    bash package/build.sh dist dist dist/KestraDriverActions.msi
fi
ls -l dist
