#!/usr/bin/env bash
# Installs, as root on Debian, what the work needs; does nothing when all of
# it is there already. With --check, or run by another user, it installs
# nothing: it names what is missing, and fails if anything is.
#   scripts/install-deps.sh [--check] [SET]
#   (none)   building wol: the release preset (with musl, the C library it
#            is linked with)
#   unit     and GoogleTest and Python: the unit preset
#   style    clang-format and clang-tidy, for the style of the C++ code
#   fuzz     and clang with its sanitizer runtime: the fuzz preset
#   package  and the cross compilers of every machine that the release
#            files hold (cmake/targets.txt), musl for each of those Linux
#            machines (see install_musl), git, zip and GoogleTest: the
#            package preset
#   test     all of the above and what every test needs (the compilers and
#            musl of the machines not released, Wine, 64-bit and 32-bit,
#            qemu-user, iproute2, nftables, strace, mandoc, lintian, the Unicode data,
#            the en_US and zh_CN locales, zsh, fish and bash-completion,
#            busybox-static, pefile, mmdebstrap, uidmap, zstd, piuparts
#            and the cross compilers of arm64 and armhf, ...; and /dev/net/tun
#            open to every user, as udev makes it): every preset and
#            scripts/test.sh, as root or as any user
#   bench    what scripts/bench.sh needs
#   bench-windows  what scripts/bench-windows.sh needs: the MinGW-w64
#            compilers, Wine, 64-bit and 32-bit, qemu-user, Python
#   debian   what scripts/test-debian.sh needs: debootstrap
#   sign     what scripts/sign-release.sh needs: GnuPG, gpgv, sqv,
#            osslsigncode, OpenSSL, zip
# The packages are named as Debian 12 and 13 both name them.
set -euo pipefail
shopt -s inherit_errexit
source "$(dirname "$0")/targets.sh"
install=true
if [[ ${1:-} == --check ]]; then
  install=false
  shift
fi
[[ $(id -u) -eq 0 ]] || install=false

packages=(g++ cmake ninja-build musl-dev)
unit=(libgtest-dev googletest python3)
fuzz=(clang libclang-rt-dev)
wine=(wine wine64 wine32:i386 qemu-user-static)
# The compilers of the machines in cmake/targets.txt but this one, and the
# Debian architectures of their musl (the Linux ones): of those released,
# and of all.
native=$(dpkg --print-architecture)
windows=() released=() all=() released_musl=() all_musl=()
while read -r triplet arch release; do
  [[ $arch == "$native" ]] && continue
  if [[ $triplet == *-mingw32 ]]; then
    cpu=${triplet%%-*}
    compilers=(g++-mingw-w64-${cpu//_/-}-win32 binutils-mingw-w64-${cpu//_/-})
    windows+=("${compilers[@]}")
  else
    compilers=(g++-${triplet//_/-})
    all_musl+=("$arch")
    [[ $release != - ]] && released_musl+=("$arch")
  fi
  all+=("${compilers[@]}")
  [[ $release != - ]] && released+=("${compilers[@]}")
done < <(targets triplet arch release)
package=("${released[@]}" git zip "${unit[@]}" dpkg-dev debhelper)
# The Debian architectures of the Linux machines a set builds wol for, but
# this one; each gets its musl-dev. And others it needs packages of.
musl=() foreign=()
# The package tests: mmdebstrap, which makes the throwaway Debian systems
# they install into, and the Debian source package's cross builds for arm64
# and armhf, with pkg-config and the C++ runtime of each, of which
# dpkg-shlibdeps reads the symbols.
debian_source=(build-essential mmdebstrap pkgconf crossbuild-essential-arm64
               crossbuild-essential-armhf pkgconf:arm64 pkgconf:armhf libstdc++6:arm64
               libstdc++6:armhf)
sign=(gnupg gpgv sqv osslsigncode openssl zip unzip)
case "${1:-}" in
  "") ;;
  unit) packages+=("${unit[@]}") ;;
  style) packages+=(clang-format clang-tidy) ;;
  fuzz) packages+=("${fuzz[@]}") ;;
  package) packages+=("${package[@]}") musl=("${released_musl[@]}") ;;
  sign) packages+=("${sign[@]}") ;;
  test)
    packages+=("${unit[@]}" "${fuzz[@]}" "${package[@]}" "${all[@]}" "${sign[@]}"
               iproute2 nftables
               procps strace "${wine[@]}" mandoc man-db lintian tzdata
               unicode-data locales zsh fish bash-completion busybox-static python3-pefile
               "${debian_source[@]}" uidmap zstd piuparts)
    musl=("${all_musl[@]}") foreign=(armhf) ;;
  bench) packages+=(python3 iproute2 time) ;;
  bench-windows) packages+=("${windows[@]}" "${wine[@]}" python3) ;;
  debian) packages+=(debootstrap) ;;
  *) echo "install-deps.sh: unknown set $1" >&2; exit 2 ;;
