#!/usr/bin/env bash
# Installs the Debian packages a step needs, only those missing.
#   deps.sh build   compilers for the Windows deliverables and the package tools
#   deps.sh test    everything the whole test run needs (32-bit Wine too:
#                   the x86 deliverables run under WOW64 in a 64-bit prefix)
#   deps.sh native  the native tree alone (scripts/try.sh)
set -euo pipefail
need=(cmake ninja-build g++ g++-mingw-w64-x86-64-win32 g++-mingw-w64-i686-win32 binutils-mingw-w64 wixl msitools faketime osslsigncode)
if [ "${1:-build}" = native ]; then
    need=(cmake ninja-build g++ libgtest-dev googletest nlohmann-json3-dev)
elif [ "${1:-build}" = test ]; then
    need+=(libgtest-dev googletest nlohmann-json3-dev wine64 wine32:i386 wine libimage-exiftool-perl openssl python3 python3-jsonschema python3-pytest locales)
fi
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
# wine32 comes from the i386 side of the archive.
if [ "${1:-build}" = test ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
fi
missing=()
for p in "${need[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
