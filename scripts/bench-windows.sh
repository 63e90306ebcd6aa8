#!/usr/bin/env bash
# Measures the start-up of wol.exe under Wine against an empty program and a
# program that makes only wol.exe's Winsock calls, built by the same compiler
# with the same flags, all as the release zip has them (stripped), and
# prints the table for the README. Run by hand, as root, on a
# quiet machine: everything runs in a network namespace with its own Wine
# prefix and wineserver. With --32, the three are the 32-bit programs, run
# under 32-bit Wine.
#   scripts/bench-windows.sh [--32] [ROUNDS]    (default 300)
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
preset=win64-release
if [[ ${1-} == --32 ]]; then
  preset=win32-release
  shift
fi
rounds=${1:-300}

scripts/install-deps.sh bench-windows
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target wol empty winsock_calls >/dev/null
build=$PWD/build/$preset
python3 bench/compare_windows.py "$build/wol.exe" "$build/empty.exe" "$build/winsock_calls.exe" \
  "$rounds"
