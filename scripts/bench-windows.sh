#!/usr/bin/env bash
# Measures the start-up of wol.exe under Wine against an empty program and a
# program that makes only wol.exe's Winsock calls, built by the same compiler
# with the same flags, all as the release zip has them (stripped), and
# prints the table for the README. Run by hand, as root, on a
# quiet machine: everything runs in a network namespace with its own Wine
# prefix and wineserver.
#   scripts/bench-windows.sh [ROUNDS]    (default 300)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-300}

scripts/install-deps.sh test
cmake --preset windows-release >/dev/null
cmake --build --preset windows-release --target wol empty winsock_calls >/dev/null
build=$PWD/build/windows-release
python3 bench/compare_windows.py "$build/wol.exe" "$build/empty.exe" "$build/winsock_calls.exe" \
  "$rounds"
