"""The OpenWrt pages' question to a router, whether a package owns
/usr/bin/wol, run as the router runs it: by busybox's shell, with opkg (up
to OpenWrt 24.10), apk (after it), or neither. It names the owner, or says
that no package owns the file, or that neither tool is there, and writes
nothing on standard error. opkg and apk are stand-ins that answer as those
tools do: `opkg search FILE` prints "PACKAGE - VERSION" for an owned file
and nothing for another, with status 0; `apk info --who-owns FILE` prints
"FILE is owned by PACKAGE-VERSION", or an error on standard error with
status 1."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
BUSYBOX = shutil.which("busybox")

OPKG = """#!{busybox} sh
[ "$*" = "search /usr/bin/wol" ] || {{ echo "opkg: unexpected: $*" >&2; exit 2; }}
{owned} && echo "wol - 0.7.1-3"
exit 0
"""
APK = """#!{busybox} sh
[ "$*" = "info --who-owns /usr/bin/wol" ] || {{ echo "apk: unexpected: $*" >&2; exit 2; }}
{owned} && {{ echo "/usr/bin/wol is owned by wol-0.7.1-r3"; exit 0; }}
echo "ERROR: /usr/bin/wol: Could not find owner package" >&2
exit 1
"""


def owner_question(page):
    """The command that the page on OpenWrt has ssh run on the router."""
    with open(os.path.join(SOURCE, page), encoding="utf-8") as f:
        return re.search(r"^ssh root@\S+ '(.*opkg search /usr/bin/wol.*)'$", f.read(), re.M)[1]


class OwnerQuestion(unittest.TestCase):
    def test_it_names_the_owner_and_only_the_owner(self):
        for page in ["docs/openwrt.md", "docs/openwrt.zh-CN.md"]:
            question = owner_question(page)
            nobody = "no package owns /usr/bin/wol\n"
            for tool, stand_in, owned, shown in [
                ("opkg", OPKG, "true", "wol - 0.7.1-3\n"),
                ("opkg", OPKG, "false", nobody),
                ("apk", APK, "true", "/usr/bin/wol is owned by wol-0.7.1-r3\n"),
                ("apk", APK, "false", nobody),
                (None, None, None, "neither opkg nor apk\n"),
            ]:
                with self.subTest(page=page, tool=tool, owned=owned), \
                        tempfile.TemporaryDirectory() as tools:
                    # The router's PATH: busybox's applets, and one package tool.
                    for applet in ["sh", "echo", "true", "false", "grep"]:
                        os.symlink(BUSYBOX, os.path.join(tools, applet))
                    if tool:
                        path = os.path.join(tools, tool)
                        with open(path, "w") as f:
                            f.write(stand_in.format(busybox=BUSYBOX, owned=owned))
                        os.chmod(path, 0o755)
                    run = subprocess.run([BUSYBOX, "sh", "-c", question], env={"PATH": tools},
                                         capture_output=True, text=True, timeout=10)
                    self.assertEqual((run.stdout, run.stderr), (shown, ""))


if __name__ == "__main__":
    unittest.main()
