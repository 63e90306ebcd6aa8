"""What the release files in dist/ hold: each Debian package's files, control
fields, program and lintian's verdict; each Linux tarball's files and
notices; each Windows zip's files; what they were built with; the
checksums. The runtimes named are those of the compilers installed here,
whichever Debian release that is."""
import collections
import gzip
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from targets import TARGETS  # noqa: E402

VERSION = os.environ["WOL_VERSION"]
SOURCE = os.environ["WOL_SOURCE"]
MAN = os.environ["WOL_MAN"]  # the built manual pages
BUILDS = os.environ["WOL_BUILDS"]  # the folder of the presets' builds
DIST = os.path.join(SOURCE, "dist")
SOURCE_RELEASE = f"wol-{VERSION}.tar.gz"
# The Debian release that makes the release files, whose program sizes the
# READMEs give (CONTRIBUTING says so).
RELEASE_DEBIAN = "12"
# How far from those sizes a program that another Debian's compilers make
# may be: Debian 13's riscv64 wol, a static-pie there, is a fifth larger.
SIZE_TOLERANCE = 0.25


def run(*command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


def owner(path):
    """The Debian package that holds a file (merged /usr: /lib is /usr/lib)."""
    path = os.path.realpath(path)
    for candidate in [path, path.removeprefix("/usr")]:
        found = subprocess.run(["dpkg-query", "-S", candidate], capture_output=True, text=True)
        if found.returncode == 0:
            return found.stdout.split(": ", 1)[0].split(":")[0]
    raise AssertionError(f"no package holds {path}")


def source(package):
    """"source (= version)" of an installed package (of each machine's
    instance of it, which are of one version)."""
    found = set(run("dpkg-query", "-W", "-f", "${source:Package} (= ${source:Version})\n",
                    package).splitlines())
    assert len(found) == 1, found
    return found.pop()


NATIVE_ARCH = run("dpkg", "--print-architecture").strip()  # of the machine building the release


class Machine:
    """A Linux machine whose wol is released (cmake/targets.txt): its
    tarball, the Debian architectures whose packages carry its wol, the
    emulators it must run under, one for each CPU model of its row (none on
    the machine the release is built on), and the build of its preset."""

    def __init__(self, target):
        self.name, self.archs = target.name, target.debs
        native = target.arch == NATIVE_ARCH
        qemu = f"qemu-{target.processor}-static"
        self.emulators = [[]] if native else [[qemu, "-cpu", cpu] for cpu in target.cpus] or [[qemu]]
        self.build = os.path.join(BUILDS, target.name)
        self.debs = [os.path.join(DIST, f"wol_{VERSION}-1_{arch}.deb") for arch in self.archs]
        self.tarball = os.path.join(DIST, f"wol-{VERSION}-linux-{self.name}.tar.gz")

    def tested_program(self):
        """The program the preset's suites ran, as it ships."""
        with open(os.path.join(self.build, "stripped", "wol"), "rb") as f:
            return f.read()

    def compiler(self):
        with open(os.path.join(self.build, "wol.compiler")) as f:
            return f.read().strip()

    def gcc_source(self):
        """The source package of GCC's runtime, as the compiler links it."""
        return source(owner(run(self.compiler(), "-print-file-name=libgcc.a").strip()))

    def musl_source(self):
        """The source package of the machine's musl, in Debian's folder for it."""
        triplet = run(self.compiler(), "-print-multiarch").strip().replace("-linux-gnu",
                                                                         "-linux-musl")
        return source(owner(f"/usr/lib/{triplet}/libc.a"))


MACHINES = [Machine(t) for t in TARGETS if t.release == "tarball"]
NATIVE = next(m for m in MACHINES if m.emulators == [[]])  # the machine the release is built on


class Windows:
    """A Windows the release serves (cmake/targets.txt): its zip, how Debian
    names its MinGW-w64 packages, its PE machine, and the build of its
    preset."""

    def __init__(self, target):
        self.name, self.processor = target.name, target.processor
        self.debian = target.triplet.split("-")[0].replace("_", "-")
        self.zip = os.path.join(DIST, f"wol-{VERSION}-{self.name}.zip")
        self.build = os.path.join(BUILDS, target.name)

    def tested_program(self):
        """The wol.exe the preset's suites ran, as it ships."""
        with open(os.path.join(self.build, "stripped", "wol.exe"), "rb") as f:
            return f.read()


WINDOWS = [Windows(t) for t in TARGETS if t.release == "zip"]
WIN64, WIN32 = (next(w for w in WINDOWS if w.processor == p) for p in ("x86_64", "x86"))
# Each Debian package, and the machine whose wol it carries.
PACKAGES = [(arch, deb, machine) for machine in MACHINES
            for arch, deb in zip(machine.archs, machine.debs)]


def deb_files(deb):
    """The files of a Debian package, as a tar archive."""
    return tarfile.open(fileobj=io.BytesIO(subprocess.run(
        ["dpkg-deb", "--fsys-tarfile", deb], capture_output=True, check=True).stdout))


def source_file(name):
    with open(os.path.join(SOURCE, name), "rb") as f:
        return f.read()


# The pages the READMEs link to, which every release file with the READMEs
# holds beside them.
PAGES = sorted(f"docs/{name}" for name in os.listdir(os.path.join(SOURCE, "docs")))
# Where a README's release copy puts the commands that open it: the comment
# that holds the heading and sentence of their section there.
RELEASE_SECTION = re.compile(r"\n<!-- release\n(## .*)\n\n(.*)\n-->\n")


def released_faults(name, copy):
    """What is wrong with a text of the source as the release files hold it.
    A README is checked as its reader needs it: the source tree's commands
    (its opening code block) are not before its first section but in a
    section of their own, where the source's comment says, and nothing of
    the source's is lost or added but that section's heading and sentence.
    Any other text is the source's as it is."""
    source = source_file(name).decode("utf-8")
    if not name.startswith("README"):
        return [] if copy == source else [f"{name} is not the source's"]
    place = RELEASE_SECTION.search(source)
    heading, note = place[1], place[2]
    commented = source[:place.start()] + source[place.end():]
    faults = []
    lines, copy_lines = collections.Counter(commented.split("\n")), collections.Counter(
        copy.split("\n"))
    if lines - copy_lines:
        faults.append(f"lines lost: {sorted((lines - copy_lines).elements())}")
    if sorted((copy_lines - lines).elements()) != sorted(["", "", heading, note]):
        faults.append(f"lines added: {sorted((copy_lines - lines).elements())}")
    before = re.search(r"^## .*$", source[place.end():], re.M)[0]
    headings = re.findall(r"^## .*$", commented, re.M)
    headings.insert(headings.index(before), heading)
    if re.findall(r"^## .*$", copy, re.M) != headings:
        faults.append(f"sections {re.findall(r'^## .*$', copy, re.M)}, not {headings}")
    if "```" in copy.split(f"\n{headings[0]}\n")[0]:
        faults.append(f"a code block before {headings[0]}")
    commands = re.search(r"^```.*?^```$", source, re.M | re.S)[0]
    section = copy.split(f"\n{heading}\n", 1)[-1].split(f"\n{before}\n", 1)[0]
    if commands not in section:
        faults.append(f"the opening commands are not under {heading}")
    return faults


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
        text = ("-rw-r--r--", "root/root")
        self.assertEqual(files, {
            "./usr/bin/wol": ("-rwxr-xr-x", "root/root"),
            "./usr/share/doc/wol/changelog.Debian.gz": ("-rw-r--r--", "root/root"),
            "./usr/share/doc/wol/copyright": ("-rw-r--r--", "root/root"),
            "./usr/share/doc/wol/README.md": text,
            "./usr/share/doc/wol/README.zh-CN.md": text,
            **{f"./usr/share/doc/wol/{page}": text for page in PAGES},
            "./usr/share/lintian/overrides/wol": ("-rw-r--r--", "root/root"),
            "./usr/share/man/man1/wol.1.gz": ("-rw-r--r--", "root/root"),
            "./usr/share/man/zh_CN/man1/wol.1.gz": ("-rw-r--r--", "root/root"),
            "./usr/share/bash-completion/completions/wol": ("-rw-r--r--", "root/root"),
            "./usr/share/zsh/vendor-completions/_wol": ("-rw-r--r--", "root/root"),
            "./usr/share/fish/vendor_completions.d/wol.fish": ("-rw-r--r--", "root/root"),
        })
        for entry in listing:
            self.assertEqual(entry[1], "root/root", entry)
        # The READMEs' link to the license leads to the copyright, which holds it.
        links = {entry[5]: entry[7] for entry in listing if entry[0][0] == "l"}
        self.assertEqual(links, {"./usr/share/doc/wol/LICENSE": "copyright"})

    def test_its_documents_are_the_projects_and_their_links_work_where_installed(self):
        for path in ["README.md", "README.zh-CN.md", *PAGES]:
            self.assertEqual(released_faults(path, self.read(f"usr/share/doc/wol/{path}")
                                             .decode("utf-8")), [], path)
        self.assertEqual(link_failures_in(os.path.join(self.root.name, "usr/share/doc/wol")), [])

    def test_control_fields(self):
        fields = dict(re.findall(r"^(\S+): (.*)$", run("dpkg-deb", "-f", self.deb), re.M))
        self.assertEqual(fields["Package"], "wol")
        self.assertEqual(fields["Version"], f"{VERSION}-1")
        self.assertEqual(fields["Architecture"], self.arch)
        self.assertEqual((fields["Section"], fields["Priority"]), ("net", "optional"))
        self.assertRegex(fields["Maintainer"], r"^The wol authors <[^@ ]+@[^@ ]+>$")
        # Every source linked in is named for rebuilds. None has a license
        # that asks for its source to be kept (Built-Using).
        sources = {self.machine.musl_source(), self.machine.gcc_source()}
        self.assertEqual(fields["Static-Built-Using"], ", ".join(sorted(sources)))
        self.assertNotIn("Built-Using", fields)
        self.assertNotIn("Depends", fields)

    def test_program_is_for_the_machine_stripped_static_and_hardened(self):
        wol = os.path.join(self.root.name, "usr/bin/wol")
        with open(wol, "rb") as f:
            self.assertEqual(f.read(), self.machine.tested_program(), "the tested wol")
        self.assertNotIn(".symtab", run("readelf", "-S", wol))
        subprocess.run([sys.executable, os.path.join(SOURCE, "tests", "check_elf.py"), wol,
                        "--static"], check=True)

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
        body = paragraphs["License: Expat"].split("\n", 1)[1] + "\n"
        self.assertEqual(re.sub(r"^ \.?", "", body, flags=re.M), terms)

    def test_copyright_names_what_the_static_binary_holds(self):
        text = self.read("usr/share/doc/wol/copyright").decode("utf-8")
        fields = dict(re.findall(r"^(\S+): (.*)$", run("dpkg-deb", "-f", self.deb), re.M))
        header = text.split("\n\n", 1)[0]
        self.assertIn("\nLicense: Expat and GPL-3+ with GCC-exception-3.1\n", header)
        for source in fields["Static-Built-Using"].split(", "):
            self.assertIn(f"\n  {source}", header)
        # musl's notices, as its Debian package words them, in the comment.
        musl = header.split("\n The copyright file of musl's Debian package:\n .\n", 1)[1]
        self.assertEqual(re.sub(r"^ \.?", "", musl, flags=re.M) + "\n", musl_copyright())
        self.assertNotIn("LGPL", text)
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
        # The package overrides lintian's unknown-field for the fields that
        # the lintian of Debian 12 does not know yet; a lintian that knows
        # them leaves that override unused.
        with open("/usr/share/lintian/data/fields/binary-fields") as f:
            known = set(f.read().split())

        def known_field(line):
            found = re.search(r"unused-override unknown-field (\S+)( \[.*\])?$", line)
            return found is not None and found[1] in known

        tags = [line for line in lint.stdout.splitlines()
                if line[:2] in ("E:", "W:") or "unused-override" in line and not known_field(line)]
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
            **{f"share/doc/wol/{page}": text for page in PAGES},
            "share/wol/files": text,
        }.items()})
        # Its list of its files, under the prefix, by which it is removed.
        self.assertEqual(self.read("share/wol/files").decode().splitlines(),
                         sorted(name.split("/", 1)[1] for name in files))
        # Files alone, under one folder: unpacked, it changes no folder that
        # is there already.
        members = self.tar.getmembers()
        self.assertEqual([m.name for m in members if not m.isfile()], [])
        self.assertTrue(all(m.name.startswith(self.top + "/") for m in members))
        self.assertEqual({(m.uname, m.gname, m.mtime) for m in members},
                         {("", "", members[0].mtime)}, "no names, one time")

    def test_program_is_for_the_machine_stripped_static_and_hardened(self):
        with tempfile.TemporaryDirectory() as folder:
            wol = os.path.join(folder, "wol")
            with open(wol, "wb") as f:
                f.write(self.read("bin/wol"))
            self.assertNotIn(".symtab", run("readelf", "-S", wol))
            subprocess.run([sys.executable, os.path.join(SOURCE, "tests", "check_elf.py"), wol,
                            "--static"], check=True)
        # The bytes that the preset's suites ran, in every release file.
        self.assertEqual(self.read("bin/wol"), self.machine.tested_program(), "the tested wol")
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
                             ("share/doc/wol/LICENSE", "LICENSE"),
                             *((f"share/doc/wol/{page}", page) for page in PAGES)]:
            if source.startswith("completions/"):
                self.assertEqual(self.read(path), source_file(source), path)
            else:
                self.assertEqual(released_faults(source, self.read(path).decode("utf-8")), [],
                                 path)

    def test_the_links_of_its_texts_work_where_it_is_unpacked(self):
        with tempfile.TemporaryDirectory() as folder:
            self.tar.extractall(folder)
            self.assertEqual(link_failures_in(os.path.join(folder, self.top, "share/doc/wol")), [])

    def test_notices_of_what_the_static_binary_holds(self):
        notices = self.read("share/doc/wol/NOTICES.txt").decode("utf-8")
        self.assertIn(source_file("packaging/licenses/GCC-exception-3.1").decode("ascii"), notices)
        self.assertIn(f"1. musl\n   (Debian source: {self.machine.musl_source()})\n", notices)
        self.assertIn(musl_copyright(), notices)
        self.assertIn(f"2. GCC's runtime: {gcc_parts(self.machine.build)}\n"
                      f"   (Debian source: {self.machine.gcc_source()})\n", notices)
        self.assertNotIn("libstdc++", notices)


