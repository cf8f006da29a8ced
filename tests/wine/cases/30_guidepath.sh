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

guidepath_row() {
    local name locale lcid seeded args want key got32 item
    local -a argv=()
    IFS='|' read -r name locale lcid seeded args want <<<"$1"
    name=$(trim "$name"); locale=$(trim "$locale"); lcid=$(trim "$lcid")
    seeded=$(trim "$seeded"); args=$(trim "$args"); want=$(trim "$want")
    key="SOFTWARE\\Orvanta\\GuideTest\\$name"
    if [ "$seeded" = yes ]; then
        reg_import <<REG || return
[HKEY_LOCAL_MACHINE\\$key]
"Keep"="kept value"
"HelpPath"="old value"
REG
    fi
    IFS=';' read -r -a items <<<"$args"
    for item in "${items[@]}"; do
        [ "$item" = "-" ] && break
        argv+=("${item//@/$key}")
    done
    local saved=$CA_LOCALE
    CA_LOCALE=$locale
    local seen; seen=$(wt lcid)
    if [ "$seen" != "$lcid" ]; then
        case_fail "$name: Wine gave LCID $seen for $locale, the row needs $lcid"
        CA_LOCALE=$saved
        return
    fi
    run_product guidepath "${argv[@]}"
    CA_LOCALE=$saved
    expect_eq "$name: exit code" "$RUN_EXIT" 0
    local expected="key $key"$'\n'"val $key|HelpPath=sz:$want"
    [ "$seeded" = yes ] && expected+=$'\n'"val $key|Keep=sz:kept value"
    expect_text "$name: the key in the 64-bit view" "$(reg_dump HKLM "$key" 64)" "$(sort <<<"$expected")"
    got32=$(reg_dump HKLM "SOFTWARE\\Wow6432Node\\Orvanta\\GuideTest\\$name" 64)
    expect_eq "$name: the 32-bit view" "$got32" "missing SOFTWARE\\Wow6432Node\\Orvanta\\GuideTest\\$name"
}

case_guidepath_table() {
    local row
    for row in "${GUIDEPATH_ROWS[@]}"; do
        guidepath_row "$row"
    done
}

add_case guidepath-table "guidepath.exe" case_guidepath_table "LCIDs 0x0411, 0x0407, 0x0409, 0x0c07; arguments as given (${#GUIDEPATH_ROWS[@]} rows)"
