#!/usr/bin/env bash
# Builds the sample driver package from package/driver.wxs.
#
#   package/build.sh <bindir-x64> <bindir-x86-or-same> <out.msi>
#
# <bindir-x64> holds the x64 deliverables of deliverables.txt,
# <bindir-x86-or-same> the x86 ones. The shipping package takes each deliverable
# in its own architecture (both folders are dist/); the Wine suite passes its
# all-x64 build folder twice.
#
# Environment (optional): PRODUCT_VERSION (default the project version of
# CMakeLists.txt) and PRODUCT_CODE (default the 1.0.0 code) - a second
# version with another code is how an upgrade is built. SOURCE_DATE_EPOCH
# (default: scripts/source-date-epoch.sh) is the time stamped into the
# package, so that the same inputs give the same bytes.
# FAIL_AFTER=<action> builds the test variant, which never ships: one more
# deferred action, FailAfter (package/failpoint/failafter.c), sequenced
# right after the named deferred action of driver.wxs, under that action's
# own condition and FAILAFTER = "<action>", ends the run with a failure
# there (the Wine suite's failure cases).
#
# wixl cannot write EXE custom actions whose source is a Binary row; this
# script adds them with msibuild from the <CustomAction> elements of the
# source, then checks every action row and sequence row against the source.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)

die() { echo "package/build.sh: $*" >&2; exit 1; }

