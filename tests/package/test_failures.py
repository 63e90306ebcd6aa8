"""package.sh stops at the first step that fails, says where, and publishes
nothing: DIST is left empty."""
import os
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.environ["WOL_SOURCE"]
BUILDS = os.environ["WOL_BUILDS"]
PACKAGE_SH = os.path.join(SOURCE, "packaging", "package.sh")
LAYOUT = os.path.join(BUILDS, "package", "packaging", "debian")


def package(folder, win64, win32, *machines):
    dist = os.path.join(folder, "dist")
    run = subprocess.run(["bash", PACKAGE_SH, "1.0.0", LAYOUT, os.path.join(folder, "work"),
                          dist, win64, win32, *machines],
                         env={**os.environ, "SOURCE_DATE_EPOCH": "0"},
                         capture_output=True, text=True, timeout=300)
    return run, dist


class Failures(unittest.TestCase):
    def test_a_runtime_that_no_package_owns_stops_the_packaging(self):
        # Without its package, the release would go out without that
        # runtime's notice. The failing file is not the last one linked.
        owned = subprocess.run(["gcc", "-print-file-name=crtbegin.o"], capture_output=True,
                               text=True, check=True).stdout.strip()
        with tempfile.TemporaryDirectory() as folder:
            unowned = os.path.join(folder, "unowned.o")  # before /usr in the sorted list
            open(unowned, "wb").close()
            builds = []
            for name, loaded in [("win64", [unowned, owned]), ("win32", [owned])]:
                build = os.path.join(folder, name)
                os.mkdir(build)
                with open(os.path.join(build, "wol.map"), "w") as f:
                    f.writelines(f"LOAD {path}\n" for path in loaded)
                builds.append(build)
            run, dist = package(folder, *builds)
            self.assertEqual(run.returncode, 1, run.stderr)
            self.assertEqual(run.stderr.splitlines()[-2],
                             f"package.sh: wol links {unowned}, which no package owns")
            self.assertRegex(run.stderr.splitlines()[-1], r'^package\.sh: stopped where '
                             r'"found=\$\(owners "\$\{files\[@\]\}"\)" failed \(line \d+\): '
                             r"nothing is published$")
            self.assertEqual(os.listdir(dist), [])

    def test_a_step_that_fails_late_stops_it_and_publishes_nothing(self):
        # The 32-bit build has lost its program: every package and tarball
        # is made, and its zip fails.
        with tempfile.TemporaryDirectory() as folder:
            win32 = os.path.join(folder, "windows32")
            shutil.copytree(os.path.join(BUILDS, "windows32"), win32, symlinks=True,
                            ignore=shutil.ignore_patterns("wol.exe", "tests", "CMakeFiles"))
            run, dist = package(folder, os.path.join(BUILDS, "windows"), win32,
                                f"x86_64:{os.path.join(BUILDS, 'test')}:amd64")
            self.assertEqual(run.returncode, 1, run.stderr)
            self.assertIn(f"cp: cannot stat '{win32}/stripped/wol.exe': No such file or directory",
                          run.stderr)
            self.assertRegex(run.stderr, r'\npackage\.sh: stopped where "cp "\$build/stripped/'
                             r'wol\.exe" "\$root/wol\.exe"" failed \(line \d+\): nothing is '
                             r"published\n$")
            self.assertEqual(os.listdir(dist), [])


if __name__ == "__main__":
    unittest.main()
