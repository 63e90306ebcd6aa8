#!/usr/bin/env bash
# Measures the start-up of wol.exe under Wine against an empty program and a
# program that makes only wol.exe's Winsock calls, built by the same compiler
# with the same flags, all as the release zip has them (stripped), and
# prints the table for the README. Run by hand, as root, on a
# quiet machine: everything runs in a network namespace with its own Wine
# prefix and wineserver.
#   scripts/bench-windows.sh [ROUNDS]    (default 200)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-200}

scripts/install-deps.sh test
build=build/bench-windows
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=MinSizeRel -DWOL_TESTS=OFF -DCMAKE_EXE_LINKER_FLAGS=-s >/dev/null
cmake --build "$build" --target wol empty winsock_calls >/dev/null
python3 bench/compare_windows.py "$PWD/$build/wol.exe" "$PWD/$build/empty.exe" \
  "$PWD/$build/winsock_calls.exe" "$rounds"
