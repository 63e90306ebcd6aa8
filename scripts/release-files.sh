#!/usr/bin/env bash
# Makes the release files in dist/ from this source tree, as a rebuild to
# compare with a release does: each released program built by its preset
# (cmake/targets.txt), without its tests, then packed by the package
# preset. scripts/test.sh packs the programs it built and tested instead.
#   scripts/release-files.sh
source "$(dirname "$0")/strict.sh"
cd "$(dirname "$0")/.."
source scripts/targets.sh
while read -r name release; do
  [[ $release == - ]] && continue
  cmake --preset "$name" >/dev/null
  cmake --build --preset "$name" --target wol
done < <(targets name release)
cmake --workflow --preset package
