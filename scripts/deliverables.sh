# Sourced by the shell scripts that handle the deliverables: reads
# deliverables.txt into DELIVERABLE_ROWS, one "name file arch manifest" a
# row (the description stays with CMake).
deliverables_table=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/deliverables.txt
DELIVERABLE_ROWS=()
while IFS='|' read -r d_name d_file d_arch d_manifest _; do
    d_name=$(echo $d_name)
    case "$d_name" in '' | '#'*) continue ;; esac
    DELIVERABLE_ROWS+=("$d_name $(echo $d_file) $(echo $d_arch) $(echo $d_manifest)")
done < "$deliverables_table"
[ ${#DELIVERABLE_ROWS[@]} -gt 0 ] || { echo "no deliverables read from $deliverables_table" >&2; exit 1; }
