# retailsweep: in the 32-bit view only, deletes the device keys of one OPOS
# category whose default value names the service (case-blind, whole text),
# then the category's values that name a deleted key exactly. Exit 0 always.

# One category with every kind of device key and referring value. $1 is the
# registry path of ServiceOPOS in the view to seed, $2 the category.
opos_category() {   # serviceopos-path category
    local c="HKEY_LOCAL_MACHINE\\$1\\$2"
    cat <<REG
[$c]
"RefExact"="QLX-Exact"
"RefOtherCase"="qlx-othercase"
"RefKept"="QLX-NoDefault"
"Unrelated"="something else"

[$c\\QLX-Exact]
@="Orvanta.QLX.SO"
"Port"="COM3"

[$c\\QLX-OtherCase]
@="ORVANTA.qlx.so"

[$c\\QLX-NoDefault]
"Port"="COM4"

[$c\\QLX-Longer]
@="Orvanta.QLX.SO.2"

[$c\\QLX-Prefix]
@="Orvanta.QLX"

REG
}

# The dump of a seeded category minus the keys and values a run removes.
opos_expected() {   # dump path-of-category removed-keys removed-values
    local dump=$1 k v
    for k in $3; do dump=$(without_subtree "$dump" "$2\\$k"); done
    for v in $4; do dump=$(grep -Fxv -- "val $2|$v=sz:$(opos_ref_data "$v")" <<<"$dump"); done
    printf '%s' "$dump"
}
opos_ref_data() {
    case $1 in RefExact) echo QLX-Exact ;; RefOtherCase) echo qlx-othercase ;; RefKept) echo QLX-NoDefault ;; esac
}

# The main run: both views and a second category seeded alike; only the
# 32-bit POSPrinter category changes.
case_retailsweep_main() {
    opos_reset || return
    sim_scope "reg HKLM $OPOS32" "reg HKLM $OPOS64"
    { opos_category "$OPOS32" POSPrinter; opos_category "$OPOS32" LineDisplay; opos_category "$OPOS64" POSPrinter; } | reg_import || return
    local before32 before64
    before32=$(reg_dump HKLM "$OPOS32" 64)
    before64=$(reg_dump HKLM "$OPOS64" 64)
    expect_eq "seeded device keys (32-bit view)" "$(grep -c '^key .*\\QLX-' <<<"$before32")" 10
    run_product retailsweep Orvanta.QLX.SO POSPrinter
    expect_eq "exit code" "$RUN_EXIT" 0
    expect_text "32-bit view" "$(reg_dump HKLM "$OPOS32" 64)" \
        "$(opos_expected "$before32" "$OPOS32\\POSPrinter" "QLX-Exact QLX-OtherCase" "RefExact")"
    expect_text "64-bit view (never touched)" "$(reg_dump HKLM "$OPOS64" 64)" "$before64"
}

#  row          | arguments (";"-separated)                 | why nothing changes
RETAILSWEEP_NOOP_ROWS=(
  "three-args   | Orvanta.QLX.SO;POSPrinter;extra           | one argument too many"
  "one-arg      | Orvanta.QLX.SO                            | one argument too few"
  "no-match     | Orvanta.Other.SO;POSPrinter               | no device key names the service"
  "no-category  | Orvanta.QLX.SO;Scanner                    | the category key does not exist"
  "empty-service| ;POSPrinter                               | empty service name"
  "empty-categ  | Orvanta.QLX.SO;                           | empty category name"
)

case_retailsweep_noop() {
    opos_reset || return
    sim_scope "reg HKLM $OPOS32" "reg HKLM $OPOS64"
    opos_category "$OPOS32" POSPrinter | reg_import || return
    local before row name args why
    local -a argv
    before=$(reg_dump HKLM "$OPOS32" 64)
    for row in "${RETAILSWEEP_NOOP_ROWS[@]}"; do
        IFS='|' read -r name args why <<<"$row"
        name=$(trim "$name"); args=$(trim "$args")
        IFS=';' read -r -a argv <<<"$args"
        [ "${args: -1}" = ";" ] && argv+=("")
        run_product retailsweep "${argv[@]}"
        expect_eq "$name: exit code" "$RUN_EXIT" 0
        expect_text "$name ($(trim "$why")): 32-bit view" "$(reg_dump HKLM "$OPOS32" 64)" "$before"
    done
}

# A matching device key that has a subkey of its own cannot be deleted:
# the run stops there, so the matching key listed after it and every
# referring value stay.
case_retailsweep_refused() {
    opos_reset || return
    sim_scope "reg HKLM $OPOS32" "reg HKLM $OPOS64"
    {
        opos_category "$OPOS32" POSPrinter
        printf '[HKEY_LOCAL_MACHINE\\%s\\POSPrinter\\QLX-Exact\\Settings]\n"Speed"=dword:00000002\n\n' "$OPOS32"
    } | reg_import || return
    local before
    before=$(reg_dump HKLM "$OPOS32" 64)
    run_product retailsweep Orvanta.QLX.SO POSPrinter
    expect_eq "exit code" "$RUN_EXIT" 0
    # Keys are listed in name order: QLX-Exact comes before QLX-OtherCase.
    expect_text "32-bit view" "$(reg_dump HKLM "$OPOS32" 64)" "$before"
}

add_case retailsweep-main    "retailsweep.exe" case_retailsweep_main    "matching keys and referring values removed, 32-bit view only"
add_case retailsweep-noop    "retailsweep.exe" case_retailsweep_noop    "argument counts, empty names, no match, no category (${#RETAILSWEEP_NOOP_ROWS[@]} rows)"
add_case retailsweep-refused "retailsweep.exe" case_retailsweep_refused "a key the registry refuses to delete stops the run"
