#!/usr/bin/env bash
# Seeds a fresh Wine prefix into three shapes of the example machines
# and captures each with capture.exe, as machine files of the simulated
# machine (the fourth, pos-after-upgrade.json, is the end state of
# queuerefresh run on pos-before-upgrade.json: examples/README.md):
#
#   bash tests/wine/tools/capture-examples.sh <out-folder>
#
# writes <out-folder>/clean.json (a fresh Windows 10 prefix, none of the
# product), pos-with-driver.json (what release 1.0.0 of the package leaves:
# the driver with its folder, two queues and their print-queue devices, the
# package folder and its published INF, the language monitor and its DLL,
# the OPOS device keys, the help path, the settings utility's connections,
# the log folder) and pos-before-upgrade.json (the same machine where the
# upgrade starts queuerefresh: the older release's driver folder, monitor
# DLL and published INF, the new release's package folder and its INF
# staged beside the older one as oem43.inf). The prefix is Wine's: its folders are spelled as Wine spells them
# (C:\windows), its queues print to file ports (Wine cannot make USB ports)
# and only the product's keys and folders are captured. The hand-written
# examples/ hold the names of a real Windows machine instead; to replace
# them, give examples as the folder.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(cd "$here/../../.." && pwd)
[ $# -eq 1 ] || { echo "usage: tests/wine/tools/capture-examples.sh <out-folder>" >&2; exit 2; }
mkdir -p "$1"
OUT=$(cd "$1" && pwd)

WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
WORK=$(mktemp -d /tmp/ca-examples.XXXXXX)
export WINEPREFIX=$WORK/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
DRIVE_C=$WINEPREFIX/drive_c
cleanup() {
    timeout 30 "$WINESERVER" -k >/dev/null 2>&1 || true
    timeout 30 "$WINESERVER" -w >/dev/null 2>&1 || true
    rm -rf "$WORK"
}
trap cleanup EXIT

w() { env LC_ALL=en_US.UTF-8 timeout 120 "$WINE" "$@" 2>>"$WORK/wine.log"; }
wt() { w 'C:\ca\tools\winetool.exe' "$@" >/dev/null; }

# The tools, the prefix (booted under a server of its own, then one
# persistent server, as the suite does).
cc="x86_64-w64-mingw32-gcc -O2 -s -Wall -Wextra"
mkdir -p "$WORK/tools"
$cc -municode -o "$WORK/tools/winetool.exe" "$here/winetool.c" -lwinspool -lsetupapi -lcfgmgr32 -ladvapi32
$cc -o "$WORK/tools/capture.exe" "$here/capture.c" -lwinspool -lsetupapi -lcfgmgr32 -ladvapi32
$cc -shared -o "$WORK/tools/kmonstub.dll" "$here/monitor_standin.c" -Wl,--kill-at
mkdir -p "$WINEPREFIX"
w wineboot --init >/dev/null
w winecfg /v win10 >/dev/null
timeout 30 "$WINESERVER" -k >/dev/null 2>&1 || true
timeout 60 "$WINESERVER" -w
timeout 30 "$WINESERVER" -p
mkdir -p "$DRIVE_C/ca/tools" "$DRIVE_C/ca/src"
cp "$WORK/tools/"*.exe "$DRIVE_C/ca/tools/"
wt service-start Spooler || true

# What the examples hold of the product, in both registry views.
cat > "$DRIVE_C/ca/scope.txt" <<'SCOPE'
reg HKLM SOFTWARE\Orvanta
reg HKLM SOFTWARE\Wow6432Node\Orvanta
reg HKLM SOFTWARE\Wow6432Node\OLEforRetail
reg HKCU Software\Orvanta
dir C:\Program Files\Orvanta
dir C:\ProgramData\Orvanta
dir C:\windows\inf\oem42.inf
dir C:\windows\inf\oem43.inf
dir C:\windows\system32\spool\drivers\x64\kqlx420
dir C:\windows\system32\zephmon3.dll
folder C:\windows\syswow64
SCOPE
# Each capture as the simulated machine is given it in the suite's
# comparison (second_machine.py prepare): the monitors in the environment of
# 64-bit Windows (Wine names every one "Windows NT x86"), the current
# folder the simulated machine starts in by default.
capture() {   # name
    w 'C:\ca\tools\capture.exe' "C:\\ca\\$1.json" '@C:\ca\scope.txt'
    python3 "$here/../second_machine.py" prepare "$DRIVE_C/ca/$1.json" "$OUT/$1.json" 'C:\Windows\system32' >/dev/null
    echo "captured $OUT/$1.json"
}

# Registry text as regedit reads it, written by winetool reg-import as the
# suite seeds (winelib.py reg_ops): a write that fails ends the script.
reg_import() {
    local file="$WORK/seed.json"
    python3 -c 'import json, sys; sys.path.insert(0, sys.argv[1]); from winelib import reg_ops
print(json.dumps({"ops": reg_ops(sys.stdin.read())}, ensure_ascii=True))' "$here/.." > "$file"
    wt reg-import "Z:${file//\//\\}"
}

capture clean

# The files of a release: $1 is the version written into them.
seed_files() {   # version
    local pkg="$DRIVE_C/Program Files/Orvanta/Kestra QLX420" drv="$DRIVE_C/windows/system32/spool/drivers/x64/kqlx420"
    mkdir -p "$pkg/Driver" "$pkg/Help/en" "$pkg/Help/ja" "$drv" "$DRIVE_C/ProgramData/Orvanta/KQLX420Logs"
    { cat "$REPO/package/payload/kqlx420.inf"; printf '; release %s\r\n' "$1"; } > "$pkg/Driver/kqlx420.inf"
    cp "$pkg/Driver/kqlx420.inf" "$DRIVE_C/windows/inf/oem42.inf"
    cp "$WORK/tools/kmonstub.dll" "$pkg/Driver/zephmon3.dll"
    printf 'release %s\n' "$1" >> "$pkg/Driver/zephmon3.dll"
    printf 'help %s\n' "$1" > "$pkg/Help/en/kqlx420.txt"
    printf 'help %s (ja)\n' "$1" > "$pkg/Help/ja/kqlx420.txt"
    for f in kqlx424.gpd kqlx421.gpd kqlx420.ini; do printf '%s %s\n' "$f" "$1" > "$drv/$f"; done
    printf 'log 1\n' > "$DRIVE_C/ProgramData/Orvanta/KQLX420Logs/kqlx420-20260301.log"
    printf 'log 2\n' > "$DRIVE_C/ProgramData/Orvanta/KQLX420Logs/kqlx420-20260302.log"
}

# The machine as the package and the driver's setup leave it.
seed_files 1.0.0
drv="Kestra QLX420 Cutter (QLX424)"
src='C:\windows\system32\spool\drivers\x64\kqlx420'
wt add-driver "$drv" "Windows x64" "$src\\kqlx424.gpd" "$src\\kqlx424.gpd" "$src\\kqlx420.ini"
mkdir -p "$DRIVE_C/ca/ports"
for port in front kitchen; do wt add-port "C:\\ca\\ports\\$port.prn"; done
wt add-printer "Kestra QLX420 Front Counter" "$drv" 'C:\ca\ports\front.prn'
wt add-printer "Kestra QLX420 Kitchen" "$drv" 'C:\ca\ports\kitchen.prn'
cp "$WORK/tools/kmonstub.dll" "$DRIVE_C/windows/system32/zephmon3.dll"
wt add-monitor "Kestra Language Monitor" "Windows x64" zephmon3.dll
reg_import <<'REG'
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Enum\ROOT\PRINTQUEUE\KQ0001]
"ClassGUID"="{1ED2BBF9-11F0-4084-B21F-AD83A8E6DCDC}"
"FriendlyName"="Kestra QLX420 Front Counter"
"DeviceDesc"="Kestra QLX420 Cutter (QLX424)"

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Enum\ROOT\PRINTQUEUE\KQ0002]
"ClassGUID"="{1ED2BBF9-11F0-4084-B21F-AD83A8E6DCDC}"
"FriendlyName"="Kestra QLX420 Kitchen"
"DeviceDesc"="Kestra QLX420 Cutter (QLX424)"

