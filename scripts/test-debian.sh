#!/usr/bin/env bash
# Runs the README's two commands as a new user runs them, on a clone of the
# last commit, in a fresh Debian that debootstrap makes (its standard
# packages included), so that a package the project forgets fails here.
# As root. With a COMMAND, runs that shell command in the clone instead.
#   scripts/test-debian.sh [RELEASE [COMMAND]]    (default: trixie, Debian 13)
source "$(dirname "$0")/strict.sh"
cd "$(dirname "$0")/.."
release=${1:-trixie}
command=${2-}

if [[ $(id -u) -ne 0 ]]; then
  echo "test-debian.sh: debootstrap and the tests need root" >&2
  exit 1
fi
scripts/install-deps.sh debian

cache=/var/cache/wol-tests/debian
base=$cache/$release.tar
archives=$cache/$release-archives
mkdir -p "$cache" "$archives/partial"

# Runs a command as root of the system in ROOT, entered by chroot as sbuild
# and schroot enter theirs: in a mount namespace of its own, in which ROOT
# is a mount point, with /proc, /sys, /dev, its own /run and apt's
# downloads kept here. The mounts end with the command.
#   in_system ROOT COMMAND...
in_system() {
  cp /etc/resolv.conf "$1/etc/resolv.conf"
  unshare --mount --propagation private -- bash -euo pipefail -c '
    root=$1 archives=$2
    shift 2
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount -t sysfs sysfs "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/run"
    mount --bind "$archives" "$root/var/cache/apt/archives"
    exec chroot "$root" env -i HOME=/root TERM=dumb \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"' \
    in_system "$1" "$archives" "${@:2}"
}

# The system is thrown away after the run: dpkg need not sync every file it
# installs there (the same files are installed, but written faster). The
# kept system has no such setting.
unsafe_io=etc/dpkg/dpkg.cfg.d/wol-throwaway
unsafe_io() { echo force-unsafe-io >"$1/$unsafe_io"; }

# debootstrap's system, from its default mirror, with every package of
# priority standard, as Debian's installer adds them; services do not start.
# It is kept in /var/cache/wol-tests/debian for a week, and the packages apt
# downloads beside it: each run unpacks a fresh copy, in which the README's
# commands install everything else again. Nothing of this machine's is used
# but its kernel and its network.
if [[ ! -f $base || -n $(find "$base" -mtime +6) ]]; then
  work=$(mktemp -d /var/tmp/wol-debootstrap-XXXXXX)
  trap 'rm -rf --one-file-system "$work"' EXIT
  chmod 0755 "$work"
  if ! debootstrap --cache-dir="$archives" "$release" "$work" >/dev/null; then
    tail -n 20 "$work/debootstrap/debootstrap.log" >&2
    exit 1
  fi
  printf '#!/bin/sh\nexit 101\n' >"$work/usr/sbin/policy-rc.d"
  chmod 0755 "$work/usr/sbin/policy-rc.d"
  unsafe_io "$work"
  in_system "$work" bash -euo pipefail -c '
    apt-get update -qq
    standard=$(awk "/^Package:/ {name = \$2} /^Priority: standard/ {print name}" \
      /var/lib/apt/lists/*_main_binary-$(dpkg --print-architecture)_Packages | sort -u)
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $standard >/dev/null'
  rm "$work/$unsafe_io"
  tar -C "$work" -cf "$base.new" . && mv "$base.new" "$base"
  rm -rf --one-file-system "$work"
  trap - EXIT
fi

root=$(mktemp -d /var/tmp/wol-debian-XXXXXX)
trap 'rm -rf --one-file-system "$root"' EXIT
tar -C "$root" -xpf "$base"
chmod 0755 "$root"  # its / is open to every user, as a system's is
unsafe_io "$root"
# The source may belong to another user than root: trust it, as a work tree
# and as the repository that the upload-pack it starts serves (which drops
# -c settings).
trust="-c safe.directory=$PWD -c safe.directory=$PWD/.git"
# shellcheck disable=SC2086
git $trust clone --quiet --upload-pack "git $trust upload-pack" "$PWD" "$root/root/wol"
echo "test-debian.sh: Debian $(cat "$root/etc/debian_version"), commit $(git -C "$root/root/wol" rev-parse --short HEAD)"
# The README's first block of commands, as written.
if [[ -z $command ]]; then
  awk '/^```sh$/ {inside = 1; next} inside && /^```$/ {exit} inside' README.md >"$root/root/run.sh"
else
  echo "$command" >"$root/root/run.sh"
fi
in_system "$root" bash -l -c 'cd /root/wol && bash -ex /root/run.sh'
