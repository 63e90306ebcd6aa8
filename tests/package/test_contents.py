"""What the release files in dist/ hold: each Debian package's files, control
fields, program and lintian's verdict; each Linux tarball's files and
notices; the Windows zip's files; what they were built with; the
checksums."""
import gzip
import io
import os
import re
import struct
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

VERSION = os.environ["WOL_VERSION"]
SOURCE = os.environ["WOL_SOURCE"]
MAN = os.environ["WOL_MAN"]  # the built manual pages
DIST = os.path.join(SOURCE, "dist")
ZIP = os.path.join(DIST, f"wol-{VERSION}-win64.zip")


class Machine:
    """A machine wol is built for: its tarball (named as users of other
    systems know the machine), the Debian architectures whose packages carry
    its wol, and the emulators it must run under, one for each CPU model
    (the weakest of its family), or none for the machine the release is
    built on."""

    def __init__(self, name, archs, elf_machine, pie, emulators, libc_source, gcc_source):
        self.name, self.archs, self.elf_machine, self.pie = name, archs, elf_machine, pie
        self.emulators, self.libc_source, self.gcc_source = emulators, libc_source, gcc_source
        self.debs = [os.path.join(DIST, f"wol_{VERSION}-1_{arch}.deb") for arch in archs]
        self.tarball = os.path.join(DIST, f"wol-{VERSION}-linux-{name}.tar.gz")


def qemu(machine, *cpus):
    return [[f"qemu-{machine}-static", "-cpu", cpu] for cpu in cpus] or [[f"qemu-{machine}-static"]]


# The cross compilers' C library and runtime come from Debian's cross
# toolchain source packages.
MACHINES = [
    Machine("x86_64", ["amd64"], "Advanced Micro Devices X86-64", True, [[]], "glibc", "gcc-12"),
    Machine("aarch64", ["arm64"], "AArch64", True, qemu("aarch64"), "cross-toolchain-base",
            "gcc-12-cross"),
    # One wol for every 32-bit ARM: ARMv5TE without VFP, the ARMv6 of the Pi
    # Zero and Pi 1.
    Machine("arm", ["armhf", "armel"], "ARM", False, qemu("arm", "arm926", "arm1176"),
            "cross-toolchain-base", "gcc-12-cross"),
    # Routers' MIPS32r2 cores without an FPU.
    Machine("mips", [], "MIPS R3000", False, qemu("mips", "24Kc"),
            "cross-toolchain-base-mipsen", "gcc-12-cross-mipsen"),
    Machine("mipsel", [], "MIPS R3000", False, qemu("mipsel", "24Kc"),
            "cross-toolchain-base-mipsen", "gcc-12-cross-mipsen"),
    Machine("riscv64", [], "RISC-V", False, qemu("riscv64"), "cross-toolchain-base-ports",
            "gcc-12-cross-ports"),
]
NATIVE = MACHINES[0]  # the machine the release is built on
# Each Debian package, and the machine whose wol it carries.
PACKAGES = [(arch, deb, machine) for machine in MACHINES
            for arch, deb in zip(machine.archs, machine.debs)]


