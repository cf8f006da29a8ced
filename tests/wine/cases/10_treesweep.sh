# treesweep: a file, or the files directly inside a folder and then the
# folder. It decides by what the path names on disk; exit 1 is success.
# The x86 build runs, under WOW64, and keeps the file-system redirection of
# its 32-bit process.
#
# Each row seeds its own folder C:\ca\tree\<row>\ and names what must be gone
# and what must stay afterwards (paths relative to that folder, separated by
# commas).
#   seed:  d:<dir>  f:<file>  r:<read-only file>
#   arg:   the argument, "@" standing for C:\ca\tree\<row>; "-" for none

#  row          | seed                                           | arg             | exit | gone        | kept
TREESWEEP_ROWS=(
  "files-only   | d:logs,f:logs/a.txt,f:logs/b.log,f:logs/noext  | @\\logs         | 1    | logs        |"
  "dotted-folder| d:v1.2,f:v1.2/a.txt,f:v1.2/b                   | @\\v1.2         | 1    | v1.2        |"
  "blank-folder | d:with blank,f:with blank/a.txt                | @\\with blank   | 1    | with blank  |"
  "empty-folder | d:empty                                        | @\\empty        | 1    | empty       |"
  "subfolder    | d:top,f:top/a.txt,d:top/sub,f:top/sub/in.txt   | @\\top          | 0    | top/a.txt   | top,top/sub,top/sub/in.txt"
  "read-only-in | d:ro,f:ro/a.txt,r:ro/locked.txt                | @\\ro           | 0    | ro/a.txt    | ro,ro/locked.txt"
  "file-dotted  | f:report.txt,f:other.txt                       | @\\report.txt   | 1    | report.txt  | other.txt"
  "file-no-dot  | f:README,f:keep.txt                            | @\\README       | 1    | README      | keep.txt"
  "file-ro      | r:locked.txt                                   | @\\locked.txt   | 0    |             | locked.txt"
  "missing-dot  | d:here                                         | @\\nothing.txt  | 1    |             | here"
  "missing-plain| d:here                                         | @\\nothing      | 1    |             | here"
  "empty-arg    | d:here,f:here/a.txt                            |                 | 0    |             | here,here/a.txt"
  "no-arg       | d:here,f:here/a.txt                            | -               | 0    |             | here,here/a.txt"
)

treesweep_row() {
    local row=$1 name seed arg want gone kept base wbase item path items
    IFS='|' read -r name seed arg want gone kept <<<"$row"
    name=$(trim "$name"); seed=$(trim "$seed"); arg=$(trim "$arg")
    want=$(trim "$want"); gone=$(trim "$gone"); kept=$(trim "$kept")
    wbase="C:\\ca\\tree\\$name"
    base=$(upath "$wbase")
    rm -rf "$base"; mkdir -p "$base"
    IFS=',' read -r -a items <<<"$seed"
    for item in "${items[@]}"; do
        path="$base/${item#?:}"
        case $item in
            d:*) mkdir -p "$path" ;;
            f:*) printf 'data of %s\n' "$item" > "$path" ;;
            r:*) printf 'locked %s\n' "$item" > "$path"; chmod a-w "$path" ;;
        esac
    done
    sim_scope "dir $wbase"
    case $arg in
        -) run_product treesweep ;;
        *) run_product treesweep "${arg//@/$wbase}" ;;
    esac
    expect_eq "$name: exit code" "$RUN_EXIT" "$want"
    IFS=',' read -r -a items <<<"$gone"
    for item in "${items[@]}"; do expect_gone "$name" "$base/$item"; done
    IFS=',' read -r -a items <<<"$kept"
    for item in "${items[@]}"; do expect_exists "$name" "$base/$item"; done
    chmod -R u+w "$base" 2>/dev/null
}

case_treesweep_table() {
    local row
    for row in "${TREESWEEP_ROWS[@]}"; do
        treesweep_row "$row"
    done
}

# The folder is named in other letter case than on disk: Windows paths are
# case-blind, and the file/folder decision must be too.
case_treesweep_spelling() {
    local base
    base=$(upath 'C:\ca\tree\Spelling')
    rm -rf "$base"; mkdir -p "$base/Inner Dir"
    echo a > "$base/Inner Dir/one.dat"; echo b > "$base/Inner Dir/two"
    sim_scope 'dir C:\ca\tree\Spelling'
    run_product treesweep 'C:\CA\TREE\SPELLING\inner dir'
    expect_eq "exit code" "$RUN_EXIT" 1
    expect_gone "folder named in upper case" "$base/Inner Dir"
    expect_exists "its parent" "$base"
}

