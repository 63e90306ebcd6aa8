#!/usr/bin/env bash
# Makes the release files from the built programs: a Debian package for each
# Linux machine, the Windows zip, BUILDINFO (what they were built with) and
# SHA256SUMS. The same commit gives the same bytes: every time comes from
# SOURCE_DATE_EPOCH, and modes, owners and the order of files are fixed.
#   package.sh VERSION MAN_DIR WORK DIST WINDOWS_BUILD ARCH:BUILD...
# MAN_DIR holds wol.1 and zh_CN/wol.1. A build is a CMake build folder with
# the program; the compiler CMake found there, whose static libraries the
# release files name, is read back from it. WINDOWS_BUILD's wol.exe comes stripped
# from the linker (strip would stamp a time into it); each ARCH:BUILD is a
# Debian architecture and the build of the static wol for it.
set -euo pipefail
version=$1 man=$2 work=$(realpath -m "$3") dist=$(realpath -m "$4") windows=$5
shift 5
: "${SOURCE_DATE_EPOCH:?must be set}"
source=$(cd "$(dirname "$0")/.." && pwd)
licenses=$source/packaging/licenses
export TZ=UTC LC_ALL=C.UTF-8
umask 022

maintainer="The wol authors <maintainers@users.noreply.c-seed-d4e67b3b.example>"
revision=1
zip=wol-${version}-win64.zip

rm -rf "$work" "$dist"
mkdir -p "$work" "$dist"

