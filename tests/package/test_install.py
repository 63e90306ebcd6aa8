"""The Debian package, installed as the install page's lines say, on a
fresh Debian 12 and 13 (throwaway roots, roots.py: nothing is installed on
the machine that runs them), with and without bash-completion: its wol
sends inside a namespace made for the test, names its version and shows its
manual pages, an upgrade leaves nothing of the older version, and removed
and purged, nothing of it is left; Tab completes it in bash, zsh and fish,
as the page says. It installs beside bash-completion, which ships a file at
the path of wol's completion, in either order, and gives that file back
when it goes. The packages for other machines are unpacked instead, and
their wol sends under qemu-user on the weakest CPU of its family. The
helpers here serve the other tests of the pages' lines."""
import contextlib
import os
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

import pages
from harness import Netns, magic_packet, receive, type_at_prompt, wol_command
from roots import FOLDER, RELEASES, Root
from test_contents import NATIVE, PACKAGES, SOURCE, VERSION, deb_files, run

# bash-completion's own file at the path of wol's completion.
COMPLETION = "/usr/share/bash-completion/completions/wol"
# The ordinary user of each Debian, who runs the blocks "as yourself".
USER = "user"


def send_one(command):
    """Runs a packaged wol once in a namespace of its own, sending to a receiver
    there; returns its status, output, errors, the port and the payloads.
    command makes the command line from wol's arguments."""
    ns = Netns("package", wine=False)
    try:
        with ns.receiver() as sock:
            port = str(sock.getsockname()[1])
            result = ns.run_command(*command(["-b", "127.0.0.1", "-p", port, "01-23-45-67-89-AB"]))
            got = [d.payload for d in receive(sock, 1)]
    finally:
        ns.delete()
    return (result.status, result.out, result.err), port, got


def report(port):
    return f"已向 01:23:45:67:89:ab 发送 1 个魔术包 -> 127.0.0.1:{port}\n"


@contextlib.contextmanager
def debian(test, kind, release, bash_completion=True):
    """A fresh Debian of a kind and release, in a subtest of its own, with its
    ordinary user; with bash-completion as it comes, or without it."""
    with test.subTest(debian=release, bash_completion=bash_completion), \
            Root(kind, release) as root:
        root.add_user(USER)
        if not bash_completion:
            root.run("dpkg", "--purge", "bash-completion")
        yield root


def run_block(root, block, cwd=None, timeout=300):
    """Runs a block of a page in the root, as the user it names; its output."""
    return root.sh(block.script, user=None if block.user == "root" else USER, cwd=cwd,
                   timeout=timeout)


def status(root, package):
    return root.run("dpkg-query", "-W", "-f", "${Status}", package, check=False).stdout


def installed(root, package):
    return status(root, package) == "install ok installed"


def dpkg(root, *args, quiet=False):
    """Runs dpkg in the root; quiet, it must say no warning."""
    said = root.run("dpkg", *args)
    if quiet and re.search(r"warning|No diversion", said.stdout + said.stderr):
        raise AssertionError(f"dpkg {' '.join(args)} warns in {root}: {said.stdout}{said.stderr}")


def bash_completion_deb(root):
    """The .deb of the root's bash-completion, kept beside its tarball, copied
    into the root; its path there."""
    return copy_in(root, os.path.join(FOLDER, f"bash-completion-{root.release}.deb"))


def copy_in(root, path):
    """A release file or a .deb, copied into the root's /root; its path there."""
    shutil.copy(path, root.file("/root"))
    return "/root/" + os.path.basename(path)


OLDER = "0.9-1"
# A file of the older wol's that the tested one has not.
OLDER_ONLY = "/usr/share/doc/wol/OLDER"


def older_wol(root):
    """A .deb of wol 0.9-1, from before the diversion, in the root: a program,
    a file of its own, no completion, no maintainer scripts. Its path
    there."""
    with tempfile.TemporaryDirectory() as folder:
        top = os.path.join(folder, "root")
        os.makedirs(os.path.join(top, "DEBIAN"))
        os.makedirs(os.path.join(top, "usr", "bin"))
        os.makedirs(os.path.join(top, os.path.dirname(OLDER_ONLY.lstrip("/"))))
        with open(os.path.join(top, "DEBIAN", "control"), "w") as f:
            f.write(f"Package: wol\nVersion: {OLDER}\n"
                    f"Architecture: {root.run('dpkg', '--print-architecture').stdout.strip()}\n"
                    "Maintainer: The wol authors <wol@example.org>\n"
                    "Description: Wake-on-LAN sender, as it was before 1.0.0\n")
        shutil.copy(os.path.join(NATIVE.build, "stripped", "wol"), os.path.join(top, "usr", "bin"))
        with open(os.path.join(top, OLDER_ONLY.lstrip("/")), "w") as f:
            f.write("wol 0.9\n")
        subprocess.run(["dpkg-deb", "--root-owner-group", "--build", top,
                        root.file(f"/root/wol_{OLDER}.deb")], check=True, capture_output=True)
    return f"/root/wol_{OLDER}.deb"


