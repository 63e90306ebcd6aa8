#!/bin/sh
# Runs a command in namespaces of its own, so that nothing it makes outlives
# it, even when it fails or is killed: a PID namespace (its processes end
# with it), a mount namespace with a /tmp, a /run and a HOME of its own, on
# memory (the mounts and the files go with it), and a network namespace
# whose one interface is lo (its network namespaces, made in its /run,
# go too; nothing it sends leaves the machine).
#   tests/sandbox.sh [--network] COMMAND...
# --network keeps the machine's network, for what must download packages.
# As root, it is root there. Any other user is root there too, in a user
# namespace of its own, with the user's subordinate ids of /etc/subuid and
# /etc/subgid mapped after its own, as in the Debian roots the package tests
# make. A chroot may hold no user namespace: there, as root, its root must
# be a mount point (as sbuild and schroot make it), so that the mounts made
# here stay in this namespace.
set -eu
network=--net
if [ "${1-}" = --network ]; then
  network=
  shift
fi
user=
if [ "$(id -u)" -ne 0 ]; then
  user="--user --map-root-user"
  if grep -q "^$(id -un):" /etc/subuid 2>/dev/null; then
    user="$user --map-auto"
  fi
fi
# The source tree, and the folder the command starts in, stay in sight where
# they are under the machine's /tmp (a clone made there, say).
tree=$(cd "$(dirname "$0")/.." && pwd -P)
here=$(pwd -P)
# The command's first process is the namespace's first, and init: signals it
# has no handler for do not reach it, so a stop ends the namespace here, by
# killing unshare, whose child then gets SIGKILL (--kill-child).
exec 3<&0
# shellcheck disable=SC2086
unshare $user --mount $network --pid --fork --kill-child --mount-proc -- sh -euc '
  network=$1 tree=$2 here=$3
  shift 3
  mount -t tmpfs -o mode=0755 tmpfs /run
  mkdir /run/machine-tmp
  mount --rbind /tmp /run/machine-tmp
  mount -t tmpfs -o mode=1777 tmpfs /tmp
  for kept in "$tree" "$here"; do
    case $kept in
      /tmp/*) mkdir -p "$kept" && mount --rbind "/run/machine-tmp/${kept#/tmp/}" "$kept" ;;
    esac
  done
  mkdir /tmp/home
  # Root'"'"'s commands are in reach, also for a user whose PATH leaves them out.
  PATH=$PATH:/usr/local/sbin:/usr/sbin:/sbin
  [ -z "$network" ] || ip link set lo up
  cd "$here"
  HOME=/tmp/home exec "$@"' sandbox "$network" "$tree" "$here" "$@" <&3 3<&- &
namespace=$!
exec 3<&-
stop() {
  kill -KILL "$namespace" 2>/dev/null || true
  wait "$namespace" || true
  exit "$1"
}
trap 'stop 129' HUP
trap 'stop 130' INT
trap 'stop 143' TERM
status=0
wait "$namespace" || status=$?
exit "$status"
