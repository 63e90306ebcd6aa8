"""Broadcasts across a virtual LAN: a sender namespace and a peer namespace
joined by two veth pairs, all made by the suite.

    sender: wol0 192.0.2.1/24, default route  <->  peer: peer0 192.0.2.2/24
                 and 192.0.2.11/24, labelled wol0:1
            以太网 2001:db8:1::1/64,           <->        peer1 198.51.100.2/24
                  then 198.51.100.1/24
            v6only 2001:db8:2::1/64 (unplugged)
            tun0 10.9.0.1/24, tun1 (VPN tunnels: no link-layer address)
            mapped0 ::ffff:127.0.0.1/128, labelled0 10.66.0.1/24 labelled
                 labelled0:1, crowd0 300 addresses, then late0 10.88.0.1/24,
                 down0 10.77.0.1/24 (down; all unplugged)
"""
import tempfile
import unittest

from harness import (NOT_PERMITTED, SENDTO, UNREACHABLE, WINDOWS, Netns, magic_packet, receive,
                     require_wol)

require_wol()


def no_such(name):
    return f'创建 UDP 连接失败: 找不到网卡 "{name}": route ip+net: no such network interface\n'

sender = peer = None


def link(name, address, peer_name, peer_address, ipv6=None):
    """A veth pair from the sender to the peer; an IPv6 address goes first."""
    sender.ip("link", "add", name, "type", "veth", "peer", "name", peer_name, "netns", peer.name)
    if ipv6:
        sender.ip("-6", "addr", "add", ipv6, "dev", name, "nodad")
    sender.ip("addr", "add", address, "brd", "+", "dev", name)
    sender.ip("link", "set", name, "up")
    peer.ip("addr", "add", peer_address, "brd", "+", "dev", peer_name)
    peer.ip("link", "set", peer_name, "up")


def setUpModule():
    global sender, peer
    # The peer only receives: it needs no Wine.
    sender, peer = Netns("sender"), Netns("peer", wine=False)
    # The peer takes datagrams from any source on any of its links.
    for scope in ["all", "default"]:
        peer.sysctl(f"net.ipv4.conf.{scope}.rp_filter", "0")
    link("wol0", "192.0.2.1/24", "peer0", "192.0.2.2/24")
    sender.ip("route", "add", "default", "dev", "wol0")
    sender.ip("addr", "add", "192.0.2.11/24", "dev", "wol0", "label", "wol0:1")
    link("以太网", "198.51.100.1/24", "peer1", "198.51.100.2/24", ipv6="2001:db8:1::1/64")
    sender.ip("link", "add", "v6only", "type", "veth", "peer", "name", "spare0")
    sender.ip("-6", "addr", "add", "2001:db8:2::1/64", "dev", "v6only", "nodad")
    sender.ip("link", "set", "v6only", "up")
    # Interfaces whose IPv4 address is found in their address lists as the
    # kernel keeps them: one sent from, each sends to the sender's loopback.
    for name in ["mapped0", "labelled0", "crowd0", "late0", "down0"]:
        sender.ip("link", "add", name, "type", "veth", "peer", "name", f"{name}p")
        if name != "down0":
            sender.ip("link", "set", name, "up")
    sender.ip("-6", "addr", "add", "::ffff:127.0.0.1/128", "dev", "mapped0", "nodad")
    sender.ip("addr", "add", "10.66.0.1/24", "dev", "labelled0", "label", "labelled0:1")
    # More than the kernel's first datagram of the table holds.
    with tempfile.NamedTemporaryFile("w", suffix=".ip") as batch:
        batch.writelines(f"addr add 10.99.{i // 250}.{i % 250 + 1}/32 dev crowd0\n"
                         for i in range(300))
        batch.flush()
        sender.ip("-batch", batch.name)
    sender.ip("addr", "add", "10.88.0.1/24", "dev", "late0")
    sender.ip("addr", "add", "10.77.0.1/24", "dev", "down0")
    for tun in ["tun0", "tun1"]:
        sender.ip("tuntap", "add", "dev", tun, "mode", "tun")
        sender.ip("link", "set", tun, "up")
    sender.ip("addr", "add", "10.9.0.1/24", "dev", "tun0")


def tearDownModule():
    sender.delete()
    peer.delete()