for _machine in MACHINES:
    globals()[f"Tarball_{_machine.name}"] = type(
        f"Tarball_{_machine.name}", (Tarball, unittest.TestCase), {"machine": _machine})


def for_windows(text):
    """A text as the zip holds it: CRLF line ends, and a byte-order mark
    before non-ASCII text."""
    crlf = text.replace(b"\n", b"\r\n")
    return crlf if text.isascii() else b"\xef\xbb\xbf" + crlf


class WindowsZip:
    """The tests of one Windows zip; a subclass for each below."""
    windows = None

    def test_texts_read_on_every_windows(self):
        with zipfile.ZipFile(self.windows.zip) as z:
            self.assertEqual(z.namelist(), ["wol.exe", "README.zh-CN.md", "README.md", "LICENSE",
                                            "NOTICES.txt", *PAGES])
            for text in ["README.zh-CN.md", "README.md", "LICENSE", *PAGES]:
                held = z.read(text)
                unix = held.removeprefix(b"\xef\xbb\xbf").replace(b"\r\n", b"\n")
                self.assertEqual(held, for_windows(unix), text)
                self.assertEqual(released_faults(text, unix.decode("utf-8")), [], text)
            # The texts with Chinese in them start with the mark that Notepad
            # of Windows 7 needs; the ASCII ones have none.
            for text, mark in [("README.zh-CN.md", True), ("README.md", True),
                               ("LICENSE", False), ("NOTICES.txt", False)]:
                self.assertEqual(z.read(text).startswith(b"\xef\xbb\xbf"), mark, text)
            notices = z.read("NOTICES.txt")
        self.assertNotRegex(notices, rb"(?<!\r)\n")
        self.assertTrue(notices.endswith(b"\r\n"))
        self.assertTrue(notices.isascii())

    def test_the_links_of_its_texts_work_where_it_is_unpacked(self):
        with tempfile.TemporaryDirectory() as folder, zipfile.ZipFile(self.windows.zip) as z:
            z.extractall(folder)
            self.assertEqual(link_failures_in(folder), [])

    def test_notices_of_the_runtimes_in_wol_exe(self):
        with zipfile.ZipFile(self.windows.zip) as z:
            notices = z.read("NOTICES.txt").replace(b"\r\n", b"\n").decode("ascii")
        for license in ["ZPL-2.1", "GCC-exception-3.1"]:
            self.assertIn(source_file(f"packaging/licenses/{license}").decode("ascii"), notices)
        debian = self.windows.debian
        other = next(w.debian for w in WINDOWS if w is not self.windows)
        self.assertRegex(notices, rf"The MinGW-w64 runtime\n +\(Debian: mingw-w64-{debian}-dev \S+\)")
        parts = re.escape(gcc_parts(self.windows.build))
        self.assertRegex(notices, rf"GCC's runtime: {parts}\n +\(Debian: "
                                  rf"gcc-mingw-w64-{debian}-win32 \S+\)")
        self.assertNotIn("libstdc++", notices)
        self.assertNotIn(other, notices)
        # The win32 thread model: no winpthreads, whose notice would be due.
        self.assertNotIn("pthread", notices)

    def test_program(self):
        with zipfile.ZipFile(self.windows.zip) as z:
            exe = z.read("wol.exe")
        # The bytes that the preset's PE checks passed, which need not run again.
        self.assertEqual(exe, self.windows.tested_program(), "the tested wol.exe")
        # The COFF header: no time stamp and no symbol table (stripped).
        coff = struct.unpack_from("<4sHHIII", exe, struct.unpack_from("<I", exe, 0x3C)[0])
        self.assertEqual(coff[0], b"PE\0\0")
        self.assertEqual(coff[1], {"x86_64": 0x8664, "x86": 0x14C}[self.windows.processor],
                         "machine")
        self.assertEqual((coff[3], coff[4], coff[5]), (0, 0, 0), "time stamp, symbols")


