#!/usr/bin/env bash
# A mutation pass: one realistic mistake at a time (scripts/mutants.py lists
# the operators) in a scratch copy of the tree, each rebuilt incrementally
# and run against the native suite; a mistake the suite does not notice is
# a survivor, either a missing test or an equivalent mutant recorded with
# its reason in scripts/mutants-equivalent.txt (not reported again). Not
# part of the test command.
#
#   scripts/mutants.sh [options] [file or glob ...]
#
# Files: paths or globs below the repository (quote globs: 'Source/**/*.cpp'
# does not recurse; 'Source/*' matches every file below Source/). Default:
# every .cpp and .h of Source/ and sim/src/.
#
# Options:
#   -j N            cores in all (default 2); each worker's ninja and ctest get N/W
#   -w W            workers, each in a scratch tree of its own (default 1)
#   --rate R        keep a mutant when a hash of (seed, id) is below R (0..1)
#   --per-file K    keep, in each file, the K mutants of lowest hash
#   --seed S        seed of the sampling (default 1): the same seed, files and
#                   code give the same mutants
#   --ops a,b       operators to apply (cmp,bound,flag,call,check,swap,case)
#   --timeout T     seconds the suite may take per mutant (default: 10 times the
#                   unmutated run, at least 60)
#   --memory G      GiB of address space each process of a mutant's build and
#                   suite may take (default 4; 0: no cap), so that a mutant
#                   that allocates without end fails its test, not the machine
#   --ids a,b|@F    only the mutants of these ids (or of the ids in file F,
#                   one a line, first word), e.g. the survivors of a run
#   --list          print the mutants that would run, and stop
#   --scratch DIR   where the scratch trees go (default: a new folder in
#                   ${TMPDIR:-/tmp}, removed afterwards); an existing one is
#                   brought up to date with the working tree and rebuilt
#                   incrementally, and kept
#   --resume        with --scratch: go on with the run that folder holds
#                   (the same selection), skipping the mutants it has done
#   --keep          keep a new scratch folder afterwards
#
# Output: one line per mutant as it finishes (id file:line operator change:
# caught [first failing test] / survived / nobuild / timeout), then the table
# in file order, the counts and the score (caught, timed out included, out of
# the mutants that built and are not recorded equivalent), and the survivors
# as lines to paste into the equivalent list once judged equivalent. Exit
# code 1 when a survivor is left unexplained.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
helper="$top/scripts/mutants.py"
equivalent="$top/scripts/mutants-equivalent.txt"

jobs=2
workers=1
sample=()
ops=()
timeout=
memory=4
list_only=0
scratch=
keep=0
resume=0
ids=()
patterns=()
while [ $# -gt 0 ]; do
    case "$1" in
        -j) jobs=$2; shift 2 ;;
        -j*) jobs=${1#-j}; shift ;;
        -w) workers=$2; shift 2 ;;
        -w*) workers=${1#-w}; shift ;;
        --rate) sample+=(--rate "$2"); shift 2 ;;
        --per-file) sample+=(--per-file "$2"); shift 2 ;;
        --seed) sample+=(--seed "$2"); shift 2 ;;
        --ops) ops=(--ops "$2"); shift 2 ;;
        --timeout) timeout=$2; shift 2 ;;
        --memory) memory=$2; shift 2 ;;
        --ids) ids=(--ids "$2"); shift 2 ;;
        --list) list_only=1; shift ;;
        --resume) resume=1; shift ;;
        --scratch) scratch=$2; shift 2 ;;
        --keep) keep=1; shift ;;
        -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        -*) echo "mutants.sh: unknown option $1" >&2; exit 2 ;;
        *) patterns+=("$1"); shift ;;
    esac
