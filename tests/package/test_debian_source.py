"""The Debian source package, as a distribution builds it: made from the
source release and debian/; built in a clean system of this machine's
Debian release (a throwaway root of build-essential and its Build-Depends
alone, roots.py) by a user, without network, twice, in another folder,
time zone and locale, with and without its tests, to the same bytes;
lintian finds no error or warning; built for arm64 and armhf with Debian's
cross compilers, its program passes the end-to-end suite under qemu-user;
installed on a fresh system of that release, its autopkgtest passes, and it
keeps bash-completion's file as the release .deb does."""
import glob
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

import test_install
from roots import HOST_VERSION, Root
from test_contents import DIST, SOURCE, SOURCE_RELEASE, VERSION, deb_files, run

NAME = f"wol-{VERSION}"
ARCH = run("dpkg", "--print-architecture").strip()
PARALLEL = os.cpu_count() or 1
work = None
clean = None


def setUpModule():
    global work
    work = tempfile.mkdtemp(prefix="wol-debian-source-")
    os.chmod(work, 0o755)
    # The source package, as a packager makes it: the source release as the
    # original tarball, and debian/ (the one of the tree tested, which the
    # source release holds once it is committed).
    source = os.path.join(work, "source")
    os.mkdir(source)
    shutil.copy(os.path.join(DIST, SOURCE_RELEASE), os.path.join(source, f"wol_{VERSION}.orig.tar.gz"))
    with tarfile.open(os.path.join(DIST, SOURCE_RELEASE)) as tar:
        tar.extractall(source)
    shutil.copytree(os.path.join(SOURCE, "debian"), os.path.join(source, NAME, "debian"),
                    symlinks=True, dirs_exist_ok=True)
    subprocess.run(["dpkg-source", "-b", NAME], cwd=source, check=True, capture_output=True)


def tearDownModule():
    if clean:
        clean.close()
    shutil.rmtree(work, ignore_errors=True)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def dsc():
    return glob.glob(os.path.join(work, "source", "*.dsc"))[0]


_builds = None


def clean_builds():
    """Two builds in a clean system, made once, by its user builder: each is
    (its run, its .debs)."""
    global _builds, clean
    if _builds is None:
        clean = Root("build", HOST_VERSION)
        os.makedirs(clean.file("/build"))
        for name in os.listdir(os.path.join(work, "source")):
            if os.path.isfile(os.path.join(work, "source", name)):
                shutil.copy(os.path.join(work, "source", name), clean.file("/build"))
        clean.add_user("builder")
        clean.run("chown", "-R", "builder:builder", "/build")
        _builds = [
            build_in("first", {"DEB_BUILD_OPTIONS": f"parallel={PARALLEL}"}, "022"),
            build_in("again", {"DEB_BUILD_OPTIONS": "nocheck", "TZ": "CST-8", "LC_ALL": "C"},
                     "077"),
        ]
    return _builds


def build_in(folder, env, umask):
    """Unpacks the source package in a folder of /build, and builds it there
    as the user; returns its run and its .debs."""
    script = (f"umask {umask} && mkdir -p '/build/{folder}' && cd '/build/{folder}' && "
              f"dpkg-source -x ../{os.path.basename(dsc())} {NAME} && cd {NAME} && "
              "dpkg-buildpackage -us -uc -b")
    built = clean.run("sh", "-c", script, user="builder", cwd="/build",
                      env={"HOME": "/build", **env}, check=False, timeout=1800)
    return built, sorted(glob.glob(clean.file(f"/build/{folder}/*.deb")))


