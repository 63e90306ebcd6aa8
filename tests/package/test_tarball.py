"""The tarballs, installed as the pages' lines say: into /usr/local on a
fresh Debian 12 and 13 (throwaway roots), with and without bash-completion,
and by busybox alone, as on Alpine; onto an OpenWrt router by busybox. It
works, Tab completes its options in bash, zsh and fish as the page says, an
upgrade leaves nothing of the older version, and removed by its own list
of files, nothing of it is left and every folder that was there is as it
was. Each tarball's wol sends with nothing but itself: the x86-64 one alone
in an empty root directory, the others under qemu-user, on the weakest CPUs
of their families, with an empty library folder and an empty environment."""
import io
import os
import re
import shutil
import subprocess
import tarfile
import tempfile
import unittest

import pages
from roots import RELEASES
from test_contents import DIST, MACHINES, NATIVE, SOURCE, VERSION
from test_install import (USER, completes, completions, copy_in, debian, files_in, report,
                          run_block, send_one, tree)
from harness import magic_packet

PAGE = "docs/install.md"
SECTION = "## Other Linux distributions: Fedora, Arch, Alpine and more"
OLDER = "0.9.0"
# A file of the older version's that this one has not.
OLDER_ONLY = "share/doc/wol/docs/older.md"


def tarball_files(path):
    """The files of a tarball, under the prefix."""
    with tarfile.open(path) as tar:
        return sorted(m.name.split("/", 1)[1] for m in tar.getmembers())


def older_tarball(folder):
    """The tarball as an older version made it: its manual page of that
    version, a file of its own, and its list of files naming it."""
    name = os.path.basename(NATIVE.tarball).replace(VERSION, OLDER)
    path = os.path.join(folder, name)
    top = name[:-len(".tar.gz")]
    with tarfile.open(NATIVE.tarball) as tar, tarfile.open(path, "w:gz") as older:
        members = {m.name.split("/", 1)[1]: (m, tar.extractfile(m).read()) for m in tar}
        page, text = members["share/man/man1/wol.1"]
        members["share/man/man1/wol.1"] = (page, text.replace(
            f'"wol {VERSION}"'.encode(), f'"wol {OLDER}"'.encode()))
        members[OLDER_ONLY] = (members["share/doc/wol/LICENSE"][0], b"# wol 0.9\n")
        listing, _ = members["share/wol/files"]
        members["share/wol/files"] = (listing, "".join(f"{f}\n" for f in sorted(members)).encode())
        for file, (member, data) in sorted(members.items()):
            member.name, member.size = f"{top}/{file}", len(data)
            older.addfile(member, io.BytesIO(data))
    return path


class OnDebian(unittest.TestCase):
    """On each Debian, as its root and its ordinary user, as the blocks say."""

    def setUp(self):
        (self.install, self.link, self.links, self.remove, self.unlink,
         self.upgrade) = pages.blocks(PAGE, SECTION)

    def assertInstalled(self, root, files, bash_completion=True):
        local = root.file("/usr/local")
        self.assertEqual(sorted(set(files_in(local)) - set(self.before)), sorted(files))
        self.assertEqual({f: tree(local)[f] for f in self.before}, self.before)
        self.assertEqual(completions(root), completes(bash_completion))

    def assertRemoved(self, root):
        local = root.file("/usr/local")
        self.assertEqual(sorted(set(files_in(local)) - set(self.before)), [])
        self.assertEqual({f: tree(local)[f] for f in self.before}, self.before)
        self.assertNotIn("share/doc/wol", tree(local))
        self.assertEqual(tree(root.file("/etc/bash_completion.d")), self.completions_before)
        self.assertEqual(files_in(root.file(f"/home/{USER}/.config/fish/completions")), [])

    def remember(self, root):
        self.before = tree(root.file("/usr/local"))
        self.completions_before = tree(root.file("/etc/bash_completion.d"))

    def test_installed_it_works_and_completes_removed_it_is_gone(self):
        for release in RELEASES:
            for bash_completion in [True, False]:
                with debian(self, "system", release, bash_completion) as root:
                    copy_in(root, NATIVE.tarball)
                    self.remember(root)
                    shown = run_block(root, self.install)
                    self.assertRegex(shown, r'^\.TH WOL 1 \S+ "wol 1\.0\.0" "User Commands"\n$')
                    result, port, got = send_one(lambda args: root.command("wol", *args))
                    self.assertEqual((result, got), ((0, report(port), ""),
                                                    [magic_packet("0123456789ab")]))
                    run_block(root, self.link)
                    run_block(root, self.links)
                    self.assertInstalled(root, tarball_files(NATIVE.tarball), bash_completion)
                    run_block(root, self.remove)
                    run_block(root, self.unlink)
                    self.assertRemoved(root)

    def test_an_upgrade_leaves_nothing_of_the_older_version(self):
        for release in RELEASES:
            with debian(self, "system", release) as root, tempfile.TemporaryDirectory() as folder:
                older = copy_in(root, older_tarball(folder))
                copy_in(root, NATIVE.tarball)
                self.remember(root)
                # Installed as this version is, by its name.
                install = self.install.line("tar -xzf").replace(
                    os.path.basename(NATIVE.tarball), os.path.basename(older))
                root.sh(install)
                run_block(root, self.link)
                run_block(root, self.links)
                self.assertTrue(os.path.isfile(root.file(f"/usr/local/{OLDER_ONLY}")))
                run_block(root, self.upgrade)
                self.assertIn('"wol 1.0.0"', root.sh("grep '^\\.TH' /usr/local/share/man/man1/wol.1"))
                self.assertInstalled(root, tarball_files(NATIVE.tarball))


