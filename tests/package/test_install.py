"""The install pages' lines, as written, each on a fresh Debian 12 and 13
(throwaway roots, roots.py: nothing is installed on the machine that runs
them) or in a root of busybox alone: the Debian package installed with
dpkg, whose wol sends inside a namespace made for the test and whose pages
man finds, removed and purged quietly with nothing left; the tarball and
cmake --install into /usr/local, on Debian and by busybox alone; the OpenWrt
page's lines; and after each, how bash, zsh and fish complete wol.
It installs beside bash-completion, which ships a file at the path of wol's
completion, in either order, and gives that file back when it goes. The
packages for other machines are unpacked instead, and their wol sends
under qemu-user on the weakest CPU of its family. Each tarball's wol sends
with nothing but itself: the x86-64 one alone in an empty root directory,
the others under qemu-user, on those CPUs, with an empty library folder and
an empty environment."""
import contextlib
import os
import re
import shutil
import stat
import subprocess
import tarfile
import tempfile
import unittest

from harness import Netns, magic_packet, receive, type_at_prompt, wol_command
from roots import FOLDER, RELEASES, Root
from test_contents import DIST, MACHINES, NATIVE, PACKAGES, SOURCE, VERSION, deb_files, run

BUSYBOX = "/bin/busybox"  # Debian's busybox-static

# bash-completion's own file at the path of wol's completion.
COMPLETION = "/usr/share/bash-completion/completions/wol"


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
    shutil.copy(os.path.join(FOLDER, f"bash-completion-{root.release}.deb"),
                root.file("/root/bash-completion.deb"))
    return "/root/bash-completion.deb"


def copy_in(root, path):
    """A release file or a .deb, copied into the root's /root; its path there."""
    shutil.copy(path, root.file("/root"))
    return "/root/" + os.path.basename(path)


def older_wol(root):
    """A .deb of wol 0.9-1, from before the diversion, in the root: a program,
    no completion, no maintainer scripts. Its path there."""
    with tempfile.TemporaryDirectory() as folder:
        top = os.path.join(folder, "root")
        os.makedirs(os.path.join(top, "DEBIAN"))
        os.makedirs(os.path.join(top, "usr", "bin"))
        with open(os.path.join(top, "DEBIAN", "control"), "w") as f:
            f.write("Package: wol\nVersion: 0.9-1\n"
                    f"Architecture: {root.run('dpkg', '--print-architecture').stdout.strip()}\n"
                    "Maintainer: The wol authors <wol@example.org>\n"
                    "Description: Wake-on-LAN sender, as it was before 1.0.0\n")
        shutil.copy(os.path.join(NATIVE.build, "stripped", "wol"), os.path.join(top, "usr", "bin"))
        subprocess.run(["dpkg-deb", "--root-owner-group", "--build", top,
                        root.file("/root/wol_0.9-1.deb")], check=True, capture_output=True)
    return "/root/wol_0.9-1.deb"


def completions(root):
    """How each shell completes wol in the root, in a network namespace whose
    one interface is lo: bash's completion function and the line it makes
    of "wol -iface l" and a Tab, zsh's function for wol, and whether fish
    offers -iface for "wol -if"."""
    ns = Netns("completion", wine=False)
    try:
        shown = type_at_prompt(["ip", "netns", "exec", ns.name, *root.command("bash", "-il")],
                               b"wol -iface l\t\x01echo [\x05]\rcomplete -p wol\rexit\r",
                               rb"[#$] $", dict(os.environ))
    finally:
        ns.delete()
    zsh = root.sh("zsh -f -c 'autoload -Uz compinit && compinit -D && print -r -- $_comps[wol]'")
    fish = root.sh("fish -c 'complete -C \"wol -if\"' | cut -f1").split()
    return (re.findall(r"^complete -F (\S+) wol$", shown, re.M),
            re.findall(r"^\[(.*)\]$", shown, re.M), zsh.strip(), "-iface" in fish)


# As this wol completes, and as the other program of that name does not.
COMPLETES = (["_wol"], ["wol -iface lo "], "_wol", True)


