# Sourced by the scripts that build: configure_preset <preset> configures
# build/<preset> from CMakePresets.json, from the checkout's top folder. The
# presets use Ninja; a tree that an earlier checkout made with another
# generator is configured afresh instead of stopping at the mismatch.
configure_preset() {
    local cache=build/$1/CMakeCache.txt fresh=()
    if [ -f "$cache" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$cache"; then
        fresh=(--fresh)
    fi
    cmake --preset "$1" "${fresh[@]}"
}
