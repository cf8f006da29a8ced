#!/usr/bin/env bash
# Prints the time, in seconds since 1970, that a build stamps into what it
# makes (the package's dates): SOURCE_DATE_EPOCH when the caller sets it, else
# the commit time of the checkout, else a fixed date. Two builds of one commit
# thus stamp the same time, whenever and wherever they run.
set -euo pipefail
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    [[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || { echo "SOURCE_DATE_EPOCH is not a number: $SOURCE_DATE_EPOCH" >&2; exit 1; }
    echo "$SOURCE_DATE_EPOCH"
    exit 0
fi
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if command -v git >/dev/null && t=$(git -C "$repo" log -1 --format=%ct 2>/dev/null) && [ -n "$t" ]; then
    echo "$t"
else
    echo 1767225600   # 2026-01-01 00:00:00 UTC: a tree without its history
fi