def completions(root):
    """How each shell completes wol in the root, for its ordinary user, in a
    network namespace whose one interface is lo: bash's completion function
    and the line it makes of "wol -iface l" and a Tab, zsh's function for
    wol, and whether fish offers -iface for "wol -if"."""
    ns = Netns("completion", wine=False)
    try:
        shown = type_at_prompt(
            ["ip", "netns", "exec", ns.name, *root.command("bash", "-il", user=USER)],
            b"wol -iface l\t\x01echo [\x05]\rcomplete -p wol\rexit\r", rb"[#$] $",
            dict(os.environ))
    finally:
        ns.delete()
    zsh = root.sh("zsh -i -c 'print -r -- $_comps[wol]' </dev/null", user=USER)
    fish = root.sh("fish -c 'complete -C \"wol -if\"' | cut -f1", user=USER).split()
    return (re.findall(r"^complete -F (\S+) wol$", shown, re.M),
            re.findall(r"^\[(.*)\]$", shown, re.M), zsh.strip(), "-iface" in fish)


def completes(bash_completion=True, zsh=True):
    """As this wol completes, and as the other program of that name does not:
    in bash where bash-completion is there, in zsh once its completion is
    on, in fish."""
    return ((["_wol"], ["wol -iface lo "]) if bash_completion else ([], ["wol -iface l"])) + \
        ("_wol" if zsh else "", True)


def tree(top):
    """{path under top: (owner, group, mode, link target or None)}."""
    found = {}
    for folder, names, files in os.walk(top):
        for name in names + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            found[os.path.relpath(path, top)] = (info.st_uid, info.st_gid, oct(info.st_mode),
                                                 os.readlink(path) if os.path.islink(path) else None)
    return found


def files_in(top):
    """The paths under top that are not folders."""
    return sorted(path for path, info in tree(top).items() if not stat.S_ISDIR(int(info[2], 8)))


class InstallAndRemove(unittest.TestCase):
    """The page's lines for Debian, as written: as root, they take the
    package of the system's architecture, which then sends, names its
    version and shows its manual pages; as the user, they turn on zsh's
    completion; removed, and purged after, nothing of wol's is left."""
    PAGE = "docs/install.md"
    SECTION = "## Debian, Ubuntu, Raspberry Pi OS"

    def setUp(self):
        self.install, self.remove, self.zsh = pages.blocks(self.PAGE, self.SECTION)
        self.files = [line.split()[5][1:] for line in run("dpkg-deb", "-c", NATIVE.debs[0])
                      .splitlines() if line[0] in "-l" and line.split()[5][1:] != COMPLETION]

    def test_installed_it_works_and_completes_removed_it_is_gone(self):
        for release in RELEASES:
            for bash_completion in [True, False]:
                with debian(self, "system", release, bash_completion) as root:
                    for deb in NATIVE.debs:
                        copy_in(root, deb)
                    shown = run_block(root, self.install)
                    self.assertIn("install ok installed 1.0.0-1\n", shown)
                    self.assertIn("wol - wake machines", shown)
                    self.assertEqual([f for f in self.files if not os.path.isfile(root.file(f))],
                                     [])
                    result, port, got = send_one(lambda args: root.command("/usr/bin/wol", *args))
                    self.assertEqual(result, (0, report(port), ""))
                    self.assertEqual(got, [magic_packet("0123456789ab")])
                    self.assertEqual(root.sh("man -w wol"), "/usr/share/man/man1/wol.1.gz\n")
                    self.assertEqual(root.sh("man -L zh_CN -w wol"),
                                     "/usr/share/man/zh_CN/man1/wol.1.gz\n")
                    # zsh completes once the user has turned its completion on.
                    self.assertEqual(completions(root), completes(bash_completion, zsh=False))
                    run_block(root, self.zsh)
                    self.assertEqual(completions(root), completes(bash_completion))
                    # Removed, its files go and dpkg still knows it; purged, not.
                    remove, purge = self.remove.lines
                    root.sh(remove)
                    self.assertEqual([f for f in self.files if os.path.lexists(root.file(f))], [])
                    self.assertFalse(os.path.exists(root.file("/usr/share/doc/wol")))
                    self.assertEqual(status(root, "wol"), "deinstall ok config-files")
                    self.assertEqual(root.sh("dpkg-query -W wol"), f"wol\t{VERSION}-1\n")
                    self.assertEqual(root.sh("dpkg -l wol | tail -n 1").split()[:3],
                                     ["rc", "wol", f"{VERSION}-1"])
                    dpkg(root, purge.split()[1], "wol", quiet=True)
                    self.assertEqual((status(root, "wol"),
                                      root.run("dpkg-divert", "--list", "*wol*").stdout), ("", ""))

    def test_an_upgrade_leaves_nothing_of_the_older_version(self):
        for release in RELEASES:
            with debian(self, "system", release) as root:
                dpkg(root, "-i", older_wol(root))
                copy_in(root, NATIVE.debs[0])
                self.assertIn("install ok installed 1.0.0-1\n",
                              root.sh("\n".join(self.install.lines[:2])))
                self.assertFalse(os.path.lexists(root.file(OLDER_ONLY)))
                self.assertEqual([f for f in self.files if not os.path.isfile(root.file(f))], [])
                self.assertEqual(completions(root), completes(zsh=False))


