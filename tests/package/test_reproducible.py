"""A fresh clone, and the source release unpacked, each in another folder,
packaged under another umask, time zone and locale, give the release files
and programs that were built and tested here, byte for byte."""
import os
import shlex
import shutil
import subprocess
import tarfile
import tempfile
import unittest

import pages
from test_contents import MACHINES, PACKAGES, SOURCE, SOURCE_RELEASE, WINDOWS

OUTPUTS = [
    *[os.path.join("build", os.path.basename(m.build), "stripped", "wol") for m in MACHINES],
    *[os.path.join("build", os.path.basename(w.build), "stripped", "wol.exe") for w in WINDOWS],
    *[os.path.relpath(deb, SOURCE) for _, deb, _ in PACKAGES],
    *[os.path.relpath(machine.tarball, SOURCE) for machine in MACHINES],
    *[os.path.relpath(windows.zip, SOURCE) for windows in WINDOWS],
    f"dist/{SOURCE_RELEASE}",
    "dist/SHA256SUMS",
    "dist/BUILDINFO",
]


# The source may belong to another user than the one who runs this: git is
# told to trust it, as a work tree and as the repository that upload-pack
# serves a clone from (and which drops -c settings).
TRUST = [f"safe.directory={folder}" for folder in (SOURCE, os.path.join(SOURCE, ".git"))]


def git(*args):
    return subprocess.run(["git", *trusted(), *args], cwd=SOURCE, check=True,
                          capture_output=True, text=True).stdout


def trusted():
    return [option for setting in TRUST for option in ("-c", setting)]


def changes():
    """The changes of the working tree that are not committed yet: the paths
    changed, added and deleted."""
    changed = git("diff", "-z", "--name-only", "HEAD") + git("ls-files", "-z", "--others",
                                                             "--exclude-standard")
    return changed.split("\0")[:-1]


def package(tree, umask, zone, locale, block=None):
    """Makes the release files in a tree, with the changes of this working
    tree that are not committed yet (so that a run before a commit compares
    what it built), under another umask, time zone and locale: by
    scripts/release-files.sh, or by the lines of a block. What it said."""
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    env.update(TZ=zone, LANG=locale, LC_ALL=locale)
    for path in changes():
        if os.path.lexists(os.path.join(SOURCE, path)):
            os.makedirs(os.path.dirname(os.path.join(tree, path)), exist_ok=True)
            shutil.copy2(os.path.join(SOURCE, path), os.path.join(tree, path))
        elif os.path.lexists(os.path.join(tree, path)):
            os.remove(os.path.join(tree, path))
    command = [*pages.BASH, block.script] if block else \
        ["scripts/release-files.sh"]
    made = subprocess.run(command, cwd=tree, env=env, capture_output=True, text=True,
                          preexec_fn=lambda: os.umask(umask), timeout=1200)
    if made.returncode != 0:
        raise AssertionError(f"{command[-1]} failed, status {made.returncode}:\n"
                             f"{made.stdout[-3000:]}{made.stderr[-3000:]}")
    return made.stdout


class Reproducible(unittest.TestCase):
    def assertSameBytes(self, tree, outputs):
        for path in outputs:
            with self.subTest(path=path):
                with open(os.path.join(SOURCE, path), "rb") as here, \
                        open(os.path.join(tree, path), "rb") as there:
                    self.assertTrue(here.read() == there.read(), path)

    def test_a_fresh_clone_gives_the_tested_bytes(self):
        with tempfile.TemporaryDirectory(prefix="wol-reproducible-") as top:
            clone = os.path.join(top, "another", "folder", "wol-1.0")
            git("clone", "--quiet", "--upload-pack",
                shlex.join(["git", *trusted(), "upload-pack"]), SOURCE, clone)
            package(clone, 0o077, "Asia/Shanghai", "C")
            self.assertSameBytes(clone, OUTPUTS)

    def test_the_source_release_unpacked_gives_the_tested_bytes(self):
        # As the page on checking a download has it, by its lines: unpacked
        # beside the downloads, built there, and the downloads checked. Its
        # own tarball is of the last commit: made again from a tree with
        # changes not committed yet, it holds them, and so do its sums.
        blocks = pages.blocks("docs/verify.md", "# Checking a download")
        unpack, install, build = ([b for b in blocks if needle in b.script][0] for needle in [
            f"tar -xzf {SOURCE_RELEASE}", "install-deps.sh", "release-files.sh"])
        dirty = bool(changes())
        outputs = [p for p in OUTPUTS if not dirty or p not in (
            "dist/SHA256SUMS", f"dist/{SOURCE_RELEASE}")]
        with tempfile.TemporaryDirectory(prefix="wol-reproducible-") as downloads:
            for name in os.listdir(os.path.join(SOURCE, "dist")):
                shutil.copy(os.path.join(SOURCE, "dist", name), downloads)
            run_block(unpack, downloads)
            tree = os.path.join(downloads, SOURCE_RELEASE[:-len(".tar.gz")])
            # What the build needs is the machine's, which scripts/test.sh
            # installs: here it is only checked, not installed.
            self.assertEqual(install.lines, ["scripts/install-deps.sh package"])
            subprocess.run(["scripts/install-deps.sh", "--check", "package"], cwd=tree, check=True)
            said = package(tree, 0o027, "America/New_York", "C.UTF-8", build)
            checked = [line for line in said.splitlines() if line.endswith(": OK")]
            with open(os.path.join(SOURCE, "dist", "SHA256SUMS")) as f:
                sums = [line.split("  ", 1)[1].strip() for line in f]
            self.assertEqual(checked, [f"{name}: OK" for name in sums
                                       if not dirty or name != SOURCE_RELEASE])
            self.assertSameBytes(tree, outputs)


def run_block(block, cwd, env=None):
    """Runs the lines of a block as bash runs them; their output."""
    return subprocess.run([*pages.BASH, block.script], cwd=cwd,
                          env=env, check=True, capture_output=True, text=True,
                          timeout=1200).stdout


if __name__ == "__main__":
    unittest.main()
