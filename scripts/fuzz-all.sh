#!/usr/bin/env bash
# Runs fuzz targets for a while, as many at once as there are cores, then
# prints each one's executions and outcome; exits with 1 if any failed. Run
# by hand:
#   scripts/fuzz-all.sh [SECONDS [TARGET...]]    (default 600 for each target)
# The targets are fuzz/TARGET_fuzzer.cpp, all of them by default. It builds
# the fuzz preset first, unless FUZZ_BUILD names a build of it to use as it is.
# Failing inputs are kept in the build's artifacts folder.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
seconds=${1:-600}
shift $(($# > 0))
targets=("$@")
if ((!${#targets[@]})); then
  for target in fuzz/*_fuzzer.cpp; do
    target=${target#fuzz/}
    targets+=("${target%_fuzzer.cpp}")
  done
fi
build=${FUZZ_BUILD:-build/fuzz}
if [[ -z ${FUZZ_BUILD-} ]]; then
  scripts/install-deps.sh fuzz || exit 1
  cmake --preset fuzz >/dev/null && cmake --build --preset fuzz >/dev/null || exit 1
fi
logs=$build/logs
mkdir -p "$logs" "$build/artifacts"

for target in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= $(nproc))); do wait -n; done
  FUZZ_ARTIFACTS=$build/artifacts scripts/fuzz.sh "$build/fuzz/${target}_fuzzer" \
    "fuzz/corpus/$target" "$seconds" >"$logs/$target.log" 2>&1 &
done
wait

failed=0
printf '| target | seconds | executions | outcome |\n|---|---|---|---|\n'
for target in "${targets[@]}"; do
  log=$logs/$target.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  if grep -q "^Done [0-9]* runs" "$log"; then
    outcome="no failure"
  else
    outcome="FAILED, see $log" failed=1
  fi
  printf '| %s | %s | %s | %s |\n' "$target" "$seconds" "${runs:-?}" "$outcome"
done
exit $failed