esac

# When nothing is installed, what is missing is named in $missing, and the
# run fails at the end if anything is.
missing=()
# Runs the command that supplies WHAT, or, when nothing is installed, names
# WHAT as missing.
#   supply WHAT COMMAND...
supply() {
  local what=$1
  shift
  if $install; then "$@"; else missing+=("$what"); fi
}
# The 32-bit wol.exe is tested under 32-bit Wine, a package of Debian's i386
# architecture.
wine32=false
[[ ${1:-} == test || ${1:-} == bench-windows ]] && wine32=true
architectures=("${musl[@]}" "${foreign[@]}")
$wine32 && architectures+=(i386)
for arch in "${architectures[@]}"; do
  grep -qx "$arch" < <(dpkg --print-foreign-architectures) ||
    supply "Debian's architecture $arch (dpkg --add-architecture $arch)" \
      dpkg --add-architecture "$arch"
done
# Another apt or dpkg at work (an install-deps.sh beside this one, or the
# system's own updates) is waited for rather than failed on.
lock=(-o DPkg::Lock::Timeout=900)
# apt-get with one more line of sources, in lists of its own: apt's own
# sources and lists stay as they are. With --alone, that line is its only
# source (a deb-src of the release: nothing else is read).
#   apt_with SOURCE [--alone] APT-GET-ARGUMENTS...
apt_with() {
  local line=$1 apt status=0 options
  shift
  apt=$(mktemp -d)
  chmod 0755 "$apt"
  mkdir -p "$apt/lists/partial" "$apt/parts"
  echo "$line" >"$apt/parts/wol.list"
  options=(-o "Dir::Etc::SourceParts=$apt/parts" -o "Dir::State::Lists=$apt/lists")
  if [[ $1 == --alone ]]; then
    options+=(-o "Dir::Etc::SourceList=/dev/null")
    shift
  else
    cp /etc/apt/sources.list.d/* "$apt/parts/" 2>/dev/null || true
  fi
  apt-get "${options[@]}" update -qq && apt-get "${lock[@]}" "${options[@]}" "$@" || status=$?
  rm -rf "$apt"
  return "$status"
}
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
mirror=$(apt-get indextargets --format '$(RELEASE) $(REPO_URI)' |
  awk -v release="$codename" '$1 == release && !mirror {mirror = $2} END {print mirror}')
# The archive's key, for a line of sources of our own (Debian 13 names it
# .pgp, Debian 12 .gpg).
for keyring in /usr/share/keyrings/debian-archive-keyring.{pgp,gpg}; do
  [[ -f $keyring ]] && mirror="[signed-by=$keyring] $mirror" && break
done
# Installs packages from the backports of this Debian release: only the
# packages named come from them, not what they depend on when the release
# has it.
from_backports() {
  local package named=()
  for package; do named+=("$package/$codename-backports"); done
  DEBIAN_FRONTEND=noninteractive apt_with "deb $mirror $codename-backports main" \
    install -y -qq --no-install-recommends "${named[@]}"
}
installed() {  # PACKAGE [VERSION]
  local state
  state=$(dpkg-query -W -f='${Status} ${Version}' "$1" 2>/dev/null) || return 1
  [[ ${state% *} == *" ok installed" && (-z ${2-} || ${state##* } == "$2") ]]
}
# apt's lists are read again once a run, before the first install.
updated=false
update() { $updated || apt-get update -qq; updated=true; }
apt_install() {
  update
  DEBIAN_FRONTEND=noninteractive apt-get "${lock[@]}" install -y -qq --no-install-recommends "$@"
}
wanted=()
for package in "${packages[@]}"; do installed "$package" || wanted+=("$package"); done
if ((${#wanted[@]})); then
  if $install; then
    apt_install "${wanted[@]}"
  else
    missing+=("${wanted[@]}")
  fi
fi
# musl for each other Linux machine that the set builds for: its musl-dev,
# of the version this machine's has (a package of several machines has one
# version on all). Where the release has no musl-dev for a machine (some of
# MIPS and RISC-V in Debian 12 and 13), it is built here from the
# release's source package of musl, once, kept in /var/cache/wol-tests/musl,
# and installed without its documents: those are shared with this machine's
# package, and Debian's and a build here word their changelogs apart.
install_musl() {
  local arch version debs build
  version=$(dpkg-query -W -f='${Version}' "musl-dev:$(dpkg --print-architecture)")
  for arch in "${musl[@]}"; do
    installed "musl-dev:$arch" "$version" && continue
    if ! $install; then
      missing+=("musl-dev:$arch $version")
      continue
    fi
    update
    if grep -qx "  Candidate: $version" < <(apt-cache policy "musl-dev:$arch"); then
      apt_install "musl-dev:$arch=$version" "musl:$arch=$version"
      continue
    fi
    debs=/var/cache/wol-tests/musl/$version/$arch
    if ! ls "$debs"/musl-dev_*.deb >/dev/null 2>&1; then
      build=$(mktemp -d)
      if ! (cd "$build" &&
        apt_with "deb-src $mirror $codename main" --alone -o APT::Sandbox::User=root \
          source -qq "musl=$version" &&
        cd musl-*/ && DEB_BUILD_OPTIONS="nocheck noddebs parallel=$(nproc)" \
          dpkg-buildpackage -a"$arch" -B -d -uc -us) >"$build.log" 2>&1; then
        tail -n 30 "$build.log" >&2
        echo "install-deps.sh: musl $version for $arch did not build" >&2
        exit 1
      fi
      mkdir -p "$debs"
      mv "$build"/musl_*.deb "$build"/musl-dev_*.deb "$debs/"
      rm -rf "$build" "$build.log"
    fi
    dpkg --path-exclude='/usr/share/doc/*' -i "$debs"/musl_*.deb "$debs"/musl-dev_*.deb >/dev/null
  done
}
install_musl
# Where the kernel runs no 32-bit x86 code (some virtual machines' kernels
# do not), the tests run 32-bit Wine under qemu-user. Debian 12's, 7.2, takes
# a minute to start it, where 10.0, of Debian 13 and of Debian 12's
# backports, takes a third of a second.
if $wine32 && ! /usr/lib/wine/wine --version >/dev/null 2>&1 &&
  dpkg --compare-versions "$(dpkg-query -W -f='${Version}' qemu-user-static)" lt 1:10; then
  supply "qemu-user-static 10 or later, from $codename-backports" from_backports qemu-user-static