[ $# -eq 3 ] || die "usage: package/build.sh <bindir-x64> <bindir-x86-or-same> <out.msi>"
bin64=$(cd "$1" 2>/dev/null && pwd) || die "no folder $1"
bin86=$(cd "$2" 2>/dev/null && pwd) || die "no folder $2"
out=$3

# The release number and the vendor's names are kept once, in CMakeLists.txt.
version=${PRODUCT_VERSION:-$(bash "$repo/scripts/project-info.sh" version)} || die "no project version"
manufacturer=$(bash "$repo/scripts/project-info.sh" company) || die "no company name"
product_name=$(bash "$repo/scripts/project-info.sh" product) || die "no product name"
code=${PRODUCT_CODE:-3B7F2C10-5E4A-4D1B-8C6F-2A9E0D7B4C01}
fail_after=${FAIL_AFTER:-}
epoch=$(bash "$repo/scripts/source-date-epoch.sh") || die "no SOURCE_DATE_EPOCH"

need_pkgs=()
command -v wixl >/dev/null || need_pkgs+=(wixl)
command -v msibuild >/dev/null || need_pkgs+=(msitools)
command -v x86_64-w64-mingw32-gcc >/dev/null || need_pkgs+=(gcc-mingw-w64-x86-64)
command -v faketime >/dev/null || need_pkgs+=(faketime)
if [ ${#need_pkgs[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get install -y "${need_pkgs[@]}" >/dev/null 2>&1 ||
        { "${sudo_cmd[@]}" apt-get update >/dev/null && "${sudo_cmd[@]}" apt-get install -y "${need_pkgs[@]}" >/dev/null; } ||
        die "cannot install ${need_pkgs[*]}"
fi

# The deliverables of the table: the x64 ones from <bindir-x64>, the x86
# ones from <bindir-x86-or-same>.
source "$here/../scripts/deliverables.sh"
missing=()
files64=()
files86=()
for row in "${DELIVERABLE_ROWS[@]}"; do
    read -r _ file arch _ <<<"$row"
    if [ "$arch" = x86 ]; then
        files86+=("$bin86/$file")
    else
        files64+=("$bin64/$file")
    fi
done
for f in "${files64[@]}" "${files86[@]}"; do
    [ -f "$f" ] || missing+=("$f")
done
[ ${#missing[@]} -eq 0 ] || die "missing deliverables: ${missing[*]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The language monitor is an x64 DLL whatever the programs' architecture:
# it runs inside the 64-bit spooler.
# Built from inside the work folder: ld derives a DLL's image base from the
# output name as written, and a random folder in it would change the bytes.
(cd "$work" && x86_64-w64-mingw32-gcc -O2 -s -shared -o zephmon3.dll "$here/payload/zephmon3.c" \
        -Wl,--kill-at -Wl,--no-insert-timestamp) ||
    die "cannot build the language monitor placeholder"

# wixl takes source files by paths relative to where it runs: gather them.
mkdir -p "$work/src/b64" "$work/src/b86"
cp "${files64[@]}" "$work/src/b64/"
cp "${files86[@]}" "$work/src/b86/"
cp -r "$here/payload" "$work/src/payload"
cp "$work/zephmon3.dll" "$work/src/zephmon3.dll"
cp "$here/driver.wxs" "$work/src/driver.wxs"

defines=(-D "BinDir64=b64" -D "BinDir86=b86" -D "PayloadDir=payload"
         -D "MonitorDll=zephmon3.dll" -D "ProductVersion=$version" -D "ProductCode=$code"
         -D "Manufacturer=$manufacturer" -D "ProductName=$product_name")

# The test variant: where FailAfter goes and when it fails, from the
# sequence row of the action it follows.
if [ -n "$fail_after" ]; then
    [[ $fail_after =~ ^[A-Za-z][A-Za-z0-9]*$ ]] || die "FAIL_AFTER: not an action name: $fail_after"
    row=$(grep -E "^ *<Custom Action=\"$fail_after\" Sequence=\"[0-9]+\">" "$here/driver.wxs") ||
        die "FAIL_AFTER: driver.wxs sequences no action $fail_after"
    grep -qE "<CustomAction Id=\"$fail_after\" [^>]*Execute=\"deferred\"" "$here/driver.wxs" ||
        die "FAIL_AFTER: $fail_after is not a deferred action"
    fail_seq=$(( $(sed -E 's/.*Sequence="([0-9]+)".*/\1/' <<<"$row") + 1 ))
    fail_cond=$(sed -E 's/.*Sequence="[0-9]+">(.*)<\/Custom>.*/\1/' <<<"$row")
    ! grep -q "Sequence=\"$fail_seq\"" "$here/driver.wxs" || die "FAIL_AFTER: sequence $fail_seq is taken"
    (cd "$work" && x86_64-w64-mingw32-gcc -O2 -s -mwindows -o failafter.exe "$here/failpoint/failafter.c" \
            -Wl,--no-insert-timestamp) || die "cannot build the failing step of the test variant"
    cp "$work/failafter.exe" "$work/src/failafter.exe"
    defines+=(-D "FailAfter=$fail_after" -D "FailSequence=$fail_seq" -D "FailCondition=$fail_cond"
              -D "FailAfterExe=failafter.exe")
else
    defines+=(-D "FailAfter=" -D "FailSequence=" -D "FailCondition=" -D "FailAfterExe=")
fi

# Same inputs, same package: the cabinet stores each file's modification time
# (as local time), and wixl stamps the summary's Created and Last Saved from
# the clock, which faketime holds at SOURCE_DATE_EPOCH.
export TZ=UTC
find "$work/src" -exec touch -h -d "@$epoch" {} +
stamp=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
wixl_at_epoch() { faketime -f "$stamp" wixl "$@"; }

(cd "$work/src" && wixl_at_epoch -E "${defines[@]}" driver.wxs) > "$work/driver.pre.wxs" || die "wixl cannot preprocess driver.wxs"
# wixl warns about what it drops (EXE actions from the Binary table, error
# actions); those rows are added below.
# It refuses error actions (type 19) outright, so the copy it builds from
# leaves them out (each stands on one line of the source).
grep -v '<CustomAction [^>]*Error=' "$work/src/driver.wxs" > "$work/src/driver.wixl.wxs"
(cd "$work/src" && wixl_at_epoch -a x64 "${defines[@]}" driver.wixl.wxs -o "$work/driver.msi") 2> "$work/wixl.log" ||
    { cat "$work/wixl.log" >&2; die "wixl failed"; }

# One line per <CustomAction>: Id, BinaryKey, DllEntry, ExeCommand, Execute,
# Impersonate, Return, Error - separated by a unit separator (\037).
extract_actions() {
    tr '\n' ' ' < "$1" | awk '
        BEGIN { RS = "<CustomAction "; US = "\037" }
        NR > 1 {
            body = $0; sub(/\/?>.*/, "", body)
            delete a
            while (match(body, /[A-Za-z]+="[^"]*"/)) {
                kv = substr(body, RSTART, RLENGTH)
                eq = index(kv, "=")
                a[substr(kv, 1, eq - 1)] = substr(kv, eq + 2, length(kv) - eq - 2)
                body = substr(body, RSTART + RLENGTH)
            }
            print a["Id"] US a["BinaryKey"] US a["DllEntry"] US a["ExeCommand"] US a["Execute"] US a["Impersonate"] US a["Return"] US a["Error"]
        }'
}

xml_unescape() {
    local s=$1
    s=${s//&quot;/\"}; s=${s//&apos;/\'}; s=${s//&lt;/<}; s=${s//&gt;/>}; s=${s//&amp;/&}
    printf '%s' "$s"
}

# CustomAction Type from the element, as the Windows Installer defines it.
action_type() {   # binarykey dllentry execute impersonate return error
    local t
    if [ -n "$6" ]; then echo 19; return; fi         # error message, ends the install
    if [ -n "$2" ]; then t=1; else t=2; fi          # DLL / EXE from the Binary table
    case "$3" in
        deferred) t=$((t + 1024)) ;;                 # msidbCustomActionTypeInScript
        rollback) t=$((t + 1024 + 256)) ;;
        commit)   t=$((t + 1024 + 512)) ;;
    esac
    case "$3" in
        deferred|rollback|commit) [ "$4" = no ] && t=$((t + 2048)) ;;   # msidbCustomActionTypeNoImpersonate
    esac
    case "$5" in
        ignore)      t=$((t + 64)) ;;                # msidbCustomActionTypeContinue
        asyncWait)   t=$((t + 128)) ;;
        asyncNoWait) t=$((t + 192)) ;;
    esac
    echo "$t"
}

