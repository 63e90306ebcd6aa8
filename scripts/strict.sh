# Sourced first by the scripts that run for long: they stop at the first
# command that fails, and a stop (HUP, INT, TERM) ends them as their end
# does, through their EXIT traps, which clean up what they made.
set -euo pipefail
shopt -s inherit_errexit
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
