"""The Debian package installed with dpkg: the installed wol sends inside a
namespace made for the test, man finds its pages; removed, nothing is left."""
import os
import subprocess
import unittest

from harness import Netns, magic_packet, receive
from test_contents import DEB, run


class InstallAndRemove(unittest.TestCase):
    def test_installed_it_works_removed_it_is_gone(self):
        installed = subprocess.run(["dpkg-query", "-W", "-f", "${Status}", "wol"],
                                   capture_output=True, text=True).stdout
        self.assertNotIn("installed", installed,
                         "a wol package is installed already; remove it with dpkg -r wol")
        files = [line.split()[5][1:] for line in run("dpkg-deb", "-c", DEB).splitlines()
                 if line[0] == "-"]
        subprocess.run(["dpkg", "-i", DEB], check=True, capture_output=True)
        try:
            self.assertEqual([f for f in files if not os.path.isfile(f)], [])
            ns = Netns("install", wine=False)
            try:
                with ns.receiver() as sock:
                    port = str(sock.getsockname()[1])
                    result = ns.run("/usr/bin/wol", "-b", "127.0.0.1", "-p", port,
                                    "01-23-45-67-89-AB")
                    got = [d.payload for d in receive(sock)]
            finally:
                ns.delete()
            self.assertEqual((result.status, result.out, result.err), (
                0, f"已向 01:23:45:67:89:ab 发送 1 个魔术包 -> 127.0.0.1:{port}\n", ""))
            self.assertEqual(got, [magic_packet("0123456789ab")])
            self.assertEqual(run("man", "-w", "wol"), "/usr/share/man/man1/wol.1.gz\n")
            self.assertEqual(run("man", "-L", "zh_CN", "-w", "wol"),
                             "/usr/share/man/zh_CN/man1/wol.1.gz\n")
        finally:
            subprocess.run(["dpkg", "-r", "wol"], check=True, capture_output=True)
        self.assertEqual([f for f in files if os.path.lexists(f)], [])
        self.assertFalse(os.path.exists("/usr/share/doc/wol"))


if __name__ == "__main__":
    unittest.main()
