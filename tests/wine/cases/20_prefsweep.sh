# prefsweep: removes one key with everything below it, in the 64-bit view;
# exit 0, or the Win32 error of the first failing call.

# A settings tree three levels deep with values at each level, and a sibling
# that must survive. Registry text for one root ("HKEY_CURRENT_USER" or
# "HKEY_LOCAL_MACHINE") and parent path; the key is <parent>\<name>.
settings_tree() {   # root parent name
    cat <<REG
[$1\\$2\\$3]
"Version"="2.1"
@="settings"

[$1\\$2\\$3\\PrinterConnections\\Conn1]
"PrinterModel"="QLX424"

[$1\\$2\\$3\\PrinterConnections\\Conn2\\Deeper\\Deepest]
"Count"=dword:00000007

[$1\\$2\\$3\\Layouts]

[$1\\$2\\Keep]
"stay"="1"

REG
}

#  row          | root argument       | parent argument      | name argument | seeded (root:view:parent:name ...)                                      | exit | removed (root:view:parent:name)
PREFSWEEP_ROWS=(
  "hkcu-default | HKCU                | Software\\OrvPS1     | -             | HKCU:64:Software\\OrvPS1:Lumacrest                                      | 0    | HKCU:64:Software\\OrvPS1:Lumacrest"
  "hkcu-lower   | hkcu                | Software\\OrvPS2     |               | HKCU:64:Software\\OrvPS2:Lumacrest                                      | 0    | HKCU:64:Software\\OrvPS2:Lumacrest"
  "hklm-views   | HKLM                | SOFTWARE\\OrvPS3     | Target        | HKLM:64:SOFTWARE\\OrvPS3:Target HKLM:32:SOFTWARE\\OrvPS3:Target        | 0    | HKLM:64:SOFTWARE\\OrvPS3:Target"
  "spelled-root | HKEY_CURRENT_USER   | Software\\OrvPS4     | -             | HKCU:64:Software\\OrvPS4:Lumacrest HKLM:64:Software\\OrvPS4:Lumacrest  | 0    | HKLM:64:Software\\OrvPS4:Lumacrest"
  "empty-root   |                     | SOFTWARE\\OrvPS5     | Target        | HKCU:64:SOFTWARE\\OrvPS5:Target HKLM:64:SOFTWARE\\OrvPS5:Target        | 0    | HKLM:64:SOFTWARE\\OrvPS5:Target"
  "no-parent    | HKCU                | Software\\OrvPSNone  | -             | HKCU:64:Software\\OrvPS6:Lumacrest                                      | 0    |"
  "no-target    | HKCU                | Software\\OrvPS7     | Absent        | HKCU:64:Software\\OrvPS7:Lumacrest                                      | 2    |"
  "leaf-target  | HKCU                | Software\\OrvPS8     | Keep          | HKCU:64:Software\\OrvPS8:Lumacrest                                      | 0    | HKCU:64:Software\\OrvPS8:Keep"
)

reg_root_name() { case $1 in HKCU) echo HKEY_CURRENT_USER ;; HKLM) echo HKEY_LOCAL_MACHINE ;; esac; }

# The registry path of a parent in a view, as regedit and winetool see it.
view_path() {   # root view parent
    if [ "$1" = HKLM ] && [ "$2" = 32 ]; then
        printf '%s' "SOFTWARE\\Wow6432Node\\${3#*\\}"
    else
        printf '%s' "$3"
    fi
}

# Arguments of reg_dump_many for the parents a row seeded.
row_dump_args() {   # seeded-items
    local item r v p n
    for item in $1; do
        IFS=':' read -r r v p n <<<"$item"
        printf '%s\n%s\n64\n' "$r" "$(view_path "$r" "$v" "$p")"
    done
}

