#!/usr/bin/env bash
# Signs the release files in DIST (dist/) with the maintainer's keys, which
# stay outside the source tree: each wol.exe with Authenticode, SHA256SUMS
# with OpenPGP (SHA256SUMS.asc, and the key as wol-release-key.asc), and
# both fingerprints in BUILDINFO. DIST changes only once all is made.
#   scripts/sign-release.sh --gnupghome DIR --key FINGERPRINT --pkcs12 FILE
#                           --password-file FILE [--timestamp URL] [DIST]
set -euo pipefail
shopt -s inherit_errexit
source=$(cd "$(dirname "$0")/.." && pwd -P)
source "$source/packaging/flat_zip.sh"

fail() {
  echo "sign-release.sh: $*" >&2
  exit 1
}
gnupghome='' key='' pkcs12='' password_file='' timestamp='' dist=$source/dist
while (($#)); do
  case $1 in
    --gnupghome | --key | --pkcs12 | --password-file | --timestamp)
      (($# >= 2)) || fail "$1 needs a value"
      case $1 in
        --gnupghome) gnupghome=$2 ;;
        --key) key=$2 ;;
        --pkcs12) pkcs12=$2 ;;
        --password-file) password_file=$2 ;;
        --timestamp) timestamp=$2 ;;
      esac
      shift 2
      ;;
    -*) fail "unknown option $1" ;;
    *) dist=$1 && shift ;;
  esac
done
[[ -n $gnupghome && -n $key && -n $pkcs12 && -n $password_file ]] ||
  fail "usage: sign-release.sh --gnupghome DIR --key FINGERPRINT --pkcs12 FILE" \
    "--password-file FILE [--timestamp URL] [DIST]"
