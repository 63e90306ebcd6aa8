"""The install pages' lines, as written: the Debian package installed with
dpkg, whose wol sends inside a namespace made for the test and whose pages
man finds, removed and purged quietly with nothing left; the tarball and
cmake --install into /usr/local, on this Debian and in a root of busybox
alone; the OpenWrt page's lines; and after each, how bash, zsh and fish
complete wol.
It installs beside bash-completion, which ships a file at the path of wol's
completion, in either order, and gives that file back when it goes. The
packages for other machines are unpacked instead, and their wol sends
under qemu-user on the weakest CPU of its family. Each tarball's wol sends
with nothing but itself: the x86-64 one alone in an empty root directory,
the others under qemu-user, on those CPUs, with an empty library folder and
an empty environment."""
import glob
import os
import re
import shutil
import stat
import subprocess
import tarfile
import tempfile
import time
import unittest

from harness import Netns, magic_packet, receive, type_at_prompt, wol_command
from test_contents import DIST, MACHINES, NATIVE, PACKAGES, VERSION, deb_files, run

BUSYBOX = "/bin/busybox"  # Debian's busybox-static

# bash-completion's own file at the path of wol's completion, and its .deb,
# kept by scripts/install-deps.sh test.
COMPLETION = "/usr/share/bash-completion/completions/wol"
KEPT_DEBS = "/var/cache/wol-tests/bash-completion"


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


def status(package):
    return subprocess.run(["dpkg-query", "-W", "-f", "${Status}", package],
                          capture_output=True, text=True).stdout


def installed(package):
    return status(package) == "install ok installed"


def dpkg(*args, quiet=False):
    """Runs dpkg; quiet, it must say no warning."""
    run = subprocess.run(["dpkg", *args], check=True, capture_output=True, text=True)
    said = run.stdout + run.stderr
    if quiet and re.search(r"warning|No diversion", said):
        raise AssertionError(f"dpkg {' '.join(args)} warns: {said}")


def bash_completion_deb():
    """The kept .deb of the bash-completion that is installed."""
    version = run("dpkg-query", "-W", "-f", "${Version}", "bash-completion")
    for deb in glob.glob(os.path.join(KEPT_DEBS, "bash-completion_*.deb")):
        if run("dpkg-deb", "-f", deb, "Version").strip() == version:
            return deb
    raise AssertionError(f"no .deb of bash-completion {version} in {KEPT_DEBS}: "
                         "run scripts/install-deps.sh test")


def older_wol(folder):
    """A .deb of wol 0.9-1, from before the diversion: a program, no
    completion, no maintainer scripts."""
    root = os.path.join(folder, "root")
    os.makedirs(os.path.join(root, "DEBIAN"))
    os.makedirs(os.path.join(root, "usr", "bin"))
    with open(os.path.join(root, "DEBIAN", "control"), "w") as f:
        f.write("Package: wol\nVersion: 0.9-1\n"
                f"Architecture: {run('dpkg', '--print-architecture').strip()}\n"
                "Maintainer: The wol authors <wol@example.org>\n"
                "Description: Wake-on-LAN sender, as it was before 1.0.0\n")
    shutil.copy(os.path.join(NATIVE.build, "stripped", "wol"), os.path.join(root, "usr", "bin"))
    deb = os.path.join(folder, "wol_0.9-1.deb")
    subprocess.run(["dpkg-deb", "--root-owner-group", "--build", root, deb], check=True,
                   capture_output=True)
    return deb


