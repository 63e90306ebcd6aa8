"""The Debian package installed with dpkg: the installed wol sends inside a
namespace made for the test, man finds its pages; removed, nothing is left.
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
import subprocess
import tarfile
import tempfile
import unittest

from harness import Netns, magic_packet, receive, type_at_prompt, wol_command
from test_contents import MACHINES, NATIVE, PACKAGES, deb_files, run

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


def dpkg(*args):
    subprocess.run(["dpkg", *args], check=True, capture_output=True)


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


def tab(line):
    """What an interactive login shell at a pseudo-terminal makes of the line
    after a Tab, as Debian's bash loads completion there."""
    with tempfile.TemporaryDirectory() as home:
        env = {"HOME": home, "TERM": "dumb", "LANG": "C.UTF-8",
               "PATH": "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"}
        # The line and a Tab; then, at its start, an echo that shows the line
        # as completion left it.
        shown = type_at_prompt(["bash", "-il"], line.encode() + b"\t\x01echo [\x05]\rexit\r",
                               rb"[#$] $", env, cwd=home)
    return re.findall(r"^\[(.*)\]$", shown, re.M)


class InstallAndRemove(unittest.TestCase):
    def tearDown(self):
        # Removed, the package stays known to dpkg (its postrm is kept for a
        # purge): purge it, so that the machine is as it came.
        if status("wol"):
            dpkg("--purge", "wol")

    def test_installed_it_works_removed_it_is_gone(self):
        self.assertFalse(installed("wol"),
                         "a wol package is installed already; remove it with dpkg -r wol")
        files = [line.split()[5][1:] for line in run("dpkg-deb", "-c", NATIVE.debs[0]).splitlines()
                 if line[0] == "-" and line.split()[5][1:] != COMPLETION]
        dpkg("-i", NATIVE.debs[0])
        try:
            self.assertEqual([f for f in files if not os.path.isfile(f)], [])
            result, port, got = send_one(lambda args: ["/usr/bin/wol", *args])
            self.assertEqual(result, (0, report(port), ""))
            self.assertEqual(got, [magic_packet("0123456789ab")])
            self.assertEqual(run("man", "-w", "wol"), "/usr/share/man/man1/wol.1.gz\n")
            self.assertEqual(run("man", "-L", "zh_CN", "-w", "wol"),
                             "/usr/share/man/zh_CN/man1/wol.1.gz\n")
        finally:
            dpkg("-r", "wol")
        self.assertEqual([f for f in files if os.path.lexists(f)], [])
        self.assertFalse(os.path.exists("/usr/share/doc/wol"))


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
        # -iface is this wol's: the other program has no such option.
        self.assertEqual(tab("wol -if"), ["wol -iface "])

    def assertTheirsIsBack(self):
        with open(COMPLETION, "rb") as f:
            self.assertEqual(f.read(), self.theirs)
        self.assertEqual(run("dpkg", "-S", COMPLETION), f"bash-completion: {COMPLETION}\n")
        self.assertEqual(run("dpkg-divert", "--list", COMPLETION), "")
        verify = subprocess.run(["dpkg", "--verify", "bash-completion"], capture_output=True,
                                text=True)
        self.assertEqual((verify.stdout, verify.stderr), ("", ""))

    def test_wol_after_bash_completion_then_removed_or_purged(self):
        self.assertTrue(installed("bash-completion"), "the machine should have bash-completion")
        for removal in ["-r", "--purge"]:
            with self.subTest(removal=removal):
                dpkg("-i", self.wol_deb)
                self.assertWolCompletes()
                dpkg(removal, "wol")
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


def readme_commands(readme, mark):
    """The commands of the README's sh block that holds `mark`, one a line,
    comments and lines that do not hold /usr/local left out."""
    with open(os.path.join(os.environ["WOL_SOURCE"], readme), encoding="utf-8") as f:
        block = next(b for b in re.findall(r"^```sh\n(.*?)^```$", f.read(), re.M | re.S)
                     if mark in b)
    return [line.split("  #")[0].strip() for line in block.splitlines()
            if "/usr/local" in line and not line.startswith("#")]


def folders(prefix):
    """{folder under the prefix: (owner, group, mode)}."""
    found = {}
    for top, names, _ in os.walk(prefix):
        for name in names:
            path = os.path.join(top, name)
            info = os.stat(path)
            found[os.path.relpath(path, prefix)] = (info.st_uid, info.st_gid, oct(info.st_mode))
    return found


class TarballInstall(unittest.TestCase):
    """The commands that install the x86-64 tarball into /usr/local and
    remove it (the READMEs' and the pages on installing), run as written
    with another prefix, whose folders are
    there beforehand with other owners and modes, one of them empty."""

    def test_it_keeps_the_folders_that_were_there_and_removes_all_it_put(self):
        with tarfile.open(NATIVE.tarball) as tar:
            members = [(m.name.split("/", 1)[1], m) for m in tar.getmembers() if "/" in m.name]
        files = {name for name, m in members if m.isfile()}
        made = {name for name, m in members if m.isdir()}
        for readme in ["README.md", "README.zh-CN.md"]:
            page = os.path.join("docs", "install" + readme.removeprefix("README"))
            install, remove, remove_folder = readme_commands(page, "--no-overwrite-dir")
            # The README gives the same install command, as the page's short form.
            self.assertEqual(readme_commands(readme, "--no-overwrite-dir"), [install])
            with self.subTest(readme=readme), tempfile.TemporaryDirectory() as prefix:
                staff, nobody = 50, 65534
                for folder, owner, mode in [("bin", (0, staff), 0o2775),  # empty
                                            ("share", (0, staff), 0o2775),
                                            ("share/man", (nobody, staff), 0o750),
                                            ("share/man/man1", (nobody, nobody), 0o700)]:
                    os.mkdir(os.path.join(prefix, folder))
                    os.chown(os.path.join(prefix, folder), *owner)
                    os.chmod(os.path.join(prefix, folder), mode)
                other = os.path.join(prefix, "share/man/man1/other.1")
                with open(other, "w") as f:
                    f.write(".TH OTHER 1\n")
                before = folders(prefix)

                def sh(command):
                    script = "sudo() { \"$@\"; }\n" + command.replace("/usr/local", prefix)
                    subprocess.run(["bash", "-e", "-o", "pipefail", "-c", script], check=True,
                                   cwd=os.path.dirname(NATIVE.tarball), capture_output=True)

                sh(install)
                self.assertEqual([f for f in files if not os.path.isfile(os.path.join(prefix, f))],
                                 [])
                after = folders(prefix)
                self.assertEqual({f: after[f] for f in before}, before)
                sh(remove)
                sh(remove_folder)
                self.assertEqual([f for f in files if os.path.lexists(os.path.join(prefix, f))],
                                 [])
                self.assertTrue(os.path.isfile(other))
                left = folders(prefix)
                self.assertEqual(set(left), set(before) | made - {"share/doc/wol", "share/doc/wol/docs"})
                self.assertEqual({f: left[f] for f in before}, before)
                # What it made is empty of files, its folders left to others.
                for folder in set(left) - set(before):
                    self.assertEqual(set(os.listdir(os.path.join(prefix, folder))),
                                     {f.rsplit("/", 1)[1] for f in left
                                      if f.startswith(folder + "/") and "/" not in
                                      f[len(folder) + 1:]}, folder)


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
