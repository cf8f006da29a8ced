#!/usr/bin/env bash
# Signing end to end, with a throw-away certificate authority made here:
# scripts/build.sh signs every deliverable and then the package, each
# signature verifies against that authority (and not against another one),
# the package carries the signed binaries, a build without a certificate says
# in one line that it is unsigned, and the signed package installs and
# removes under Wine like the unsigned one.
#
#   tests/artifacts/signing.sh
#
# Reuses the Windows builds in build/ (run scripts/build.sh first). Prints one
# line per check and ends with "N passed, N failed".
set -uo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$repo/tests/artifacts/tally.sh"

work=$(mktemp -d /tmp/ca-signing.XXXXXX)
trap 'rm -rf "$work"' EXIT
pki=$work/pki
mkdir -p "$pki"

# ---- the throw-away authority and code-signing certificate ----------------
make_ca() {   # name
    openssl req -x509 -new -newkey rsa:2048 -nodes -sha256 -days 2 \
        -subj "/CN=Throw-away Test Root $1" -keyout "$pki/$1.key" -out "$pki/$1.pem" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
}
make_pki() {
    make_ca root && make_ca other || return 1
    # The signing key is kept encrypted, as a vendor's would be.
    printf 'throw-away-pass\n' > "$pki/pass.txt"
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -aes-256-cbc \
        -pass "file:$pki/pass.txt" -out "$pki/signer.key" &&
    openssl req -new -key "$pki/signer.key" -passin "file:$pki/pass.txt" \
        -subj "/CN=Throw-away Test Code Signing" -out "$pki/signer.csr" &&
    printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
        "extendedKeyUsage=codeSigning" > "$pki/signer.ext" &&
    openssl x509 -req -in "$pki/signer.csr" -CA "$pki/root.pem" -CAkey "$pki/root.key" \
        -CAcreateserial -days 2 -sha256 -extfile "$pki/signer.ext" -out "$pki/signer.pem" &&
    # The certificate file carries the chain up to the root.
    cat "$pki/signer.pem" "$pki/root.pem" > "$pki/chain.pem"
}
if ! make_pki >"$work/pki.log" 2>&1; then
    tail -n 20 "$work/pki.log"
    bad "certificates" "openssl could not make the throw-away authority"
    finish signing
fi
sign_env=(CA_SIGN_CERT="$pki/chain.pem" CA_SIGN_KEY="$pki/signer.key" CA_SIGN_PASS_FILE="$pki/pass.txt"
          CA_SIGN_DESCRIPTION="Kestra QLX420 custom actions")

# Verifies one signature against a CA file; prints what osslsigncode said when
# it did not verify.
verify() {   # file ca.pem
    local log
    log=$(osslsigncode verify -in "$1" -CAfile "$2" 2>&1)
    local rc=$?
    if [ $rc -eq 0 ] && grep -q 'Signature verification: ok' <<<"$log"; then
        grep -qiE 'digest algorithm *: *sha256' <<<"$log" || { echo "not SHA-256: $(grep -i 'digest algorithm' <<<"$log" | head -n 1)"; return 1; }
        return 0
    fi
    grep -iE 'fail|error|no signature' <<<"$log" | head -n 2 | tr '\n' ';'
    return 1
}

# ---- a signed build --------------------------------------------------------
signed=$work/signed
if ! env "${sign_env[@]}" bash "$repo/scripts/build.sh" "$signed" >"$work/signed-build.log" 2>&1; then
    tail -n 30 "$work/signed-build.log"
    bad "signed build" "scripts/build.sh failed with a certificate"
    finish signing
fi
grep -q '^signed build: 9 binaries and the package' "$work/signed-build.log" &&
    ok "signed build says it signed 9 binaries and the package" ||
    bad "signed build" "got '$(grep -E '^(un)?signed build' "$work/signed-build.log")', expected 'signed build: 9 binaries and the package ...'"

files=("$signed"/*.exe "$signed"/*.dll "$signed"/*.msi)
[ ${#files[@]} -eq 10 ] || bad "signed build" "got ${#files[@]} files (${files[*]##*/}), expected 8 programs, 1 DLL and 1 package"
for f in "${files[@]}"; do
    [ -f "$f" ] || continue
    name=$(basename "$f")
    if why=$(verify "$f" "$pki/root.pem"); then
        ok "$name signature verifies (SHA-256) against the throw-away root"
    else
        bad "$name" "signature does not verify: $why"
    fi
    if verify "$f" "$pki/other.pem" >/dev/null; then
        bad "$name" "signature verifies against an unrelated root too"
    else
        ok "$name signature refused against an unrelated root"
    fi
done

# The package must hold the nine binaries as signed, not the unsigned build
# (and say the release's version and names).
msi=$signed/KestraDriverActions.msi
bash "$repo/tests/artifacts/package.sh" "$msi" "$signed" >"$work/package.log" 2>&1
pkg=$(tail -n 1 "$work/package.log")
if [[ $pkg =~ ^package:\ ([0-9]+)\ passed,\ 0\ failed$ ]] && grep -c '^ok   package carries ' "$work/package.log" | grep -qx 9; then
    ok "signed package carries the nine signed binaries ($pkg)"
else
    grep -v '^ok' "$work/package.log"
    bad "signed package" "got '$pkg' and $(grep -c '^ok   package carries ' "$work/package.log") of 9 binaries as signed"
fi

# ---- an unsigned build says so ---------------------------------------------
if env -u CA_SIGN_CERT -u CA_SIGN_KEY bash "$repo/scripts/build.sh" "$work/nocert" >"$work/nocert-build.log" 2>&1; then
    lines=$(grep -ci 'unsigned' "$work/nocert-build.log")
    [ "$lines" = 1 ] && grep -q '^unsigned build: ' "$work/nocert-build.log" &&
        ok "unsigned build says so in one line" ||
        bad "unsigned build" "got $lines lines naming it unsigned, expected one 'unsigned build: ...'"
    if osslsigncode verify -in "$work/nocert/queuepurge.exe" -CAfile "$pki/root.pem" >/dev/null 2>&1; then
        bad "unsigned build" "queuepurge.exe carries a signature"
    else
        ok "unsigned build carries no signature"
    fi
else
    tail -n 20 "$work/nocert-build.log"
    bad "unsigned build" "scripts/build.sh failed without a certificate"
fi

# ---- the signed package under Wine -----------------------------------------
# The signed dist/ as it ships (x86 CheckPD and programs under WOW64).
CA_WINE_ONLY=package-install-remove bash "$repo/tests/wine/run.sh" "$signed" "$msi" >"$work/wine.log" 2>&1
sed 's/^/  wine: /' "$work/wine.log" | grep -E 'wine: (.*::.* (PASSED|FAILED|ERROR|SKIPPED)|=+ .* in [0-9.]+s)' || true
# pytest's closing line, "=== 1 passed, 116 deselected in 28.18s ===": the
# case ran and passed, and nothing failed, erred or was skipped.
last=$(grep -E '^=+ .*[0-9]+ (passed|failed|errors?|skipped).* in [0-9.]+s' "$work/wine.log" | tail -n 1)
if [[ $last =~ [1-9][0-9]*\ passed ]] && ! [[ $last =~ [0-9]+\ (failed|errors?|skipped) ]]; then
    ok "signed package installs and removes under Wine ($last)"
else
    tail -n 30 "$work/wine.log"
    bad "signed package under Wine" "got '${last:-no summary}', expected the install/remove case to pass"
fi
finish signing