for _windows in WINDOWS:
    globals()[f"WindowsZip_{_windows.name}"] = type(
        f"WindowsZip_{_windows.name}", (WindowsZip, unittest.TestCase), {"windows": _windows})


class BuildInfo(unittest.TestCase):
    def test_names_the_compilers_and_tools_with_their_versions(self):
        with open(os.path.join(DIST, "BUILDINFO")) as f:
            text = f.read()
        self.assertRegex(text, rf"^wol {VERSION}, commit [0-9a-f]{{40}}, built on Debian ")
        packages = dict(re.findall(r"^ (\S+) \(= (\S+)\),?$", text, re.M))
        # Each compiler as the Debian release packs it (g++-12 on Debian 12,
        # g++-14-x86-64-linux-gnu on Debian 13), and its assembler and linker.
        triplets = [t.triplet for t in TARGETS if t.release == "tarball"]
        tools = [owner(shutil.which(f"{t}-{tool}")) for t in triplets for tool in ["g++", "ld"]]
        windows = [f"{kind}-{w.debian}{suffix}" for w in WINDOWS
                   for kind, suffix in [("g++-mingw-w64", "-win32"), ("mingw-w64", "-dev"),
                                        ("binutils-mingw-w64", "")]]
        for package in [*tools, *windows, "musl-dev", "dpkg", "gzip", "xz-utils", "tar", "zip"]:
            installed = run("dpkg-query", "-W", "-f", "${Version}\n", package).split("\n")[0]
            self.assertEqual(packages.get(package), installed, package)