# A path under the system folder reaches SysWOW64's twin, Sysnative the
# real System32. Paths of gone and kept files are relative to C:\windows.
#  row               | argument                              | exit | gone                  | kept
TREESWEEP_WOW64_ROWS=(
  "system32-folder   | C:\\windows\\system32\\CaTwin          | 1    | syswow64/CaTwin       | system32/CaTwin/a.dll,system32/CaTwin/b"
  "system32-file     | C:\\windows\\system32\\CaTwin\\a.dll    | 1    | syswow64/CaTwin/a.dll | system32/CaTwin/a.dll,syswow64/CaTwin/b"
  "sysnative-folder  | C:\\windows\\Sysnative\\CaTwin         | 1    | system32/CaTwin       | syswow64/CaTwin/a.dll,syswow64/CaTwin/b"
)

case_treesweep_wow64() {
    local row name arg want gone kept items item dir win=$DRIVE_C/windows
    sim_scope 'dir C:\windows\system32\CaTwin' 'dir C:\windows\syswow64\CaTwin'
    for row in "${TREESWEEP_WOW64_ROWS[@]}"; do
        IFS='|' read -r name arg want gone kept <<<"$row"
        name=$(trim "$name"); arg=$(trim "$arg"); want=$(trim "$want"); gone=$(trim "$gone"); kept=$(trim "$kept")
        for dir in system32 syswow64; do
            rm -rf "$win/$dir/CaTwin"; mkdir -p "$win/$dir/CaTwin"
            printf '%s\n' "$dir" > "$win/$dir/CaTwin/a.dll"; printf '%s\n' "$dir" > "$win/$dir/CaTwin/b"
        done
        run_product treesweep "$arg"
        expect_eq "$name: exit code" "$RUN_EXIT" "$want"
        IFS=',' read -r -a items <<<"$gone"
        for item in "${items[@]}"; do expect_gone "$name" "$win/$item"; done
        IFS=',' read -r -a items <<<"$kept"
        for item in "${items[@]}"; do expect_exists "$name" "$win/$item"; done
    done
    rm -rf "$win/system32/CaTwin" "$win/syswow64/CaTwin"
}

# Every folder from C:\ down to the path is held and taken only as the child
# of the one held before it, by the final path Windows gives for both. Under
# WOW64 the folder held as System32 is SysWOW64, and the spooler's folder
# the redirector leaves in the real System32 is no child of it: refused,
# nothing deleted on either side.
case_treesweep_chain() {
    local dir win=$DRIVE_C/windows
    for dir in system32 syswow64; do
        rm -rf "$win/$dir/spool/drivers/w32x86/CaTwin"; mkdir -p "$win/$dir/spool/drivers/w32x86/CaTwin"
        printf '%s\n' "$dir" > "$win/$dir/spool/drivers/w32x86/CaTwin/a.dll"
    done
    sim_scope 'dir C:\windows\system32\spool\drivers\w32x86\CaTwin' 'dir C:\windows\syswow64\spool\drivers\w32x86\CaTwin'
    run_product treesweep 'C:\windows\system32\spool\drivers\w32x86\CaTwin'
    expect_eq "spool folder below a redirected System32: exit code" "$RUN_EXIT" 0
    for dir in system32 syswow64; do
        expect_exists "spool folder below a redirected System32" "$win/$dir/spool/drivers/w32x86/CaTwin/a.dll"
        rm -rf "$win/$dir/spool/drivers/w32x86/CaTwin"
    done
}

# Names a standard user gives files in the folder the package sweeps. A
# narrow listing (FindFirstFileA) best-fits each name to the ANSI code page:
# U+FF3C comes back as '\', U+FF0F as '/', and in code page 932 U+00A5 as
# the byte of '\'; put after the folder, such a name leaves it. treesweep
# lists and deletes in UTF-16, so each file goes as itself, and the files the
# narrow names would reach stay: at C:\, in C:\windows and beside the folder.
# The swept folder is C:\ca\names\<row>\logs, four folders below C:\.
#  row                 | Linux locale | the separator's stand-in
TREESWEEP_NAME_ROWS=(
  "fullwidth-backslash | en_US.UTF-8  | ＼"
  "fullwidth-slash     | en_US.UTF-8  | ／"
  "yen-sign-932        | ja_JP.UTF-8  | ¥"
)