class Lan(unittest.TestCase):
    def setUp(self):
        self.sock = peer.receiver(address="0.0.0.0", port=9)

    def tearDown(self):
        self.sock.close()

    def test_the_setup_sends_where_it_should(self):
        # The sender's own loopback is its own: nothing crosses to the peer.
        own = sender.receiver()
        try:
            run = sender.wol("-b", "127.0.0.1", "-p", str(own.getsockname()[1]), "aabbccddeeff")
            self.assertEqual(run.status, 0, run.err)
            self.assertEqual(len(receive(own, 1)), 1)
        finally:
            own.close()
        self.assertEqual(receive(self.sock), [])

    def test_broadcasts_reach_the_peer(self):
        # (arguments, port, report lines, packets, source address, destination)
        cases = [
            (["-n", "2", "AA:BB:CC:DD:EE:FF", "00-11-22-33-44-55"], 9,
             ["aa:bb:cc:dd:ee:ff 发送 2 个魔术包 -> 255.255.255.255:9",
              "00:11:22:33:44:55 发送 2 个魔术包 -> 255.255.255.255:9"],
             ["aabbccddeeff"] * 2 + ["001122334455"] * 2, "192.0.2.1", "255.255.255.255"),
            # A CIDR network goes to its directed broadcast.
            (["-b", "192.0.2.77/24", "-p", "7", "-n", "3", "aabb.ccdd.eeff"], 7,
             ["aa:bb:cc:dd:ee:ff 发送 3 个魔术包 -> 192.0.2.255:7"], ["aabbccddeeff"] * 3,
             "192.0.2.1", "192.0.2.255"),
            # Unbound, the datagram would leave by the default route, from 192.0.2.1.
            (["-iface", "以太网", "aabbccddeeff"], 9,
             ["aa:bb:cc:dd:ee:ff 发送 1 个魔术包 -> 255.255.255.255:9"], ["aabbccddeeff"],
             "198.51.100.1", "255.255.255.255"),
        ]
        for args, port, reports, packets, source, destination in cases:
            with self.subTest(args=args):
                sock = self.sock if port == 9 else peer.receiver(address="0.0.0.0", port=port)
                try:
                    run = sender.wol(*args)
                    got = receive(sock, len(packets))
                finally:
                    if sock is not self.sock:
                        sock.close()
                self.assertEqual((run.status, run.err), (0, ""))
                self.assertEqual(run.out, "".join(f"已向 {line}\n" for line in reports))
                self.assertEqual([d.payload for d in got], [magic_packet(p) for p in packets])
                self.assertEqual({(d.source[0], d.destination) for d in got},
                                 {(source, destination)})
                self.assertEqual(len({d.source[1] for d in got}), 1, "one socket for the run")

    def test_an_interface_sends_from_the_first_ipv4_form_in_its_address_list(self):
        # (interface, the address it sends from); 以太网 above has IPv6 first.
        cases = [
            ("mapped0", "127.0.0.1"),  # IPv4-mapped IPv6 has an IPv4 form
            ("labelled0", "10.66.0.1"),  # whatever the address's label
            ("late0", "10.88.0.1"),  # after all of crowd0's
            ("down0", "10.77.0.1"),  # down, an interface still
        ]
        for name, source in cases:
            with self.subTest(name=name):
                if WINDOWS and name != "mapped0":
                    self.skipTest("Wine ties a socket bound to an interface's address to the "
                                  "interface, which a datagram to the loopback then leaves by, "
                                  "and lists an IPv4 address under its label")
                own = sender.receiver(address="0.0.0.0")
                try:
                    port = str(own.getsockname()[1])
                    run = sender.wol("-iface", name, "-b", "127.0.0.1", "-p", port, "aabbccddeeff")
                    got = receive(own, 1)
                finally:
                    own.close()
                self.assertEqual(
                    (run.status, run.out, run.err),
                    (0, f"已向 aa:bb:cc:dd:ee:ff 发送 1 个魔术包 -> 127.0.0.1:{port}\n", ""))
                self.assertEqual([(d.payload, d.source[0]) for d in got],
                                 [(magic_packet("aabbccddeeff"), source)])

    def test_a_tunnel_without_link_layer_address_is_an_interface_like_any(self):
        # Sent to the tunnel's own address, the datagram stays in the sender.
        own = sender.receiver(address="0.0.0.0")
        try:
            port = str(own.getsockname()[1])
            run = sender.wol("-iface", "tun0", "-b", "10.9.0.1", "-p", port, "aabbccddeeff")
            got = receive(own, 1)
        finally:
            own.close()
        self.assertEqual((run.status, run.out, run.err),
                         (0, f"已向 aa:bb:cc:dd:ee:ff 发送 1 个魔术包 -> 10.9.0.1:{port}\n", ""))
        self.assertEqual([(d.payload, d.source[0]) for d in got],
                         [(magic_packet("aabbccddeeff"), "10.9.0.1")])
        run = sender.wol("-iface", "tun1", "aabbccddeeff")
        self.assertEqual((run.status, run.out, run.err),
                         (1, "", '创建 UDP 连接失败: 网卡 "tun1" 没有可用的 IPv4 地址\n'))

    def test_an_alias_names_its_address_alone_on_linux(self):
        # As ifconfig shows it, wol0:1 is the address labelled so; Windows has
        # no aliases. Another label of wol0 is no interface on either.
        run = sender.wol("-iface", "wol0:1", "-b", "192.0.2.255", "aabbccddeeff")
        got = receive(self.sock, 0 if WINDOWS else 1)
        if WINDOWS:
            self.assertEqual((run.status, run.out, run.err, got), (1, "", no_such("wol0:1"), []))
        else:
            self.assertEqual((run.status, run.out, run.err),
                             (0, "已向 aa:bb:cc:dd:ee:ff 发送 1 个魔术包 -> 192.0.2.255:9\n", ""))
            self.assertEqual([(d.payload, d.source[0]) for d in got],
                             [(magic_packet("aabbccddeeff"), "192.0.2.11")])
        run = sender.wol("-iface", "wol0:2", "aabbccddeeff")
        self.assertEqual((run.status, run.out, run.err), (1, "", no_such("wol0:2")))

    def test_interface_without_ipv4_is_fatal(self):
        run = sender.wol("-iface", "v6only", "aabbccddeeff")
        self.assertEqual((run.status, run.out, run.err),
                         (1, "", '创建 UDP 连接失败: 网卡 "v6only" 没有可用的 IPv4 地址\n'))
        self.assertEqual(receive(self.sock), [])

    def test_without_a_default_route_the_interface_or_the_network_names_the_way(self):
        # The READMEs' cure for a machine with no default route: -iface, or
        # the network's own broadcast address.
        sender.ip("route", "del", "default")
        try:
            runs = [sender.wol(*args, "aabbccddeeff")
                    for args in [(), ("-iface", "wol0"), ("-b", "192.0.2.0/24")]]
        finally:
            sender.ip("route", "add", "default", "dev", "wol0")
        got = receive(self.sock, 2)
        self.assertEqual((runs[0].status, runs[0].out), (1, "已向 aa:bb:cc:dd:ee:ff 发送 0 个魔术包 "
                                                          "-> 255.255.255.255:9\n"))
        self.assertRegex(runs[0].err, rf"^发送失败 \(aa:bb:cc:dd:ee:ff\): write udp4 0\.0\.0\.0:\d+->"
                                      rf"255\.255\.255\.255:9: {SENDTO}: {UNREACHABLE}\n$")
        for run, target in zip(runs[1:], ["255.255.255.255", "192.0.2.255"]):
            self.assertEqual((run.status, run.out, run.err),
                             (0, f"已向 aa:bb:cc:dd:ee:ff 发送 1 个魔术包 -> {target}:9\n", ""))
        self.assertEqual([(d.payload, d.source[0], d.destination) for d in got],
                         [(magic_packet("aabbccddeeff"), "192.0.2.1", "255.255.255.255"),
                          (magic_packet("aabbccddeeff"), "192.0.2.1", "192.0.2.255")])

    def test_send_refused_by_the_kernel_mid_run(self):
        # A firewall quota lets the first datagram through and drops the rest,
        # which the kernel reports to sendto as EPERM.
        sender.nft("add table ip wol")
        sender.nft("add chain ip wol out { type filter hook output priority 0; }")
        sender.nft("add rule ip wol out udp dport 9 quota over 200 bytes drop")
        try:
            run = sender.wol("-n", "3", "-b", "192.0.2.0/24", "aabbccddeeff", "001122334455",
                             merged=True)
        finally:
            sender.nft("delete table ip wol")
        got = receive(self.sock, 1)
        self.assertEqual([d.payload for d in got], [magic_packet("aabbccddeeff")])
        failure = ("发送失败 (%s): write udp4 0.0.0.0:" + str(got[0].source[1])
                   + f"->192.0.2.255:9: {SENDTO}: {NOT_PERMITTED}\n")
        self.assertEqual((run.status, run.out), (1, (
            failure % "aa:bb:cc:dd:ee:ff"
            + "已向 aa:bb:cc:dd:ee:ff 发送 1 个魔术包 -> 192.0.2.255:9\n"
            + failure % "00:11:22:33:44:55"
            + "已向 00:11:22:33:44:55 发送 0 个魔术包 -> 192.0.2.255:9\n")))


if __name__ == "__main__":
    unittest.main()
