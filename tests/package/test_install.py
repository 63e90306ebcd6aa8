"""The Debian package installed with dpkg: the installed wol sends inside a
namespace made for the test, man finds its pages; removed, nothing is left.
The packages for other machines are unpacked instead, and their wol sends
under qemu-user. Each tarball's wol sends with nothing but itself: the
amd64 one alone in an empty root directory, the ARM ones under qemu-user
with an empty library folder and an empty environment."""
import os
import shutil
import subprocess
import tarfile
import tempfile
import unittest

from harness import Netns, magic_packet, receive, wol_command
from test_contents import MACHINES, NATIVE, run


def send_one(command):
    """Runs a packaged wol once in a namespace of its own, sending to a receiver
    there; returns its status, output, errors, the port and the payloads.
    command makes the command line from wol's arguments."""
    ns = Netns("package", wine=False)
    try:
        with ns.receiver() as sock:
            port = str(sock.getsockname()[1])
            result = ns.run_command(*command(["-b", "127.0.0.1", "-p", port, "01-23-45-67-89-AB"]))
            got = [d.payload for d in receive(sock)]
    finally:
        ns.delete()
    return (result.status, result.out, result.err), port, got


def report(port):
    return f"已向 01:23:45:67:89:ab 发送 1 个魔术包 -> 127.0.0.1:{port}\n"


class InstallAndRemove(unittest.TestCase):
    def test_installed_it_works_removed_it_is_gone(self):
        installed = subprocess.run(["dpkg-query", "-W", "-f", "${Status}", "wol"],
                                   capture_output=True, text=True).stdout
        self.assertNotIn("installed", installed,
                         "a wol package is installed already; remove it with dpkg -r wol")
        files = [line.split()[5][1:] for line in run("dpkg-deb", "-c", NATIVE.deb).splitlines()
                 if line[0] == "-"]
        subprocess.run(["dpkg", "-i", NATIVE.deb], check=True, capture_output=True)
        try:
            self.assertEqual([f for f in files if not os.path.isfile(f)], [])
            result, port, got = send_one(lambda args: ["/usr/bin/wol", *args])
            self.assertEqual(result, (0, report(port), ""))
            self.assertEqual(got, [magic_packet("0123456789ab")])
            self.assertEqual(run("man", "-w", "wol"), "/usr/share/man/man1/wol.1.gz\n")
            self.assertEqual(run("man", "-L", "zh_CN", "-w", "wol"),
                             "/usr/share/man/zh_CN/man1/wol.1.gz\n")
        finally:
            subprocess.run(["dpkg", "-r", "wol"], check=True, capture_output=True)
        self.assertEqual([f for f in files if os.path.lexists(f)], [])
        self.assertFalse(os.path.exists("/usr/share/doc/wol"))


class OtherMachines(unittest.TestCase):
    def test_each_packaged_wol_sends_one_magic_packet_under_qemu(self):
        for machine in MACHINES:
            if machine is NATIVE:
                continue
            with self.subTest(arch=machine.arch), tempfile.TemporaryDirectory() as root:
                subprocess.run(["dpkg-deb", "-x", machine.deb, root], check=True)
                wol = os.path.join(root, "usr/bin/wol")
                result, port, got = send_one(
                    lambda args: wol_command(wol, machine.emulator) + args)
                self.assertEqual(result, (0, report(port), ""))
                self.assertEqual(got, [magic_packet("0123456789ab")])


class TarballsNeedNothing(unittest.TestCase):
    def test_each_tarball_wol_sends_with_nothing_but_itself(self):
        for machine in MACHINES:
            with self.subTest(arch=machine.arch), tempfile.TemporaryDirectory() as root, \
                    tempfile.TemporaryDirectory() as empty:
                with tarfile.open(machine.tarball) as tar:
                    member = next(m for m in tar.getmembers() if m.name.endswith("/bin/wol"))
                    with open(os.path.join(root, "wol"), "wb") as f:
                        shutil.copyfileobj(tar.extractfile(member), f)
                os.chmod(os.path.join(root, "wol"), 0o755)
                self.assertEqual(os.listdir(root), ["wol"])
                if machine is NATIVE:
                    # No /lib, no /etc, no /proc: the root holds only wol.
                    def command(args):
                        return ["env", "-i", shutil.which("chroot"), root, "/wol", *args]
                else:
                    # qemu-user finds no library in an empty folder.
                    def command(args):
                        return ["env", "-i", shutil.which(machine.emulator[0]), "-L", empty,
                                os.path.join(root, "wol"), *args]
                result, port, got = send_one(command)
                self.assertEqual(result, (0, report(port), ""))
                self.assertEqual(got, [magic_packet("0123456789ab")])


if __name__ == "__main__":
    unittest.main()