msiinfo export "$work/driver.msi" CustomAction > "$work/ca.before" || die "cannot read the CustomAction table"

expected="$work/ca.expected"
: > "$expected"
while IFS=$'\037' read -r id bkey dll exe execute imp ret err; do
    [ -n "$id" ] || continue
    exe=$(xml_unescape "$exe"); err=$(xml_unescape "$err")
    type=$(action_type "$bkey" "$dll" "$execute" "$imp" "$ret" "$err")
    if [ -n "$err" ]; then source=""; target=$err
    elif [ -n "$dll" ]; then source=$bkey; target=$dll
    else source=$bkey; target=$exe
    fi
    case "$target" in *"'"*) die "action $id: a single quote cannot pass through msibuild";; esac
    printf '%s\t%s\t%s\t%s\n' "$id" "$type" "$source" "$target" >> "$expected"
    if awk -F'\t' -v id="$id" 'NR > 3 && $1 == id { found = 1 } END { exit !found }' "$work/ca.before"; then
        msibuild "$work/driver.msi" -q "UPDATE \`CustomAction\` SET \`Type\` = $type WHERE \`Action\` = '$id'" ||
            die "cannot set the type of $id"
    else
        msibuild "$work/driver.msi" -q "INSERT INTO \`CustomAction\` (\`Action\`, \`Type\`, \`Source\`, \`Target\`) VALUES ('$id', $type, '$source', '$target')" ||
            die "cannot add action $id"
    fi
done < <(extract_actions "$work/driver.pre.wxs")

# Every action row must now be exactly what the source says.
msiinfo export "$work/driver.msi" CustomAction | awk -F'\t' 'NR > 3 { print $1 "\t" $2 "\t" $3 "\t" $4 }' | sort > "$work/ca.after"
sort "$expected" > "$work/ca.want"
if ! diff -u "$work/ca.want" "$work/ca.after" >&2; then
    die "CustomAction table differs from driver.wxs"
fi

# Every <Custom> of the source must be sequenced.
msiinfo export "$work/driver.msi" InstallExecuteSequence > "$work/seq"
for id in $(cut -f1 "$expected"); do
    grep -q "^$id	" "$work/seq" || die "action $id is not in InstallExecuteSequence"
done

# The package code (the summary's revision number) names these exact bytes:
# wixl draws a random one, so it is derived here from everything the package
# is built from, which keeps it the same for the same inputs and new for any
# change.
package_code=$( { (cd "$work/src" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum)
                  printf '%s\n' "$version" "$code" "$epoch" "${defines[@]}"; } | sha256sum |
    sed -E 's/^(.{8})(.{4}).(.{3}).(.{3})(.{12}).*/{\1-\2-5\3-8\4-\5}/' | tr a-f A-F)
suminfo() { msiinfo suminfo "$work/driver.msi" | sed -n "s/^$1: //p"; }
msibuild "$work/driver.msi" -s "$(suminfo Subject)" "$(suminfo Author)" "$(suminfo Template)" "$package_code" ||
    die "cannot set the package code"
[ "$(suminfo 'Revision number (UUID)')" = "$package_code" ] || die "package code not set: $(suminfo 'Revision number (UUID)')"

mkdir -p "$(dirname "$out")"
cp "$work/driver.msi" "$out"
echo "package/build.sh: $out ($version${fail_after:+, test variant failing after $fail_after})"