APPLETS = ["sh", "tar", "gzip", "sed", "xargs", "rm", "rmdir", "grep", "mkdir", "ln", "cp",
           "sha256sum"]
BUSYBOX = "/bin/busybox"  # Debian's busybox-static


def busybox_root(root, *folders):
    """A root that holds busybox alone, and the folders given."""
    for folder in ["bin", "root", *folders]:
        os.makedirs(os.path.join(root, folder))
    shutil.copy(BUSYBOX, os.path.join(root, "bin", "busybox"))
    for applet in APPLETS:
        os.symlink("busybox", os.path.join(root, "bin", applet))


def busybox_sh(root, script):
    """Runs lines in the root, by busybox's shell, from /root."""
    return subprocess.run([shutil.which("chroot"), root, "/bin/sh", "-e", "-c", "cd\n" + script],
                          env={"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": "/root"},
                          check=True, capture_output=True, text=True, timeout=60)


class WithBusybox(unittest.TestCase):
    """The tarball's lines for root, run by busybox's shell and tools alone,
    as on Alpine: in a root that holds only busybox, Alpine's folders of
    /usr/local and the tarball. bash-completion is not there: its link is
    not made."""

    def test_it_installs_runs_upgrades_and_goes(self):
        install, link, _, remove, _, upgrade = pages.blocks(PAGE, SECTION)
        with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as folder:
            busybox_root(root, "usr/local/bin", "usr/local/lib", "usr/local/share")
            shutil.copy(NATIVE.tarball, os.path.join(root, "root"))
            local = os.path.join(root, "usr/local")
            before = tree(local)
            run = busybox_sh(root, install.script)
            self.assertRegex(run.stdout, r'^\.TH WOL 1 \S+ "wol 1\.0\.0" "User Commands"\n$')
            self.assertIn("局域网唤醒工具 (Wake-on-LAN)\n", run.stderr)
            busybox_sh(root, link.script)
            self.assertEqual(files_in(local), tarball_files(NATIVE.tarball))
            self.assertEqual({f: tree(local)[f] for f in before}, before)
            self.assertFalse(os.path.lexists(os.path.join(root, "etc/bash_completion.d")))
            busybox_sh(root, remove.script)
            self.assertEqual(files_in(local), [])
            self.assertEqual({f: tree(local)[f] for f in before}, before)
            # An older version, upgraded.
            older = older_tarball(folder)
            shutil.copy(older, os.path.join(root, "root"))
            busybox_sh(root, install.line("tar -xzf").replace(
                os.path.basename(NATIVE.tarball), os.path.basename(older)))
            self.assertIn(OLDER_ONLY, files_in(local))
            busybox_sh(root, upgrade.script)
            self.assertEqual(files_in(local), tarball_files(NATIVE.tarball))
            self.assertEqual({f: tree(local)[f] for f in before}, before)


