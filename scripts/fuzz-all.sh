#!/usr/bin/env bash
# Runs every fuzz target for a while, as many at once as there are cores,
# then prints each one's executions and outcome. Run by hand:
#   scripts/fuzz-all.sh [SECONDS]    (default 600 for each target)
# Failing inputs are kept in build/fuzz/artifacts.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
scripts/install-deps.sh test
cmake --preset fuzz >/dev/null && cmake --build --preset fuzz >/dev/null || exit 1
logs=build/fuzz/logs
mkdir -p "$logs" build/fuzz/artifacts
targets=(int ip mac options quote)

for target in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= $(nproc))); do wait -n; done
  FUZZ_ARTIFACTS=build/fuzz/artifacts scripts/fuzz.sh "build/fuzz/fuzz/${target}_fuzzer" \
    "fuzz/corpus/$target" "$seconds" >"$logs/$target.log" 2>&1 &
done
wait

printf '| target | seconds | executions | outcome |\n|---|---|---|---|\n'
for target in "${targets[@]}"; do
  log=$logs/$target.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  if grep -q "^Done [0-9]* runs" "$log"; then outcome="no failure"; else outcome="FAILED, see $log"; fi
  printf '| %s | %s | %s | %s |\n' "$target" "$seconds" "${runs:-?}" "$outcome"
done
