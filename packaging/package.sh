#!/usr/bin/env bash
# Makes the release files in DIST from the programs that the presets built
# and tested, in BUILDS/NAME: for each machine of cmake/targets.txt that
# has one, a tarball (and the Debian packages of its row) or a zip; the
# source release, BUILDINFO and SHA256SUMS; the same bytes for the same
# commit, whose time every file has (or SOURCE_DATE_EPOCH's, if it is set).
# It builds nothing. The Debian packages take their control fields,
# maintainer scripts, changelog, lintian overrides and the copyright of wol
# from debian/, the Debian source package's.
#   package.sh VERSION WORK DIST BUILDS
set -Eeuo pipefail
shopt -s inherit_errexit
trap '[[ $BASHPID == "$$" ]] && echo "package.sh: stopped where \"$BASH_COMMAND\" failed (line $LINENO): nothing is published" >&2' ERR
version=$1 work=$(realpath -m "$2") dist=$(realpath -m "$3") builds_folder=$4
source=$(cd "$(dirname "$0")/.." && pwd)
source "$source/packaging/flat_zip.sh"
source "$source/scripts/targets.sh"
licenses=$source/packaging/licenses
debian=$source/debian
export TZ=UTC LC_ALL=C.UTF-8
umask 022

# The commit the release is of, and its time: git's (trusted even when
# another user owns the checkout), or, in the source release unpacked, the
# ones it names.
unpacked=false
if [[ -f $source/packaging/commit ]]; then
  unpacked=true
  read -r commit committed <"$source/packaging/commit"
elif ! commit=$(git -c safe.directory="$source" -C "$source" rev-parse HEAD 2>/dev/null); then
  echo "package.sh: the release files are made from a git checkout or from the source" \
    "release, which name their commit" >&2
  exit 1
else
  committed=$(git -c safe.directory="$source" -C "$source" log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$committed}
# The Debian version, as debian/changelog gives it, must be of this version.
deb_version=$(dpkg-parsechangelog -l "$debian/changelog" -S Version)
if [[ $deb_version != "$version"-* ]]; then
  echo "package.sh: debian/changelog is of $deb_version, not of wol $version" >&2
  exit 1
fi
# The released machines: "NAME BUILD DEBS RELEASE" a line, each build
# holding its program as it ships.
released=() builds=()
while read -r name debs release; do
  [[ $release == - ]] && continue
  build=$builds_folder/$name
  if [[ ! -f $build/stripped/wol && ! -f $build/stripped/wol.exe ]]; then
    echo "package.sh: $build holds no program: build and test it first" \
      "(cmake --workflow --preset $name)" >&2
    exit 1
  fi
  released+=("$name $build $debs $release")
  builds+=("$build")
done < <(targets name debs release)

# WORK and DIST are emptied first. WORK must be missing, empty or marked as
# made here, DIST missing or holding only release files: any other folder
# is refused, so that a mistyped argument deletes nothing.
mark=.made-by-package.sh
refuse() {
  echo "package.sh: $1 is not a folder that package.sh made; it stays as it is" >&2
  exit 1
}
shopt -s nullglob dotglob
if [[ -e $work || -L $work ]]; then
  [[ -d $work && ! -L $work && (-e $work/$mark || -z $(ls -A "$work")) ]] || refuse "$work"
fi
if [[ -e $dist || -L $dist ]]; then
  [[ -d $dist && ! -L $dist ]] || refuse "$dist"
  for entry in "$dist"/*; do
    case ${entry##*/} in
      wol[-_]* | SHA256SUMS | SHA256SUMS.asc | BUILDINFO) ;;
      *) refuse "$dist" ;;
    esac
  done
fi
shopt -u nullglob dotglob
# The release files are made in WORK, and DIST gets them once all are
# made: a step that fails leaves it empty.
rm -rf "$work" "$dist"
mkdir -p "$work/dist" "$dist"
touch "$work/$mark"
staged=$work/dist

