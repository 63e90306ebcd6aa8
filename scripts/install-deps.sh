#!/usr/bin/env bash
# Installs, as root on Debian, what building wol needs; with "test", what the
# tests need too (the Windows cross-compiler and Wine, clang for the fuzz
# targets); with "bench", what scripts/bench.sh needs. Does nothing when
# everything is there already.
set -euo pipefail

packages=(g++ cmake ninja-build)
case "${1:-}" in
  test)
    packages+=(libgtest-dev googletest python3 iproute2 nftables procps
               g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine wine64
               clang libclang-rt-14-dev mandoc) ;;
  bench)
    packages+=(python3 iproute2 hyperfine time) ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