def link_failures_in(folder):
    """The links of the Markdown texts in a folder and below it that lead to
    no file or heading there."""
    sys.path.insert(0, os.path.join(SOURCE, "tests"))
    from check_docs import link_failures
    return [failure for top, _, names in os.walk(folder) for name in sorted(names)
            if name.endswith(".md") for failure in link_failures(os.path.join(top, name))]


def musl_copyright():
    """The copyright file of musl's Debian package, which every machine's
    package of one version shares."""
    with open("/usr/share/doc/musl-dev/copyright") as f:
        return f.read()


def gcc_parts(build):
    """What a build links of GCC's runtime, as the linker's map lists it:
    its libraries that gave members and the start files it loaded, each
    owned by a package of GCC; named as "a, b and c"."""
    with open(os.path.join(build, "wol.map")) as f:
        text = f.read()
    files = set(re.findall(r"^(/[^( \n]+\.a)\(", text, re.M))
    files |= set(re.findall(r"^LOAD (/\S+\.o(?:bj)?)$", text, re.M))
    parts = sorted({os.path.basename(f).removesuffix(".a") for f in files
                    if re.match(r"(lib)?gcc", owner(f))})
    return ", ".join(parts[:-1]) + " and " + parts[-1] if len(parts) > 1 else parts[0]