# The C++ compiler of a build, as CMake found it (wol.compiler).
compiler() { cat "$1/wol.compiler"; }
# The runtime files linked into a build's program, from the linker's map
# (wol.map): the archives it took members from, and the start files it
# loaded.
linked() {
  sed -n -e 's|^\(/[^( ]*\.a\)(.*|\1|p' -e 's|^LOAD \(/.*\.o\(bj\)\?\)$|\1|p' "$1/wol.map" |
    xargs -r -d '\n' realpath | sort -u
}
# The Debian package that owns each file (merged /usr: /bin/gzip is
# /usr/bin/gzip), one a line, in order. dpkg reads its whole database for
# each query, so one query asks for them all. A file that no package owns
# is named, and fails it.
owners() {
  local -A found
  local line file package
  while IFS= read -r line; do
    [[ $line == "diversion by "* ]] || found[${line#*: }]=${line%%: *}
  done < <(dpkg-query -S "$@" "${@#/usr}" 2>/dev/null)
  for file in "$@"; do
    package=${found[$file]-${found[${file#/usr}]-}}
    if [[ -z $package ]]; then
      echo "package.sh: wol links $file, which no package owns" >&2
      return 1
    fi
    echo "${package%%:*}"
  done
}
# Which runtime a package holds, for its license: musl, GCC's runtime, or
# MinGW-w64's.
kind() {
  case $1 in
    musl-dev) echo musl ;;
    libgcc-* | gcc-mingw-*) echo gcc ;;
    mingw-w64-*) echo mingw ;;
    *) echo "package.sh: wol links $1, whose license has no notice here" >&2; return 1 ;;
  esac
}
# The packages that own each build's runtime files; and those files, "FILE
# PACKAGE" a line. A runtime that no package owns, or of a kind that has no
# notice here, stops the packaging.
declare -A runtimes files_of
for build in "${builds[@]}"; do
  found=$(linked "$build")
  mapfile -t files <<<"$found"
  found=$(owners "${files[@]}")
  files_of[$build]=$(paste -d' ' <(printf '%s\n' "${files[@]}") - <<<"$found")
  runtimes[$build]=$(sort -u <<<"$found")
  for package in ${runtimes[$build]}; do kind "$package" >/dev/null; done
done
# The names of what a build links of GCC's runtime: its libraries (libgcc)
# and start files (crtbegin.o), as "a, b and c".
gcc_parts() {
  local file package parts=()
  while IFS=' ' read -r file package; do
    [[ $(kind "$package") == gcc ]] || continue
    file=${file##*/}
    parts+=("${file%.a}")
  done <<<"${files_of[$1]}"
  printf '%s\n' "${parts[@]}" | sort -u | paste -sd, | sed 's/,/, /g; s/\(.*\), /\1 and /'
}
# The packages of a build's runtimes, one a line; of one kind if it is given.
runtime_packages() {
  local package
  for package in ${runtimes[$1]}; do
    [[ -z ${2-} || $(kind "$package") == "$2" ]] && echo "$package"
  done
  return 0
}
# "source (= version)" of the packages named on standard input, sorted.
sources() {
  sort -u | xargs -r dpkg-query -W -f='${source:Package} (= ${source:Version})\n' | sort -u
}
# "package version, package version" of the packages named on standard input.
versions() { xargs -r dpkg-query -W -f='${Package} ${Version}\n' | commas; }
# A text as the continuation lines of a control field: " " before each
# line, " ." for an empty one.
field() { sed 's/^$/./; s/^/ /'; }
# Lines joined as "a, b, c".
commas() { paste -sd, | sed 's/,/, /g'; }
# Texts for Windows: CRLF line ends, and a UTF-8 byte-order mark on those
# with non-ASCII text, without which Notepad before Windows 10 reads them
# in the ANSI code page (GBK on a Chinese Windows).
for_windows() {
  local text
  for text in "$@"; do
    sed -i 's/\r$//; s/$/\r/' "$text"
    if LC_ALL=C grep -q '[^[:print:][:space:]]' "$text"; then
      sed -i '1s/^/\xef\xbb\xbf/' "$text"
    fi
  done
}
# The components of a build, laid out by cmake --install under a prefix;
# its program is the stripped copy that the build made (stripped/wol,
# stripped/wol.exe). A zip is flat, and laid out here.
stage() {
  local build=$1 prefix=$2 component
  shift 2
  for component in "$@"; do
    cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null
  done
}
# The notice of GCC's runtime libraries, below its heading. A text that a
# command gives is written by that command, never through $(...) in a
# here-document, where its failure would go unseen.
gcc_notice() {
  cat <<NOTICE
Copyright (C) Free Software Foundation, Inc.
These libraries are free software under the GNU General Public License,
version 3 or later (https://www.gnu.org/licenses/gpl-3.0.html), with the
GCC Runtime Library Exception, version 3.1, which lets programs compiled by
GCC carry them under terms of their own:

NOTICE
  cat "$licenses/GCC-exception-3.1"
}

# The copyright file of the Debian package of a build's musl.
musl_copyright() { cat "/usr/share/doc/$(runtime_packages "$1" musl)/copyright"; }

# What a static Linux wol holds besides wol itself, for those who get it
# outside a Debian package: musl (MIT, and other permissive licenses for
# some of its parts) and GCC's runtime.
linux_notices() {
  local build=$1 musl gcc parts
  musl=$(runtime_packages "$build" musl | sources | commas)
  gcc=$(runtime_packages "$build" gcc | sources | commas)
  parts=$(gcc_parts "$build")
  cat <<NOTICES
wol holds, besides wol itself (see LICENSE), parts of musl, the C library,
and of GCC's runtime, which its compiler linked into it. Their licenses ask
that these notices go with every copy.


1. musl
   (Debian source: $musl)

musl as a whole is under the MIT license; some of its parts are under other
permissive licenses. The copyright file of its Debian package gives each:

NOTICES
  musl_copyright "$build"
  cat <<NOTICES


2. GCC's runtime: $parts
   (Debian source: $gcc)

NOTICES
  gcc_notice
}

# The copyright file of a Debian package: debian/copyright, whose header
# says here what the static program holds besides wol, and the license of
# GCC's runtime after it.
deb_copyright() {
  local build=$1 built_in=$2
  sed '/^$/,$d' "$debian/copyright"
  cat <<'HEADER'
License: Expat and GPL-3+ with GCC-exception-3.1
Comment: /usr/bin/wol is linked statically. Besides wol (Expat), it holds
 parts of musl, the C library (as a whole under the MIT license, that is
 Expat; some parts under other permissive licenses, which its copyright
 file below gives), and of GCC's runtime (GPL-3+ with the GCC Runtime
 Library Exception 3.1), from these Debian source packages, which the
 Static-Built-Using field names too; their source is in the Debian archive
 and on https://snapshot.debian.org/:
 .
HEADER
  sed 's/^/  /' <<<"$built_in"
  printf " .\n The copyright file of musl's Debian package:\n .\n"
  musl_copyright "$build" | field
  echo
  sed '1,/^$/d' "$debian/copyright"
  cat <<'GPL'

License: GPL-3+ with GCC-exception-3.1
 This library is free software; you can redistribute it and/or modify it
 under the terms of the GNU General Public License as published by the Free
 Software Foundation; either version 3, or (at your option) any later
 version, with the GCC Runtime Library Exception, version 3.1, below.
 .
 On Debian systems, the complete text of the GNU General Public License
 version 3 can be found in /usr/share/common-licenses/GPL-3.
 .
GPL
  field <"$licenses/GCC-exception-3.1"
}

# One Debian package: wol, its manual pages and completions (zsh's in
# Debian's folder), its documents as the tarballs have them, uncompressed,
# so that their links hold, and the copyright of what it holds.
deb() {
  local arch=$1 build=$2
  local root=$work/deb-$arch deb=wol_${deb_version}_${arch}.deb
  local doc=$root/usr/share/doc/wol share=$root/usr/share
  stage "$build" "$root/usr" program data doc
  mv "$share/zsh/site-functions" "$share/zsh/vendor-completions"
  gzip -9n "$share/man/man1/wol.1" "$share/man/zh_CN/man1/wol.1"
  mkdir -p "$doc" "$share/lintian/overrides" "$root/DEBIAN"
  {
    cat "$debian/wol.lintian-overrides"
    cat <<'OVERRIDES'
# A static-pie executable: position-independent, and linked to no shared library at all.
wol: shared-library-lacks-prerequisites [usr/bin/wol]
# dpkg knows the field since 1.21.3 (deb-control(5)); this lintian does not yet.
wol: unknown-field Static-Built-Using
OVERRIDES
  } >"$share/lintian/overrides/wol"

  # wol is linked statically: every source it holds is named for rebuilds,
  # and musl's notices go with it.
  local built_in
  built_in=$(runtime_packages "$build" | sources)
  deb_copyright "$build" "$built_in" >"$doc/copyright"
  # The copyright holds the license: the READMEs' link to it leads there.
  ln -sf copyright "$doc/LICENSE"
  gzip -9n <"$debian/changelog" >"$doc/changelog.Debian.gz"
  # The control fields of debian/control, with none of the Debian source
  # package's substitutions (there are no shared libraries to depend on).
  local static_built_using
  static_built_using=$(commas <<<"$built_in")
  printf 'misc:Depends=\nshlibs:Depends=\n' >"$work/substvars"
  dpkg-gencontrol -pwol -c"$debian/control" -l"$debian/changelog" -T"$work/substvars" \
    -f"$work/files" -P"$root" -DArchitecture="$arch" -DStatic-Built-Using="$static_built_using"
  # The maintainer scripts, without the mark where the Debian source
  # package's debhelper puts its code: here there is none to put.
  local script
  for script in preinst postrm; do
    sed '/^#DEBHELPER#$/d' "$debian/wol.$script" >"$root/DEBIAN/$script"
    chmod 0755 "$root/DEBIAN/$script"
  done
  (cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
  chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums" "$doc/copyright" \
    "$doc/changelog.Debian.gz"
  find "$root" -type d -exec chmod 0755 {} +
  # cmake --install keeps the sources' times, which may be older than the
  # commit; dpkg-deb clamps only newer ones.
  find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  dpkg-deb --root-owner-group -Zxz --build "$root" "$staged/$deb" >/dev/null
  packages+=("$deb")
}

# One tarball for any Linux of the machine, laid out as a prefix: unpacked
# into /usr/local, everything is where the system looks for it.
tarball() {
  local machine=$1 build=$2
  local name=wol-${version}-linux-${machine}
  local root=$work/tar/$name
  stage "$build" "$root" program data doc
  linux_notices "$build" >"$root/share/doc/wol/NOTICES.txt"
  # Its own list of files, itself included, under the prefix: an installed
  # wol is removed by it, without the tarball.
  mkdir -p "$root/share/wol"
  (cd "$root" && { find . -type f -printf '%P\n'; echo share/wol/files; } | sort -u) \
    >"$root/share/wol/files"
  chmod 0644 "$root/share/doc/wol/NOTICES.txt" "$root/share/wol/files"
  # Files only, no folders: unpacked where its folders are already, it
  # leaves their owners and modes alone, whichever tar unpacks it.
  (cd "$work/tar" && find "$name" -type f -print0 | sort -z |
    tar --no-recursion --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
      --format=gnu --null --files-from=- -cf -) | gzip -9n >"$staged/$name.tar.gz"
  tarballs+=("$name.tar.gz")
}

# A Windows zip: the program, the READMEs, the license and the notices of
# the runtimes linked into wol.exe, side by side, as no install() rule lays
# them out.
windows_zip() {
  local name=$1 build=$2
  local root=$work/$name zip=wol-${version}-$name.zip
  mkdir -p "$root"
  cp "$build/stripped/wol.exe" "$root/wol.exe"
  local mingw gcc parts
  mingw=$(runtime_packages "$build" mingw | versions)
  gcc=$(runtime_packages "$build" gcc | versions)
  parts=$(gcc_parts "$build")
  {
    cat <<NOTICES
wol.exe holds, besides wol itself (see LICENSE), parts of the runtime
libraries that its compiler, MinGW-w64 GCC, linked into it. Their licenses
ask that these notices go with every copy.


1. The MinGW-w64 runtime
   (Debian: $mingw)

The start-up code and C library extensions of MinGW-w64.
Copyright (c) 2009-2016 the mingw-w64 project.
Some of its files are in the public domain; the others are under this
license (the Zope Public License 2.1):

NOTICES
    cat "$licenses/ZPL-2.1"
    cat <<NOTICES


2. GCC's runtime: $parts
   (Debian: $gcc)

NOTICES
    gcc_notice
  } >"$root/NOTICES.txt"
  local texts=(README.zh-CN.md README.md LICENSE NOTICES.txt) page
  cp "$build/doc/README.zh-CN.md" "$build/doc/README.md" "$root/"  # as a release holds them
  cp "$source/LICENSE" "$root/"
  # The pages the READMEs link to, in a folder of the zip as in the source.
  mkdir "$root/docs"
  for page in "$source"/docs/*.md; do
    cp "$page" "$root/docs/"
    texts+=("docs/${page##*/}")
  done
  (cd "$root" && for_windows "${texts[@]}")
  flat_zip "$staged/$zip" "$root" wol.exe "${texts[@]}"
  zips+=("$zip")
}

# Each machine's files: its Debian packages, and its tarball or zip; listed
# in SHA256SUMS packages first, then tarballs, then zips.
packages=() tarballs=() zips=()
for row in "${released[@]}"; do
  read -r name build debs release <<<"$row"
  if [[ $debs != - ]]; then
    for arch in ${debs//,/ }; do deb "$arch" "$build"; done
  fi
  case $release in
    tarball) tarball "$name" "$build" ;;
    zip) windows_zip "$name" "$build" ;;
  esac
done
releases=("${packages[@]}" "${tarballs[@]}" "${zips[@]}")

# The source release: the committed tree and packaging/commit, which names
# the commit; made again from the source release unpacked (but for the
# build and dist folders made there), it is the same bytes. Every file has
# the commit's time, and its mode is 0644, or 0755 where it is executable.
source_release() {
  local name=wol-$version
  mkdir -p "$work/source/$name"
  if $unpacked; then
    tar -C "$source" --exclude=./build --exclude=./dist -cf - . | tar -C "$work/source/$name" -xf -
  else
    git -c safe.directory="$source" -C "$source" archive --format=tar HEAD |
      tar -C "$work/source/$name" -xf -
    echo "$commit $committed" >"$work/source/$name/packaging/commit"
  fi
  (cd "$work/source" && find "$name" -print0 | sort -z |
    tar --no-recursion --owner=0 --group=0 --numeric-owner --mtime="@$committed" \
      --mode=u=rwX,go=rX --format=gnu --null --files-from=- -cf -) |
    gzip -9n >"$staged/$name.tar.gz"
  releases+=("$name.tar.gz")
}
source_release

# What a rebuild needs to give the same bytes: the Debian packages that
# compiled, linked and packed the release files, with their versions.
tools=(dpkg-deb gzip xz tar zip cmake ninja git)
{
  echo "wol $version, commit $commit, built on Debian $(cat /etc/debian_version)" \
    "($(dpkg --print-architecture))"
  echo "SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"
  echo
  echo "Installed-Build-Depends:"
  programs=()
  for build in "${builds[@]}"; do
    cxx=$(compiler "$build")
    programs+=("$(command -v "$cxx")" "$("$cxx" -print-prog-name=cc1plus)"
      "$(command -v "$("$cxx" -dumpmachine)-ld")")
  done
  for tool in "${tools[@]}"; do programs+=("$(command -v "$tool")"); done
  mapfile -t programs < <(realpath "${programs[@]}")
  {
    owners "${programs[@]}"
    for build in "${builds[@]}"; do runtime_packages "$build"; done
  } | sort -u | xargs dpkg-query -W -f=' ${Package} (= ${Version}),\n' | sort -u | sed '$ s/,$//'
} >"$staged/BUILDINFO"

(cd "$staged" && sha256sum "${releases[@]}" >SHA256SUMS)
rmdir "$dist"
mv "$staged" "$dist"
