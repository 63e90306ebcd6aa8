#!/usr/bin/env bash
# Makes the release files in DIST from the built programs: a Debian package
# and a tarball for each Linux machine, a zip for each Windows, BUILDINFO
# and SHA256SUMS, the same bytes for the same commit (SOURCE_DATE_EPOCH).
#   package.sh VERSION DEBIAN_LAYOUT WORK DIST WIN64_BUILD WIN32_BUILD MACHINE:BUILD:ARCHS...
# A BUILD is the CMake folder of a release build; MACHINE names a tarball
# (wol-VERSION-linux-MACHINE), ARCHS the Debian architectures, comma
# separated, whose packages carry that build's program.
set -Eeuo pipefail
shopt -s inherit_errexit
trap '[[ $BASHPID == "$$" ]] && echo "package.sh: stopped where \"$BASH_COMMAND\" failed (line $LINENO): nothing is published" >&2' ERR
version=$1 debian_layout=$2 work=$(realpath -m "$3") dist=$(realpath -m "$4") win64=$5 win32=$6
shift 6
: "${SOURCE_DATE_EPOCH:?must be set}"
source=$(cd "$(dirname "$0")/.." && pwd)
source "$source/packaging/flat_zip.sh"
licenses=$source/packaging/licenses
export TZ=UTC LC_ALL=C.UTF-8
umask 022

maintainer="The wol authors <maintainers@users.noreply.c-seed-d4e67b3b.example>"
revision=1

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
made=$dist
dist=$work/dist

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
# The build of a MACHINE:BUILD:ARCHS.
build_of() { local spec=${1#*:}; echo "${spec%:*}"; }
builds=("$win64" "$win32")
for spec in "$@"; do builds+=("$(build_of "$spec")"); done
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
# A template from packaging/ with each @KEY@ replaced by its value:
#   fill FILE KEY=VALUE...
fill() {
  local text pair
  text=$(<"$source/packaging/$1")
  shift
  for pair in "$@"; do text=${text//"@${pair%%=*}@"/"${pair#*=}"}; done
  printf '%s\n' "$text"
}
# The components of a build, laid out by cmake --install under a prefix;
# its program is the stripped copy that the build made (stripped/wol,
# stripped/wol.exe). The tree of a .deb takes its manual pages and
# completion from DEBIAN_LAYOUT, a build that is only configured, with
# Debian's folders; a zip is flat, and laid out here.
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

# One Debian package: wol, its manual pages and completions, the copyright
# of what it holds.
deb() {
  local arch=$1 build=$2
  local root=$work/deb-$arch deb=wol_${version}-${revision}_${arch}.deb
  local doc=$root/usr/share/doc/wol share=$root/usr/share
  stage "$build" "$root/usr" program
  stage "$debian_layout" "$root/usr" data
  gzip -9n "$share/man/man1/wol.1" "$share/man/zh_CN/man1/wol.1"
  mkdir -p "$doc" "$share/lintian/overrides"
  install -m 0644 "$source/packaging/lintian-overrides" "$share/lintian/overrides/wol"

  # wol is linked statically: every source it holds is named for rebuilds,
  # and musl's notices go with it.
  local built_in sources musl holder expat exception date
  built_in=$(runtime_packages "$build" | sources)
  sources=$(sed 's/^/  /' <<<"$built_in")
  musl=$(musl_copyright "$build" | field)
  holder=$(sed -n 's/^Copyright (c) //p' "$source/LICENSE")
  expat=$(sed -n '/^Permission/,$p' "$source/LICENSE" | field)
  exception=$(field <"$licenses/GCC-exception-3.1")
  date=$(date -R -d "@$SOURCE_DATE_EPOCH")
  fill copyright MAINTAINER="$maintainer" SOURCES="$sources" MUSL="$musl" COPYRIGHT="$holder" \
    EXPAT="$expat" GCC_EXCEPTION="$exception" >"$doc/copyright"
  fill changelog VERSION="$version-$revision" MAINTAINER="$maintainer" DATE="$date" |
    gzip -9n >"$doc/changelog.Debian.gz"

  local installed_size
  installed_size=$(find "$root/usr" -type f -printf '%s\n' |
    awk '{k += int(($1 + 1023) / 1024)} END {print k}')
  mkdir -p "$root/DEBIAN"
  local static_built_using
  static_built_using=$(commas <<<"$built_in")
  fill control VERSION="$version-$revision" ARCH="$arch" MAINTAINER="$maintainer" \
    INSTALLED_SIZE="$installed_size" STATIC_BUILT_USING="$static_built_using" \
    >"$root/DEBIAN/control"
  # The maintainer scripts, without the mark where the Debian source
  # package's debhelper puts its code: here there is none to put.
  local script
  for script in preinst postrm; do
    sed '/^#DEBHELPER#$/d' "$source/packaging/$script" >"$root/DEBIAN/$script"
    chmod 0755 "$root/DEBIAN/$script"
  done
  (cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
  chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums" "$doc/copyright" \
    "$doc/changelog.Debian.gz"
  find "$root" -type d -exec chmod 0755 {} +
  # cmake --install keeps the sources' times, which may be older than the
  # commit; dpkg-deb clamps only newer ones.
  find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  dpkg-deb --root-owner-group -Zxz --build "$root" "$dist/$deb" >/dev/null
  releases+=("$deb")
}

# One tarball for any Linux of the machine, laid out as a prefix: unpacked
# into /usr/local, everything is where the system looks for it.
tarball() {
  local machine=$1 build=$2
  local name=wol-${version}-linux-${machine}
  local root=$work/tar/$name
  stage "$build" "$root" program data doc
  linux_notices "$build" >"$root/share/doc/wol/NOTICES.txt"
  chmod 0644 "$root/share/doc/wol/NOTICES.txt"
  find "$root" -type d -exec chmod 0755 {} +
  tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
    --format=gnu -C "$work/tar" -cf - "$name" | gzip -9n >"$dist/$name.tar.gz"
  releases+=("$name.tar.gz")
}

releases=()
for spec in "$@"; do
  archs=${spec##*:}
  for arch in ${archs//,/ }; do
    deb "$arch" "$(build_of "$spec")"
  done
done
for spec in "$@"; do
  tarball "${spec%%:*}" "$(build_of "$spec")"
done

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
  flat_zip "$dist/$zip" "$root" wol.exe "${texts[@]}"
  releases+=("$zip")
}

windows_zip win64 "$win64"
windows_zip win32 "$win32"

# The source release: the committed tree, as git archive gives it, the same
# bytes for the same commit (the time of every file is the commit's).
source_release() {
  local name=wol-$version
  git -c safe.directory="$source" -C "$source" archive --format=tar --prefix="$name/" HEAD |
    gzip -9n >"$dist/$name.tar.gz"
  releases+=("$name.tar.gz")
}
source_release

# What a rebuild needs to give the same bytes: the Debian packages that
# compiled, linked and packed the release files, with their versions.
tools=(dpkg-deb gzip xz tar zip cmake ninja git)
{
  echo "wol $version, commit $(git -c safe.directory="$source" -C "$source" rev-parse HEAD 2>/dev/null ||
    echo unknown), built on Debian $(cat /etc/debian_version) ($(dpkg --print-architecture))"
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
} >"$dist/BUILDINFO"

(cd "$dist" && sha256sum "${releases[@]}" >SHA256SUMS)
rmdir "$made"
mv "$dist" "$made"
