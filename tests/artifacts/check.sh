#!/usr/bin/env bash
# Checks the Windows binaries as shipped: architecture, GUI subsystem (no
# console), the manifest resource, exports of the DLL, that only system
# DLLs are imported, what each links (from the linker map of its build),
# and the version resource (read with exiftool, against the project version
# and the vendor's names in CMakeLists.txt).
# Usage: check.sh <shipping folder> <win64 build> <win32 build>
#   (scripts/test.sh: check.sh dist build/win64 build/win32)
# The nine deliverables come from the shipping folder, each in the
# architecture it ships in; their linker maps, and the x64 build of
# lookupqueue.dll, from the build folders.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
[ $# -eq 3 ] || { echo "usage: check.sh <shipping folder> <win64 build> <win32 build>" >&2; exit 2; }
ship=$1
b64=$2
b32=$3
. "$here/tally.sh"

system_dlls='^(KERNEL32|ADVAPI32|WINSPOOL\.DRV|SETUPAPI|CFGMGR32|MSI|msvcrt|USER32)(\.dll)?$'
win10='8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a'

project_version=$(bash "$repo/scripts/project-info.sh" version) || exit 1
company=$(bash "$repo/scripts/project-info.sh" company) || exit 1
copyright=$(bash "$repo/scripts/project-info.sh" copyright) || exit 1
product=$(bash "$repo/scripts/project-info.sh" product) || exit 1
# The four numbers of a version resource: 1.2 is 1.2.0.0.
version4=$(awk -F. '{ printf "%d.%d.%d.%d", $1, $2, $3, $4 }' <<<"$project_version")

# What is wrong with a file's version resource, one "field: got X, expected
# Y" per difference; nothing when all is as it should be.
version_faults() {   # file kind(exe|dll)
    local f=$1 kind=$2 name info tag got want
    name=$(basename "$f")
    info=$(exiftool -n -S -FileVersionNumber -ProductVersionNumber -FileVersion -ProductVersion \
        -OriginalFileName -InternalName -CompanyName -LegalCopyright -ProductName -FileDescription \
        -LanguageCode -CharacterSet -ObjectFileType "$f" 2>&1)
    if ! grep -q '^FileVersionNumber: ' <<<"$info"; then
        echo "no version resource"
        return
    fi
    while IFS='|' read -r tag want; do
        got=$(sed -n "s/^$tag: //p" <<<"$info")
        [ "$got" = "$want" ] || echo "$tag: got '$got', expected '$want'"
    done <<EOF_FIELDS
FileVersionNumber|$version4
ProductVersionNumber|$version4
FileVersion|$version4
ProductVersion|$project_version
OriginalFileName|$name
InternalName|${name%.*}
CompanyName|$company
LegalCopyright|$copyright
ProductName|$product
LanguageCode|0409
CharacterSet|04B0
ObjectFileType|$([ "$kind" = dll ] && echo 2 || echo 1)
EOF_FIELDS
    grep -q '^FileDescription: ..' <<<"$info" || echo "FileDescription: got none, expected the deliverable's job"
}

# What in a DLL's linker map could end the process that loaded it: any
# object besides our own two and the system's import stubs (the C runtime's
# start-up files, the C++ library, our programs' runtime pieces), and any
# symbol that ends a process or throws. One line per finding.
host_enders() {   # map
    awk '
        /^LOAD .*\.(o|obj|res)$/ {
            if ($0 ~ /\/lookupqueue\/(dllmain|lookupqueue)\.cpp\.obj$/ || $0 ~ /\/lookupqueue\.rc\.res$/) next
            print "input " substr($0, 6); next
        }
        /^[^ \t].*\.(o|obj|res)\)$/ {
            if ($0 ~ /(^|\/)lib(kernel32|advapi32|winspool|msi)\.a\(lib[a-z0-9]+(s[0-9]+|h|t)\.o\)$/) next
            if ($0 ~ /objects\.a\((dllmain\.cpp\.obj|lookupqueue\.rc\.res)\)$/) next
            if ($0 ~ /liblookupqueue_logic\.a\(lookupqueue\.cpp\.obj\)$/) next
            print "input " $0
        }' "$1"
    grep -oE '\((_imp_+)?(TerminateProcess|ExitProcess|ExitThread|FatalExit|FatalAppExit[AW]|RaiseException|abort|exit|_exit|_amsg_exit|__cxa_throw|__cxa_rethrow|_Unwind_RaiseException)(@[0-9]+)?\)|(std::terminate|ca::EndProcessOnRuntimeError)' "$1" |
        sort -u | sed 's/^/symbol /'
}

