#!/usr/bin/env bash
# Installs, as root on Debian, what building wol needs; with "package", what
# making the release files needs too (the Windows cross-compiler, zip); with
# "test", what every test needs (Wine, clang for the fuzz targets, mandoc and
# lintian); with "bench", what scripts/bench.sh needs. Does nothing when
# everything is there already.
set -euo pipefail

packages=(g++ cmake ninja-build)
# The release files: the Windows cross-compiler, git for the time stamps, zip.
package=(g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 git zip python3)
case "${1:-}" in
  package)
    packages+=("${package[@]}") ;;
  test)
    packages+=("${package[@]}" libgtest-dev googletest iproute2 nftables procps wine wine64
               clang libclang-rt-14-dev mandoc man-db lintian tzdata unicode-data) ;;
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