class InstallAndRemove(unittest.TestCase):
    """The page's lines for Debian, as written, as root: they take the
    package of this system's architecture, which then sends, names its
    version and shows its manual pages; removed, and purged after, nothing
    of wol's is left."""

    def tearDown(self):
        # Removed, the package stays known to dpkg (its postrm is kept for a
        # purge): purge it, so that the machine is as it came.
        if status("wol"):
            dpkg("--purge", "wol")

    def test_installed_it_works_removed_it_is_gone(self):
        self.assertFalse(installed("wol"),
                         "a wol package is installed already; remove it with dpkg -r wol")
        files = [line.split()[5][1:] for line in run("dpkg-deb", "-c", NATIVE.debs[0]).splitlines()
                 if line[0] in "-l" and line.split()[5][1:] != COMPLETION]
        block = page_blocks("docs/install.md", "## Debian, Ubuntu, Raspberry Pi OS")[0]
        install, version, manual, remove = block.splitlines()
        here = Here()
        try:
            here.sh(install)
            self.assertEqual([f for f in files if not os.path.isfile(f)], [])
            result, port, got = send_one(lambda args: ["/usr/bin/wol", *args])
            self.assertEqual(result, (0, report(port), ""))
            self.assertEqual(got, [magic_packet("0123456789ab")])
            self.assertEqual(here.sh(version), f"wol\t{VERSION}-1\n")
            self.assertIn("wol - wake machines", here.sh(manual))
            self.assertEqual(run("man", "-w", "wol"), "/usr/share/man/man1/wol.1.gz\n")
            self.assertEqual(run("man", "-L", "zh_CN", "-w", "wol"),
                             "/usr/share/man/zh_CN/man1/wol.1.gz\n")
        finally:
            here.sh(remove)
            here.close()
        self.assertEqual([f for f in files if os.path.lexists(f)], [])
        self.assertFalse(os.path.exists("/usr/share/doc/wol"))
        self.assertEqual(status("wol"), "deinstall ok config-files")
        dpkg("--purge", "wol", quiet=True)
        self.assertEqual((status("wol"), run("dpkg-divert", "--list", "*wol*")), ("", ""))


class BesideBashCompletion(unittest.TestCase):
    """wol's .deb diverts bash-completion's file for another program called
    wol while it is installed; either package may come first."""
    wol_deb = NATIVE.debs[0]

    @classmethod
    def setUpClass(cls):
        cls.deb = bash_completion_deb()
        cls.theirs = deb_files(cls.deb).extractfile("." + COMPLETION).read()
        with open(os.path.join(os.environ["WOL_SOURCE"], "completions", "wol.bash"), "rb") as f:
            cls.ours = f.read()

    def setUp(self):
        self.assertFalse(installed("wol"),
                         "a wol package is installed already; remove it with dpkg -r wol")

    def tearDown(self):
        # As the machine came: bash-completion installed, wol not.
        if status("wol"):
            dpkg("--purge", "wol")
        if not installed("bash-completion"):
            dpkg("-i", self.deb)

    def assertWolCompletes(self):
        with open(COMPLETION, "rb") as f:
            self.assertEqual(f.read(), self.ours)
        here = Here()
        try:
            self.assertEqual(here.completions(), COMPLETES)
        finally:
            here.close()

    def assertTheirsIsBack(self):
        with open(COMPLETION, "rb") as f:
            self.assertEqual(f.read(), self.theirs)
        self.assertEqual(run("dpkg", "-S", COMPLETION), f"bash-completion: {COMPLETION}\n")
        self.assertEqual(run("dpkg-divert", "--list", COMPLETION), "")
        verify = subprocess.run(["dpkg", "--verify", "bash-completion"], capture_output=True,
                                text=True)
        self.assertEqual((verify.stdout, verify.stderr), ("", ""))

    def test_wol_after_bash_completion_then_removed_or_purged(self):
        # Each quietly: a purge after the removal finds nothing more to do.
        self.assertTrue(installed("bash-completion"), "the machine should have bash-completion")
        for removals in [["-r"], ["--purge"], ["-r", "--purge"]]:
            with self.subTest(removals=removals):
                dpkg("-i", self.wol_deb)
                self.assertWolCompletes()
                for removal in removals:
                    dpkg(removal, "wol", quiet=True)
                self.assertTheirsIsBack()

    def assertTheirsIsSetAside(self):
        with open(COMPLETION + ".distrib", "rb") as f:
            self.assertEqual(f.read(), self.theirs)
        verify = subprocess.run(["dpkg", "--verify", "bash-completion"], capture_output=True,
                                text=True)
        self.assertEqual((verify.stdout, verify.stderr), ("", ""))

    def test_reinstalled_downgraded_and_upgraded_again_their_file_stays_whole(self):
        # A downgrade to a wol from before the diversion keeps it: dpkg
        # deletes the path, as the replaced version's file, after that
        # version's last script, so a file given back then would be lost.
        self.assertTrue(installed("bash-completion"), "the machine should have bash-completion")
        dpkg("-i", self.wol_deb)
        dpkg("-i", self.wol_deb)
        self.assertWolCompletes()
        self.assertTheirsIsSetAside()
        with tempfile.TemporaryDirectory() as folder:
            dpkg("-i", older_wol(folder))
        self.assertFalse(os.path.lexists(COMPLETION))
        self.assertTheirsIsSetAside()
        dpkg("-i", self.wol_deb)
        self.assertWolCompletes()
        self.assertTheirsIsSetAside()
        dpkg("-r", "wol")
        self.assertTheirsIsBack()

    def test_bash_completion_after_wol(self):
        dpkg("--purge", "bash-completion")
        dpkg("-i", self.wol_deb)
        dpkg("-i", self.deb)
        self.assertWolCompletes()
        dpkg("-r", "wol")
        self.assertTheirsIsBack()