class CleanBuild(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.builds = clean_builds()

    def test_it_builds_as_a_user_without_network_and_runs_its_unit_tests(self):
        built, debs = self.builds[0]
        self.assertEqual(built.returncode, 0, built.stdout[-3000:] + built.stderr[-3000:])
        self.assertEqual([os.path.basename(d) for d in debs],
                         [f"wol-dbgsym_{VERSION}-1_{ARCH}.deb", f"wol_{VERSION}-1_{ARCH}.deb"])
        log = built.stdout + built.stderr
        self.assertRegex(log, rf"\bninja -j{PARALLEL}\b")
        self.assertRegex(log, r"100% tests passed, 0 tests failed out of \d+")

    def test_nocheck_runs_no_test_and_the_second_build_gives_the_same_bytes(self):
        (first, debs), (second, again) = self.builds
        self.assertEqual(second.returncode, 0, second.stdout[-3000:] + second.stderr[-3000:])
        self.assertNotIn("tests passed", second.stdout + second.stderr)
        self.assertEqual([os.path.basename(d) for d in again], [os.path.basename(d) for d in debs])
        for deb, other in zip(debs, again):
            with self.subTest(deb=os.path.basename(deb)):
                self.assertTrue(read(deb) == read(other), "two builds differ")

    def test_lintian_finds_no_error_or_warning(self):
        deb = self.builds[0][1][1]
        lint = subprocess.run(["lintian", "--pedantic", "--fail-on", "error,warning", dsc(), deb],
                              capture_output=True, text=True, timeout=600)
        tags = [line for line in lint.stdout.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual((lint.returncode, tags), (0, []), lint.stdout + lint.stderr)

    def test_it_installs_the_program_pages_and_completion_where_debian_looks(self):
        deb = self.builds[0][1][1]
        files = {m.name for m in deb_files(deb).getmembers() if m.isfile()}
        # dh_compress compresses the pages of more than 4 KiB.
        pages = {f"./usr/share/doc/wol/docs/{page}" + (".gz" if os.path.getsize(
            os.path.join(SOURCE, "docs", page)) > 4096 else "")
            for page in os.listdir(os.path.join(SOURCE, "docs"))}
        self.assertEqual(files - pages, {
            "./usr/bin/wol", "./usr/share/man/man1/wol.1.gz", "./usr/share/man/zh_CN/man1/wol.1.gz",
            "./usr/share/bash-completion/completions/wol",
            "./usr/share/zsh/vendor-completions/_wol",
            "./usr/share/fish/vendor_completions.d/wol.fish",
            "./usr/share/doc/wol/README.md.gz", "./usr/share/doc/wol/README.zh-CN.md.gz",
            "./usr/share/doc/wol/changelog.Debian.gz", "./usr/share/doc/wol/copyright",
            "./usr/share/lintian/overrides/wol"})
        self.assertLessEqual(pages, files)
        # Its maintainer scripts are ours, as in the release .deb: debhelper
        # puts nothing in place of its mark (it leaves blank lines there).
        with tempfile.TemporaryDirectory() as control:
            subprocess.run(["dpkg-deb", "-e", deb, control], check=True)
            for script in ["preinst", "postrm"]:
                with open(os.path.join(control, script)) as built, \
                        open(os.path.join(SOURCE, "debian", f"wol.{script}")) as ours:
                    self.assertEqual(built.read().rstrip("\n"),
                                     ours.read().replace("#DEBHELPER#\n", "").rstrip("\n"))


class Installed(test_install.BesideBashCompletion):
    """As the release .deb does, beside bash-completion, on a fresh system of
    the release it was built for; and its autopkgtest passes there."""
    releases = [HOST_VERSION]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.wol_deb = clean_builds()[0][1][1]

    def test_its_autopkgtest_passes(self):
        with Root("system", HOST_VERSION) as root:
            deb = test_install.copy_in(root, self.wol_deb)
            # The tree as built, which autopkgtest takes as it is: its debian/.
            shutil.copytree(clean.file(f"/build/first/{NAME}/debian"),
                            root.file(f"/root/{NAME}/debian"), symlinks=True)
            tested = root.run("autopkgtest", deb, f"/root/{NAME}", "--", "null", check=False,
                              timeout=900)
        self.assertEqual(tested.returncode, 0, tested.stdout[-3000:] + tested.stderr[-3000:])
        self.assertRegex(tested.stdout, r"(?m)^cli +PASS$")


class CrossBuild(unittest.TestCase):
    """dpkg-buildpackage --host-arch, as nobody, with Debian's cross
    toolchains; the program passes test_cli under qemu-user, with the
    machine's libraries that the cross toolchain brings."""

    def cross(self, arch, triplet, qemu):
        folder = os.path.join(work, f"cross-{arch}")
        os.mkdir(folder)
        with tarfile.open(os.path.join(DIST, SOURCE_RELEASE)) as tar:
            tar.extractall(folder)
        shutil.copytree(os.path.join(SOURCE, "debian"), os.path.join(folder, NAME, "debian"),
                        symlinks=True, dirs_exist_ok=True)
        subprocess.run(["chown", "-R", "nobody", folder], check=True)
        built = subprocess.run(["runuser", "-u", "nobody", "--", "env", "DEB_BUILD_OPTIONS=nocheck",
                                f"DEB_BUILD_PROFILES=nocheck", "HOME=/nonexistent",
                                "dpkg-buildpackage", f"--host-arch={arch}", "-us", "-uc", "-b"],
                               cwd=os.path.join(folder, NAME), capture_output=True, text=True,
                               timeout=1800)
        self.assertEqual(built.returncode, 0, built.stdout[-3000:] + built.stderr[-3000:])
        deb = os.path.join(folder, f"wol_{VERSION}-1_{arch}.deb")
        program = os.path.join(folder, "wol")
        with open(program, "wb") as f:
            f.write(deb_files(deb).extractfile("./usr/bin/wol").read())
        os.chmod(program, 0o755)
        suite = subprocess.run([sys.executable, "-m", "unittest", "test_cli"],
                               cwd=os.path.join(SOURCE, "tests", "e2e"), capture_output=True,
                               text=True, timeout=900,
                               env={**os.environ, "WOL": program,
                                    "WOL_EMULATOR": f"{qemu} -L /usr/{triplet}"})
        self.assertEqual(suite.returncode, 0, suite.stderr[-3000:])

    def test_arm64(self):
        self.cross("arm64", "aarch64-linux-gnu", "qemu-aarch64-static")

    def test_armhf(self):
        self.cross("armhf", "arm-linux-gnueabihf", "qemu-arm-static")


if __name__ == "__main__":
    unittest.main()