# The manifest resource of a program (RT_MANIFEST, id 1, the one the
# loader reads), as text; nothing when it has none.
manifest_of() {   # file
    x86_64-w64-mingw32-windres -i "$1" -J coff -O rc 2>/dev/null |
        sed -n '/^1 24 \/\* RT_MANIFEST \*\//,/^END/p' | sed -n '/^  "/p' |
        sed -E 's/^  "//; s/"$//; s/""/"/g; s/\\n$//' | tr -d '\r'
}

check_image() {   # file arch(x64|x86) kind(exe|dll) win10(0|1) map
    local f=$1 arch=$2 kind=$3 needs10=$4 map=$5 name
    name=$(basename "$f")
    if [ ! -f "$f" ]; then
        bad "$name" "missing: $f was not built"
        return
    fi
    local dump fmt
    dump=$(x86_64-w64-mingw32-objdump -p "$f")
    fmt=$(grep -m1 'file format' <<<"$dump")
    if [ "$arch" = x64 ]; then
        [[ $fmt == *pei-x86-64* ]] && ok "$name is x64" || bad "$name" "expected x64, got $fmt"
    else
        [[ $fmt == *pei-i386* ]] && ok "$name is x86" || bad "$name" "expected x86, got $fmt"
    fi
    # A runtime error ends the process through our own runtime pieces: the
    # linker map beside the build must show none of the library's verbose
    # terminate handler, demangler, throw helpers or floating-point printf.
    local pulled
    if [ -f "$map" ]; then
        pulled=$(grep -oE '\((vterminate|cp-demangle|functexcept|new_op|[a-z0-9_-]*mingw_pformat)\.o\)' "$map" | sort -u | tr '\n' ' ')
        [ -z "$pulled" ] && ok "$name links none of the library's terminate handler, demangler or throw helpers" || bad "$name" "links the library's $pulled"
    else
        bad "$name" "no linker map: $map"
    fi
    if [ "$kind" = dll ]; then
        if [ -f "$map" ]; then
            pulled=$(host_enders "$map")
            [ -z "$pulled" ] && ok "$name links nothing that could end the installer's process" ||
                bad "$name" "links what can end its host: $pulled"
        fi
    fi
    local faults
    faults=$(version_faults "$f" "$kind")
    [ -z "$faults" ] && ok "$name version resource $version4 names $name" ||
        bad "$name" "version resource: $(tr '\n' ';' <<<"$faults")"
    local imports foreign
    imports=$(grep 'DLL Name:' <<<"$dump" | awk '{print $3}')
    foreign=$(grep -viE "$system_dlls" <<<"$imports" || true)
    [ -z "$foreign" ] && ok "$name imports only system DLLs" || bad "$name" "imports $(echo $foreign)"
    # Wine 8's setupapi lacks SetupWriteTextLog: the trace looks it up, an
    # import would keep the deliverable from loading there.
    grep -qE '^\s+[0-9a-f]+\s+[0-9]+\s+SetupWriteTextLog$' <<<"$dump" &&
        bad "$name" "imports SetupWriteTextLog" || ok "$name loads where setupapi has no SetupWriteTextLog"
    if [ "$kind" = exe ]; then
        # Windows 7 without its loader update lacks SetDefaultDllDirectories:
        # the program's start looks it up, an import would keep it from loading.
        grep -qE '^\s+[0-9a-f]+\s+[0-9]+\s+SetDefaultDllDirectories$' <<<"$dump" &&
            bad "$name" "imports SetDefaultDllDirectories" || ok "$name starts on Windows 7 without the loader update"
        grep -q 'Subsystem.*(Windows GUI)' <<<"$dump" && ok "$name has no console" ||
            bad "$name" "subsystem is $(grep Subsystem <<<"$dump")"
        local manifest
        manifest=$(manifest_of "$f")
        [ -n "$manifest" ] || bad "$name" "no manifest resource (RT_MANIFEST, id 1)"
        grep -q 'level="asInvoker"' <<<"$manifest" && ok "$name manifest asks asInvoker" ||
            bad "$name" "no asInvoker manifest"
        if [ "$needs10" = 1 ]; then
            local ids
            ids=$(grep -o 'supportedOS Id="{[^}]*}"' <<<"$manifest" | tr '\n' ' ')
            [ "$ids" = 'supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}" supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}" supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}" supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}" ' ] &&
                ok "$name manifest declares Windows 7, 8, 8.1 and 10" || bad "$name" "supportedOS entries: $ids"
        fi
    else
        local exports
        exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | grep -E '^\s+\[ *[0-9]+\]' | sed -E 's/^\s+\[ *[0-9]+\] //' | sort | tr '\n' ' ')
        [ "$exports" = "CheckPD _IsInstalledVelmoreTLX@0 _LookupQueueDriverName@4 _QueryConectionInfo@4 " ] &&
            ok "$name exports exactly the four functions" || bad "$name" "exports: $exports"
    fi
}

