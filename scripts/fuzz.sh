#!/usr/bin/env bash
# Runs one libFuzzer target over its seed corpus, if it has one, for a number
# of seconds.
#   scripts/fuzz.sh FUZZER CORPUS SECONDS
# New inputs go to a scratch folder, so the checked-in corpus stays as it is;
# a failing input is kept in $FUZZ_ARTIFACTS (default: the current folder,
# which ctest makes the build's fuzz folder).
set -euo pipefail
shopt -s inherit_errexit
fuzzer=$1 corpus=$2 seconds=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
artifacts=${FUZZ_ARTIFACTS:-$PWD}
mkdir -p "$artifacts"
corpora=("$scratch")
[[ -d $corpus ]] && corpora+=("$corpus")
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "${corpora[@]}"
