# fish completion for wol(1): its options before the first address, the
# interface names for -iface, 9 and 7 for -p, and where an address goes, the
# MAC addresses this machine knows (/etc/ethers and the kernel's neighbours).
# Reads files and lists only: completing never sends anything, and never
# runs or expands what it reads.

# Whether the word being completed may still be an option: options come
# before the first address, and "--" ends them. (A lone "-" is an address;
# fish 4 reads "?" in a pattern as itself.)
function __wol_options_allowed
    set -l words (commandline -opc)
    set -e words[1]
    while set -q words[1]
        switch $words[1]
            case -- --
                return 1
            case -b --b -p --p -n --n -iface --iface
                set -e words[1]
            case -- -
                return 1
            case '-*'
            case '*'
                return 1
        end
        set -e words[1]
    end
    return 0
end

# The known MAC addresses in wol's form, each with what names it: the host
# in /etc/ethers, the neighbour's IP address.
# wol.bash and _wol carry the same awk program: each file stands alone where its shell loads it.
function __wol_known_macs
    begin
        test -r /etc/ethers; and awk '$1 !~ /^#/ && NF >= 2 {print $1, $2}' /etc/ethers
        # A system without iproute2 has no ip, and no neighbours to offer.
        command -q ip; and ip neigh show 2>/dev/null |
            awk '{for (i = 1; i < NF; i++) if ($i == "lladdr") print $(i + 1), $1}'
    end | awk '{
        n = split(tolower($1), b, ":")
        if (n != 6) next
        mac = ""
        for (i = 1; i <= 6; i++) {
            if (b[i] !~ /^[0-9a-f][0-9a-f]?$/) next
            mac = mac (i > 1 ? ":" : "") (length(b[i]) == 1 ? "0" : "") b[i]
        }
        if (mac != "00:00:00:00:00:00" && !seen[mac]++) print mac "\t" $2
    }'
end

function __wol_interfaces
    test -d /sys/class/net; and string replace -r '.*/' '' /sys/class/net/*
end

complete -c wol -f
complete -c wol -n __wol_options_allowed -o b -l b -x -d '广播地址，支持 IP 或 CIDR 网段(如 192.168.1.0/24)'
complete -c wol -n __wol_options_allowed -o iface -l iface -x -a '(__wol_interfaces)' -d '指定出站网卡名称(多网卡时使用)'
complete -c wol -n __wol_options_allowed -o n -l n -x -d '对每个 MAC 发送的魔术包数量'
complete -c wol -n __wol_options_allowed -o p -l p -x -a '9\tdiscard 7\techo' -d '目标 UDP 端口(通常为 9 或 7)'
complete -c wol -n __wol_options_allowed -o h -l h -d '显示用法'
complete -c wol -a '(__wol_known_macs)'