# Each deliverable of the table in the architecture it ships in; the x64
# build of lookupqueue.dll too, which the Wine runs load.
source "$repo/scripts/deliverables.sh"
for row in "${DELIVERABLE_ROWS[@]}"; do
    read -r _ file arch manifest <<<"$row"
    build=$b64
    [ "$arch" = x86 ] && build=$b32
    check_image "$ship/$file" "$arch" "${file##*.}" "$([ "$manifest" = win10 ] && echo 1 || echo 0)" "$build/map/${file%.*}.map"
    # What ships is what the build made.
    if [ -f "$ship/$file" ]; then
        cmp -s "$ship/$file" "$build/bin/$file" && ok "$ship/$file is $build/bin/$file" ||
            bad "$file" "$ship/$file differs from $build/bin/$file"
    fi
done
check_image "$b64/bin/lookupqueue.dll" x64 dll 0 "$b64/map/lookupqueue.map"

# The version check itself must see a missing resource, another version and
# another file's resource: small programs built here with such resources.
#  row            | resource version | resource made for | expected complaint
VERSION_FAULT_ROWS=(
  "no resource    | -                | -                 | no version resource"
  "other version  | 9.8.7            | sample.exe        | FileVersionNumber: got '9.8.7.0', expected '$version4'"
  "other file     | $project_version | queuepurge.exe    | OriginalFileName: got 'queuepurge.exe', expected 'sample.exe'"
)
sed_text() { sed -e 's/[\/&]/\\&/g' <<<"$1"; }   # a value as the replacement of s///
check_version_check() {
    local work row label ver made want faults
    work=$(mktemp -d)
    printf 'int main(void) { return 0; }\n' > "$work/sample.c"
    for row in "${VERSION_FAULT_ROWS[@]}"; do
        IFS='|' read -r label ver made want <<<"$row"
        label=$(echo $label); ver=$(echo $ver); made=$(echo $made); want=$(sed -E 's/^ +| +$//g' <<<"$want")
        rm -f "$work/sample.exe" "$work/sample.o"
        local res=()
        if [ "$ver" != - ]; then
            local n4
            n4=$(awk -F. '{ printf "%d,%d,%d,%d", $1, $2, $3, $4 }' <<<"$ver")
            sed -e "s/@CA_RC_MANIFEST@//" -e "s/@CA_RC_VERSION_COMMAS@/$n4/" -e "s/@CA_RC_FILE_VERSION@/${n4//,/.}/" \
                -e "s/@CA_RC_PRODUCT_VERSION@/$ver/" -e "s/@CA_RC_FILE_TYPE@/VFT_APP/" \
                -e "s/@CA_RC_FILE_NAME@/$made/" -e "s/@CA_RC_INTERNAL_NAME@/${made%.*}/" \
                -e "s/@CA_RC_DESCRIPTION@/sample/" -e "s/@CA_COMPANY_NAME@/$(sed_text "$company")/" \
                -e "s/@CA_LEGAL_COPYRIGHT@/$(sed_text "$copyright")/" -e "s/@CA_PRODUCT_NAME@/$(sed_text "$product")/" \
                "$repo/cmake/version.rc.in" > "$work/sample.rc"
            if ! x86_64-w64-mingw32-windres "$work/sample.rc" -O coff -o "$work/sample.o" 2>"$work/windres.log"; then
                bad "version check, $label" "cannot build the sample: $(head -n 3 "$work/windres.log" | tr '\n' ';')"
                continue
            fi
            res=("$work/sample.o")
        fi
        if ! x86_64-w64-mingw32-gcc -o "$work/sample.exe" "$work/sample.c" "${res[@]}" 2>"$work/gcc.log"; then
            bad "version check, $label" "cannot build the sample: $(head -n 3 "$work/gcc.log" | tr '\n' ';')"
            continue
        fi
        faults=$(version_faults "$work/sample.exe" exe)
        grep -qxF "$want" <<<"$faults" && ok "version check sees $label" ||
            bad "version check, $label" "got '$(tr '\n' ';' <<<"$faults")', expected it to name \"$want\""
    done
    rm -rf "$work"
}
check_version_check

# The finder must see what the DLL used to link: a program's map holds the
# C runtime's start-up and our runtime error path.
for map in "$b32/map/treesweep.map" "$b64/map/prefsweep.map"; do
    found=$(host_enders "$map" 2>/dev/null | grep -cE '^(input .*/crt2\.o|input .*runtime\.cpp\.obj\)?|symbol .*EndProcessOnRuntimeError)$')
    [ "$found" -eq 3 ] && ok "host-ending finder sees $(basename "$map")'s start-up and runtime error path" ||
        bad "host-ending finder" "found $found of 3 signs of the start-up and runtime error path in $map"
done

finish artifacts