def page_blocks(page, heading):
    """The sh blocks of a section of a page, in order, as written."""
    with open(os.path.join(os.environ["WOL_SOURCE"], page), encoding="utf-8") as f:
        text = f.read()
    section = text.split(f"{heading}\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"^```sh\n(.*?)^```$", section, re.M | re.S)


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


class Here:
    """Commands run on this system as it is, as root, from dist/; and a
    network namespace whose one interface is lo."""

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="wol-home-")
        self.ns = Netns("completion", wine=False)

    def inside(self, *command, cwd=DIST):
        return ["sh", "-c", 'cd "$0" && exec "$@"', cwd, *command]

    def env(self):
        return {"HOME": self.home, "PATH": "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
                "LANG": "C.UTF-8", "TERM": "dumb"}

    def sh(self, script):
        """Runs lines of a page, as bash runs them; their output."""
        return subprocess.run(self.inside("bash", "-e", "-o", "pipefail", "-c", script),
                              check=True, capture_output=True, text=True, env=self.env(),
                              timeout=120).stdout

    def completions(self):
        """How each shell completes wol, in the network namespace: bash's
        completion function and the line it makes of "wol -iface l" and a
        Tab, zsh's function for wol, and whether fish offers -iface for
        "wol -if"."""
        shown = type_at_prompt(
            self.inside("ip", "netns", "exec", self.ns.name, "bash", "-il", cwd=self.home),
            b"wol -iface l\t\x01echo [\x05]\rcomplete -p wol\rexit\r", rb"[#$] $",
            self.env())
        zsh = self.sh("zsh -f -c 'autoload -Uz compinit && compinit -D && print -r -- $_comps[wol]'")
        fish = self.sh("fish -c 'complete -C \"wol -if\"' | cut -f1").split()
        return (re.findall(r"^complete -F (\S+) wol$", shown, re.M),
                re.findall(r"^\[(.*)\]$", shown, re.M), zsh.strip(), "-iface" in fish)

    def close(self):
        self.ns.delete()
        shutil.rmtree(self.home, ignore_errors=True)


# As this wol completes, and as the other program of that name does not.
COMPLETES = (["_wol"], ["wol -iface lo "], "_wol", True)


