# Reads cmake/targets.txt, the table of every machine wol is built for; to
# be sourced.
#   targets COLUMN...   those columns of every row, in the table's order, a
#                       row a line, separated by spaces ("-" for none)
targets() {
  awk -v wanted="$*" '
    /^# name / { for (i = 2; i <= NF; i++) column[$i] = i - 1; n = split(wanted, w, " "); next }
    /^#/ || !NF { next }
    { line = ""; for (i = 1; i <= n; i++) line = line (i > 1 ? " " : "") $column[w[i]]; print line }
  ' "$(dirname "${BASH_SOURCE[0]}")/../cmake/targets.txt"
}
