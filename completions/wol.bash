# bash completion for wol(1): its options before the first address, the
# interface names for -iface, 9 and 7 for -p, and where an address goes, the
# MAC addresses this machine knows (/etc/ethers and the kernel's neighbours).
# Reads files and lists only: completing never sends anything, and never
# runs or expands what it reads.

# The known MAC addresses, in wol's form (two lower-case digits a byte), each
# with what names it: the host in /etc/ethers, the neighbour's IP address.
# _wol and wol.fish carry the same awk program: each file stands alone where its shell loads it.
_wol_known_macs() {
  {
    [[ -r /etc/ethers ]] && awk '$1 !~ /^#/ && NF >= 2 {print $1, $2}' /etc/ethers
    # A system without iproute2 has no ip, and no neighbours to offer.
    type -P ip >/dev/null && ip neigh show 2>/dev/null |
      awk '{for (i = 1; i < NF; i++) if ($i == "lladdr") print $(i + 1), $1}'
  } | awk '{
    n = split(tolower($1), b, ":")
    if (n != 6) next
    mac = ""
    for (i = 1; i <= 6; i++) {
      if (b[i] !~ /^[0-9a-f][0-9a-f]?$/) next
      mac = mac (i > 1 ? ":" : "") (length(b[i]) == 1 ? "0" : "") b[i]
    }
    if (mac != "00:00:00:00:00:00" && !seen[mac]++) print mac "\t" $2
  }'
}

_wol() {
  # bash splits words at ":", which MAC addresses are full of: read the
  # words from the line itself (no argument of wol holds white space), or,
  # when the caller gives the words alone, glue back what bash split off.
  local line i
  if [[ -n ${COMP_LINE-} ]]; then
    line=${COMP_LINE:0:COMP_POINT}
  else
    for ((i = 0; i <= COMP_CWORD; i++)); do
      [[ $i -gt 0 && ${COMP_WORDS[i]} != [:=] && ${COMP_WORDS[i - 1]} != [:=] ]] && line+=" "
      line+=${COMP_WORDS[i]}
    done
  fi
  local -a words
  read -ra words <<<"$line"
  [[ $line == *[[:space:]] ]] && words+=("")
  local cur=${words[-1]-} prev=${words[-2]-} options=1
  # Options come before the first address; "--" ends them too.
  for ((i = 1; i < ${#words[@]} - 1; i++)); do
    case ${words[i]} in
      --) options=0 ;;
      -b | --b | -p | --p | -n | --n | -iface | --iface) ((i++)) ;;
      -?*) ;;
      *) options=0 ;;
    esac
    ((options)) || break
  done
  local -a candidates=()
  if ((options)) && [[ $cur == -*=* ]]; then
    # -p=7: the value, after the "=" at which bash splits the word.
    prev=${cur%%=*} cur=${cur#*=}
    [[ $COMP_WORDBREAKS == *=* ]] || local prefix=$prev=
  fi
  if ((options)) && [[ $prev == @(-p|--p) ]]; then
    candidates=(9 7)
  elif ((options)) && [[ $prev == @(-iface|--iface) ]]; then
    # An interface's name may hold any character but "/", ":" and white
    # space; what a glob gives is not split or expanded again.
    local names=(/sys/class/net/*)
    [[ -e ${names[0]} ]] && candidates=("${names[@]##*/}")
  elif ((options)) && [[ $prev == @(-b|--b|-n|--n) ]]; then
    return 0
  elif ((options)) && [[ $cur == -* ]]; then
    # Every option also takes two dashes.
    candidates=(-b -iface -n -p -h --b --iface --n --p --h)
  else
    mapfile -t candidates < <(_wol_known_macs | cut -f1)
  fi
  # Each candidate as the line must hold it, quoted, and only those that
  # begin with the word as typed: compgen -W would expand $(...) and globs
  # in them.
  local candidate quoted
  COMPREPLY=()
  for candidate in "${candidates[@]}"; do
    printf -v quoted %q "$candidate"
    [[ $quoted == "$cur"* ]] && COMPREPLY+=("${prefix-}$quoted")
  done
  # bash replaces only what follows the last ":" of the word.
  if [[ $cur == *:* && $COMP_WORDBREAKS == *:* ]]; then
    local colon=${cur%"${cur##*:}"}
    COMPREPLY=("${COMPREPLY[@]#"$colon"}")
  fi
}
complete -F _wol wol