class BesideBashCompletion(unittest.TestCase):
    """wol's .deb diverts bash-completion's file for another program called
    wol while it is installed; either package may come first. On each
    Debian, which has bash-completion."""
    wol_deb = NATIVE.debs[0]
    releases = list(RELEASES)

    @classmethod
    def setUpClass(cls):
        with open(os.path.join(SOURCE, "completions", "wol.bash"), "rb") as f:
            cls.ours = f.read()

    @contextlib.contextmanager
    def debian(self, release):
        """A fresh Debian of that release, in a subtest of its own; and the
        path of wol's .deb in it."""
        with debian(self, "system", release) as root:
            self.assertTrue(installed(root, "bash-completion"),
                            f"{root} should have bash-completion")
            deb = deb_files(os.path.join(FOLDER, f"bash-completion-{root.release}.deb"))
            self.theirs = deb.extractfile("." + COMPLETION).read()
            yield root, copy_in(root, self.wol_deb)

    def assertWolCompletes(self, root):
        with open(root.file(COMPLETION), "rb") as f:
            self.assertEqual(f.read(), self.ours)
        self.assertEqual(completions(root), completes(zsh=False))

    def assertTheirsIsBack(self, root):
        with open(root.file(COMPLETION), "rb") as f:
            self.assertEqual(f.read(), self.theirs)
        self.assertEqual(root.run("dpkg", "-S", COMPLETION).stdout,
                         f"bash-completion: {COMPLETION}\n")
        self.assertEqual(root.run("dpkg-divert", "--list", COMPLETION).stdout, "")
        verify = root.run("dpkg", "--verify", "bash-completion", check=False)
        self.assertEqual((verify.stdout, verify.stderr), ("", ""))

    def assertTheirsIsSetAside(self, root):
        with open(root.file(COMPLETION + ".distrib"), "rb") as f:
            self.assertEqual(f.read(), self.theirs)
        verify = root.run("dpkg", "--verify", "bash-completion", check=False)
        self.assertEqual((verify.stdout, verify.stderr), ("", ""))

    def test_wol_after_bash_completion_then_removed_or_purged(self):
        # Each quietly: a purge after the removal finds nothing more to do.
        for release in self.releases:
            with self.debian(release) as (root, deb):
                for removals in [["-r"], ["--purge"], ["-r", "--purge"]]:
                    with self.subTest(removals=removals):
                        dpkg(root, "-i", deb)
                        self.assertWolCompletes(root)
                        for removal in removals:
                            dpkg(root, removal, "wol", quiet=True)
                        self.assertTheirsIsBack(root)

    def test_reinstalled_downgraded_and_upgraded_again_their_file_stays_whole(self):
        # A downgrade to a wol from before the diversion keeps it: dpkg
        # deletes the path, as the replaced version's file, after that
        # version's last script, so a file given back then would be lost.
        for release in self.releases:
            with self.debian(release) as (root, deb):
                dpkg(root, "-i", deb)
                dpkg(root, "-i", deb)
                self.assertWolCompletes(root)
                self.assertTheirsIsSetAside(root)
                dpkg(root, "-i", older_wol(root))
                self.assertFalse(os.path.lexists(root.file(COMPLETION)))
                self.assertTheirsIsSetAside(root)
                dpkg(root, "-i", deb)
                self.assertWolCompletes(root)
                self.assertTheirsIsSetAside(root)
                dpkg(root, "-r", "wol")
                self.assertTheirsIsBack(root)

    def test_bash_completion_after_wol(self):
        for release in self.releases:
            with self.debian(release) as (root, deb):
                dpkg(root, "--purge", "bash-completion")
                dpkg(root, "-i", deb)
                dpkg(root, "-i", bash_completion_deb(root))
                self.assertWolCompletes(root)
                dpkg(root, "-r", "wol")
                self.assertTheirsIsBack(root)


class OtherMachines(unittest.TestCase):
    def test_each_packaged_wol_sends_one_magic_packet_under_qemu_on_the_weakest_cpu(self):
        for arch, deb, machine in PACKAGES:
            if machine is NATIVE:
                continue
            for emulator in machine.emulators:
                with self.subTest(arch=arch, emulator=emulator), \
                        tempfile.TemporaryDirectory() as root:
                    subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
                    wol = os.path.join(root, "usr/bin/wol")
                    result, port, got = send_one(lambda args: wol_command(wol, emulator) + args)
                    self.assertEqual(result, (0, report(port), ""))
                    self.assertEqual(got, [magic_packet("0123456789ab")])


if __name__ == "__main__":
    unittest.main()