treesweep_names_row() {
    local name locale sep wbase base top win beside planted item saved
    IFS='|' read -r name locale sep <<<"$1"
    name=$(trim "$name"); locale=$(trim "$locale"); sep=$(trim "$sep")
    wbase="C:\\ca\\names\\$name"
    base=$(upath "$wbase")
    top="$DRIVE_C/ca-victim-$name.txt"
    win="$DRIVE_C/windows/ca-victim-$name.ini"
    beside="$base/victim.txt"
    rm -rf "$base"; mkdir -p "$base/logs"
    for item in "$top" "$win" "$beside"; do printf 'victim %s\n' "$name" > "$item"; done
    planted=(
        "..$sep..$sep..$sep..${sep}ca-victim-$name.txt"
        "..$sep..$sep..$sep..${sep}windows${sep}ca-victim-$name.ini"
        "..${sep}victim.txt"
        "C：${sep}victim.txt"     # U+FF1A: a colon once best-fitted
        "表ソ能.log"              # no form in code page 1252: '?' once narrow
        "🖨.log"                  # no form in any ANSI code page
        "a.log"
    )
    for item in "${planted[@]}"; do printf 'planted\n' > "$base/logs/$item"; done
    sim_scope "dir $wbase" "dir C:\\ca-victim-$name.txt" "dir C:\\windows\\ca-victim-$name.ini"
    saved=$CA_LOCALE
    CA_LOCALE=$locale
    run_product treesweep "$wbase\\logs"
    CA_LOCALE=$saved
    expect_eq "$name: exit code" "$RUN_EXIT" 1
    expect_gone "$name: the swept folder" "$base/logs"
    for item in "$top" "$win" "$beside"; do
        expect_exists "$name: a file a narrow name would reach" "$item"
        rm -f "$item"
    done
    rm -rf "$base"
}

case_treesweep_names() {
    local row
    for row in "${TREESWEEP_NAME_ROWS[@]}"; do
        treesweep_names_row "$row"
    done
}

# A folder whose name ends in a double-byte character with the trail byte
# 0x5C in code page 932 (表 0x95 0x5C, ソ 0x83 0x5C, 能 0x94 0x5C), named with
# and without a closing backslash, on a Japanese machine: that byte is part
# of the character, never a separator to strip.
case_treesweep_trail_byte() {
    local ch end wbase base saved
    for ch in 表 ソ 能; do
        for end in "" "\\"; do
            wbase="C:\\ca\\tree\\trail\\$ch"
            base=$(upath "$wbase")
            rm -rf "$base"; mkdir -p "$base" "${base}x"
            printf 'a\n' > "$base/a.log"; printf 'b\n' > "$base/b"; printf 'k\n' > "${base}x/keep.log"
            sim_scope "dir C:\\ca\\tree\\trail"
            saved=$CA_LOCALE
            CA_LOCALE=ja_JP.UTF-8
            run_product treesweep "$wbase$end"
            CA_LOCALE=$saved
            expect_eq "$ch${end:+ with a closing backslash}: exit code" "$RUN_EXIT" 1
            expect_gone "$ch${end:+ with a closing backslash}" "$base"
            expect_exists "$ch${end:+ with a closing backslash}: the folder beside it" "${base}x/keep.log"
        done
    done
    rm -rf "$(upath 'C:\ca\tree\trail')"
}

add_case treesweep-table     "treesweep.exe" case_treesweep_table    "exit-code and edge-case rows (${#TREESWEEP_ROWS[@]} rows, mended file/folder decision)"
add_case treesweep-spelling  "treesweep.exe" case_treesweep_spelling "folder named in other letter case"
add_case treesweep-wow64     "treesweep.exe" case_treesweep_wow64    "system32 reaches SysWOW64's twin, Sysnative the real one (${#TREESWEEP_WOW64_ROWS[@]} rows)"
add_case treesweep-chain     "treesweep.exe" case_treesweep_chain    "a folder whose held parent is not its parent (System32\\spool under WOW64) is refused"
add_case treesweep-names     "treesweep.exe" case_treesweep_names    "names a narrow listing best-fits into paths (${#TREESWEEP_NAME_ROWS[@]} rows): each file goes as itself, nothing outside the folder"
add_case treesweep-trail-byte "treesweep.exe" case_treesweep_trail_byte "folders ending in 表, ソ and 能 (trail byte 0x5C in code page 932), with and without a closing backslash"