class OpenWrtPage(unittest.TestCase):
    """The OpenWrt page's lines, in order, by busybox alone: on a computer
    that holds the tarball the page names and SHA256SUMS, and on a router,
    where each ssh runs its command and each scp copies; by each of its
    routes, /usr/bin and /usr/local/bin, each upgraded and removed by its
    own lines. The lines that run wol itself there (another machine's
    program, on a br-lan) are the suites' to test."""

    def setUp(self):
        self.blocks = pages.blocks("docs/openwrt.md", "# wol on OpenWrt routers")
        self.tarball = re.search(r"^tar -xzf (\S+)$", "".join(b.script for b in self.blocks),
                                 re.M)[1]
        self.machine = next(m for m in MACHINES if os.path.basename(m.tarball) == self.tarball)

    def run_lines(self, computer, router, lines):
        """Runs lines of the page on the computer and, by ssh and scp, on the
        router; what each said."""
        said = []
        for line in lines:
            ssh = re.fullmatch(r"ssh root@192\.168\.1\.1 '?(.*?)'?(?: +#.*)?", line)
            scp = re.fullmatch(r"scp -O (\S+) root@192\.168\.1\.1:(\S+)", line)
            if ssh and "wol -iface" in ssh[1]:
                continue
            if ssh:
                said.append(busybox_sh(router, ssh[1]).stdout)
            elif scp:
                shutil.copy(os.path.join(computer, "root", scp[1]), router + scp[2])
            else:
                said.append(busybox_sh(computer, line).stdout)
        return said

    def test_each_route_checks_unpacks_copies_upgrades_and_removes(self):
        question, owner, by_usr_bin, by_usr_local, removal = self.blocks
        for route, lines, program in [("/usr/bin", by_usr_bin.lines, "usr/bin/wol"),
                                      ("/usr/local/bin", by_usr_local.lines,
                                       "usr/local/bin/wol")]:
            with self.subTest(route=route), tempfile.TemporaryDirectory() as computer, \
                    tempfile.TemporaryDirectory() as router:
                busybox_root(computer)
                busybox_root(router, "etc", "usr/bin")
                for release in [self.machine.tarball, os.path.join(DIST, "SHA256SUMS")]:
                    shutil.copy(release, os.path.join(computer, "root"))
                # The router's DISTRIB_ARCH, as the page's example gives it.
                with open(os.path.join(SOURCE, "docs/openwrt.md")) as f:
                    arch = re.search(r"`DISTRIB_ARCH='(\S+)'`", f.read())[1]
                with open(os.path.join(router, "etc/openwrt_release"), "w") as f:
                    f.write(f"DISTRIB_ID='OpenWrt'\nDISTRIB_ARCH='{arch}'\n")
                said = self.run_lines(computer, router, question.lines + owner.lines)
                self.assertEqual(said, [f"DISTRIB_ARCH='{arch}'\n", "neither opkg nor apk\n"])
                if route == "/usr/local/bin":
                    # Unpacked on the computer, as the first route does it.
                    self.run_lines(computer, router, [by_usr_bin.line("tar -xzf")])
                said = self.run_lines(computer, router, lines)
                if route == "/usr/bin":
                    self.assertEqual(said[0], f"{self.tarball}: OK\n")
                installed = os.path.join(router, program)
                with open(installed, "rb") as f:
                    self.assertEqual(f.read(), self.machine.tested_program())
                self.assertEqual([p for p in ["usr/bin/wol", "usr/local/bin/wol"]
                                  if os.path.lexists(os.path.join(router, p))], [program])
                # An older one, upgraded by the same scp line.
                with open(installed, "wb") as f:
                    f.write(b"wol 0.9\n")
                self.run_lines(computer, router, [line for line in lines if "scp" in line])
                with open(installed, "rb") as f:
                    self.assertEqual(f.read(), self.machine.tested_program())
                self.run_lines(computer, router, [removal.line(f"rm {route}/wol")])
                self.assertFalse(os.path.lexists(installed))


class TarballsNeedNothing(unittest.TestCase):
    def test_each_tarball_wol_sends_with_nothing_but_itself(self):
        for machine, emulator in [(m, e) for m in MACHINES for e in m.emulators]:
            with self.subTest(machine=machine.name, emulator=emulator), \
                    tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as empty:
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
                    # qemu-user finds no library in an empty folder; the
                    # weakest CPU of the family runs it.
                    def command(args):
                        return ["env", "-i", shutil.which(emulator[0]), *emulator[1:], "-L", empty,
                                os.path.join(root, "wol"), *args]
                result, port, got = send_one(command)
                self.assertEqual(result, (0, report(port), ""))
                self.assertEqual(got, [magic_packet("0123456789ab")])




if __name__ == "__main__":
    unittest.main()
