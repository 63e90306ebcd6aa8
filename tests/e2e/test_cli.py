"""The command line end to end: options, messages, reports, exit status and
the datagrams that arrive, on the loopback of a namespace made for the suite."""
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

from harness import (ADDRESS_IN_USE, EMULATOR, PROGRAM, SENDTO, UNREACHABLE, WINDOWS, WOL, Netns,
                     magic_packet, receive, require_wol, wol_command)

require_wol()

USAGE = f"""局域网唤醒工具 (Wake-on-LAN)

用法:
  {PROGRAM} [选项] <MAC地址> [更多MAC地址...]

示例:
  {PROGRAM} AA:BB:CC:DD:EE:FF
  {PROGRAM} -b 192.168.1.255 AA:BB:CC:DD:EE:FF
  {PROGRAM} -b 192.168.1.0/24 -p 7 -n 3 AA:BB:CC:DD:EE:FF
  {PROGRAM} -iface eth0 AA:BB:CC:DD:EE:FF

选项:
  -b string
    \t广播地址，支持 IP 或 CIDR 网段(如 192.168.1.0/24) (default "255.255.255.255")
  -iface string
    \t指定出站网卡名称(多网卡时使用)
  -n int
    \t对每个 MAC 发送的魔术包数量 (default 1)
  -p int
    \t目标 UDP 端口(通常为 9 或 7) (default 9)
"""

def shown(mac):
    """A MAC address in its display form."""
    return ":".join(mac[i:i + 2] for i in range(0, 12, 2))


MAC = "01:23:45:67:89:ab"
PACKET = magic_packet("0123456789ab")

ns = None


def setUpModule():
    global ns
    ns = Netns("cli")


def tearDownModule():
    ns.delete()


class Case(unittest.TestCase):
    def setUp(self):
        self.sock = ns.receiver()
        self.port = str(self.sock.getsockname()[1])

    def tearDown(self):
        self.sock.close()

    def send(self, *args, **kwargs):
        """Runs wol against the test's receiver on 127.0.0.1."""
        return ns.wol("-b", "127.0.0.1", "-p", self.port, *args, **kwargs)

    def report(self, mac, count, port=None):
        return f"已向 {mac} 发送 {count} 个魔术包 -> 127.0.0.1:{port or self.port}\n"

    def assertRun(self, run, status, out="", err=""):
        self.assertEqual((run.status, run.out, run.err), (status, out, err))

    def assertReceived(self, packets):
        got = receive(self.sock, len(packets))
        self.assertEqual([d.payload for d in got], packets)
        return got