done
[ ${#patterns[@]} -gt 0 ] || patterns=('Source/*.cpp' 'Source/*.h' 'sim/src/*.cpp' 'sim/src/*.h')
if [ "$workers" -lt 1 ] || [ "$jobs" -lt "$workers" ]; then
    echo "mutants.sh: -w must be at least 1 and at most -j" >&2
    exit 2
fi
per_worker=$((jobs / workers))

# The files: what git knows of (tracked or new, not ignored), matched by the
# patterns; the working tree's text of them, uncommitted edits included.
cd "$top"
mapfile -t files < <(git ls-files --cached --others --exclude-standard -- "${patterns[@]}" |
                     grep -E '\.(cpp|h)$' | sort -u)
if [ ${#files[@]} -eq 0 ]; then
    echo "mutants.sh: no .cpp or .h file matches ${patterns[*]}" >&2
    exit 2
fi

if [ -z "$scratch" ]; then
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/mutants.XXXXXX")
    [ "$keep" = 1 ] || trap 'rm -rf "$scratch"' EXIT
fi
mkdir -p "$scratch"

if [ "$resume" = 1 ] && [ -f "$scratch/mutants.tsv" ]; then
    echo "mutants: going on with the run in $scratch"
else
    resume=0
    python3 "$helper" list --root "$top" --equivalent "$equivalent" "${sample[@]}" "${ops[@]}" "${ids[@]}" \
        "${files[@]}" > "$scratch/mutants.tsv"
fi
total=$(wc -l < "$scratch/mutants.tsv")
if [ "$list_only" = 1 ]; then
    awk -F'\t' '{ printf "%s %s:%s:%s %s %s\n", $1, $2, $3, $4, $5, $10 }' "$scratch/mutants.tsv"
    exit 0
fi
[ "$total" -gt 0 ] || { echo "mutants.sh: no mutant selected"; exit 0; }

# One scratch tree per worker: the tree as the working tree has it (no build
# folders), configured with the native preset and built once. Two settings
# make each mutant's rebuild cheaper and change nothing the code does: each
# source is compiled on its own (a mutant of one file of the simulated
# machine then recompiles that file, not the unity source of its group;
# scripts/unity-check.sh shows that every call binds the same either way),
# and lld links when it is installed (some thirty executables are relinked
# per mutant).
configure_extra=(-DCA_UNITY_BUILD=OFF)
if command -v ld.lld > /dev/null; then
    configure_extra+=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld)
fi
prepare() {   # prepare <tree>
    local tree=$1
    mkdir -p "$tree"
    # Only a file whose bytes differ from the scratch tree's is written, and
    # it is dated now: a reused tree then rebuilds what changed and nothing
    # else. (Copying the working tree's dates instead would leave an object
    # the last run rebuilt newer than a source edited before it, and the
    # mutants would run against the old code.) A file removed from the
    # working tree stays: configure anew for that.
    if [ "$resume" = 0 ]; then
        git ls-files --cached --others --exclude-standard -z | grep -zv '^build/' |
            python3 -c '
import os, sys
top, tree = sys.argv[1], sys.argv[2]
for rel in sys.stdin.buffer.read().split(b"\0"):
    if not rel:
        continue
    src, dst = os.path.join(top.encode(), rel), os.path.join(tree.encode(), rel)
    if not os.path.isfile(src):
        continue
    with open(src, "rb") as f:
        data = f.read()
    try:
        with open(dst, "rb") as f:
            if f.read() == data:
                continue
    except OSError:
        pass
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    with open(dst, "wb") as f:
        f.write(data)
    os.chmod(dst, os.stat(src).st_mode & 0o777)
' "$top" "$tree"
    fi
    if [ ! -f "$tree/build/native/build.ninja" ]; then
        (cd "$tree" && cmake --preset native "${configure_extra[@]}") > "$tree/configure.log" 2>&1 ||
            { tail -20 "$tree/configure.log" >&2; return 1; }
    fi
    cmake --build "$tree/build/native" -j"$per_worker" > "$tree/build.log" 2>&1 ||
        { tail -20 "$tree/build.log" >&2; return 1; }
}

echo "mutants: $total mutants of ${#files[@]} files, $workers worker(s) of $per_worker core(s), in $scratch"
start=$SECONDS
for ((w = 0; w < workers; w++)); do
    prepare "$scratch/tree$w" &
done
wait
for ((w = 0; w < workers; w++)); do
    [ -f "$scratch/tree$w/build/native/build.ninja" ] || { echo "mutants.sh: the scratch tree did not build" >&2; exit 2; }
done
echo "mutants: scratch trees built in $((SECONDS - start)) s"

# The unmutated suite must pass; its time sets the default timeout.
t0=$SECONDS
if ! ctest --test-dir "$scratch/tree0/build/native" -j"$per_worker" > "$scratch/baseline.log" 2>&1; then
    tail -20 "$scratch/baseline.log" >&2
    echo "mutants.sh: the suite fails without any mutant" >&2
    exit 2
fi
base=$((SECONDS - t0))
[ -n "$timeout" ] || timeout=$(( base * 10 > 60 ? base * 10 : 60 ))
echo "mutants: the unmutated suite takes $base s; $timeout s per mutant at most"

# Each worker takes whole files (a file's mutants rebuild the same objects),
# dealt out by their count of mutants, the largest first.
awk -F'\t' '{ n[$2]++ } END { for (f in n) print n[f] "\t" f }' "$scratch/mutants.tsv" | sort -k1,1nr -k2 |
    awk -F'\t' -v W="$workers" '
        BEGIN { for (w = 0; w < W; w++) load[w] = 0 }
        { best = 0; for (w = 1; w < W; w++) if (load[w] < load[best]) best = w
          load[best] += $1; print best "\t" $2 }' > "$scratch/assign.tsv"
for ((w = 0; w < workers; w++)); do
    awk -F'\t' -v W="$w" 'NR == FNR { if ($1 == W) mine[$2] = 1; next } ($2 in mine)' \
        "$scratch/assign.tsv" "$scratch/mutants.tsv" > "$scratch/tree$w/mutants.tsv"
    [ "$resume" = 1 ] || rm -f "$scratch/tree$w/results.tsv"
done

start=$SECONDS
for ((w = 0; w < workers; w++)); do
    python3 "$helper" run --tree "$scratch/tree$w" --jobs "$per_worker" --timeout "$timeout" --memory "$memory" \
        --list "$scratch/tree$w/mutants.tsv" --out "$scratch/tree$w/results.tsv" &
done
wait
echo "mutants: $total mutants in $((SECONDS - start)) s"
echo
results=()
for ((w = 0; w < workers; w++)); do results+=("$scratch/tree$w/results.tsv"); done
python3 "$helper" report --equivalent "$equivalent" "${results[@]}"
