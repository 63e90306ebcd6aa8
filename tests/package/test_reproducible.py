"""Two clones in different folders, packaged under different umasks, time
zones and locales, give byte-identical programs and release files."""
import filecmp
import os
import shlex
import subprocess
import tempfile
import unittest

from test_contents import MACHINES, PACKAGES, SOURCE, WINDOWS

OUTPUTS = [
    "build/package/wol",
    "build/package/packaging/windows/wol.exe",
    "build/package/packaging/windows32/wol.exe",
    *[f"build/package/packaging/{build}/wol" for build in ["arm64", "arm", "mips", "mipsel",
                                                           "riscv64"]],
    *[os.path.relpath(deb, SOURCE) for _, deb, _ in PACKAGES],
    *[os.path.relpath(machine.tarball, SOURCE) for machine in MACHINES],
    *[os.path.relpath(windows.zip, SOURCE) for windows in WINDOWS],
    "dist/SHA256SUMS",
    "dist/BUILDINFO",
]


def package(clone, umask, zone, locale):
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    env.update(TZ=zone, LANG=locale, LC_ALL=locale)
    # The source may belong to another user than root, who runs this: trust
    # it, in git and in the upload-pack it starts (which drops -c settings).
    trust = "safe.directory=" + os.path.join(SOURCE, ".git")
    upload_pack = shlex.join(["git", "-c", trust, "upload-pack"])
    subprocess.run(["git", "-c", trust, "clone", "--quiet", "--upload-pack", upload_pack, SOURCE,
                    clone], check=True)
    subprocess.run(["cmake", "--workflow", "--preset", "package"], cwd=clone, env=env,
                   check=True, stdout=subprocess.DEVNULL, preexec_fn=lambda: os.umask(umask),
                   timeout=900)


class Reproducible(unittest.TestCase):
    def test_two_clones_give_the_same_bytes(self):
        with tempfile.TemporaryDirectory(prefix="wol-reproducible-") as top:
            first = os.path.join(top, "a", "wol")
            second = os.path.join(top, "another", "folder", "wol-1.0")
            package(first, 0o022, "UTC", "C.UTF-8")
            package(second, 0o077, "Asia/Shanghai", "C")
            for path in OUTPUTS:
                with self.subTest(path=path):
                    self.assertTrue(
                        filecmp.cmp(os.path.join(first, path), os.path.join(second, path),
                                    shallow=False), path)


if __name__ == "__main__":
    unittest.main()