[HKEY_LOCAL_MACHINE\SOFTWARE\Orvanta\Kestra QLX420]
"HelpPath"="C:\\Program Files\\Orvanta\\Kestra QLX420\\Help\\en"

[HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\OLEforRetail\ServiceOPOS\POSPrinter]
"Front"="KestraQLX420"
"Kitchen"="KestraQLX420Kitchen"
"Other"="OtherPrinter"

[HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\OLEforRetail\ServiceOPOS\POSPrinter\KestraQLX420]
@="Orvanta.KestraQLX420.POSPrinter"
"Port"="COM3"

[HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\OLEforRetail\ServiceOPOS\POSPrinter\KestraQLX420Kitchen]
@="Orvanta.KestraQLX420.POSPrinter"
"Port"="COM4"

[HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\OLEforRetail\ServiceOPOS\POSPrinter\OtherPrinter]
@="Other.POSPrinter"

[HKEY_CURRENT_USER\Software\Orvanta\Lumacrest\PrinterConnections\Front Counter]
"PrinterModel"="QLX424"

[HKEY_CURRENT_USER\Software\Orvanta\Lumacrest\PrinterConnections\Kitchen]
"PrinterModel"="QLX424"
REG
capture pos-with-driver

# The same machine where the upgrade to 1.0.0 starts queuerefresh: what
# the older release left (its driver folder, monitor DLL and published
# INF), then the new release's package folder, which the installer has
# copied, and its INF staged by drvstage beside the older one.
seed_files 0.9.0
cp "$DRIVE_C/Program Files/Orvanta/Kestra QLX420/Driver/zephmon3.dll" "$DRIVE_C/windows/system32/zephmon3.dll"
old_inf=$(mktemp); cp "$DRIVE_C/windows/inf/oem42.inf" "$old_inf"
seed_files 1.0.0
for f in kqlx424.gpd kqlx421.gpd kqlx420.ini; do printf '%s %s\n' "$f" 0.9.0 > "$DRIVE_C/windows/system32/spool/drivers/x64/kqlx420/$f"; done
cp "$DRIVE_C/windows/inf/oem42.inf" "$DRIVE_C/windows/inf/oem43.inf"
cp "$old_inf" "$DRIVE_C/windows/inf/oem42.inf"; rm -f "$old_inf"
capture pos-before-upgrade