def built_on_release_debian():
    with open("/etc/debian_version") as f:
        return f.read().split(".")[0] == RELEASE_DEBIAN


def tarball_program(tar):
    """The member of a tarball that is its program."""
    return next(m for m in tar.getmembers() if m.name.endswith("/bin/wol"))


def program_size(release):
    """The size of the program in a release file."""
    if release.endswith(".deb"):
        return deb_files(release).getmember("./usr/bin/wol").size
    if release.endswith(".zip"):
        with zipfile.ZipFile(release) as z:
            return z.getinfo("wol.exe").file_size
    with tarfile.open(release) as tar:
        return tarball_program(tar).size


class ControlFlowProtection(unittest.TestCase):
    """What the README says of it, read from the released programs: the
    code is compiled for it, but musl's objects lack the marks that turn on
    x86-64's IBT and shadow stack and arm64's BTI, so the linker leaves them
    out; arm64's pointer authentication works without a mark."""

    def notes_and_code(self, name, objdump):
        """What readelf -n and objdump -d say of a machine's released wol."""
        machine = next(m for m in MACHINES if m.name == name)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "wol")
            with tarfile.open(machine.tarball) as tar, open(path, "wb") as f:
                f.write(tar.extractfile(tarball_program(tar)).read())
            return run("readelf", "-n", path), run(objdump, "-d", path)

    def test_x86_64_has_landing_pads_but_no_ibt_or_shadow_stack_mark(self):
        notes, code = self.notes_and_code("x86_64", "objdump")
        self.assertRegex(code, r"\tendbr64\s*\n")
        self.assertNotRegex(notes, r"IBT|SHSTK")

    def test_arm64_signs_its_return_addresses_and_has_no_bti_mark(self):
        notes, code = self.notes_and_code("aarch64", "aarch64-linux-gnu-objdump")
        self.assertRegex(code, r"\tpaciasp\n")
        self.assertRegex(code, r"\tautiasp\n")
        self.assertNotIn("AArch64 feature", notes)


