"""package.sh stops at the first step that fails, says where, and publishes
nothing: DIST is left empty."""
import os
import subprocess
import tempfile
import unittest

from targets import TARGETS

SOURCE = os.environ["WOL_SOURCE"]
BUILDS = os.environ["WOL_BUILDS"]
PACKAGE_SH = os.path.join(SOURCE, "packaging", "package.sh")


def builds(folder, *replaced):
    """A folder of the presets' builds: the real ones, but for those named."""
    top = os.path.join(folder, "builds")
    os.mkdir(top)
    for target in TARGETS:
        if target.name not in replaced:
            os.symlink(os.path.join(BUILDS, target.name), os.path.join(top, target.name))
    return top


def package(folder, builds_folder, env=None):
    dist = os.path.join(folder, "dist")
    run = subprocess.run(["bash", PACKAGE_SH, "1.0.0", os.path.join(folder, "work"), dist,
                          builds_folder],
                         env={**os.environ, "SOURCE_DATE_EPOCH": "0", **(env or {})},
                         capture_output=True, text=True, timeout=300)
    return run, dist


class Failures(unittest.TestCase):
    def test_a_missing_build_stops_the_packaging_before_it_starts(self):
        with tempfile.TemporaryDirectory() as folder:
            run, dist = package(folder, builds(folder, "win32"))
            self.assertEqual(run.returncode, 1, run.stderr)
            self.assertEqual(run.stderr, f"package.sh: {folder}/builds/win32 holds no program: "
                             "build and test it first (cmake --workflow --preset win32)\n")
            self.assertFalse(os.path.exists(dist))

    def test_a_runtime_that_no_package_owns_stops_the_packaging(self):
        # Without its package, the release would go out without that
        # runtime's notice. The failing file is not the last one linked.
        owned = subprocess.run(["gcc", "-print-file-name=crtbegin.o"], capture_output=True,
                               text=True, check=True).stdout.strip()
        with tempfile.TemporaryDirectory() as folder:
            unowned = os.path.join(folder, "unowned.o")  # before /usr in the sorted list
            open(unowned, "wb").close()
            top = builds(folder, "win64")
            os.makedirs(os.path.join(top, "win64", "stripped"))
            open(os.path.join(top, "win64", "stripped", "wol.exe"), "wb").close()
            with open(os.path.join(top, "win64", "wol.map"), "w") as f:
                f.writelines(f"LOAD {path}\n" for path in [unowned, owned])
            run, dist = package(folder, top)
            self.assertEqual(run.returncode, 1, run.stderr)
            self.assertEqual(run.stderr.splitlines()[-2],
                             f"package.sh: wol links {unowned}, which no package owns")
            self.assertRegex(run.stderr.splitlines()[-1], r'^package\.sh: stopped where '
                             r'"found=\$\(owners "\$\{files\[@\]\}"\)" failed \(line \d+\): '
                             r"nothing is published$")
            self.assertEqual(os.listdir(dist), [])

    def test_a_step_that_fails_late_stops_it_and_publishes_nothing(self):
        # zip fails: every package and tarball is made, and the first zip
        # fails.
        with tempfile.TemporaryDirectory() as folder:
            tools = os.path.join(folder, "tools")
            os.mkdir(tools)
            with open(os.path.join(tools, "zip"), "w") as f:
                f.write("#!/bin/sh\necho 'zip: no room' >&2\nexit 1\n")
            os.chmod(os.path.join(tools, "zip"), 0o755)
            run, dist = package(folder, builds(folder),
                                env={"PATH": tools + os.pathsep + os.environ["PATH"]})
            self.assertEqual(run.returncode, 1, run.stderr)
            self.assertIn("zip: no room\n", run.stderr)
            self.assertRegex(run.stderr, r'\npackage\.sh: stopped where "\( cd "\$folder" && TZ=UTC '
                             r'zip -q -X -9 "\$zip" "\$@" \)" failed \(line \d+\): nothing is '
                             r"published\n$")
            self.assertEqual(os.listdir(dist), [])


if __name__ == "__main__":
    unittest.main()
