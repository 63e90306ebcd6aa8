#!/usr/bin/env bash
# Measures wol against bench/minimal_wol.c, a C program that makes the same
# system calls with no parsing and no output, linked as wol is (static,
# against musl) and the usual way (cc -O2, dynamic), and prints the tables
# for the README: sizes, times and peak memory. Each NAME=WOL is another
# build of wol to measure beside them, such as an earlier release. Run by
# hand, as root, on a quiet machine: every datagram goes to 127.0.0.1:9
# inside a network namespace made for the run, where a socket that never
# reads takes them (so no ICMP replies are made and timed).
#   scripts/bench.sh [ROUNDS] [NAME=WOL...]    (default 300 rounds for the short cases)
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
runs=${1:-300}
others=("${@:2}")

scripts/install-deps.sh bench
cmake --workflow --preset release >/dev/null
cmake --build --preset release --target minimal_wol >/dev/null
out=$(mktemp -d)
ns=wol-bench-$$
sink=
trap '[[ -n $sink ]] && kill "$sink"; ip netns del "$ns" 2>/dev/null; rm -rf "$out"' EXIT
strip --remove-section=.comment --remove-section=.note --remove-section=.GCC.command.line \
  -o "$out/minimal" build/release/minimal_wol
cc -O2 -o "$out/minimal-dynamic" bench/minimal_wol.c

ip netns add "$ns"
ip netns exec "$ns" ip link set lo up
ip netns exec "$ns" python3 -c 'import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 9))
time.sleep(3600)' >/dev/null 2>&1 &
sink=$!
sleep 0.5
ip netns exec "$ns" python3 bench/compare.py "$runs" "$PWD/build/release/stripped/wol" \
  "$out/minimal" "$out/minimal-dynamic" "${others[@]}"