prefsweep_row() {   # row before-dumps-array-name
    local name root parent target seeded want removed item r v p n expected rm_item
    local -a dump_args
    IFS='|' read -r name root parent target seeded want removed <<<"$1"
    name=$(trim "$name"); root=$(trim "$root"); parent=$(trim "$parent"); target=$(trim "$target")
    seeded=$(trim "$seeded"); want=$(trim "$want"); removed=$(trim "$removed")
    # The second machine reads the parents seeded and the one named, in both
    # roots and views.
    local -a scope=("reg HKCU $parent" "reg HKLM $parent" "reg32 HKLM $parent")
    for item in $seeded; do
        IFS=':' read -r r v p n <<<"$item"
        if [ "$v" = 32 ]; then scope+=("reg32 $r $p"); else scope+=("reg $r $p"); fi
    done
    sim_scope "${scope[@]}"
    if [ "$target" = "-" ]; then
        run_product prefsweep "$root" "$parent"
    else
        run_product prefsweep "$root" "$parent" "$target"
    fi
    expect_eq "$name: exit code" "$RUN_EXIT" "$want"
    # Every seeded parent is compared whole: the removed key is gone with its
    # subtree, everything else (siblings, the other view, the other root) stays.
    mapfile -t dump_args < <(row_dump_args "$seeded")
    reg_dump_many "${dump_args[@]}"
    for item in $seeded; do
        IFS=':' read -r r v p n <<<"$item"
        p=$(view_path "$r" "$v" "$p")
        expected=${PREFSWEEP_BEFORE["$r $p 64"]}
        for rm_item in $removed; do
            if [ "${rm_item%%:*}" = "$r" ] && [ "$(view_path "$r" "$(cut -d: -f2 <<<"$rm_item")" "$(cut -d: -f3 <<<"$rm_item")")" = "$p" ]; then
                expected=$(without_subtree "$expected" "$p\\${rm_item##*:}")
            fi
        done
        expect_text "$name: $r $v-bit view of $p" "${DUMPS["$r $p 64"]}" "$expected"
    done
}

declare -A PREFSWEEP_BEFORE=()

case_prefsweep_table() {
    local row name root parent target seeded item r v p n reg="" key
    local -a dump_args=()
    # Every row's keys are seeded at once, then dumped at once.
    for row in "${PREFSWEEP_ROWS[@]}"; do
        IFS='|' read -r name root parent target seeded _ <<<"$row"
        for item in $(trim "$seeded"); do
            IFS=':' read -r r v p n <<<"$item"
            reg+=$(settings_tree "$(reg_root_name "$r")" "$(view_path "$r" "$v" "$p")" "$n")$'\n\n'
        done
        mapfile -t -O "${#dump_args[@]}" dump_args < <(row_dump_args "$(trim "$seeded")")
    done
    reg_import <<<"$reg" || return
    reg_dump_many "${dump_args[@]}"
    PREFSWEEP_BEFORE=()
    for key in "${!DUMPS[@]}"; do PREFSWEEP_BEFORE[$key]=${DUMPS[$key]}; done
    for row in "${PREFSWEEP_ROWS[@]}"; do
        prefsweep_row "$row"
    done
}

# A tree whose middle key has many children: each child removed shifts the
# next one to index 0, and all of them must go.
case_prefsweep_wide() {
    local i reg=""
    for i in $(seq 1 40); do
        reg+="[HKEY_CURRENT_USER\\Software\\OrvPSWide\\Lumacrest\\Conns\\C$i\\Sub]"$'\n'"\"n\"=dword:$(printf '%08x' "$i")"$'\n\n'
    done
    reg_import <<<"$reg" || return
    expect_eq "seeded children" "$(reg_dump HKCU 'Software\OrvPSWide\Lumacrest\Conns' 64 | grep -c '^key .*\\Sub$')" 40
    sim_scope 'reg HKCU Software\OrvPSWide'
    run_product prefsweep HKCU 'Software\OrvPSWide'
    expect_eq "exit code" "$RUN_EXIT" 0
    expect_text "parent afterwards" "$(reg_dump HKCU 'Software\OrvPSWide' 64)" 'key Software\OrvPSWide'
}

add_case prefsweep-table "prefsweep.exe" case_prefsweep_table "roots, views, missing parent (0), missing key (2), deep trees (${#PREFSWEEP_ROWS[@]} rows)"
add_case prefsweep-wide  "prefsweep.exe" case_prefsweep_wide  "forty subtrees under one key removed"
