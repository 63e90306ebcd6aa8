#!/usr/bin/env bash
# Builds wol and runs every test: the unit tests as a user who is not root;
# the Linux build; the 64-bit and 32-bit Windows builds under Wine; the
# arm64, 32-bit ARM, MIPS (both byte orders), riscv64 and (big-endian) s390x
# builds under qemu-user, the ARM and MIPS ones on the weakest CPU of their
# family;
# everything again with AddressSanitizer and UndefinedBehaviorSanitizer;
# each fuzz target briefly over its seed corpus; and the release files,
# which are checked, installed, removed and made again from two clones. The
# end-to-end suites make their own network namespaces, so this runs as
# root; it fails, never skips.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $(id -u) -ne 0 ]]; then
  echo "test.sh: the tests create network namespaces and need root" >&2
  exit 1
fi
scripts/install-deps.sh test

# The unit tests need no root: run them as nobody, in a copy nobody owns.
# (git trusts this checkout even when a user owns it and root runs this.)
unit=$(mktemp -d)
trap 'rm -rf "$unit"' EXIT
git -c safe.directory="$PWD" ls-files -z | xargs -0 cp --parents -t "$unit"
chown -R nobody "$unit"
(cd "$unit" && runuser -u nobody -- cmake --workflow --preset unit)

cmake --workflow --preset test
cmake --workflow --preset windows
cmake --workflow --preset windows32
cmake --workflow --preset arm64
cmake --workflow --preset arm
cmake --workflow --preset mips
cmake --workflow --preset mipsel
cmake --workflow --preset riscv64
cmake --workflow --preset s390x
cmake --workflow --preset sanitize
cmake --workflow --preset fuzz
cmake --workflow --preset package
ctest --preset package
