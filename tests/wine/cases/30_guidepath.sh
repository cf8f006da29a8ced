# guidepath: writes HelpPath = before + language folder + after under a key of
# HKLM in the 64-bit view; the folder is "ja" only for the user LCID 0x0411.

#  row        | Linux locale | LCID Wine makes of it | seeded | arguments (";"-separated, "-" ends them)          | HelpPath written
GUIDEPATH_ROWS=(
  "japanese   | ja_JP.UTF-8  | 0x0411 | yes | @;C:\\Program Files\\Orvanta\\Help\\;-              | C:\\Program Files\\Orvanta\\Help\\ja"
  "german     | de_DE.UTF-8  | 0x0407 | yes | @;C:\\Program Files\\Orvanta\\Help\\;-              | C:\\Program Files\\Orvanta\\Help\\en"
  "english-us | en_US.UTF-8  | 0x0409 | yes | @;C:\\Program Files\\Orvanta\\Help\\;;-             | C:\\Program Files\\Orvanta\\Help\\en"
  "german-at  | de_AT.UTF-8  | 0x0c07 | no  | @;C:\\Program Files\\Orvanta\\Help\\;;-             | C:\\Program Files\\Orvanta\\Help\\en"
  "after-text | ja_JP.UTF-8  | 0x0411 | yes | @;D:\\Docs\\QLX_;.chm;extra argument;-               | D:\\Docs\\QLX_ja.chm"
  "one-arg    | en_US.UTF-8  | 0x0409 | yes | @;-                                                  | en"
)

declare -A GUIDEPATH_LCID_SEEN=()

guidepath_row() {
    local name locale lcid seeded args want key key32 item
    local -a argv=() items
    IFS='|' read -r name locale lcid seeded args want <<<"$1"
    name=$(trim "$name"); locale=$(trim "$locale"); lcid=$(trim "$lcid")
    seeded=$(trim "$seeded"); args=$(trim "$args"); want=$(trim "$want")
    key="SOFTWARE\\Orvanta\\GuideTest\\$name"
    key32="SOFTWARE\\Wow6432Node\\Orvanta\\GuideTest\\$name"
    IFS=';' read -r -a items <<<"$args"
    for item in "${items[@]}"; do
        [ "$item" = "-" ] && break
        argv+=("${item//@/$key}")
    done
    local saved=$CA_LOCALE
    CA_LOCALE=$locale
    # The row means something only if Wine makes the LCID it names.
    [ -n "${GUIDEPATH_LCID_SEEN[$locale]:-}" ] || GUIDEPATH_LCID_SEEN[$locale]=$(wt lcid)
    if [ "${GUIDEPATH_LCID_SEEN[$locale]}" != "$lcid" ]; then
        case_fail "$name: Wine gave LCID ${GUIDEPATH_LCID_SEEN[$locale]} for $locale, the row needs $lcid"
        CA_LOCALE=$saved
        return
    fi
    sim_scope "reg HKLM $key" "reg HKLM $key32"
    run_product guidepath "${argv[@]}"
    CA_LOCALE=$saved
    expect_eq "$name: exit code" "$RUN_EXIT" 0
    local expected="key $key"$'\n'"val $key|HelpPath=sz:$want"
    [ "$seeded" = yes ] && expected+=$'\n'"val $key|Keep=sz:kept value"
    reg_dump_many HKLM "$key" 64 HKLM "$key32" 64
    expect_text "$name: the key in the 64-bit view" "${DUMPS["HKLM $key 64"]}" "$(sort <<<"$expected")"
    expect_eq "$name: the 32-bit view" "${DUMPS["HKLM $key32 64"]}" "missing $key32"
}

case_guidepath_table() {
    local row name seeded reg=""
    # Rows marked "yes" start from a key with another value and an old HelpPath.
    for row in "${GUIDEPATH_ROWS[@]}"; do
        IFS='|' read -r name _ _ seeded _ <<<"$row"
        [ "$(trim "$seeded")" = yes ] || continue
        reg+="[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\GuideTest\\$(trim "$name")]"$'\n'
        reg+='"Keep"="kept value"'$'\n''"HelpPath"="old value"'$'\n\n'
    done
    reg_import <<<"$reg" || return
    for row in "${GUIDEPATH_ROWS[@]}"; do
        guidepath_row "$row"
    done
}

add_case guidepath-table "guidepath.exe" case_guidepath_table "LCIDs 0x0411, 0x0407, 0x0409, 0x0c07; arguments as given (${#GUIDEPATH_ROWS[@]} rows)"