def run(*command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


def deb_files(deb):
    """The files of a Debian package, as a tar archive."""
    return tarfile.open(fileobj=io.BytesIO(subprocess.run(
        ["dpkg-deb", "--fsys-tarfile", deb], capture_output=True, check=True).stdout))


def source_file(name):
    with open(os.path.join(SOURCE, name), "rb") as f:
        return f.read()


class DebianPackage:
    """The tests of one package; a subclass per architecture below."""
    arch = deb = machine = None

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.TemporaryDirectory()
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root.name], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.root.cleanup()

    def read(self, path):
        with open(os.path.join(self.root.name, path), "rb") as f:
            return f.read()

    def test_files_modes_and_owners(self):
        listing = [line.split() for line in run("dpkg-deb", "-c", self.deb).splitlines()]
        files = {entry[5]: (entry[0], entry[1]) for entry in listing if entry[0][0] == "-"}
        self.assertEqual(files, {
            "./usr/bin/wol": ("-rwxr-xr-x", "root/root"),
            "./usr/share/doc/wol/changelog.Debian.gz": ("-rw-r--r--", "root/root"),
            "./usr/share/doc/wol/copyright": ("-rw-r--r--", "root/root"),
            "./usr/share/lintian/overrides/wol": ("-rw-r--r--", "root/root"),
            "./usr/share/man/man1/wol.1.gz": ("-rw-r--r--", "root/root"),
            "./usr/share/man/zh_CN/man1/wol.1.gz": ("-rw-r--r--", "root/root"),
            "./usr/share/bash-completion/completions/wol": ("-rw-r--r--", "root/root"),
            "./usr/share/zsh/vendor-completions/_wol": ("-rw-r--r--", "root/root"),
            "./usr/share/fish/vendor_completions.d/wol.fish": ("-rw-r--r--", "root/root"),
        })
        for entry in listing:
            self.assertEqual(entry[1], "root/root", entry)

    def test_control_fields(self):
        fields = dict(re.findall(r"^(\S+): (.*)$", run("dpkg-deb", "-f", self.deb), re.M))
        self.assertEqual(fields["Package"], "wol")
        self.assertEqual(fields["Version"], f"{VERSION}-1")
        self.assertEqual(fields["Architecture"], self.arch)
        self.assertEqual((fields["Section"], fields["Priority"]), ("net", "optional"))
        self.assertRegex(fields["Maintainer"], r"^The wol authors <[^@ ]+@[^@ ]+>$")
        # The C library's source is kept for its license; every source linked in
        # is named for rebuilds.
        libc, gcc = self.machine.libc_source, self.machine.gcc_source
        self.assertRegex(fields["Built-Using"], rf"^{libc} \(= [^,]+\)$")
        self.assertRegex(fields["Static-Built-Using"],
                         "^" + ", ".join(sorted(rf"{s} \(= [^,]+\)" for s in [libc, gcc])) + "$")
        self.assertNotIn("Depends", fields)

    def test_program_is_for_the_machine_stripped_static_and_hardened(self):
        wol = os.path.join(self.root.name, "usr/bin/wol")
        self.assertRegex(run("readelf", "-h", wol), rf"\n  Machine: +{self.machine.elf_machine}\n")
        self.assertNotIn(".symtab", run("readelf", "-S", wol))
        subprocess.run([sys.executable, os.path.join(SOURCE, "tests", "check_elf.py"), wol,
                        "--static", "--pie" if self.machine.pie else "--no-pie"], check=True)

    def test_manual_pages_and_completion_are_the_projects(self):
        for page, built in [("usr/share/man/man1/wol.1.gz", "wol.1"),
                            ("usr/share/man/zh_CN/man1/wol.1.gz", "zh_CN/wol.1")]:
            with open(os.path.join(MAN, built), "rb") as f:
                self.assertEqual(gzip.decompress(self.read(page)), f.read(), page)
        for path, completion in [("usr/share/bash-completion/completions/wol", "wol.bash"),
                                 ("usr/share/zsh/vendor-completions/_wol", "_wol"),
                                 ("usr/share/fish/vendor_completions.d/wol.fish", "wol.fish")]:
            self.assertEqual(self.read(path), source_file(f"completions/{completion}"), path)

    def test_copyright_is_machine_readable_and_holds_the_license(self):
        text = self.read("usr/share/doc/wol/copyright").decode("utf-8")
        self.assertTrue(text.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        license = source_file("LICENSE").decode("utf-8")
        holder = re.search(r"^Copyright \(c\) (.+)$", license, re.M)[1]
        self.assertIn(f"\nFiles: *\nCopyright: {holder}\nLicense: Expat\n", text)
        terms = license.split("\n\n", 2)[2]
        paragraphs = {p.split("\n", 1)[0]: p for p in text.split("\n\n")}
        body = paragraphs["Files: *"].split("License: Expat\n", 1)[1] + "\n"
        self.assertEqual(re.sub(r"^ \.?", "", body, flags=re.M), terms)

    def test_copyright_names_what_the_static_binary_holds(self):
        text = self.read("usr/share/doc/wol/copyright").decode("utf-8")
        fields = dict(re.findall(r"^(\S+): (.*)$", run("dpkg-deb", "-f", self.deb), re.M))
        header = text.split("\n\n", 1)[0]
        self.assertIn("\nLicense: Expat and LGPL-2.1+ and GPL-3+ with GCC-exception-3.1\n", header)
        for source in fields["Static-Built-Using"].split(", "):
            self.assertIn(f"\n  {source}", header)
        self.assertIn("\n\nLicense: LGPL-2.1+\n", text)
        self.assertIn("/usr/share/common-licenses/LGPL-2.1.", text)
        exception = source_file("packaging/licenses/GCC-exception-3.1").decode("utf-8")
        gpl = text.split("\n\nLicense: GPL-3+ with GCC-exception-3.1\n", 1)[1]
        self.assertIn("/usr/share/common-licenses/GPL-3.", gpl)
        self.assertTrue(re.sub(r"^ \.?", "", gpl, flags=re.M).endswith(exception))

    def test_changelog_names_the_version(self):
        changelog = gzip.decompress(self.read("usr/share/doc/wol/changelog.Debian.gz"))
        self.assertTrue(changelog.startswith(f"wol ({VERSION}-1) unstable".encode()), changelog)

    def test_lintian_finds_no_error_no_warning_and_no_unused_override(self):
        lint = subprocess.run(["lintian", "--display-info", "--fail-on", "error,warning", self.deb],
                              capture_output=True, text=True)
        tags = [line for line in lint.stdout.splitlines()
                if line[:2] in ("E:", "W:") or "unused-override" in line]
        self.assertEqual((lint.returncode, tags), (0, []), lint.stdout + lint.stderr)


for _arch, _deb, _machine in PACKAGES:
    globals()[f"DebianPackage_{_arch}"] = type(
        f"DebianPackage_{_arch}", (DebianPackage, unittest.TestCase),
        {"arch": _arch, "deb": _deb, "machine": _machine})


class Tarball:
    """The tests of one machine's tarball; a subclass per machine below."""
    machine = None

    @classmethod
    def setUpClass(cls):
        cls.tar = tarfile.open(cls.machine.tarball)
        cls.top = os.path.basename(cls.machine.tarball)[:-len(".tar.gz")]

    @classmethod
    def tearDownClass(cls):
        cls.tar.close()

    def read(self, path):
        return self.tar.extractfile(f"{self.top}/{path}").read()

    def test_files_modes_owners_and_times(self):
        files = {m.name: (oct(m.mode), m.uid, m.gid) for m in self.tar.getmembers() if m.isfile()}
        text = ("0o644", 0, 0)
        self.assertEqual(files, {f"{self.top}/{path}": mode for path, mode in {
            "bin/wol": ("0o755", 0, 0),
            "share/man/man1/wol.1": text,
            "share/man/zh_CN/man1/wol.1": text,
            "share/bash-completion/completions/wol": text,
            "share/zsh/site-functions/_wol": text,
            "share/fish/vendor_completions.d/wol.fish": text,
            "share/doc/wol/README.md": text,
            "share/doc/wol/README.zh-CN.md": text,
            "share/doc/wol/LICENSE": text,
            "share/doc/wol/NOTICES.txt": text,
        }.items()})
        members = self.tar.getmembers()
        self.assertTrue(all(m.name.startswith(self.top + "/") or m.name == self.top
                            for m in members))
        self.assertEqual({(m.uname, m.gname, m.mtime) for m in members},
                         {("", "", members[0].mtime)}, "no names, one time")
        for member in members:
            if member.isdir():
                self.assertEqual(oct(member.mode), "0o755", member.name)

    def test_program_is_for_the_machine_stripped_static_and_hardened(self):
        with tempfile.TemporaryDirectory() as folder:
            wol = os.path.join(folder, "wol")
            with open(wol, "wb") as f:
                f.write(self.read("bin/wol"))
            self.assertRegex(run("readelf", "-h", wol),
                             rf"\n  Machine: +{self.machine.elf_machine}\n")
            self.assertNotIn(".symtab", run("readelf", "-S", wol))
            subprocess.run([sys.executable, os.path.join(SOURCE, "tests", "check_elf.py"), wol,
                            "--static", "--pie" if self.machine.pie else "--no-pie"], check=True)
        for deb in self.machine.debs:
            with tempfile.TemporaryDirectory() as root:
                subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
                with open(os.path.join(root, "usr/bin/wol"), "rb") as f:
                    self.assertEqual(self.read("bin/wol"), f.read(), f"the program of {deb}")

    def test_pages_completion_and_texts_are_the_projects(self):
        for path, built in [("share/man/man1/wol.1", "wol.1"),
                            ("share/man/zh_CN/man1/wol.1", "zh_CN/wol.1")]:
            with open(os.path.join(MAN, built), "rb") as f:
                self.assertEqual(self.read(path), f.read(), path)
        for path, source in [("share/bash-completion/completions/wol", "completions/wol.bash"),
                             ("share/zsh/site-functions/_wol", "completions/_wol"),
                             ("share/fish/vendor_completions.d/wol.fish", "completions/wol.fish"),
                             ("share/doc/wol/README.md", "README.md"),
                             ("share/doc/wol/README.zh-CN.md", "README.zh-CN.md"),
                             ("share/doc/wol/LICENSE", "LICENSE")]:
            self.assertEqual(self.read(path), source_file(source), path)

    def test_notices_of_what_the_static_binary_holds(self):
        notices = self.read("share/doc/wol/NOTICES.txt").decode("ascii")
        for license in ["LGPL-2.1", "GCC-exception-3.1"]:
            self.assertIn(source_file(f"packaging/licenses/{license}").decode("ascii"), notices)
        libc, gcc = self.machine.libc_source, self.machine.gcc_source
        self.assertRegex(notices, rf"1\. The GNU C Library\n +\(Debian source: {libc} \(= \S+\)\)")
        self.assertRegex(notices, rf"2\. GCC's runtime libraries: libstdc\+\+ and libgcc\n"
                                  rf" +\(Debian source: {gcc} \(= \S+\)\)")


for _machine in MACHINES:
    globals()[f"Tarball_{_machine.name}"] = type(
        f"Tarball_{_machine.name}", (Tarball, unittest.TestCase), {"machine": _machine})


def for_windows(text):
    """A text as the zip holds it: CRLF line ends, and a byte-order mark
    before non-ASCII text."""
    crlf = text.replace(b"\n", b"\r\n")
    return crlf if text.isascii() else b"\xef\xbb\xbf" + crlf


class WindowsZip(unittest.TestCase):
    def test_texts_read_on_every_windows(self):
        with zipfile.ZipFile(ZIP) as z:
            self.assertEqual(z.namelist(), ["wol.exe", "README.zh-CN.md", "README.md", "LICENSE",
                                            "NOTICES.txt"])
            for text in ["README.zh-CN.md", "README.md", "LICENSE"]:
                self.assertEqual(z.read(text), for_windows(source_file(text)), text)
            # The texts with Chinese in them start with the mark that Notepad
            # of Windows 7 needs; the ASCII ones have none.
            for text, mark in [("README.zh-CN.md", True), ("README.md", True),
                               ("LICENSE", False), ("NOTICES.txt", False)]:
                self.assertEqual(z.read(text).startswith(b"\xef\xbb\xbf"), mark, text)
            notices = z.read("NOTICES.txt")
        self.assertNotRegex(notices, rb"(?<!\r)\n")
        self.assertTrue(notices.endswith(b"\r\n"))
        self.assertTrue(notices.isascii())

    def test_notices_of_the_runtimes_in_wol_exe(self):
        with zipfile.ZipFile(ZIP) as z:
            notices = z.read("NOTICES.txt").replace(b"\r\n", b"\n").decode("ascii")
        for license in ["ZPL-2.1", "GCC-exception-3.1"]:
            self.assertIn(source_file(f"packaging/licenses/{license}").decode("ascii"), notices)
        self.assertRegex(notices, r"The MinGW-w64 runtime\n +\(Debian: mingw-w64-x86-64-dev \S+\)")
        self.assertRegex(notices, r"libstdc\+\+, libgcc and libssp\n +\(Debian: "
                                  r"g\+\+-mingw-w64-x86-64-win32 \S+, "
                                  r"gcc-mingw-w64-x86-64-win32 \S+\)")
        # The win32 thread model: no winpthreads, whose notice would be due.
        self.assertNotIn("pthread", notices)

    def test_program(self):
        with zipfile.ZipFile(ZIP) as z:
            exe = z.read("wol.exe")
        # The COFF header: no time stamp and no symbol table (stripped).
        coff = struct.unpack_from("<4sHHIII", exe, struct.unpack_from("<I", exe, 0x3C)[0])
        self.assertEqual(coff[0], b"PE\0\0")
        self.assertEqual((coff[3], coff[4], coff[5]), (0, 0, 0), "time stamp, symbols")
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "wol.exe")
            with open(path, "wb") as f:
                f.write(exe)
            tests = os.path.join(SOURCE, "tests")
            subprocess.run([sys.executable, os.path.join(tests, "check_pe.py"), path], check=True)
            subprocess.run([sys.executable, os.path.join(tests, "check_resources.py"), path,
                            VERSION + ".0"], check=True)


