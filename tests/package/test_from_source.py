"""The install page's builds from source, as written, on a fresh Debian 12
and 13 (throwaway roots): in the source tree, the README's first command
and cmake --install into /usr/local, which works, completes as the page
says, and is removed by its build folder's list; and a distribution's
build of the source release, with exactly the build dependencies the page
names (installed by its own lines when the root was made, roots.py), with
its tests and, by BUILD_TESTING, without them."""
import os
import shutil
import subprocess
import unittest

import pages
from harness import magic_packet
from roots import RELEASES
from test_contents import DIST, SOURCE, SOURCE_RELEASE
from test_install import (USER, completes, completions, debian, files_in, report, run_block,
                          send_one, tree)

PAGE = "docs/install.md"


def copy_of_the_tree(folder):
    """The source tree as it is, its changes not committed yet included, but
    for what is not tracked and ignored (its builds)."""
    tracked = subprocess.run(["git", "-c", f"safe.directory={SOURCE}", "ls-files", "-z",
                              "--cached", "--others", "--exclude-standard"], cwd=SOURCE,
                             capture_output=True, check=True).stdout.split(b"\0")[:-1]
    for path in (p.decode() for p in tracked):
        if os.path.lexists(os.path.join(SOURCE, path)):
            os.makedirs(os.path.dirname(os.path.join(folder, path)), exist_ok=True)
            shutil.copy2(os.path.join(SOURCE, path), os.path.join(folder, path),
                         follow_symlinks=False)


class InTheSourceTree(unittest.TestCase):
    def test_built_installed_it_works_and_completes_removed_it_is_gone(self):
        build, remove, *_ = pages.blocks(PAGE, "## From source")
        # The completion's links, made and removed as the tarball's are.
        _, link, links, tarball_removal, unlink, _ = pages.blocks(
            PAGE, "## Other Linux distributions: Fedora, Arch, Alpine and more")
        for release in RELEASES:
            with debian(self, "source", release) as root:
                copy_of_the_tree(root.file("/root/wol"))
                local = root.file("/usr/local")
                before = tree(local)
                run_block(root, build, cwd="/root/wol", timeout=900)
                with open(root.file("/root/wol/build/release/install_manifest.txt")) as f:
                    files = [os.path.relpath(line.strip(), "/usr/local") for line in f]
                result, port, got = send_one(lambda args: root.command("wol", *args))
                self.assertEqual((result, got), ((0, report(port), ""),
                                                [magic_packet("0123456789ab")]))
                run_block(root, link)
                run_block(root, links)
                self.assertEqual(sorted(set(files_in(local)) - set(before)), sorted(files))
                self.assertEqual({f: tree(local)[f] for f in before}, before)
                self.assertEqual(completions(root), completes())
                run_block(root, remove, cwd="/root/wol")
                root.sh(tarball_removal.line("/etc/bash_completion.d"))
                run_block(root, unlink)
                self.assertEqual(sorted(set(files_in(local)) - set(before)), [])
                self.assertEqual({f: tree(local)[f] for f in before}, before)


class ADistributionsBuild(unittest.TestCase):
    """The source release, unpacked by the ordinary user, built, tested and
    laid out under a folder; on a Debian with the packages to build and
    test, and without the tests on one with those to build alone."""

    def setUp(self):
        _, self.tested, self.untested = pages.blocks(PAGE, "### A distribution's build")

    def build(self, kind, block, release):
        with debian(self, kind, release) as root:
            shutil.copy(os.path.join(DIST, SOURCE_RELEASE), root.file(f"/home/{USER}"))
            root.run("chown", f"{USER}:{USER}", f"/home/{USER}/{SOURCE_RELEASE}")
            shown = run_block(root, block, timeout=900)
            stage = root.file(f"/home/{USER}/{SOURCE_RELEASE[:-len('.tar.gz')]}/stage/usr")
            self.assertTrue(os.access(os.path.join(stage, "bin", "wol"), os.X_OK))
            self.assertIn("share/man/man1/wol.1", files_in(stage))
            self.assertIn("share/bash-completion/completions/wol", files_in(stage))
            return shown

    def test_with_its_tests(self):
        for release in RELEASES:
            shown = self.build("packaging-tests", self.tested, release)
            self.assertRegex(shown, r"100% tests passed, 0 tests failed out of \d+")

    def test_without_its_tests(self):
        for release in RELEASES:
            shown = self.build("packaging", self.untested, release)
            self.assertNotIn("tests passed", shown)


if __name__ == "__main__":
    unittest.main()