fi
if [[ ${1:-} == test ]]; then
  # wol.exe is tested under Wine in English and in Chinese, whose Windows
  # language follows the locale; without the locale Wine garbles non-ASCII
  # arguments.
  for locale in en_US zh_CN; do
    grep -qx "$locale.utf8" < <(locale -a) ||
      supply "the locale $locale.UTF-8" localedef -i "$locale" -f UTF-8 "$locale.UTF-8"
  done
  # The end-to-end suites make tunnels, as any user: /dev/net/tun open to
  # every user, as udev's rule makes it (where no udev runs, it is root's).
  if [[ -c /dev/net/tun && $(stat -c %a /dev/net/tun) != 666 ]]; then
    supply "/dev/net/tun open to every user (chmod 0666 /dev/net/tun)" chmod 0666 /dev/net/tun
  fi
  # A user's sandbox maps the user's subordinate ids, which the Debian
  # systems of the package tests need (Debian gives them to every new user).
  user=$(id -un)
  if [[ $(id -u) -ne 0 ]] &&
    ! { grep -q "^$user:" /etc/subuid && grep -q "^$user:" /etc/subgid; }; then
    missing+=("subordinate ids of $user in /etc/subuid and /etc/subgid, which root gives with"
              "  usermod --add-subuids 100000-165535 --add-subgids 100000-165535 $user")
  fi
fi
if ((${#missing[@]})); then
  echo "install-deps.sh: missing (scripts/install-deps.sh ${1:-}, run as root, installs it):" >&2
  printf '  %s\n' "${missing[@]}" >&2
  exit 1
fi