class BuildInfo(unittest.TestCase):
    def test_names_the_compilers_and_tools_with_their_versions(self):
        with open(os.path.join(DIST, "BUILDINFO")) as f:
            text = f.read()
        self.assertRegex(text, rf"^wol {VERSION}, commit [0-9a-f]{{40}}, built on Debian ")
        packages = dict(re.findall(r"^ (\S+) \(= (\S+)\),?$", text, re.M))
        cross = [f"{kind}-{triplet}" for triplet in ["aarch64-linux-gnu", "arm-linux-gnueabi",
                                                    "mips-linux-gnu", "mipsel-linux-gnu",
                                                    "riscv64-linux-gnu"]
                 for kind in ["g++-12", "binutils"]]
        cross += [f"libc6-dev-{arch}-cross" for arch in ["arm64", "armel", "mips", "mipsel",
                                                         "riscv64"]]
        for package in ["g++-12", "g++-mingw-w64-x86-64-win32", "mingw-w64-x86-64-dev", "libc6-dev",
                        "binutils-x86-64-linux-gnu", *cross, "dpkg", "gzip", "xz-utils", "tar",
                        "zip"]:
            installed = run("dpkg-query", "-W", "-f", "${Version}", package)
            self.assertEqual(packages.get(package), installed, package)