# The keys never enter the source tree, where a commit could take them.
for secret in "$gnupghome" "$pkcs12" "$password_file"; do
  case $(realpath -m "$secret")/ in
    "$source"/*) fail "$secret is inside the source tree: keep keys outside it" ;;
  esac
done
for tool in gpg osslsigncode openssl zip unzip; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/install-deps.sh sign"
done
# What this makes beside DIST is removed at the end, however it ends; see
# the swap below for DIST itself.
work=$(mktemp -d) stage='' old=''
clean_up() {
  if [[ -n $old && -d $old/dist && ! -e $dist ]]; then
    mv "$old/dist" "$dist"
  fi
  rm -rf "$work" "$stage" "$old"
}
trap clean_up EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
export TZ=UTC LC_ALL=C.UTF-8

# The release files: as package.sh made them, intact, not signed yet.
dist=$(realpath -e "$dist" 2>/dev/null) || fail "no release files at $dist"
[[ -f $dist/SHA256SUMS && -f $dist/BUILDINFO ]] ||
  fail "$dist holds no SHA256SUMS and BUILDINFO: make it with scripts/release-files.sh"
[[ ! -e $dist/SHA256SUMS.asc ]] || fail "$dist is signed already"
(cd "$dist" && sha256sum --check --strict --quiet SHA256SUMS >/dev/null 2>&1) ||
  fail "the files in $dist do not match its SHA256SUMS"
mapfile -t releases < <(cut -d' ' -f3- "$dist/SHA256SUMS")
zips=()
for release in "${releases[@]}"; do
  [[ $release == wol-*-win*.zip ]] && zips+=("$release")
done
((${#zips[@]})) || fail "$dist holds no Windows zip"
epoch=$(sed -n 's/^SOURCE_DATE_EPOCH=//p' "$dist/BUILDINFO")
[[ $epoch =~ ^[0-9]+$ ]] || fail "$dist/BUILDINFO names no SOURCE_DATE_EPOCH"

# The OpenPGP key: a full fingerprint (a short key ID may name another's
# key), whose secret key signs. DIR holds it: GnuPG's own home is not
# used.
[[ $key =~ ^([0-9A-Fa-f]{40}|[0-9A-Fa-f]{64})$ ]] ||
  fail "--key takes the key's full fingerprint, not $key"
[[ -d $gnupghome ]] || fail "no GnuPG home at $gnupghome"
gpg=(gpg --homedir "$gnupghome" --batch --quiet --no-auto-check-trustdb)
echo "wol" >"$work/probe"
"${gpg[@]}" --local-user "$key" --detach-sign --output "$work/probe.sig" "$work/probe" \
  2>"$work/gpg.log" || fail "the OpenPGP key $key of $gnupghome cannot sign:" \
  "$(tail -n 1 "$work/gpg.log")"
# (That it signed is what shows it a secret key of the home.) When the
# youngest of its keys that sign was made: gpg signs with that one.
secret_keys=$("${gpg[@]}" --with-colons --list-secret-keys "$key" 2>/dev/null || true)
key_created=$(awk -F: '($1 == "sec" || $1 == "ssb") && $12 ~ /s/ {print $6}' <<<"$secret_keys" |
  sort -n | tail -n 1)
[[ $key_created =~ ^[0-9]+$ ]] || fail "gpg gives no creation time of a key of $key that signs"

# The certificate and its key: the password opens them, and the certificate
# is valid now and for code signing. A time-stamp server (URL) keeps the
# signature valid after the certificate expires.
[[ -r $pkcs12 ]] || fail "cannot read the PKCS#12 file $pkcs12"
[[ -r $password_file ]] || fail "cannot read the password file $password_file"
p12() {
  openssl pkcs12 -in "$pkcs12" -passin "file:$password_file" "$@" 2>/dev/null ||
    openssl pkcs12 -legacy -in "$pkcs12" -passin "file:$password_file" "$@" 2>/dev/null
}
p12 -nokeys -clcerts -out "$work/certificate.pem" ||
  fail "the password does not open $pkcs12 (or it is no PKCS#12 file)"
grep -q "PRIVATE KEY" < <(p12 -nocerts -nodes) || fail "$pkcs12 holds no private key"
grep -q "BEGIN CERTIFICATE" "$work/certificate.pem" || fail "$pkcs12 holds no certificate"
x509() { openssl x509 -in "$work/certificate.pem" -noout "$@"; }
subject=$(x509 -subject -nameopt RFC2253 | sed 's/^subject=//')
not_after=$(x509 -enddate | sed 's/^notAfter=//')
not_before=$(x509 -startdate | sed 's/^notBefore=//')
x509 -checkend 0 >/dev/null || fail "the certificate of $subject expired on $not_after"
valid_from=$(date -d "$not_before" +%s) ||
  fail "the certificate of $subject gives a start that is no time: $not_before"
((valid_from <= $(date +%s))) || fail "the certificate of $subject is not valid before $not_before"
grep -q "Code Signing" < <(x509 -ext extendedKeyUsage 2>/dev/null) ||
  fail "the certificate of $subject is not for code signing (no Code Signing in its" \
    "extended key usage)"
fingerprint=$(x509 -fingerprint -sha256 | sed 's/^.*Fingerprint=//')

# One time for both signatures, not the moment of signing, so that the same
# files and keys give the same bytes: the release's (SOURCE_DATE_EPOCH),
# unless a key or the certificate is younger. A time stamp from URL carries
# its own time.
signed_at=$epoch
for start in "$key_created" "$valid_from"; do
  ((start > signed_at)) && signed_at=$start
done

# Everything is made beside DIST, then takes its place.
stage=$(mktemp -d "$(dirname "$dist")/.sign-release-XXXXXX")
chmod --reference="$dist" "$stage"
cp -p "$dist"/* "$stage/"
export SOURCE_DATE_EPOCH=$epoch
for zip in "${zips[@]}"; do
  folder=$work/${zip%.zip}
  mkdir "$folder"
  unzip -q "$stage/$zip" -d "$folder"
  mapfile -t files < <(zipinfo -1 "$stage/$zip")
  when=(-time "$signed_at")
  [[ -z $timestamp ]] || when=(-ts "$timestamp")
  osslsigncode sign -pkcs12 "$pkcs12" -readpass "$password_file" -h sha256 -n wol \
    "${when[@]}" -in "$folder/wol.exe" -out "$work/wol.exe" >"$work/sign.log" 2>&1 ||
    fail "osslsigncode could not sign the wol.exe of $zip:" "$(cat "$work/sign.log")"
  mv "$work/wol.exe" "$folder/wol.exe"
  rm "$stage/$zip"
  flat_zip "$stage/$zip" "$folder" "${files[@]}"
done
(cd "$stage" && sha256sum "${releases[@]}" >SHA256SUMS)
"${gpg[@]}" --faked-system-time "$signed_at!" --local-user "$key" --digest-algo SHA256 \
  --armor --detach-sign --output "$stage/SHA256SUMS.asc" "$stage/SHA256SUMS" 2>"$work/gpg.log" ||
  fail "gpg could not sign SHA256SUMS: $(tail -n 1 "$work/gpg.log")"
"${gpg[@]}" --armor --export-options export-minimal --export "$key" >"$stage/wol-release-key.asc"
cat >>"$stage/BUILDINFO" <<BUILDINFO

Signed-SHA256SUMS: SHA256SUMS.asc, by OpenPGP key ${key^^} (wol-release-key.asc)
Signed-Windows-Programs: Authenticode, by the certificate of $subject
 SHA-256 fingerprint $fingerprint
BUILDINFO
chmod 0644 "$stage/SHA256SUMS" "$stage/SHA256SUMS.asc" "$stage/wol-release-key.asc" \
  "$stage/BUILDINFO"

# The swap: stopped between its two steps, clean_up puts the unsigned DIST
# back, and after them it removes that.
old=$(mktemp -d "$(dirname "$dist")/.unsigned-XXXXXX")
mv "$dist" "$old/dist"
mv "$stage" "$dist"
stage=''
echo "Signed ${zips[*]}, SHA256SUMS and its signature in $dist, with OpenPGP key ${key^^}" \
  "and the certificate of $subject"
