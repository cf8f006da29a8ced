#!/usr/bin/env bash
# Prints one fact about the release, as CMakeLists.txt keeps it:
#   version     the project(... VERSION ...) number, e.g. 1.0.0
#   company     CA_COMPANY_NAME
#   copyright   CA_LEGAL_COPYRIGHT
#   product     CA_PRODUCT_NAME
# For the scripts that build or check what CMake does not (the package, the
# artifact checks). Exits non-zero when the fact is missing.
set -euo pipefail
lists="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/CMakeLists.txt"
setting() { sed -n "s/^set($1 \"\\([^\"]*\\)\")\$/\\1/p" "$lists" | head -n 1; }
case "${1:-}" in
    version)   value=$(sed -n 's/^project([^)]*VERSION \([0-9][0-9.]*\)[ )].*/\1/p' "$lists" | head -n 1) ;;
    company)   value=$(setting CA_COMPANY_NAME) ;;
    copyright) value=$(setting CA_LEGAL_COPYRIGHT) ;;
    product)   value=$(setting CA_PRODUCT_NAME) ;;
    *) echo "usage: scripts/project-info.sh version|company|copyright|product" >&2; exit 2 ;;
esac
[ -n "$value" ] || { echo "scripts/project-info.sh: no $1 in $lists" >&2; exit 1; }
printf '%s\n' "$value"