def program_size(release):
    """The size of the program in a release file."""
    if release.endswith(".deb"):
        return deb_files(release).getmember("./usr/bin/wol").size
    if release.endswith(".zip"):
        with zipfile.ZipFile(release) as z:
            return z.getinfo("wol.exe").file_size
    with tarfile.open(release) as tar:
        return next(m.size for m in tar.getmembers() if m.name.endswith("/bin/wol"))


class Sizes(unittest.TestCase):
    def test_the_readmes_give_the_size_of_each_program(self):
        releases = sorted(f for f in os.listdir(DIST) if f not in ("SHA256SUMS", "BUILDINFO"))
        for readme in ["README.md", "README.zh-CN.md"]:
            rows = re.findall(r"^\| `(wol[^`]*)` \|.*\| (\d+) KiB \|$",
                              source_file(readme).decode("utf-8"), re.M)
            with self.subTest(readme=readme):
                self.assertEqual(sorted(name for name, _ in rows), releases)
                for name, kib in rows:
                    size = program_size(os.path.join(DIST, name))
                    self.assertEqual(int(kib), round(size / 1024), f"{name}: {size} bytes")

    def test_no_linux_program_is_larger_than_the_x86_64_one(self):
        native = program_size(NATIVE.tarball)
        for machine in MACHINES:
            with self.subTest(machine=machine.name):
                self.assertLessEqual(program_size(machine.tarball), native)


class Checksums(unittest.TestCase):
    def test_sums_name_every_release_file_and_hold(self):
        with open(os.path.join(DIST, "SHA256SUMS")) as f:
            names = [line.split("  ", 1)[1].strip() for line in f]
        files = [deb for _, deb, _ in PACKAGES] + [machine.tarball for machine in MACHINES] + [ZIP]
        self.assertEqual(names, [os.path.basename(f) for f in files])
        subprocess.run(["sha256sum", "--check", "--strict", "--quiet", "SHA256SUMS"], cwd=DIST,
                       check=True)


if __name__ == "__main__":
    unittest.main()