# The C++ compiler of a CMake build folder.
compiler() { sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$1"/CMakeFiles/*/CMakeCXXCompiler.cmake; }
# The Debian package that owns a file (merged /usr: /bin/gzip is /usr/bin/gzip).
owner() {
  { dpkg-query -S "$1" 2>/dev/null || dpkg-query -S "${1#/usr}"; } | head -1 | cut -d: -f1
}
# "source (= version)" of the packages named on standard input, sorted.
sources() {
  sort -u | xargs dpkg-query -W -f='${source:Package} (= ${source:Version})\n' | sort -u
}
# A text as the continuation lines of a control field: " " before each
# line, " ." for an empty one.
field() { sed 's/^$/./; s/^/ /'; }
# Lines joined as "a, b, c".
commas() { paste -sd, | sed 's/,/, /g'; }
# The static libraries and start files that a compiler may link into wol.
linked=(libc.a libm.a libstdc++.a libgcc.a libgcc_eh.a libssp.a libmingw32.a libmingwex.a
        libmsvcrt.a crt2.o)
# The Debian packages that own the given files of a compiler, of those it has:
#   owners CXX FILE...
owners() {
  local cxx=$1 file path
  shift
  for file in "$@"; do
    path=$("$cxx" -print-file-name="$file")
    [[ -f $path ]] && owner "$(realpath "$path")"
  done
  return 0
}

# One Debian package: wol, its manual pages, the copyright of what it holds.
deb() {
  local arch=$1 wol=$2/wol cxx
  cxx=$(compiler "$2")
  local root=$work/deb-$arch deb=wol_${version}-${revision}_${arch}.deb
  local doc=$root/usr/share/doc/wol
  mkdir -p "$root/DEBIAN" "$root/usr/bin" "$root/usr/share/man/man1" \
    "$root/usr/share/man/zh_CN/man1" "$doc" "$root/usr/share/lintian/overrides"
  install -m 0755 "$wol" "$root/usr/bin/wol"
  "$("$cxx" -dumpmachine)-strip" --remove-section=.comment --remove-section=.note \
    "$root/usr/bin/wol"
  gzip -9n <"$man/wol.1" >"$root/usr/share/man/man1/wol.1.gz"
  gzip -9n <"$man/zh_CN/wol.1" >"$root/usr/share/man/zh_CN/man1/wol.1.gz"
  install -m 0644 "$source/packaging/lintian-overrides" "$root/usr/share/lintian/overrides/wol"

  # wol is linked statically: the sources of the C library (LGPL) must stay
  # available, and every source it holds is named for rebuilds.
  local libc built_in
  libc=$(owners "$cxx" libc.a | sources)
  built_in=$(owners "$cxx" "${linked[@]}" | sources)
  {
    cat <<COPYRIGHT
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: wol
Upstream-Contact: $maintainer
License: Expat and LGPL-2.1+ and GPL-3+ with GCC-exception-3.1
Comment: /usr/bin/wol is linked statically. Besides wol (Expat), it holds
 parts of the GNU C Library (LGPL-2.1+) and of GCC's runtime libraries
 libstdc++ and libgcc (GPL-3+ with the GCC Runtime Library Exception 3.1),
 from these Debian source packages, which the Static-Built-Using field
 names too; their source is in the Debian archive and on
 https://snapshot.debian.org/:
 .
$(sed 's/^/  /' <<<"$built_in")

Files: *
Copyright: $(sed -n 's/^Copyright (c) //p' "$source/LICENSE")
License: Expat
COPYRIGHT
    # The license's terms, as a field's continuation lines.
    sed -n '/^Permission/,$p' "$source/LICENSE" | field
    cat <<COPYRIGHT

License: LGPL-2.1+
 This library is free software; you can redistribute it and/or modify it
 under the terms of the GNU Lesser General Public License as published by the
 Free Software Foundation; either version 2.1 of the License, or (at your
 option) any later version.
 .
 On Debian systems, the complete text of the GNU Lesser General Public
 License version 2.1 can be found in /usr/share/common-licenses/LGPL-2.1.

License: GPL-3+ with GCC-exception-3.1
 This library is free software; you can redistribute it and/or modify it
 under the terms of the GNU General Public License as published by the Free
 Software Foundation; either version 3, or (at your option) any later
 version, with the GCC Runtime Library Exception, version 3.1, below.
 .
 On Debian systems, the complete text of the GNU General Public License
 version 3 can be found in /usr/share/common-licenses/GPL-3.
 .
COPYRIGHT
    field <"$licenses/GCC-exception-3.1"
  } >"$doc/copyright"
  gzip -9n >"$doc/changelog.Debian.gz" <<CHANGELOG
wol ($version-$revision) unstable; urgency=medium

  * First release.

 -- $maintainer  $(date -R -d "@$SOURCE_DATE_EPOCH")
CHANGELOG

  local installed_size
  installed_size=$(find "$root/usr" -type f -printf '%s\n' |
    awk '{k += int(($1 + 1023) / 1024)} END {print k}')
  cat >"$root/DEBIAN/control" <<CONTROL
Package: wol
Version: $version-$revision
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $installed_size
Built-Using: $(commas <<<"$libc")
Static-Built-Using: $(commas <<<"$built_in")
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
  echo "$deb"
}

debs=()
for spec in "$@"; do
  debs+=("$(deb "${spec%%:*}" "${spec#*:}")")
done

# The Windows zip: the program, the README, the license and the notices of
# the runtimes linked into wol.exe, the texts with Windows line ends.
stage=$work/zip
mkdir -p "$stage"
install -m 0755 "$windows/wol.exe" "$stage/wol.exe"
win_cxx=$(compiler "$windows")
# "package version, package version" of the packages that own the files.
versions() {
  owners "$win_cxx" "$@" | sort -u | xargs dpkg-query -W -f='${Package} ${Version}\n' | commas
}
{
  cat <<NOTICES
wol.exe holds, besides wol itself (see LICENSE), parts of the runtime
libraries that its compiler, MinGW-w64 GCC, linked into it. Their licenses
ask that these notices go with every copy.


1. The MinGW-w64 runtime
   (Debian: $(versions crt2.o libmingwex.a))

The start-up code and C library extensions of MinGW-w64.
Copyright (c) 2009-2016 the mingw-w64 project.
Some of its files are in the public domain; the others are under this
license (the Zope Public License 2.1):

$(cat "$licenses/ZPL-2.1")


2. GCC's runtime libraries: libstdc++, libgcc and libssp
   (Debian: $(versions libstdc++.a libgcc.a libssp.a))

Copyright (C) Free Software Foundation, Inc.
These libraries are free software under the GNU General Public License,
version 3 or later (https://www.gnu.org/licenses/gpl-3.0.html), with the
GCC Runtime Library Exception, version 3.1, which lets programs compiled by
GCC carry them under terms of their own:

$(cat "$licenses/GCC-exception-3.1")
NOTICES
} >"$stage/NOTICES.txt"
for text in README.md LICENSE; do
  cp "$source/$text" "$stage/$text"
done
# Windows line ends for Notepad; the repository keeps LF.
sed -i 's/\r$//; s/$/\r/' "$stage/README.md" "$stage/LICENSE" "$stage/NOTICES.txt"
chmod 0644 "$stage/README.md" "$stage/LICENSE" "$stage/NOTICES.txt"
touch -d "@$SOURCE_DATE_EPOCH" "$stage"/*
# -X leaves out the owner and the extra time fields; TZ=UTC fixes the times.
(cd "$stage" && zip -q -X -9 "$dist/$zip" wol.exe README.md LICENSE NOTICES.txt)

# What a rebuild needs to give the same bytes: the Debian packages that
# compiled, linked and packed the release files, with their versions.
tools=(dpkg-deb gzip xz tar zip cmake ninja git)
{
  echo "wol $version, commit $(git -c safe.directory="$source" -C "$source" rev-parse HEAD 2>/dev/null ||
    echo unknown), built on Debian $(cat /etc/debian_version) ($(dpkg --print-architecture))"
  echo "SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"
  echo
  echo "Installed-Build-Depends:"
  {
    for cxx in "$win_cxx" $(for spec in "$@"; do compiler "${spec#*:}"; done); do
      triplet=$("$cxx" -dumpmachine)
      owner "$(realpath "$(command -v "$cxx")")"
      owner "$(realpath "$("$cxx" -print-prog-name=cc1plus)")"
      owner "$(realpath "$(command -v "$triplet-ld")")"
      owners "$cxx" "${linked[@]}"
    done
    for tool in "${tools[@]}"; do owner "$(realpath "$(command -v "$tool")")"; done
  } | sort -u | xargs dpkg-query -W -f=' ${Package} (= ${Version}),\n' | sed '$ s/,$//'
} >"$dist/BUILDINFO"

(cd "$dist" && sha256sum "${debs[@]}" "$zip" >SHA256SUMS)