def page_blocks(page, heading):
    """The sh blocks of a section of a page, in order, as written."""
    with open(os.path.join(SOURCE, page), encoding="utf-8") as f:
        text = f.read()
    section = text.split(f"{heading}\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"^```sh\n(.*?)^```$", section, re.M | re.S)


class InstallAndRemove(unittest.TestCase):
    """The page's lines for Debian, as written, as root: they take the
    package of the system's architecture, which then sends, names its
    version and shows its manual pages; removed, and purged after, nothing
    of wol's is left."""

    def test_installed_it_works_removed_it_is_gone(self):
        files = [line.split()[5][1:] for line in run("dpkg-deb", "-c", NATIVE.debs[0]).splitlines()
                 if line[0] in "-l" and line.split()[5][1:] != COMPLETION]
        block = page_blocks("docs/install.md", "## Debian, Ubuntu, Raspberry Pi OS")[0]
        install, version, manual, remove = block.splitlines()
        for release in RELEASES:
            with self.subTest(debian=release), Root("system", release) as root:
                for deb in NATIVE.debs:
                    copy_in(root, deb)
                root.sh(install)
                self.assertEqual([f for f in files if not os.path.isfile(root.file(f))], [])
                result, port, got = send_one(lambda args: root.command("/usr/bin/wol", *args))
                self.assertEqual(result, (0, report(port), ""))
                self.assertEqual(got, [magic_packet("0123456789ab")])
                self.assertEqual(root.sh(version), f"wol\t{VERSION}-1\n")
                self.assertIn("wol - wake machines", root.sh(manual))
                self.assertEqual(root.sh("man -w wol"), "/usr/share/man/man1/wol.1.gz\n")
                self.assertEqual(root.sh("man -L zh_CN -w wol"),
                                 "/usr/share/man/zh_CN/man1/wol.1.gz\n")
                root.sh(remove)
                self.assertEqual([f for f in files if os.path.lexists(root.file(f))], [])
                self.assertFalse(os.path.exists(root.file("/usr/share/doc/wol")))
                self.assertEqual(status(root, "wol"), "deinstall ok config-files")
                dpkg(root, "--purge", "wol", quiet=True)
                self.assertEqual((status(root, "wol"),
                                  root.run("dpkg-divert", "--list", "*wol*").stdout), ("", ""))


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
        with self.subTest(debian=release), Root("system", release) as root:
            self.assertTrue(installed(root, "bash-completion"),
                            f"{root} should have bash-completion")
            deb = deb_files(os.path.join(FOLDER, f"bash-completion-{root.release}.deb"))
            self.theirs = deb.extractfile("." + COMPLETION).read()
            yield root, copy_in(root, self.wol_deb)

    def assertWolCompletes(self, root):
        with open(root.file(COMPLETION), "rb") as f:
            self.assertEqual(f.read(), self.ours)
        self.assertEqual(completions(root), COMPLETES)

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


class InstallRoutes(unittest.TestCase):
    """The pages' lines that install wol into /usr/local, make its
    completion work there and remove it, run as written on each Debian,
    with bash-completion as it comes: it works, Tab completes its options
    in bash, zsh and fish, and removed, nothing of it is left and every
    folder that was there is as it was."""
    PAGE = "docs/install.md"
    TARBALL = "## Other Linux distributions: Fedora, Arch, Alpine and more"

    def setUp(self):
        self.install, self.links, self.remove = page_blocks(self.PAGE, self.TARBALL)

    def assertInstalledAndCompletes(self, root, files):
        local = root.file("/usr/local")
        self.assertEqual(sorted(set(files_in(local)) - set(self.before)), sorted(files))
        self.assertEqual({f: tree(local)[f] for f in self.before}, self.before)
        self.assertEqual(completions(root), COMPLETES)

    def assertRemoved(self, root):
        local = root.file("/usr/local")
        self.assertEqual(sorted(set(files_in(local)) - set(self.before)), [])
        self.assertEqual({f: tree(local)[f] for f in self.before}, self.before)
        self.assertNotIn("share/doc/wol", tree(local))
        self.assertEqual(tree(root.file("/etc/bash_completion.d")), self.completions_before)
        self.assertEqual([f for f in files_in(root.file("/root/.config")) if "fish" in f], [])

    def remember(self, root):
        self.before = tree(root.file("/usr/local"))
        self.completions_before = tree(root.file("/etc/bash_completion.d"))

    def test_the_tarball(self):
        with tarfile.open(NATIVE.tarball) as tar:
            files = [m.name.split("/", 1)[1] for m in tar.getmembers()]
        for release in RELEASES:
            with self.subTest(debian=release), Root("system", release) as root:
                copy_in(root, NATIVE.tarball)
                self.remember(root)
                version = root.sh(self.install)
                self.assertRegex(version, r'^\.TH WOL 1 \S+ "wol 1\.0\.0" "User Commands"\n$')
                root.sh(self.links)
                self.assertInstalledAndCompletes(root, files)
                root.sh(self.remove)
                self.assertRemoved(root)

    def test_cmake_install(self):
        # In the source tree, with what the README's first command installs:
        # the block builds build/release and installs it.
        block = page_blocks(self.PAGE, "## From source")[0]
        tracked = subprocess.run(["git", "-c", f"safe.directory={SOURCE}", "ls-files", "-z",
                                  "--cached", "--others", "--exclude-standard"], cwd=SOURCE,
                                 capture_output=True, check=True).stdout.split(b"\0")[:-1]
        for release in RELEASES:
            with self.subTest(debian=release), Root("source", release) as root:
                tree_copy = root.file("/root/wol")
                for path in (p.decode() for p in tracked):
                    if os.path.lexists(os.path.join(SOURCE, path)):
                        os.makedirs(os.path.dirname(os.path.join(tree_copy, path)), exist_ok=True)
                        shutil.copy2(os.path.join(SOURCE, path), os.path.join(tree_copy, path),
                                     follow_symlinks=False)
                self.remember(root)
                lines = block.splitlines()
                root.sh("\n".join(lines[:2]), cwd="/root/wol", timeout=900)
                with open(root.file("/root/wol/build/release/install_manifest.txt")) as f:
                    files = [os.path.relpath(line.strip(), "/usr/local") for line in f]
                root.sh(self.links)
                self.assertInstalledAndCompletes(root, files)
                root.sh("\n".join([*lines[2:], self.remove.splitlines()[-1]]), cwd="/root/wol")
                self.assertRemoved(root)


APPLETS = ["sh", "tar", "gzip", "sed", "xargs", "rm", "rmdir", "grep", "mkdir", "ln", "cp",
           "sha256sum"]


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


class TarballWithBusybox(unittest.TestCase):
    """The tarball's lines, run by busybox's shell and tools alone, as on
    Alpine: in a root that holds only busybox, Alpine's folders of
    /usr/local and the tarball. bash-completion is not there, so neither
    are its links."""

    def test_it_installs_runs_and_goes(self):
        install, _, remove = page_blocks(InstallRoutes.PAGE, InstallRoutes.TARBALL)
        with tempfile.TemporaryDirectory() as root:
            busybox_root(root, "usr/local/bin", "usr/local/lib", "usr/local/share")
            shutil.copy(NATIVE.tarball, os.path.join(root, "root"))
            local = os.path.join(root, "usr/local")
            before = tree(local)
            run = busybox_sh(root, install)
            self.assertRegex(run.stdout, r'^\.TH WOL 1 \S+ "wol 1\.0\.0" "User Commands"\n$')
            self.assertIn("局域网唤醒工具 (Wake-on-LAN)\n", run.stderr)
            with tarfile.open(NATIVE.tarball) as tar:
                files = sorted(m.name.split("/", 1)[1] for m in tar.getmembers())
            self.assertEqual(files_in(local), files)
            self.assertEqual({f: tree(local)[f] for f in before}, before)
            busybox_sh(root, remove)
            self.assertEqual(files_in(local), [])
            self.assertEqual({f: tree(local)[f] for f in before}, before)


class OpenWrtPage(unittest.TestCase):
    """The OpenWrt page's lines, in order, by busybox alone: on a computer
    that holds the tarball the page names and SHA256SUMS, and on a router,
    where each ssh runs its command and each scp copies. The lines that run
    wol itself there (another machine's program, on a br-lan) are the
    suites' to test."""

    def test_its_lines_check_unpack_copy_and_remove(self):
        blocks = page_blocks("docs/openwrt.md", "# wol on OpenWrt routers")
        tarball = re.search(r"^tar -xzf (\S+)$", "".join(blocks), re.M)[1]
        machine = next(m for m in MACHINES if os.path.basename(m.tarball) == tarball)
        with tempfile.TemporaryDirectory() as computer, tempfile.TemporaryDirectory() as router:
            busybox_root(computer)
            busybox_root(router, "etc", "usr/bin")
            for release in [machine.tarball, os.path.join(DIST, "SHA256SUMS")]:
                shutil.copy(release, os.path.join(computer, "root"))
            # The router's DISTRIB_ARCH, as the page's example gives it.
            with open(os.path.join(SOURCE, "docs/openwrt.md")) as f:
                arch = re.search(r"`DISTRIB_ARCH='(\S+)'`", f.read())[1]
            with open(os.path.join(router, "etc/openwrt_release"), "w") as f:
                f.write(f"DISTRIB_ID='OpenWrt'\nDISTRIB_ARCH='{arch}'\n")
            said = []
            for block in blocks:
                for line in block.splitlines():
                    ssh = re.fullmatch(r"ssh root@192\.168\.1\.1 '?(.*?)'?", line)
                    scp = re.fullmatch(r"scp -O (\S+) root@192\.168\.1\.1:(\S+)", line)
                    if ssh and "wol -iface" in ssh[1]:
                        continue
                    if ssh:
                        said.append(busybox_sh(router, ssh[1]).stdout)
                    elif scp:
                        shutil.copy(os.path.join(computer, "root", scp[1]), router + scp[2])
                    else:
                        said.append(busybox_sh(computer, line).stdout)
            self.assertEqual(said[:3], [f"DISTRIB_ARCH='{arch}'\n", "neither opkg nor apk\n",
                                        f"{tarball}: OK\n"])
            self.assertFalse(os.path.lexists(os.path.join(router, "usr/bin/wol")))
            with open(os.path.join(router, "usr/local/bin/wol"), "rb") as f:
                self.assertEqual(f.read(), machine.tested_program())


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
