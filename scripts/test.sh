#!/usr/bin/env bash
# Builds wol for Linux and, cross-compiled, for Windows, and runs every test:
# the Windows build under Wine. The end-to-end suites make their own network
# namespaces, so this runs as root; it fails, never skips.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $(id -u) -ne 0 ]]; then
  echo "test.sh: the tests create network namespaces and need root" >&2
  exit 1
fi
scripts/install-deps.sh test
cmake --workflow --preset test
cmake --workflow --preset windows
