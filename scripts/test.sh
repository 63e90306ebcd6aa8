#!/usr/bin/env bash
# Builds wol and runs every test, as root or as any user: the unit tests,
# every preset's workflow (each program as released, built once and tested
# there, under Wine or qemu-user where it is another machine's), the
# sanitizers, the fuzzers briefly, and the release files. Stops at the first
# step that fails, and ends with a table of each step's time.
# As root it first installs what the tests need; run by another user, it
# checks that scripts/install-deps.sh test was run, as root, once.
# The tests change nothing of the machine: whatever makes namespaces,
# mounts, processes or systems does it in a sandbox of its own
# (tests/sandbox.sh), and writes only into the build folder and /tmp.
source "$(dirname "$0")/strict.sh"
cd "$(dirname "$0")/.."

# Independent tests run side by side, one for each core.
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

# The CPU seconds that the finished children of this shell have used, in
# $cpu ("times" in a subshell would count that subshell's).
cpu_used() {
  times >"$times"
  cpu=$(awk 'NR == 2 {
    for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); total += t[1] * 60 + t[2] }
    printf "%d", total }' "$times")
}
times=$(mktemp)
unit=$(mktemp -d)
trap 'rm -rf "$unit" "$times"' EXIT
steps=() seconds=() cpus=()
table() {
  local i
  printf '\n| step | seconds | CPU seconds |\n|---|---|---|\n'
  for i in "${!steps[@]}"; do
    printf '| %s | %s | %s |\n' "${steps[$i]}" "${seconds[$i]}" "${cpus[$i]}"
  done
  cpu_used
  printf '| all | %s | %s |\n' "$SECONDS" "$cpu"
}
# Runs a step and keeps its time and the CPU time it used; a step that fails
# ends the run, after the table. Each step is a process group of its own,
# which a stop of this script (HUP, INT, TERM) stops too.
step() {
  local name=$1 start=$SECONDS start_cpu status=0
  cpu_used
  start_cpu=$cpu
  shift
  set -m
  "$@" &
  running=$!
  set +m
  wait "$running" || status=$?
  running=
  cpu_used
  steps+=("$name") seconds+=($((SECONDS - start))) cpus+=($((cpu - start_cpu)))
  if ((status)); then
    steps[-1]+=" (failed, status $status)"
    table
    exit "$status"
  fi
}
running=
stop() {
  if [[ -n $running ]]; then
    kill -TERM -- "-$running" 2>/dev/null || true
    wait "$running" || true
  fi
  exit "$1"
}
trap 'stop 129' HUP
trap 'stop 130' INT
trap 'stop 143' TERM

step "install-deps.sh test" scripts/install-deps.sh test

# The unit tests need no root: as root, they run as nobody, in a copy nobody
# owns. (git trusts this checkout even when a user owns it and root runs this.)
git -c safe.directory="$PWD" ls-files -z | xargs -0 cp --parents -t "$unit"
if [[ $(id -u) -eq 0 ]]; then
  chown -R nobody "$unit"
  step "unit, as nobody" bash -c 'cd "$1" && runuser -u nobody -- cmake --workflow --preset unit' \
    bash "$unit"
else
  step "unit" bash -c 'cd "$1" && cmake --workflow --preset unit' bash "$unit"
fi

source scripts/targets.sh
for preset in $(targets name) sanitize fuzz package; do
  step "$preset" cmake --workflow --preset "$preset"
done
step "package tests" ctest --preset package
table