class UsageAndOptionErrors(Case):
    def test_no_address_shows_usage_with_status_2(self):
        for args in [(), ("-p", "0"), ("-b", "nonsense", "-n", "0"), ("--",)]:
            with self.subTest(args=args):
                self.assertRun(ns.wol(*args), 2, err=USAGE)

    def test_help_request_shows_usage_with_status_0(self):
        # Aimed at the receiver: a run that went on would send it a packet.
        for flag in ["-h", "-help", "--help", "--h=yes"]:
            with self.subTest(flag=flag):
                self.assertRun(self.send(flag, MAC), 0, err=USAGE)
        self.assertReceived([])

    def test_option_errors_show_the_message_then_usage_with_status_2(self):
        cases = [
            (["-x", MAC], "flag provided but not defined: -x"),
            (["--iface"], "flag needs an argument: -iface"),
            (["---n", "3", MAC], "bad flag syntax: ---n"),
            (["-p", "abc", MAC], 'invalid value "abc" for flag -p: parse error'),
            (["-p", "09", MAC], 'invalid value "09" for flag -p: parse error'),
            (["-n", "9223372036854775808", MAC],
             'invalid value "9223372036854775808" for flag -n: value out of range'),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertRun(self.send(*args), 2, err=message + "\n" + USAGE)
        self.assertReceived([])

    def test_program_name_in_usage_is_the_base_name_of_its_path(self):
        self.assertRun(ns.wol("-h"), 0, err=USAGE)
        with tempfile.TemporaryDirectory() as folder:
            renamed = os.path.join(folder, "唤醒" + os.path.splitext(WOL)[1])
            shutil.copy(WOL, renamed)
            run = ns.run(renamed, "-h")
        self.assertRun(run, 0, err=USAGE.replace(f"  {PROGRAM} ", f"  {os.path.basename(renamed)} "))


class Checks(Case):
    def test_bad_broadcast_is_reported_before_a_bad_port(self):
        cases = [
            ("192.168.001.255", "解析广播地址失败: 无效的地址: 192.168.001.255"),
            ("", "解析广播地址失败: 无效的地址: "),
            ("::1", "解析广播地址失败: 仅支持 IPv4 广播地址: ::1"),
            ("fe80::/64", "解析广播地址失败: 不支持 IPv6 网段: fe80::/64"),
            ("192.168.1.0/33", "解析广播地址失败: invalid CIDR address: 192.168.1.0/33"),
            ("127.0.0.0/a", "解析广播地址失败: invalid CIDR address: 127.0.0.0/a"),
        ]
        for value, message in cases:
            with self.subTest(value=value):
                self.assertRun(ns.wol("-b", value, "-p", "0", MAC), 1, err=message + "\n")

    def test_an_address_near_a_valid_one_sends_nothing(self):
        # Two ellipses, or a field separated by something else than a dot.
        for value in ["::0::ffff:127.0.0.1", "::1::2", "127.0.0x1", "127.0 0.1",
                      "::ffff:127.0.0-1", "127.0.0.1."]:
            with self.subTest(value=value):
                run = self.send("-b", value, MAC)
                self.assertRun(run, 1, err=f"解析广播地址失败: 无效的地址: {value}\n")
        self.assertReceived([])

    def test_port_outside_1_to_65535_is_fatal(self):
        for port in ["0", "-1", "65536", "-9223372036854775808"]:
            with self.subTest(port=port):
                run = ns.wol("-b", "127.0.0.1", "-n", "0", "-p", port, MAC)
                self.assertRun(run, 1, err=f"端口号无效: {int(port)}\n")

    def test_count_below_1_is_fatal_and_nothing_is_sent(self):
        for count in ["0", "-5"]:
            with self.subTest(count=count):
                self.assertRun(self.send("-n", count, MAC), 1, err="发送次数必须大于 0\n")
        self.assertReceived([])

    def test_unknown_interface_is_fatal(self):
        run = self.send("-iface", "nosuch0", MAC)
        message = '创建 UDP 连接失败: 找不到网卡 "nosuch0": route ip+net: no such network interface\n'
        self.assertRun(run, 1, err=message)
        self.assertReceived([])

    def test_socket_that_cannot_be_bound_is_fatal(self):
        # With one ephemeral port, taken, binding to port 0 fails.
        own = Netns("bind")
        try:
            own.sysctl("net.ipv4.ip_local_port_range", "40000 40000")
            with own.receiver(address="0.0.0.0", port=40000):
                for args, local in [((), ":0"), (("-iface", "lo"), "127.0.0.1:0")]:
                    with self.subTest(args=args):
                        run = own.wol("-b", "127.0.0.1", *args, MAC)
                        message = f"创建 UDP 连接失败: listen udp4 {local}: bind: {ADDRESS_IN_USE}\n"
                        self.assertRun(run, 1, err=message)
        finally:
            own.delete()


class Sending(Case):
    def test_every_form_of_an_address_sends_the_same_packet(self):
        forms = ["01:23:45:67:89:ab", "01-23-45-67-89-AB", "0123.4567.89ab", "0123456789AB"]
        run = self.send(*forms)
        self.assertRun(run, 0, out=self.report(MAC, 1) * 4)
        for datagram in self.assertReceived([PACKET] * 4):
            self.assertEqual(datagram.source[0], "127.0.0.1")

    def test_a_terminal_shows_the_chinese_text(self):
        # A Windows console takes UTF-16: bytes written as they are would show
        # in its code page.
        status, shown = ns.wol_on_terminal("-b", "127.0.0.1", "-p", self.port, MAC, "网卡")
        self.assertEqual((status, shown), (1, self.report(MAC, 1)
                         + '无效的 MAC 地址 "网卡": address 网卡: invalid MAC address\n'))
        self.assertReceived([PACKET])

    def test_a_terminal_shows_a_long_message_whole(self):
        # A Windows console takes it in pieces, and every piece must show. The
        # terminal breaks its lines at its width.
        for arg in ["ab" * 10000, "以太网ab" * 4000]:  # 20,000 characters
            with self.subTest(arg=arg[:5]):
                status, shown = ns.wol_on_terminal("-b", "127.0.0.1", "-p", self.port, arg)
                message = f'无效的 MAC 地址 "{arg}": address {arg}: invalid MAC address'
                self.assertEqual((status, shown.replace("\n", ""), shown[-1:]),
                                 (1, message, "\n"))

    def test_arguments_arrive_as_typed_beside_files_they_would_match(self):
        # Windows' C runtime can expand wildcards against the working folder.
        with tempfile.TemporaryDirectory() as folder:
            for name in ["9", "AB", "aabbccddeeff"]:
                open(os.path.join(folder, name), "w").close()
            run = ns.wol("-b", "127.0.0.1", "-p", "?", MAC, cwd=folder)
            self.assertRun(run, 2, err='invalid value "?" for flag -p: parse error\n' + USAGE)
            run = self.send(MAC, "*", "A?", "?", merged=True, cwd=folder)
        self.assertRun(run, 1, out=self.report(MAC, 1) + "".join(
            f'无效的 MAC 地址 "{arg}": address {arg}: invalid MAC address\n'
            for arg in ["*", "A?", "?"]))
        self.assertReceived([PACKET])

    def test_last_count_wins_and_each_address_gets_it(self):
        run = self.send("-n", "2", "-n", "3", MAC, "AA:BB:CC:DD:EE:FF")
        out = self.report(MAC, 3) + self.report("aa:bb:cc:dd:ee:ff", 3)
        self.assertRun(run, 0, out=out)
        self.assertReceived([PACKET] * 3 + [magic_packet("aabbccddeeff")] * 3)

    def test_options_after_the_first_address_are_addresses(self):
        run = self.send(MAC, "-n", "3", merged=True)
        self.assertRun(run, 1, out=self.report(MAC, 1)
                       + '无效的 MAC 地址 "-n": address -n: invalid MAC address\n'
                       + '无效的 MAC 地址 "3": address 3: invalid MAC address\n')
        self.assertReceived([PACKET])

    def test_invalid_addresses_are_reported_in_order_and_the_rest_are_sent(self):
        args = [" \t01:23:45:67:89:AB\u3000", " 01:23:45 ", "01:23:45:67:89:ab:cd:ef", "\u00a0",
                "以太网 01:23"]
        run = self.send(*args, merged=True)
        self.assertRun(run, 1, out=(
            self.report(MAC, 1)
            + '无效的 MAC 地址 " 01:23:45 ": address 01:23:45: invalid MAC address\n'
            + '无效的 MAC 地址 "01:23:45:67:89:ab:cd:ef": '
              'address 01:23:45:67:89:ab:cd:ef: invalid MAC address\n'
            + '无效的 MAC 地址 "\\u00a0": invalid MAC address\n'
            + '无效的 MAC 地址 "以太网 01:23": address 以太网 01:23: invalid MAC address\n'))
        self.assertReceived([PACKET])

    def test_a_reader_that_has_gone_does_not_stop_the_sending(self):
        # The write of a report line fails; every address is still sent to.
        macs = [MAC, "aa:bb:cc:dd:ee:ff", "00:11:22:33:44:55"]
        packets = [magic_packet(mac.replace(":", "")) for mac in macs]
        self.assertRun(self.send(*macs, closed="stdout"), 0)
        self.assertReceived(packets)
        run = self.send(macs[0], "nonsense", *macs[1:], closed="stderr")
        self.assertRun(run, 1, out="".join(self.report(mac, 1) for mac in macs))
        self.assertReceived(packets)

    def test_a_slow_reader_of_a_non_blocking_stream_gets_every_line(self):
        # More lines than the pipe holds: a line waits for room, in order,
        # and the wait costs no CPU. (Bare, the addresses fit on a Windows
        # command line.)
        macs = [f"0200000{i >> 8:01x}{i & 0xFF:02x}00" for i in range(2000)]
        run = ns.wol_to_slow_reader("-b", "127.0.0.1", "-p", self.port, *macs, delay=2)
        self.assertRun(run, 0, out="".join(self.report(shown(mac), 1) for mac in macs))
        self.assertLess(run.cpu, 0.2, "CPU seconds used while it waited 2 seconds for room")

    def test_a_reader_that_goes_away_halfway_leaves_the_sending_as_it_was(self):
        # The reader takes 20 of the lines, then closes the pipe.
        macs = [f"0200000000{i:02x}" for i in range(100)]
        lines = [self.report(shown(mac), 1) for mac in macs]
        run = ns.wol_to_slow_reader("-b", "127.0.0.1", "-p", self.port, *macs, delay=0.5,
                                    stop=len("".join(lines[:20]).encode()), pipe_size=4096)
        self.assertRun(run, 0, out="".join(lines[:20]))
        self.assertReceived([magic_packet(mac) for mac in macs])

    def test_a_wait_for_room_that_fails_gives_the_text_up(self):
        # strace makes poll fail, as it does past the limit of open files:
        # what the full pipe has no room for is lost, every address sent.
        if WINDOWS or EMULATOR or not shutil.which("strace"):
            self.skipTest("strace makes poll fail, on Linux, for a program it runs itself "
                          "(under qemu-user it would trace qemu's calls)")
        macs = [f"0200000000{i:02x}" for i in range(100)]
        run = ns.wol_to_full_pipe("-b", "127.0.0.1", "-p", self.port, *macs,
                                  prefix=["strace", "-o", "/dev/null", "-e", "trace=poll,ppoll",
                                          "-e", "inject=poll,ppoll:error=EINVAL"],
                                  env={"ASAN_OPTIONS": "detect_leaks=0"})
        lines = "".join(self.report(shown(mac), 1) for mac in macs)
        self.assertEqual((run.status, run.err), (0, ""))
        self.assertTrue(lines.startswith(run.out) and 3000 < len(run.out.encode()) <= 4096,
                        run.out)
        self.assertReceived([magic_packet(mac) for mac in macs])

    def test_a_write_taken_in_part_is_followed_by_the_rest(self):
        # strace makes the first write take its first byte alone (and not
        # write it): the rest of that message follows, then the others.
        if WINDOWS or not shutil.which("strace"):
            self.skipTest("strace makes a write short, on Linux")
        # LeakSanitizer, in the sanitizers' build, cannot run under strace.
        run = ns.run_command("strace", "-o", "/dev/null", "-e", "inject=write:retval=1:when=1",
                             *wol_command(WOL), "-x", MAC, env={"ASAN_OPTIONS": "detect_leaks=0"})
        self.assertRun(run, 2, err="lag provided but not defined: -x\n" + USAGE)

    def test_ports_are_read_in_any_base(self):
        for text, port in [("0x10", 16), ("010", 8), ("0b1_0", 2), ("65535", 65535), ("1", 1)]:
            with self.subTest(port=text):
                sock = ns.receiver(port=port)
                try:
                    run = ns.wol("-b", "127.0.0.1", "-p", text, MAC)
                    self.assertRun(run, 0, out=self.report(MAC, 1, port))
                    self.assertEqual([d.payload for d in receive(sock, 1)], [PACKET])
                finally:
                    sock.close()

    def test_a_cidr_network_resolves_to_its_broadcast_address(self):
        # 127.0.0.1 is the broadcast address of 127.0.0.0/31, and of
        # 127.0.0.1/32, where it is the network too.
        for network in ["127.0.0.0/31", "127.0.0.1/32"]:
            with self.subTest(network=network):
                run = self.send("-b", network, MAC)
                self.assertRun(run, 0, out=self.report(MAC, 1))
                self.assertReceived([PACKET])

    def test_interface_address_is_the_source(self):
        run = self.send("-iface", "lo", MAC)
        self.assertRun(run, 0, out=self.report(MAC, 1))
        self.assertEqual(self.assertReceived([PACKET])[0].source[0], "127.0.0.1")

    def test_a_failed_send_is_reported_and_the_run_goes_on(self):
        # The namespace has no route to 255.255.255.255, so every send fails.
        sock = ns.receiver(address="0.0.0.0", port=9)
        try:
            run = ns.wol("-n", "3", MAC, "nonsense", "aabb.ccdd.eeff", merged=True)
            self.assertEqual(receive(sock), [])
        finally:
            sock.close()
        self.assertEqual(run.status, 1)
        lines = run.out.splitlines(keepends=True)
        self.assertEqual(len(lines), 5, run.out)
        self.assertRegex(lines[0], r"^发送失败 \(01:23:45:67:89:ab\): write udp4 0\.0\.0\.0:\d+->"
                                   r"255\.255\.255\.255:9: " + f"{SENDTO}: {UNREACHABLE}\n$")
        self.assertEqual(lines[1], "已向 01:23:45:67:89:ab 发送 0 个魔术包 -> 255.255.255.255:9\n")
        self.assertEqual(lines[2], '无效的 MAC 地址 "nonsense": address nonsense: invalid MAC address\n')
        self.assertEqual(lines[3], lines[0].replace("01:23:45:67:89:ab", "aa:bb:cc:dd:ee:ff", 1))
        self.assertEqual(lines[4], "已向 aa:bb:cc:dd:ee:ff 发送 0 个魔术包 -> 255.255.255.255:9\n")


AT_ENTRY = 9  # in the auxiliary vector: the address at which the program starts


class Hardening(Case):
    def test_relocated_data_is_read_only_while_it_runs(self):
        # musl starts a static program without making its RELRO segment
        # read-only, as a dynamic loader would: wol does it itself.
        if WINDOWS or EMULATOR:
            self.skipTest("a Linux program run natively: under qemu-user the maps are qemu's")
        headers = subprocess.run(["readelf", "-hlW", WOL], check=True, capture_output=True,
                                 text=True).stdout
        entry = int(re.search(r"Entry point address: +(\S+)", headers)[1], 16)
        relro = re.search(r"^ +GNU_RELRO +\S+ +(\S+) +\S+ +\S+ +(\S+)", headers, re.M)
        start, size = int(relro[1], 16), int(relro[2], 16)
        page = os.sysconf("SC_PAGE_SIZE")
        macs = [f"0200000000{i:02x}" for i in range(100)]  # 6 KiB of lines
        with ns.wol_held("-b", "127.0.0.1", "-p", self.port, *macs) as proc:
            with open(f"/proc/{proc.pid}/auxv", "rb") as auxv:
                vector = dict(struct.iter_unpack("@LL", auxv.read()))
            with open(f"/proc/{proc.pid}/maps", encoding="utf-8") as maps:
                mappings = [line.split() for line in maps]
        # Where the program was loaded, from where it started; not from the
        # maps' paths, which name another root when the tests run in a
        # chroot (ip netns exec gives wol a mount namespace of its own).
        base = vector[AT_ENTRY] - entry
        ranges = [(*(int(a, 16) for a in m[0].split("-")), m[1]) for m in mappings]
        pages = range(base + start // page * page, base + (start + size) // page * page, page)
        self.assertTrue(pages, headers)
        for address in pages:
            perms = [p for low, high, p in ranges if low <= address < high]
            self.assertEqual(perms, ["r--p"], f"{address - base:#x}")
        self.assertReceived([magic_packet(mac) for mac in macs])


if __name__ == "__main__":
    unittest.main()
