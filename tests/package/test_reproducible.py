"""A fresh clone in another folder, packaged under another umask, time zone
and locale, gives the release files and programs that were built and tested
here, byte for byte."""
import os
import shlex
import shutil
import subprocess
import tempfile
import unittest

from test_contents import MACHINES, PACKAGES, SOURCE, WINDOWS

OUTPUTS = [
    *[os.path.join("build", os.path.basename(m.build), "stripped", "wol") for m in MACHINES],
    *[os.path.join("build", os.path.basename(w.build), "stripped", "wol.exe") for w in WINDOWS],
    *[os.path.relpath(deb, SOURCE) for _, deb, _ in PACKAGES],
    *[os.path.relpath(machine.tarball, SOURCE) for machine in MACHINES],
    *[os.path.relpath(windows.zip, SOURCE) for windows in WINDOWS],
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


def package(clone, umask, zone, locale):
    """Clones the source, with the changes of its working tree that are not
    committed yet (so that a run before a commit compares what it built),
    and makes the release files there."""
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    env.update(TZ=zone, LANG=locale, LC_ALL=locale)
    git("clone", "--quiet", "--upload-pack", shlex.join(["git", *trusted(), "upload-pack"]),
        SOURCE, clone)
    changed = git("diff", "-z", "--name-only", "HEAD") + git("ls-files", "-z", "--others",
                                                             "--exclude-standard")
    for path in changed.split("\0")[:-1]:
        if os.path.lexists(os.path.join(SOURCE, path)):
            os.makedirs(os.path.dirname(os.path.join(clone, path)), exist_ok=True)
            shutil.copy2(os.path.join(SOURCE, path), os.path.join(clone, path))
        elif os.path.lexists(os.path.join(clone, path)):
            os.remove(os.path.join(clone, path))
    subprocess.run(["scripts/release-files.sh"], cwd=clone, env=env, check=True,
                   stdout=subprocess.DEVNULL, preexec_fn=lambda: os.umask(umask), timeout=1200)


class Reproducible(unittest.TestCase):
    def test_a_fresh_clone_gives_the_tested_bytes(self):
        with tempfile.TemporaryDirectory(prefix="wol-reproducible-") as top:
            clone = os.path.join(top, "another", "folder", "wol-1.0")
            package(clone, 0o077, "Asia/Shanghai", "C")
            for path in OUTPUTS:
                with self.subTest(path=path):
                    with open(os.path.join(SOURCE, path), "rb") as here, \
                            open(os.path.join(clone, path), "rb") as there:
                        self.assertTrue(here.read() == there.read(), path)


if __name__ == "__main__":
    unittest.main()