class Sizes(unittest.TestCase):
    def test_the_readmes_give_the_size_of_each_program(self):
        """As the release build makes it; another Debian's compilers make
        other sizes, near them."""
        releases = sorted(f for f in os.listdir(DIST)
                          if f not in ("SHA256SUMS", "BUILDINFO", SOURCE_RELEASE))
        exact = built_on_release_debian()
        for readme in ["README.md", "README.zh-CN.md"]:
            rows = re.findall(r"^\| `(wol[^`]*)` \|.*\| (\d+) KiB \|$",
                              source_file(readme).decode("utf-8"), re.M)
            with self.subTest(readme=readme):
                self.assertEqual(sorted(name for name, _ in rows), releases)
                for name, kib in rows:
                    size = program_size(os.path.join(DIST, name))
                    if exact:
                        self.assertEqual(int(kib), round(size / 1024), f"{name}: {size} bytes")
                    else:
                        self.assertLess(abs(int(kib) * 1024 - size), size * SIZE_TOLERANCE,
                                        f"{name}: {size} bytes")

    def test_no_program_is_over_the_ceiling_the_readmes_give(self):
        ceiling = int(os.environ["WOL_SIZE_CEILING"])
        for readme in ["README.md", "README.zh-CN.md"]:
            with self.subTest(readme=readme):
                said = re.findall(r"(?:none is over|每个都不超过) (\d+) KiB",
                                  source_file(readme).decode("utf-8"))
                self.assertEqual(said, [str(ceiling // 1024)])
        for release in os.listdir(DIST):
            if release.endswith((".deb", ".zip")) or "-linux-" in release:
                with self.subTest(release=release):
                    self.assertLessEqual(program_size(os.path.join(DIST, release)), ceiling)

    def test_every_release_file_the_documents_name_is_of_this_version(self):
        for readme in ["README.md", "README.zh-CN.md", *PAGES]:
            versions = re.findall(r"\bwol[-_](\d+(?:\.\d+)+)", source_file(readme).decode("utf-8"))
            with self.subTest(readme=readme):
                self.assertEqual(set(versions) - {VERSION}, set())

    def test_the_32_bit_wol_exe_is_at_most_half_as_large_again_as_the_64_bit_one(self):
        self.assertLessEqual(program_size(WIN32.zip), 1.5 * program_size(WIN64.zip))


class SourceRelease(unittest.TestCase):
    """The source release: the committed tree, under one folder, as the
    READMEs name it, and the commit it is of, with its time."""

    def git(self, *args):
        return run("git", "-c", f"safe.directory={SOURCE}", "-C", SOURCE, *args)

    def test_holds_the_committed_tree_and_names_its_commit(self):
        committed = self.git("ls-tree", "-r", "-z", "--name-only", "HEAD").split("\0")
        wanted = sorted(f"wol-{VERSION}/{name}" for name in committed + ["packaging/commit"]
                        if name)
        with tarfile.open(os.path.join(DIST, SOURCE_RELEASE)) as tar:
            held = sorted(m.name for m in tar.getmembers() if not m.isdir())
            commit = tar.extractfile(f"wol-{VERSION}/packaging/commit").read().decode()
            times = {m.mtime for m in tar.getmembers()}
            modes = {m.name: oct(m.mode) for m in tar.getmembers() if m.isfile()}
        self.assertEqual(held, wanted)
        self.assertEqual(commit, self.git("log", "-1", "--format=%H %ct"))
        self.assertEqual(times, {int(commit.split()[1])})
        executable = {name.split("/", 1)[1] for name, mode in modes.items() if mode == "0o755"}
        self.assertEqual(set(modes.values()), {"0o644", "0o755"})
        self.assertEqual(executable, {line.split("\t")[1] for line in self.git(
            "ls-tree", "-r", "HEAD").splitlines() if line.startswith("100755 ")})

    def test_the_readmes_name_it(self):
        for readme in ["README.md", "README.zh-CN.md"]:
            with self.subTest(readme=readme):
                self.assertIn(f"\n| `{SOURCE_RELEASE}` | ", source_file(readme).decode("utf-8"))


class Checksums(unittest.TestCase):
    def test_sums_name_every_release_file_and_hold(self):
        with open(os.path.join(DIST, "SHA256SUMS")) as f:
            names = [line.split("  ", 1)[1].strip() for line in f]
        files = [deb for _, deb, _ in PACKAGES] + [machine.tarball for machine in MACHINES] + \
            [windows.zip for windows in WINDOWS] + [SOURCE_RELEASE]
        self.assertEqual(names, [os.path.basename(f) for f in files])
        subprocess.run(["sha256sum", "--check", "--strict", "--quiet", "SHA256SUMS"], cwd=DIST,
                       check=True)
        # Made without keys: no signature and no key beside them.
        self.assertEqual(sorted(os.listdir(DIST)), sorted(names + ["SHA256SUMS", "BUILDINFO"]))

    def test_the_pages_busybox_check_holds_for_every_file(self):
        """Run by busybox's shell, grep and sha256sum, as on Alpine or OpenWrt."""
        with open(os.path.join(DIST, "SHA256SUMS")) as f:
            names = [line.split("  ", 1)[1].strip() for line in f]
        with tempfile.TemporaryDirectory() as tools:
            for tool in ["sh", "grep", "sha256sum"]:
                os.symlink(shutil.which("busybox"), os.path.join(tools, tool))
            for page in ["docs/verify.md", "docs/verify.zh-CN.md"]:
                line = re.search(r"^grep ' (wol-\S+)\$' SHA256SUMS \| sha256sum -c -$",
                                 source_file(page).decode("utf-8"), re.M)
                for name in names:
                    with self.subTest(page=page, name=name):
                        check = subprocess.run(
                            ["sh", "-c", line[0].replace(line[1], name)], cwd=DIST,
                            env={"PATH": tools}, capture_output=True, text=True)
                        self.assertEqual((check.returncode, check.stdout), (0, f"{name}: OK\n"))


if __name__ == "__main__":
    unittest.main()