class Layout(Here):
    """A mount namespace in which /usr/local, /etc/bash_completion.d and the
    home are folders of the test's own over the real ones: /usr/local with
    the real one's folders, their owners and modes, and no file;
    bash_completion.d with the real one's files."""

    def __init__(self):
        super().__init__()
        self.top = tempfile.mkdtemp(prefix="wol-layout-")
        self.local = os.path.join(self.top, "local")
        self.completions_folder = os.path.join(self.top, "completions")
        for folder, names, _ in os.walk("/usr/local"):
            for name in names:
                real = os.path.join(folder, name)
                if os.path.islink(real):
                    continue
                copy = os.path.join(self.local, os.path.relpath(real, "/usr/local"))
                os.makedirs(copy)
                info = os.stat(real)
                os.chown(copy, info.st_uid, info.st_gid)
                os.chmod(copy, stat.S_IMODE(info.st_mode))
        os.makedirs(self.local, exist_ok=True)
        if os.path.isdir("/etc/bash_completion.d"):
            shutil.copytree("/etc/bash_completion.d", self.completions_folder, symlinks=True)
        else:
            os.mkdir(self.completions_folder)
        here = os.readlink("/proc/self/ns/mnt")
        self.holder = subprocess.Popen(["unshare", "--mount", "--propagation", "private",
                                        "sleep", "600"])
        deadline = time.monotonic() + 10
        while os.readlink(f"/proc/{self.holder.pid}/ns/mnt") == here:
            if time.monotonic() > deadline:
                self.close()
                raise RuntimeError("unshare made no mount namespace")
            time.sleep(0.01)
        self.namespace = f"/proc/{self.holder.pid}/ns/mnt"
        for folder, target in [(self.local, "/usr/local"),
                               (self.completions_folder, "/etc/bash_completion.d")]:
            subprocess.run(self.inside("mount", "--bind", folder, target), check=True)
        self.before = tree(self.local)

    def inside(self, *command, cwd=DIST):
        # Entering a mount namespace starts at its root.
        return ["nsenter", f"--mount={self.namespace}", f"--wd={cwd}", "--", *command]

    def close(self):
        self.holder.kill()
        self.holder.wait()
        shutil.rmtree(self.top, ignore_errors=True)
        super().close()


def files_in(top):
    """The paths under top that are not folders."""
    return sorted(path for path, info in tree(top).items() if not stat.S_ISDIR(int(info[2], 8)))


class InstallRoutes(unittest.TestCase):
    """The pages' lines that install wol into /usr/local, make its
    completion work there and remove it, run as written (but for the build
    folder of cmake --install) on this Debian, with bash-completion as it
    comes: it works, Tab completes its options in bash, zsh and fish, and
    removed, nothing of it is left and every folder that was there is as it
    was."""
    PAGE = "docs/install.md"
    TARBALL = "## Other Linux distributions: Fedora, Arch, Alpine and more"

    def setUp(self):
        self.layout = Layout()
        self.install, self.links, self.remove = page_blocks(self.PAGE, self.TARBALL)

    def tearDown(self):
        self.layout.close()

    def assertInstalledAndCompletes(self, files):
        local, before = self.layout.local, self.layout.before
        self.assertEqual(files_in(local), sorted(files))
        self.assertEqual({f: tree(local)[f] for f in before}, before)
        self.assertEqual(self.layout.completions(), COMPLETES)

    def assertRemoved(self):
        local, before = self.layout.local, self.layout.before
        self.assertEqual(files_in(local), [])
        self.assertEqual({f: tree(local)[f] for f in before}, before)
        self.assertNotIn("share/doc/wol", tree(local))
        self.assertEqual(tree(self.layout.completions_folder), tree("/etc/bash_completion.d"))
        self.assertEqual([f for f in files_in(self.layout.home) if "fish" in f], [])

    def test_the_tarball(self):
        with tarfile.open(NATIVE.tarball) as tar:
            files = [m.name.split("/", 1)[1] for m in tar.getmembers()]
        version = self.layout.sh(self.install)
        self.assertRegex(version, r'^\.TH WOL 1 \S+ "wol 1\.0\.0" "User Commands"\n$')
        self.layout.sh(self.links)
        self.assertInstalledAndCompletes(files)
        self.layout.sh(self.remove)
        self.assertRemoved()

    def test_cmake_install(self):
        # The block's first line builds build/release; the package tests
        # install the program of the native test preset.
        lines = page_blocks(self.PAGE, "## From source")[0].splitlines()[1:]
        install, remove, remove_folders = (line.replace("build/release", NATIVE.build)
                                           for line in lines)
        self.layout.sh(install)
        with open(os.path.join(NATIVE.build, "install_manifest.txt")) as f:
            files = [os.path.relpath(line.strip(), "/usr/local") for line in f]
        self.layout.sh(self.links)
        self.assertInstalledAndCompletes(files)
        self.layout.sh("\n".join([remove, remove_folders, self.remove.splitlines()[-1]]))
        self.assertRemoved()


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
            with open(os.path.join(os.environ["WOL_SOURCE"], "docs/openwrt.md")) as f:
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
