"""package.sh stops when wol links a runtime file that no package owns:
without its package, the release would go out without that runtime's
notice. The failing file is not the last one linked."""
import os
import subprocess
import tempfile
import unittest

PACKAGE_SH = os.path.join(os.environ["WOL_SOURCE"], "packaging", "package.sh")


class Runtimes(unittest.TestCase):
    def test_a_runtime_that_no_package_owns_stops_the_packaging(self):
        owned = subprocess.run(["gcc", "-print-file-name=crt1.o"], capture_output=True,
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
            run = subprocess.run(["bash", PACKAGE_SH, "1.0.0", os.path.join(folder, "layout"),
                                  os.path.join(folder, "work"), os.path.join(folder, "dist"),
                                  *builds], env={**os.environ, "SOURCE_DATE_EPOCH": "0"},
                                 capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertTrue(run.stderr.endswith(
            f"package.sh: wol links {unowned}, which no package owns\n"), run.stderr)


if __name__ == "__main__":
    unittest.main()
