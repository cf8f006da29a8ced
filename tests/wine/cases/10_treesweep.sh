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

add_case treesweep-table     "treesweep.exe" case_treesweep_table    "exit-code and edge-case rows (${#TREESWEEP_ROWS[@]} rows, mended file/folder decision)"
add_case treesweep-spelling  "treesweep.exe" case_treesweep_spelling "folder named in other letter case"
add_case treesweep-wow64     "treesweep.exe" case_treesweep_wow64    "system32 reaches SysWOW64's twin, Sysnative the real one (${#TREESWEEP_WOW64_ROWS[@]} rows)"
add_case treesweep-chain     "treesweep.exe" case_treesweep_chain    "a folder whose held parent is not its parent (System32\\spool under WOW64) is refused"
