#!/usr/bin/env bash
# Makes the release files from the built programs: the Debian package, the
# Windows zip and their SHA256SUMS. The same commit gives the same bytes:
# every time comes from SOURCE_DATE_EPOCH, and modes, owners and the order
# of files are fixed.
#   package.sh VERSION WOL WOL_EXE MAN_DIR CXX WORK DIST
# WOL_EXE comes stripped from the linker; MAN_DIR holds wol.1 and zh_CN/wol.1;
# CXX is the compiler that linked wol, whose static libraries the package
# names in Built-Using.
set -euo pipefail
version=$1 wol=$2 wol_exe=$3 man=$4 cxx=$5
work=$(realpath -m "$6") dist=$(realpath -m "$7")
: "${SOURCE_DATE_EPOCH:?must be set}"
source=$(cd "$(dirname "$0")/.." && pwd)
export TZ=UTC LC_ALL=C.UTF-8
umask 022

maintainer="The wol authors <maintainers@users.noreply.c-seed-d4e67b3b.example>"
revision=1
arch=$(dpkg --print-architecture)
deb=wol_${version}-${revision}_${arch}.deb
zip=wol-${version}-win64.zip

rm -rf "$work" "$dist"
mkdir -p "$work" "$dist"

# The Debian package.
root=$work/deb
doc=$root/usr/share/doc/wol
mkdir -p "$root/DEBIAN" "$root/usr/bin" "$root/usr/share/man/man1" \
  "$root/usr/share/man/zh_CN/man1" "$doc" "$root/usr/share/lintian/overrides"
install -m 0755 "$wol" "$root/usr/bin/wol"
strip --remove-section=.comment --remove-section=.note "$root/usr/bin/wol"
gzip -9n <"$man/wol.1" >"$root/usr/share/man/man1/wol.1.gz"
gzip -9n <"$man/zh_CN/wol.1" >"$root/usr/share/man/zh_CN/man1/wol.1.gz"
install -m 0644 "$source/packaging/lintian-overrides" "$root/usr/share/lintian/overrides/wol"
{
  cat <<COPYRIGHT
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: wol
Upstream-Contact: $maintainer

Files: *
Copyright: $(sed -n 's/^Copyright (c) //p' "$source/LICENSE")
License: Expat
COPYRIGHT
  # The license's terms, as a field's continuation lines.
  sed -n '/^Permission/,$p' "$source/LICENSE" | sed 's/^$/./; s/^/ /'
} >"$doc/copyright"
gzip -9n >"$doc/changelog.Debian.gz" <<CHANGELOG
wol ($version-$revision) unstable; urgency=medium

  * First release.

 -- $maintainer  $(date -R -d "@$SOURCE_DATE_EPOCH")
CHANGELOG

# wol is linked statically: name the sources of the libraries it holds.
built_using=$(for lib in libc.a libm.a libstdc++.a libgcc.a libgcc_eh.a; do
    dpkg-query -S "$(realpath "$("$cxx" -print-file-name="$lib")")" | cut -d: -f1
  done | sort -u | xargs dpkg-query -W -f='${source:Package} (= ${source:Version})\n' |
  sort -u | paste -sd, | sed 's/,/, /g')
installed_size=$(find "$root/usr" -type f -printf '%s\n' | awk '{k += int(($1 + 1023) / 1024)} END {print k}')
cat >"$root/DEBIAN/control" <<CONTROL
Package: wol
Version: $version-$revision
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $installed_size
Built-Using: $built_using
Section: net
Priority: optional
Description: wake machines on the local network with Wake-on-LAN
 wol sends the standard Wake-on-LAN magic packet (six bytes 0xFF, then the
 hardware address sixteen times) for each MAC address given, as a UDP
 datagram to an IPv4 broadcast address or to the directed broadcast address
 of a CIDR network, optionally from a chosen network interface. Scripts can
 rely on its one report line per address and its exit status.
 .
 Its messages are in Chinese (UTF-8). The program is one static binary.
CONTROL
(cd "$root" && find usr -type f | sort | xargs md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
find "$root" -type d -exec chmod 0755 {} +
dpkg-deb --root-owner-group -Zxz --build "$root" "$dist/$deb" >/dev/null

# The Windows zip: the program, the README and the license, side by side.
stage=$work/zip
mkdir -p "$stage"
install -m 0755 "$wol_exe" "$stage/wol.exe"
install -m 0644 "$source/README.md" "$source/LICENSE" "$stage/"
touch -d "@$SOURCE_DATE_EPOCH" "$stage"/*
# -X leaves out the owner and the extra time fields; TZ=UTC fixes the times.
(cd "$stage" && zip -q -X -9 "$dist/$zip" wol.exe README.md LICENSE)

(cd "$dist" && sha256sum "$deb" "$zip" >SHA256SUMS)
