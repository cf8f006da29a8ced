#!/usr/bin/env bash
# Authenticode-signs Windows files in place (SHA-256, osslsigncode): programs,
# DLLs and installer packages alike.
#
#   scripts/sign.sh <file>...
#
# Environment (see README "Signing"):
#   CA_SIGN_CERT        certificate file, PEM or DER (the chain may follow it)
#   CA_SIGN_KEY         its private key, PEM or DER
#   CA_SIGN_PASS_FILE   optional: file holding the key's password
#   CA_SIGN_TIMESTAMP   optional: URL of an RFC 3161 time-stamp server
#   CA_SIGN_DESCRIPTION optional: the description shown with the signature
# Exits non-zero, leaving the file as it was, when a file cannot be signed.
set -euo pipefail

die() { echo "scripts/sign.sh: $*" >&2; exit 1; }

[ $# -gt 0 ] || die "usage: scripts/sign.sh <file>..."
[ -n "${CA_SIGN_CERT:-}" ] && [ -n "${CA_SIGN_KEY:-}" ] || die "CA_SIGN_CERT and CA_SIGN_KEY must both name files"
[ -r "$CA_SIGN_CERT" ] || die "cannot read the certificate $CA_SIGN_CERT"
[ -r "$CA_SIGN_KEY" ] || die "cannot read the key $CA_SIGN_KEY"
command -v osslsigncode >/dev/null || die "osslsigncode is missing (bash scripts/deps.sh build installs it)"

args=(-h sha256 -certs "$CA_SIGN_CERT" -key "$CA_SIGN_KEY")
if [ -n "${CA_SIGN_PASS_FILE:-}" ]; then
    [ -r "$CA_SIGN_PASS_FILE" ] || die "cannot read the password file $CA_SIGN_PASS_FILE"
    args+=(-readpass "$CA_SIGN_PASS_FILE")
fi
[ -n "${CA_SIGN_DESCRIPTION:-}" ] && args+=(-n "$CA_SIGN_DESCRIPTION")
[ -n "${CA_SIGN_TIMESTAMP:-}" ] && args+=(-ts "$CA_SIGN_TIMESTAMP")

for f in "$@"; do
    [ -f "$f" ] || die "no file $f"
    # osslsigncode writes a new file; the original is replaced only once the
    # signed copy is complete.
    rm -f "$f.signing"
    if ! osslsigncode sign "${args[@]}" -in "$f" -out "$f.signing" >"$f.signing.log" 2>&1; then
        cat "$f.signing.log" >&2
        rm -f "$f.signing" "$f.signing.log"
        die "cannot sign $f"
    fi
    rm -f "$f.signing.log"
    mv "$f.signing" "$f"
    echo "signed $f"
done
