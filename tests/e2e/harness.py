"""Runs the built wol inside network namespaces that the tests make.

Nothing here sends outside a namespace: every run of wol and every socket of
a test lives in a namespace made for the test and deleted after it.
"""
import ctypes
import os
import select
import shlex
import socket
import struct
import subprocess
import time

# The command that runs wol: a path, or a command line such as "wine wol.exe".
WOL = shlex.split(os.environ["WOL"])

CLONE_NEWNET = 0x40000000
IP_PKTINFO = 8  # Linux: the destination address of each datagram
_libc = ctypes.CDLL(None, use_errno=True)


def _setns(fd):
    if _libc.setns(fd, CLONE_NEWNET) != 0:
        err = ctypes.get_errno()
        raise OSError(err, os.strerror(err))


def magic_packet(mac_hex):
    mac = bytes.fromhex(mac_hex)
    return b"\xff" * 6 + mac * 16


class Run:
    def __init__(self, proc):
        self.status = proc.returncode
        self.out = proc.stdout.decode("utf-8")
        self.err = proc.stderr.decode("utf-8") if proc.stderr is not None else ""


class Datagram:
    def __init__(self, payload, source, destination):
        self.payload = payload
        self.source = source  # (address, port)
        self.destination = destination  # address in the IP header


class Netns:
    """A network namespace with loopback up; removed by delete()."""

    def __init__(self, tag):
        self.name = f"wol-{tag}-{os.getpid()}"
        subprocess.run(["ip", "netns", "add", self.name], check=True)
        self.ip("link", "set", "lo", "up")

    def delete(self):
        subprocess.run(["ip", "netns", "del", self.name], check=False)

    def ip(self, *args):
        subprocess.run(["ip", "-n", self.name, *args], check=True)

    def sysctl(self, key, value):
        subprocess.run(["ip", "netns", "exec", self.name, "sysctl", "-qw", f"{key}={value}"],
                       check=True)

    def nft(self, command):
        subprocess.run(["ip", "netns", "exec", self.name, "nft", command], check=True)

    def receiver(self, address="127.0.0.1", port=0):
        """A UDP socket inside the namespace; it reports each datagram's destination."""
        with open(f"/run/netns/{self.name}") as there, open("/proc/self/ns/net") as here:
            _setns(there.fileno())
            try:
                sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            finally:
                _setns(here.fileno())
        sock.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
        sock.bind((address, port))
        return sock

    def wol(self, *args, merged=False, prefix=()):
        """Runs wol with the arguments; merged puts stderr into stdout, in order."""
        proc = subprocess.run(
            ["ip", "netns", "exec", self.name, *prefix, *WOL, *args],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT if merged else subprocess.PIPE,
            timeout=30,
            check=False,
        )
        return Run(proc)


def receive(sock, limit=100, quiet=0.3):
    """The datagrams waiting on the socket, until it stays quiet; at most `limit`."""
    datagrams = []
    deadline = time.monotonic() + 5
    while len(datagrams) < limit and time.monotonic() < deadline:
        if not select.select([sock], [], [], quiet)[0]:
            break
        payload, ancillary, _, source = sock.recvmsg(2048, 64)
        destination = None
        for level, kind, data in ancillary:
            if level == socket.IPPROTO_IP and kind == IP_PKTINFO:
                destination = socket.inet_ntoa(struct.unpack("i4s4s", data)[2])
        datagrams.append(Datagram(payload, source, destination))
    return datagrams
